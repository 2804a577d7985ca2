/*
 * Lets the user edit the system options through a view structure held by the logic object.
 * Controls that affect others report to the logic at once, while plain boxes and the dead time
 * texts are collected by TakeChecks(). Refresh() then writes the whole view back, including what
 * is enabled or visible, so collecting must come before any refill that follows user input.
 * Showing the window loads the view, and the result of the logic's OK() decides whether and how
 * the window closes.
 */
#include "console/setup/frm_sysopt.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/dialog_support.h"
#include "widgets/header_bar.h"
#include "widgets/dialog_keys.h"

TfrmSysOpt* frmSysOpt = nullptr;

namespace {

// Button ids are the item positions, so the id reported by a click is the index the logic's Pick
// methods receive. The buttons are named after the group, such as "rdgSystem_0" for the first.
QButtonGroup* AddRadios(QGroupBox* box, const QStringList& items, const char* name) {
  auto* group = new QButtonGroup(box);
  group->setObjectName(QString::fromLatin1(name));
  auto* layout = new QVBoxLayout(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], box);
    b->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(name)).arg(i));
    group->addButton(b, i);
    layout->addWidget(b);
  }
  return group;
}

// An id without a button, such as -1, leaves the present selection as it is.
void SetChecked(QButtonGroup* g, int id) {
  if (auto* b = g->button(id)) b->setChecked(true);
}

}  // namespace

