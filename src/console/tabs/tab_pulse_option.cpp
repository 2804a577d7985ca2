/*
 * Lays out the pulse settings, LED buttons and calibration controls and ties them to
 * `TPulseOptionLogic`, which holds the state. User input goes straight to the logic's methods. The
 * way back is `THelmdeckLogic::Changed`, which runs `Refresh` to copy the logic's view into the
 * widgets. `bRefreshing` is set during that copy, and the guarded handlers then ignore their
 * signals, so a displayed value does not return as user input. Both logic objects are held by
 * reference and have to outlive the tab.
 */
#include "console/tabs/tab_pulse_option.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "widgets/gspin.h"
#include "widgets/typed_spin_box.h"
#include "console/tabs/tab_support.h"
#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/pulse_logic.h"
#include "widgets/set_shown.h"

namespace {
// The front factor of a pulse length. The limit of 9.9 leaves one digit before the point, since
// longer times are set with the `Exponent` box beside it. The lower limit is the caller's: 0.1 for
// the on time, 0.3 for the off time.
TGSpinEdit* Mantissa(QWidget* parent, const char* name, float min) {
  auto* s = new TGSpinEdit(parent);
  s->setObjectName(name);
  s->SetMinValue(min);
  s->SetMaxValue(9.9f);
  s->SetIncrement(0.1f);
  s->setFixedWidth(70);
  return s;
}
// The power of ten that goes with a `Mantissa` box: 2.5 with exponent -3 reads as 0.0025 s. With
// the range -6 to 1 the on time spans 0.1 x 10^-6 s to 9.9 x 10^1 = 99 s.
TTypedSpinBox* Exponent(QWidget* parent, const char* name) {
  auto* s = new TTypedSpinBox(parent);
  s->setObjectName(name);
  s->setRange(-6, 1);
  s->setFixedWidth(50);
  return s;
}
}  // namespace