// The parent matters beyond layout: a box placed inside a group is disabled together with it.
QCheckBox* TfrmSysOpt::AddCheck(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

TfrmSysOpt::TfrmSysOpt(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSysOpt"));
  setWindowTitle(QStringLiteral("System Options"));
  auto* top = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  top->addLayout(columns);

  // Left column: port, temperature, timing, system type.
  auto* left = new QVBoxLayout;
  columns->addLayout(left);
  // Puts each combo box in a titled group in the left column, in the order of the calls, and
  // returns the box so that it can be filled.
  auto addCombo = [&](const char* name, const char* caption) {
    auto* box = new QGroupBox(QString::fromUtf8(caption), this);
    auto* l = new QVBoxLayout(box);
    auto* c = new QComboBox(box);
    c->setObjectName(QString::fromLatin1(name));
    l->addWidget(c);
    left->addWidget(box);
    return c;
  };
  cmbCOMPort = addCombo("cmbCOMPort", "COM Port");
  cmbCOMPort->setToolTip(QStringLiteral("The serial port of the controller"));
  cmbMaxTemp = addCombo("cmbMaxTemp", "Maximum temperature");
  // Items are added in the order of MaxTemps, so a list index is also an index into that array;
  // the logic's nMaxTempIndex relies on this. The timing list below works in the same way.
  for (int i = 0; i < int(TSysOptLogic::MaxTemps.size()); ++i)
    cmbMaxTemp->addItem(TSysOptLogic::MaxTempItem(i), TSysOptLogic::MaxTemps[size_t(i)]);
  cmbTiming = addCombo("cmbTiming", "Carousel Timing");
  for (int i = 0; i < int(TSysOptLogic::Timings.size()); ++i)
    cmbTiming->addItem(TSysOptLogic::TimingItem(i), TSysOptLogic::Timings[size_t(i)]);
  auto* sysBox = new QGroupBox(QStringLiteral("System Type"), this);
  rdgSystem = AddRadios(sysBox, {QStringLiteral("Quenta"), QStringLiteral("Quenta (9600 baud only)"),
                                 QStringLiteral("Old System (Pexa/Ombrel)")},
                        "rdgSystem");
  left->addWidget(sysBox);
  left->addStretch();

  // Middle column: the options.
  grpSystemOptions = new QGroupBox(QStringLiteral("System Options"), this);
  grpSystemOptions->setObjectName(QStringLiteral("grpSystemOptions"));
  auto* opt = new QVBoxLayout(grpSystemOptions);
  chkFltChgOpt = AddCheck(grpSystemOptions, "chkFltChgOpt", "Filter changer");
  chkSingleGrainOpt = AddCheck(grpSystemOptions, "chkSingleGrainOpt", "Single grain");
  chkPulsingOpt = AddCheck(grpSystemOptions, "chkPulsingOpt", "Pulsing");
  // Its own group box lets Refresh() disable the photon timer choice without touching the other
  // options.
  grpPT = new QGroupBox(QStringLiteral("Photon Timer"), grpSystemOptions);
  grpPT->setObjectName(QStringLiteral("grpPTOptBox"));
  grpPTOpt = AddRadios(grpPT, {QStringLiteral("None"), QStringLiteral("MCS 9353"), QStringLiteral("TimeHarp 260")},
                       "grpPTOpt");
  chkRLOpt = AddCheck(grpSystemOptions, "chkRLOpt", "Radioluminescence");
  chkXtraHeaterOpt = AddCheck(grpSystemOptions, "chkXtraHeaterOpt", "with extra heater");
  chkCameraOpt = AddCheck(grpSystemOptions, "chkCameraOpt", "Sample camera");
  chkDetChgOpt = AddCheck(grpSystemOptions, "chkDetChgOpt", "Detector changer");
  chkXRFOpt = AddCheck(grpSystemOptions, "chkXRFOpt", "XRF");
  chkEMCCDopt = AddCheck(grpSystemOptions, "chkEMCCDopt", "EMCCD camera");
  chkSpecOpt = AddCheck(grpSystemOptions, "chkSpecOpt", "Spectrometer");
  auto* headBox = new QGroupBox(QStringLiteral("VUSK"), grpSystemOptions);
  grpOSLhead = AddRadios(headBox, {QStringLiteral("Classic"), QStringLiteral("Automated")}, "grpOSLhead");
  // This list sets the order on screen. The extra heater box comes directly after the
  // radioluminescence box because its caption, "with extra heater", continues that one.
  for (QWidget* w : std::initializer_list<QWidget*>{chkFltChgOpt, chkSingleGrainOpt, chkPulsingOpt, grpPT,
                                                    chkRLOpt, chkXtraHeaterOpt, chkCameraOpt, chkDetChgOpt,
                                                    chkXRFOpt, chkEMCCDopt, chkSpecOpt, headBox})
    opt->addWidget(w);
  columns->addWidget(grpSystemOptions);

  // Right column: blue lock, dead time, light sources, cooler.
  auto* right = new QVBoxLayout;
  columns->addLayout(right);
  chkDisableBlue = AddCheck(this, "chkDisableBlue", "Do not allow blue light stimulation");
  right->addWidget(chkDisableBlue);
  chkDTcorrection = AddCheck(this, "chkDTcorrection", "Dead time correction");
  right->addWidget(chkDTcorrection);
  auto* dt = new QGridLayout;
  edtDeadTime1 = new QLineEdit(this);
  edtDeadTime1->setObjectName(QStringLiteral("edtDeadTime1"));
  edtDeadTime2 = new QLineEdit(this);
  edtDeadTime2->setObjectName(QStringLiteral("edtDeadTime2"));
  lblDeadTime2 = new QLabel(QStringLiteral("ns (Det 2)"), this);
  dt->addWidget(edtDeadTime1, 0, 0);
  dt->addWidget(new QLabel(QStringLiteral("ns (Det 1)"), this), 0, 1);
  dt->addWidget(edtDeadTime2, 1, 0);
  dt->addWidget(lblDeadTime2, 1, 1);
  right->addLayout(dt);
  grpLightSources = new QGroupBox(QStringLiteral("Stimulation light sources"), this);
  grpLightSources->setObjectName(QStringLiteral("grpLightSources"));
  auto* ls = new QVBoxLayout(grpLightSources);
  // Object names count from 1 and the array from 0, so chbLS[0] is "chbLS1". The array index is
  // also the position in the view's LightSources.
  for (int i = 0; i < 9; ++i) {
    chbLS[size_t(i)] = new QCheckBox(TSysOptLogic::LightSourceCaption(i), grpLightSources);
    chbLS[size_t(i)]->setObjectName(QStringLiteral("chbLS%1").arg(i + 1));
    ls->addWidget(chbLS[size_t(i)]);
  }
  right->addWidget(grpLightSources);
  chkCoolerOn = AddCheck(this, "chkCoolerOn", "Cooler on at program startup");
  right->addWidget(chkCoolerOn);
  right->addStretch();

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("Use the settings"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel all settings"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("btnHelp"));
  help->setEnabled(false);  // no help file on this system
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  top->addLayout(buttons);
  hdrStatus = AddStatusLine(this, top);

  connect(ok, &QPushButton::clicked, this, &TfrmSysOpt::OkClick);
  connect(cancel, &QPushButton::clicked, this, &TfrmSysOpt::CancelClick);
  SetDialogKeys(*this, ok, cancel);
  // Wraps a handler in the steps each of these controls needs: collect, act, refill. Collecting
  // first protects unsaved input: if the user types 120 as a dead time and then picks another
  // port, TakeChecks() stores "120", PickComPort() runs, and Refresh() writes "120" back. Without
  // it the refill would restore the old text. The generic arguments let one wrapper serve int and
  // bool signals.
  auto guarded = [this](auto f) {
    return [this, f](auto... args) {
      if (bFilling) return;
      TakeChecks();
      f(args...);
      Refresh();
    };
  };
  connect(cmbCOMPort, &QComboBox::activated, this, guarded([this](int i) { logic.PickComPort(i); }));
  connect(cmbMaxTemp, &QComboBox::activated, this, guarded([this](int i) { logic.PickMaxTemp(i); }));
  connect(cmbTiming, &QComboBox::activated, this, guarded([this](int i) { logic.PickTiming(i); }));
  connect(rdgSystem, &QButtonGroup::idClicked, this, guarded([this](int i) { logic.PickSystem(i); }));
  connect(grpOSLhead, &QButtonGroup::idClicked, this, guarded([this](int i) { logic.PickHead(i); }));
  connect(grpPTOpt, &QButtonGroup::idClicked, this, guarded([this](int i) { logic.PickPhotonTimer(i); }));
  // These boxes are missing from TakeChecks() because their state reaches the view through the
  // logic's Click methods. They use clicked, which setChecked() in Refresh() does not emit.
  connect(chkDetChgOpt, &QCheckBox::clicked, this, guarded([this](bool on) { logic.ClickDetChanger(on); }));
  connect(chkDTcorrection, &QCheckBox::clicked, this, guarded([this](bool on) { logic.ClickDTCorrection(on); }));
  connect(chkPulsingOpt, &QCheckBox::clicked, this, guarded([this](bool on) { logic.ClickPulsing(on); }));
  connect(chkRLOpt, &QCheckBox::clicked, this, guarded([this](bool on) { logic.ClickRL(on); }));
  connect(chkSpecOpt, &QCheckBox::clicked, this, guarded([this](bool on) { logic.ClickSpectrometer(on); }));
  connect(chkCameraOpt, &QCheckBox::clicked, this, guarded([this](bool on) { logic.ClickCamera(on); }));
  // Qt stacks override cursors, so each call with true needs a matching call with false.
  logic.OnWaitCursor = [](bool on) {
    if (on)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  };
}

void TfrmSysOpt::setVisible(bool visible) {
  // The size of its contents, worked out as it first shows: at creation that laid the window out
  // before anybody opened it.
  if (visible && !bSized) {
    // Done once per window, so a size the user gave it survives closing and reopening. WA_Resized
    // tells that a size was already set explicitly, and then that size is kept.
    bSized = true;
    if (!testAttribute(Qt::WA_Resized)) resize(sizeHint());
  }
  QDialog::setVisible(visible);
}

// The plain boxes go to the view as the user leaves them.
void TfrmSysOpt::TakeChecks() {
  // A reference, so the assignments below change the logic's own view. A new plain control must be
  // added both here and in Refresh(), or the next refill undoes the user's change.
  TSysOptView& v = logic.View;
  v.bFltChanger = chkFltChgOpt->isChecked();
  v.bSingleGrain = chkSingleGrainOpt->isChecked();
  v.bXRF = chkXRFOpt->isChecked();
  v.bEMCCD = chkEMCCDopt->isChecked();
  v.bRLHeater = chkXtraHeaterOpt->isChecked();
  v.bBlueDisabled = chkDisableBlue->isChecked();
  v.bCoolerOn = chkCoolerOn->isChecked();
  // Taken as typed, without conversion; the texts are not checked here.
  v.sDeadTime1 = edtDeadTime1->text();
  v.sDeadTime2 = edtDeadTime2->text();
  for (size_t i = 0; i < chbLS.size(); ++i) v.LightSources[i] = chbLS[i]->isChecked();
}

void TfrmSysOpt::Refresh() {
  // Holds off the guarded handlers while the controls are being set.
  bFilling = true;
  const TSysOptView& v = logic.View;
  cmbCOMPort->clear();
  // The port list is rebuilt each time, so the index can only be set afterwards. It is a position,
  // not a port number: with ports 3 and 7, index 1 selects COM7.
  for (int n : v.lComPorts) cmbCOMPort->addItem(QStringLiteral("COM%1").arg(n), n);
  cmbCOMPort->setCurrentIndex(v.nComIndex);
  cmbMaxTemp->setCurrentIndex(v.nMaxTempIndex);
  cmbTiming->setCurrentIndex(v.nTimingIndex);
  SetChecked(rdgSystem, v.nSystemIndex);
  SetChecked(grpOSLhead, v.nHeadIndex);
  SetChecked(grpPTOpt, v.nPhotonTimer);
  chkFltChgOpt->setChecked(v.bFltChanger);
  chkSingleGrainOpt->setChecked(v.bSingleGrain);
  chkPulsingOpt->setChecked(v.bPulsing);
  chkRLOpt->setChecked(v.bRL);
  chkXtraHeaterOpt->setChecked(v.bRLHeater);
  chkCameraOpt->setChecked(v.bCamera);
  chkDetChgOpt->setChecked(v.bDetChanger);
  chkXRFOpt->setChecked(v.bXRF);
  chkEMCCDopt->setChecked(v.bEMCCD);
  chkSpecOpt->setChecked(v.bSpectrometer);
  chkDisableBlue->setChecked(v.bBlueDisabled);
  chkDTcorrection->setChecked(v.bDTCorrection);
  chkCoolerOn->setChecked(v.bCoolerOn);
  edtDeadTime1->setText(v.sDeadTime1);
  edtDeadTime2->setText(v.sDeadTime2);
  for (size_t i = 0; i < chbLS.size(); ++i) chbLS[i]->setChecked(v.LightSources[i]);
  // Disabling the group disables everything in it, whatever the single settings say. The separate
  // calls for the boxes inside decide which of them are usable while the group is enabled.
  grpSystemOptions->setEnabled(v.bOptionsEnabled);
  chkFltChgOpt->setEnabled(v.bFltChangerEnabled);
  chkDetChgOpt->setEnabled(v.bDetChangerEnabled);
  chkEMCCDopt->setEnabled(v.bEMCCDEnabled);
  chkSpecOpt->setEnabled(v.bSpectrometerEnabled);
  // Light sources and the second dead time are hidden when they do not apply, while the other
  // controls are only greyed out. The field and its label must change together.
  grpLightSources->setVisible(v.bLightSourcesVisible);
  edtDeadTime2->setVisible(v.bDeadTime2Visible);
  lblDeadTime2->setVisible(v.bDeadTime2Visible);
  edtDeadTime1->setEnabled(v.bDeadTimesEnabled);
  edtDeadTime2->setEnabled(v.bDeadTimesEnabled);
  grpPT->setEnabled(v.bPhotonTimerEnabled);
  chkXtraHeaterOpt->setEnabled(v.bRLHeaterEnabled);
  chkCoolerOn->setEnabled(v.bCoolerEnabled);
  bFilling = false;
}

void TfrmSysOpt::showEvent(QShowEvent* e) {
  // Removes status messages left from an earlier showing before the logic loads its values.
  if (hdrStatus) hdrStatus->ClearSections();
  logic.Show();
  Refresh();
  QDialog::showEvent(e);
}

bool TfrmSysOpt::event(QEvent* e) {
  // The base class handles the event first, and its answer is what the caller gets; the reaction
  // to activation comes on top.
  const bool r = QDialog::event(e);
  if (e->type() == QEvent::WindowActivate) {
    logic.Activate();
    Refresh();
  }
  return r;
}

void TfrmSysOpt::OkClick() {
  // The plain boxes and dead times have not reached the view yet, so OK() would work with old
  // values without this.
  TakeChecks();
  // KeepOpen leaves the window for further editing. NotSaved closes it with the same result as
  // Cancel, so a caller that sees Accepted knows that the logic reported Saved.
  switch (logic.OK()) {
    case TSysOptLogic::TOkResult::KeepOpen:
      return;
    case TSysOptLogic::TOkResult::Saved:
      accept();
      return;
    case TSysOptLogic::TOkResult::NotSaved:
      reject();
      return;
  }
}

// Does not collect the controls, so plain boxes changed since the last collection never reach the
// view.
void TfrmSysOpt::CancelClick() { reject(); }

TfrmSysOpt::~TfrmSysOpt() {
  // Leaves the global alone if it points to another instance.
  if (frmSysOpt == this) frmSysOpt = nullptr;
}