TPulseOptionTab::TPulseOptionTab(THelmdeckLogic& logic, TPulseOptionLogic& pulse, QWidget* parent)
    : QWidget(parent), logic(logic), pulse(pulse) {
  setObjectName("tabPulseOption");
  TPulseOptionLogic* p = &pulse;
  auto* outer = new QVBoxLayout(this);
  auto* grp = new QGroupBox("Pulsed Light Source Parameters", this);
  grp->setObjectName("grpPulseParameters");
  auto* g = new QGridLayout(grp);
  auto* powerLabel = new QLabel("&Optical Power (%):", grp);
  g->addWidget(powerLabel, 0, 0);
  txtPOSLCurrent = new QLineEdit(grp);
  powerLabel->setBuddy(txtPOSLCurrent);
  txtPOSLCurrent->setObjectName("txtPOSLCurrent");
  txtPOSLCurrent->setFixedWidth(70);
  g->addWidget(txtPOSLCurrent, 0, 1);
  g->addWidget(new QLabel("On time (s):", grp), 1, 0);
  spnOnTime = Mantissa(grp, "spnOnTime", 0.1f);
  g->addWidget(spnOnTime, 1, 1);
  g->addWidget(new QLabel("x 10", grp), 1, 2);
  spnOnExponent = Exponent(grp, "spnOnExponent");
  g->addWidget(spnOnExponent, 1, 3);
  g->addWidget(new QLabel("Off time (s):", grp), 2, 0);
  spnOffTime = Mantissa(grp, "spnOffTime", 0.3f);
  g->addWidget(spnOffTime, 2, 1);
  g->addWidget(new QLabel("x 10", grp), 2, 2);
  spnOffExponent = Exponent(grp, "spnOffExponent");
  g->addWidget(spnOffExponent, 2, 3);
  chkGatePMT = new QCheckBox("Gate PMT to count only in off-period", grp);
  chkGatePMT->setObjectName("chkGatePMT");
  g->addWidget(chkGatePMT, 3, 0, 1, 4);
  chkPTenable = new QCheckBox("Enable Photon Timer data acquisition", grp);
  chkPTenable->setObjectName("chkPTenable");
  g->addWidget(chkPTenable, 4, 0, 1, 4);
  g->addWidget(new QLabel("On gate delay (\u00b5s):", grp), 5, 0);
  // Left empty here because its choices come from the logic's view and may change; `Refresh` fills
  // them. The off gate list below is set once.
  cmbOnGateDelay = new QComboBox(grp);
  cmbOnGateDelay->setObjectName("cmbOnGateDelay");
  g->addWidget(cmbOnGateDelay, 5, 1);
  g->addWidget(new QLabel("Off gate delay (\u00b5s):", grp), 6, 0);
  cmbOffGateDelay = new QComboBox(grp);
  cmbOffGateDelay->setObjectName("cmbOffGateDelay");
  cmbOffGateDelay->addItems(OffGateDelayItems());
  g->addWidget(cmbOffGateDelay, 6, 1);
  MmoWarning = new QPushButton("Invalid Pulse\nParameters\n\n\nEnter change\nor press to \nfix", grp);
  MmoWarning->setObjectName("MmoWarning");
  KeepRoomWhenHidden(MmoWarning);
  MmoWarning->setStyleSheet("background-color: yellow; text-align: left;");
  g->addWidget(MmoWarning, 0, 4, 7, 1);
  outer->addWidget(grp);

  auto* leds = new QGroupBox(this);
  auto* lh = new QGridLayout(leds);
  // The new buttons reach the members through the reference parameters. Each pair needs its own
  // `QButtonGroup`: all four radio buttons share one parent, and Qt would otherwise treat them as
  // a single exclusive set, so that choosing IR On would clear Blue On.
  const auto onOff = [&](const QString& caption, int row, QRadioButton*& on, QRadioButton*& off,
                         const char* onName, const char* offName) {
    lh->addWidget(new QLabel(caption, leds), row, 0);
    auto* group = new QButtonGroup(leds);
    on = new QRadioButton("On", leds);
    on->setObjectName(onName);
    off = new QRadioButton("Off", leds);
    off->setObjectName(offName);
    group->addButton(on);
    group->addButton(off);
    lh->addWidget(on, row, 1);
    lh->addWidget(off, row, 2);
  };
  onOff("Blue LEDs:", 0, rbBlueOn, rbBlueOff, "rbPulseBlueOn", "rbPulseBlueOff");
  onOff("IR LEDs :", 1, rbIROn, rbIROff, "rbPulseIROn", "rbPulseIROff");
  lh->addWidget(new QLabel("Command:", leds), 2, 0);
  edtQNstring = new QLineEdit(leds);
  edtQNstring->setObjectName("edtQNstring");
  edtQNstring->setReadOnly(true);
  lh->addWidget(edtQNstring, 2, 1, 1, 3);
  outer->addWidget(leds);

  auto* cal = new QGroupBox(this);
  auto* ch = new QGridLayout(cal);
  btnCalibrate = new QPushButton("Enter Calibration Mode", cal);
  btnCalibrate->setObjectName("btnCalibrate");
  btnAbortCal = new QPushButton("Abort Calibration", cal);
  KeepRoomWhenHidden(btnAbortCal);
  btnAbortCal->setObjectName("btnAbortCal");
  lblCalibration = new QLabel(PulseText::CalInProgress, cal);
  KeepRoomWhenHidden(lblCalibration);
  lblCalibration->setObjectName("lblCalibration");
  lblCalibration->setStyleSheet("color: red; font-weight: bold;");
  btnReadVersions = new QPushButton("Read Versions", cal);
  btnReadVersions->setObjectName("btnReadVersions");
  lblPulserVersion = new QLabel(cal);
  lblPulserVersion->setObjectName("lblPulserVersion");
  lblAVRVersion = new QLabel(cal);
  lblAVRVersion->setObjectName("lblAVRVersion");
  ch->addWidget(btnCalibrate, 0, 0);
  ch->addWidget(btnAbortCal, 0, 1);
  ch->addWidget(lblCalibration, 0, 2);
  ch->addWidget(btnReadVersions, 1, 0);
  ch->addWidget(new QLabel("Pulser Version:", cal), 1, 1);
  ch->addWidget(lblPulserVersion, 1, 2);
  ch->addWidget(new QLabel("AVR version:", cal), 2, 1);
  ch->addWidget(lblAVRVersion, 2, 2);
  outer->addWidget(cal);
  outer->addStretch(1);

  // `textEdited` is sent for user edits but not for `setText`, so this handler needs no
  // `bRefreshing` test.
  connect(txtPOSLCurrent, &QLineEdit::textEdited, this, [p](const QString& t) { p->SetPower(t); });
  // The pulse lengths go into the "PC" line as typed (the boxes clamp their text as they are
  // left): the logic judges the typed text.
  connect(spnOnTime, &TGSpinEdit::UserTextChanged, this, [this, p](const QString& t) {
    // The first argument tells the logic which box was typed into: 0 on time, 1 its exponent, 2
    // off time, 3 its exponent. `Refresh` indexes `v.Typed` with the same numbers, so the two must
    // stay in step.
    if (!bRefreshing) p->TypedPulse(0, t);
  });
  connect(spnOnExponent, &TTypedSpinBox::UserTextChanged, this, [this, p](const QString& t) {
    if (!bRefreshing) p->TypedPulse(1, t);
  });
  connect(spnOffTime, &TGSpinEdit::UserTextChanged, this, [this, p](const QString& t) {
    if (!bRefreshing) p->TypedPulse(2, t);
  });
  connect(spnOffExponent, &TTypedSpinBox::UserTextChanged, this, [this, p](const QString& t) {
    if (!bRefreshing) p->TypedPulse(3, t);
  });
  // `toggled` also fires when `setChecked` in `Refresh` changes the state, hence the guard in both
  // check box handlers.
  connect(chkGatePMT, &QCheckBox::toggled, this, [this, p](bool on) {
    if (!bRefreshing) p->SetGatePMT(on);
  });
  connect(chkPTenable, &QCheckBox::toggled, this, [this, p](bool on) {
    if (!bRefreshing) p->SetPTenable(on);
  });
  // `activated` reports a user's choice and not `setCurrentIndex`, so refilling the list in
  // `Refresh` does not call the logic.
  connect(cmbOnGateDelay, &QComboBox::activated, this, [p](int i) { p->SetOnGate(i); });
  connect(cmbOffGateDelay, &QComboBox::activated, this, [p](int i) { p->SetOffGate(i); });
  connect(MmoWarning, &QPushButton::clicked, this, [p] { p->RepairClick(); });
  // `clicked` also comes when the button is already checked, so pressing On twice calls the logic
  // twice; `setChecked` does not send it.
  connect(rbBlueOn, &QRadioButton::clicked, this, [p] { p->BlueOn(); });
  connect(rbBlueOff, &QRadioButton::clicked, this, [p] { p->BlueOff(); });
  connect(rbIROn, &QRadioButton::clicked, this, [p] { p->IrOn(); });
  connect(rbIROff, &QRadioButton::clicked, this, [p] { p->IrOff(); });
  connect(btnCalibrate, &QPushButton::clicked, this, [p] { p->CalibrationClick(); });
  connect(btnAbortCal, &QPushButton::clicked, this, [p] { p->AbortCalibrationClick(); });
  connect(btnReadVersions, &QPushButton::clicked, this, [p] { p->ReadVersionsClick(); });
  connect(&logic, &THelmdeckLogic::Changed, this, &TPulseOptionTab::Refresh);
  // Has to come after all widgets exist, since it writes to them without null tests. It shows the
  // logic's state before the first `Changed` arrives.
  Refresh();
}

void TPulseOptionTab::Refresh() {
  if (bRefreshing) return;
  bRefreshing = true;
  const TPulseView& v = pulse.View;
  // `setText` moves the caret to the end, so equal text is left alone; otherwise typing in the
  // middle of the number would lose its place.
  if (txtPOSLCurrent->text() != v.sPower) txtPOSLCurrent->setText(v.sPower);
  // A box shows the logic's value unless it holds a typed text that still counts (being typed, or
  // refused when used).
  const auto typedShown = [&](int box, double held, const QString& user) {
    // Both tests are needed: the entry must still count against the value the logic holds, and it
    // must be the very text now in the box.
    const TTypedEntry& e = v.Typed[box];
    return e.Counts(held) && e.sText == user;
  };
  // An empty box is written even when its value equals the held one, because the comparison of
  // values alone would leave it blank.
  if (!typedShown(0, double(v.Pulse.fOnTime), spnOnTime->UserText()) &&
      (spnOnTime->Value() != v.Pulse.fOnTime || spnOnTime->text().isEmpty()))
    spnOnTime->SetValue(v.Pulse.fOnTime);
  if (!typedShown(2, double(v.Pulse.fOffTime), spnOffTime->UserText()) &&
      (spnOffTime->Value() != v.Pulse.fOffTime || spnOffTime->text().isEmpty()))
    spnOffTime->SetValue(v.Pulse.fOffTime);
  // Setting a spin box rewrites its text, so it is done only when the value differs.
  if (spnOnExponent->value() != v.Pulse.nOnExponent) spnOnExponent->setValue(v.Pulse.nOnExponent);
  if (spnOffExponent->value() != v.Pulse.nOffExponent) spnOffExponent->setValue(v.Pulse.nOffExponent);
  chkGatePMT->setChecked(v.bGatePMT);
  chkPTenable->setChecked(v.bPTenable);
  QStringList items;
  for (int i = 0; i < cmbOnGateDelay->count(); ++i) items << cmbOnGateDelay->itemText(i);
  // The list is rebuilt only when its texts differ, which spares an unchanged list from being
  // cleared on each refresh.
  if (items != v.OnGateItems) {
    cmbOnGateDelay->clear();
    cmbOnGateDelay->addItems(v.OnGateItems);
  }
  // Must follow the rebuild, because `clear` drops the current index and adding items to an empty
  // box selects the first one.
  cmbOnGateDelay->setCurrentIndex(v.nOnGate);
  cmbOffGateDelay->setCurrentIndex(v.nOffGate);
  SetShown(MmoWarning, v.bWarningVisible);
  edtQNstring->setText(v.sQNstring);
  // Both buttons of a pair are set because Qt ignores `setChecked(false)` on the checked button of
  // an exclusive group. Going from on to off, the first call does nothing and the second checks
  // Off, which clears On.
  rbBlueOn->setChecked(v.bBlueOn);
  rbBlueOff->setChecked(!v.bBlueOn);
  rbIROn->setChecked(v.bIROn);
  rbIROff->setChecked(!v.bIROn);
  // This flag comes from the window's view, not from the pulse view; the services tab uses the
  // same one for its own blue button.
  rbBlueOn->setEnabled(logic.View.bBlueOnEnabled);
  btnCalibrate->setEnabled(v.bEnterCalEnabled);
  SetShown(btnAbortCal, v.bAbortVisible);
  // Outside calibration the label stays hidden whatever `bCalLabelVisible` holds.
  SetShown(lblCalibration, v.bCalibrating && v.bCalLabelVisible);
  lblPulserVersion->setText(v.sPulserVersion);
  lblAVRVersion->setText(v.sAVRVersion);
  // Each way out after the flag is set has to pass here: with the flag left on, later refreshes
  // would return at once and the guarded handlers would drop the user's input.
  bRefreshing = false;
}
