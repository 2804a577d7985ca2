/*
 * Builds the service controls in three columns and connects them to `TServicesLogic`, which
 * carries out the actions. The table-driven buttons all end in `ButtonClick` with their name,
 * while the other controls call a method of their own or store their raw text or index in the
 * logic's view. `Refresh` goes the other way and shows two views, the window's and the services'.
 * There is no refresh flag here: widgets whose signals would report a change made by code are
 * blocked while they are written. The constructor does not call `Refresh` itself, so its caller
 * has to.
 */
#include "console/tabs/tab_services.h"

#include <QComboBox>
#include <QFormLayout>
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
#include "console/tabs/services_logic.h"
#include "widgets/set_shown.h"

namespace {

// Returns the pointer it was given with its own type, so that a widget can be created, named and
// assigned in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// Equal text is left alone because `setText` would move the caret to the end. A handler that
// stores typed text in the view thus leads to no rewrite at the next `Refresh`.
void SetText(QLineEdit* e, const QString& text) {
  if (e->text() != text) {
    QSignalBlocker block(e);
    e->setText(text);
  }
}

// A button may shrink to its caption (with a small margin), not below: the tab holds many of them
// side by side in a fixed-size window.
void FitToText(QPushButton* b) {
  QString text = b->text();
  // The `&` marks the shortcut letter and is not drawn, so it must not count: "&Go" is measured as
  // "Go".
  text.remove('&');
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + 14);
  // A push button's usual horizontal policy does not let it become narrower than its size hint.
  // `Preferred` does, and the minimum width set above becomes the limit.
  b->setSizePolicy(QSizePolicy::Preferred, b->sizePolicy().verticalPolicy());
}

// Shows a position held by the window's view, with a yellow background while it is marked as
// edited. The blocker keeps `setValue` from sending `valueChanged`. A value outside the box's
// range is clamped by Qt, so 0 in a box of 1 to 4 shows as 1.
void SetSpin(QSpinBox* s, int value, bool edited, bool enabled) {
  QSignalBlocker block(s);
  // Only a changed value is shown: a text being typed stays.
  if (s->value() != value) s->setValue(value);
  // An empty style sheet removes the yellow again.
  s->setStyleSheet(edited ? "QSpinBox { background-color: yellow; }" : QString());
  s->setEnabled(enabled);
}

}  // namespace

// The order matters in three places: groups are added to their column from top to bottom, the
// button widths are set once all buttons exist, and the signals are connected last, so that start
// values and filled lists do not reach the logic. The lambdas hold a pointer to `services`, which
// has to outlive the tab.
TServicesTab::TServicesTab(THelmdeckLogic& logic, TServicesLogic& services, QWidget* parent)
    : QWidget(parent), logic(logic), services(services) {
  setObjectName("tabServices");
  // Three columns: the switches with the free command and the lamp; turntable, temperature,
  // counts and the classic head; the automated head. The busy label below keeps its room while
  // it blinks.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->setSpacing(2);
  auto* columns = new QHBoxLayout;
  outer->addLayout(columns, 1);
  QVBoxLayout* column[3];
  // The loop variable is a reference to the pointer, so the assignment fills the array and not a
  // copy.
  for (QVBoxLayout*& c : column) {
    c = new QVBoxLayout;
    c->setSpacing(2);
    columns->addLayout(c);
  }

  // Makes a button whose caption comes from the service button table and enters it in `Buttons`.
  // The name has to be in that table, because the result of the search is used at once.
  auto button = [this](QWidget* parent, const char* name) {
    const TServiceButton* b = FindServiceButton(name);
    auto* btn = new QPushButton(QString::fromUtf8(b->sCaption), parent);
    btn->setObjectName(name);
    Buttons[name] = btn;
    // The name is copied into the lambda as a `QString`. `this->` is needed because plain
    // `services` would mean the constructor's parameter, which is not captured.
    connect(btn, &QPushButton::clicked, this, [this, n = QString(name)] { this->services.ButtonClick(n); });
    return btn;
  };

  // On/off switches.
  grpSwitches = Named(new QGroupBox("On/Off switches", this), "grpSwitches");
  {
    auto* g = new QGridLayout(grpSwitches);
    g->setVerticalSpacing(1);
    struct Row {
      const char* label;
      const char* on;
      const char* off;
    } rows[] = {
        {"Lift", "btnLiftUp", "btnLiftDown"},        {"Heater", "btnHeaterOn", "btnHeaterOff"},
        {"Lamp", "btnLampOn", "btnLampOff"},         {"N2 Valve", "btnN2On", "btnN2Off"},
        {"Beta Irradiator", "btnBetaOn", "btnBetaOff"},
        {"Alpha Irradiator", "btnAlphaOn", "btnAlphaOff"},
        {"X-ray Irradiator", "btnXrayOn", "btnXrayOff"},
        {"Vacuum pump", "btnVacuumOn", "btnVacuumOff"},
        {"Cal. LED", "btnCalLEDOn", "btnCalLEDOff"}, {"Shutter", "btnShutterOpen", "btnShutterClosed"},
    };
    int r = 0;
    for (const Row& row : rows) {
      auto* label = new QLabel(row.label, grpSwitches);
      // The minimum width keeps the caption readable when the buttons beside it press for room.
      label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + 6);
      g->addWidget(label, r, 0);
      for (const char* name : {row.on, row.off}) {
        QPushButton* b = button(grpSwitches, name);
        // This compares pointers, not texts, which works because `name` is a copy of one of the
        // two pointers in the row. The on button goes to column 1 and the off button to column 2.
        g->addWidget(b, r, name == row.on ? 1 : 2);
      }
      ++r;
    }
    g->setColumnStretch(0, 1);
    // After the ten rows `r` is 10, so these two buttons take rows 10 and 11 below the switches. A
    // new row in the table moves them down by itself.
    g->addWidget(button(grpSwitches, "btnLX"), r, 1, 1, 2);
    g->addWidget(button(grpSwitches, "btnCancel"), r + 1, 0, 1, 3);
  }
  column[0]->addWidget(grpSwitches);

  // Turntable.
  grpTurntable = Named(new QGroupBox("Turntable", this), "grpTurntable");
  {
    auto* g = new QGridLayout(grpTurntable);
    g->setVerticalSpacing(1);
    g->addWidget(button(grpTurntable, "btnSlowSpeed"), 0, 0);
    g->addWidget(button(grpTurntable, "btnFastSpeed"), 0, 1);
    g->addWidget(button(grpTurntable, "btnStopTurntable"), 1, 0, 1, 2);
    g->addWidget(button(grpTurntable, "btnNextPosition"), 2, 0, 1, 2);
    auto* half = button(grpTurntable, "btnHalfPosition");
    half->setToolTip("Move on by a Half Position");
    g->addWidget(half, 3, 0);
    g->addWidget(button(grpTurntable, "btnResetTurntable"), 4, 0, 1, 2);
  }
  column[1]->addWidget(grpTurntable);

  // Temperature.
  grpTemperature = Named(new QGroupBox("Temperature", this), "grpTemperature");
  {
    auto* g = new QGridLayout(grpTemperature);
    g->setVerticalSpacing(1);
    txtSetTemp = Named(new QLineEdit(grpTemperature), "txtSetTemp");
    // Room for the highest set point the box takes.
    txtSetTemp->setMinimumWidth(txtSetTemp->fontMetrics().horizontalAdvance("7000") + 12);
    g->addWidget(txtSetTemp, 0, 0);
    // Buttons made without the `button` helper are not in `Buttons` and do not reach
    // `ButtonClick`; each is connected to its own method further down.
    btnTempGo = Named(new QPushButton("Go", grpTemperature), "btnTempGo");
    g->addWidget(btnTempGo, 0, 1);
    btnTempClear = Named(new QPushButton("Clear", grpTemperature), "btnTempClear");
    g->addWidget(btnTempClear, 0, 2);
    btnTempRead = Named(new QPushButton("Read", grpTemperature), "btnTempRead");
    g->addWidget(btnTempRead, 1, 2);
    g->addWidget(new QLabel("Point", grpTemperature), 2, 0);
    g->addWidget(new QLabel("Sample", grpTemperature), 2, 1);
    g->addWidget(new QLabel("Room", grpTemperature), 2, 2);
    lblTempPoint = Named(new QLabel(grpTemperature), "lblTempPoint");
    lblTempSample = Named(new QLabel(grpTemperature), "lblTempSample");
    lblTempRoom = Named(new QLabel(grpTemperature), "lblTempRoom");
    g->addWidget(lblTempPoint, 3, 0);
    g->addWidget(lblTempSample, 3, 1);
    g->addWidget(lblTempRoom, 3, 2);
  }
  column[1]->addWidget(grpTemperature);

  // Optical power and the classic head's LEDs.
  grpVUSKclas = Named(new QGroupBox("Classic head", this), "grpVUSKclas");
  {
    auto* g = new QGridLayout(grpVUSKclas);
    g->setVerticalSpacing(1);
    g->addWidget(new QLabel("Blue LEDs:", grpVUSKclas), 0, 0);
    btnBlueOn = Named(new QPushButton("On", grpVUSKclas), "btnBlueOn");
    btnBlueOff = Named(new QPushButton("Off", grpVUSKclas), "btnBlueOff");
    g->addWidget(btnBlueOn, 0, 1);
    g->addWidget(btnBlueOff, 0, 2);
    g->addWidget(new QLabel("IR :", grpVUSKclas), 1, 0);
    btnIROn = Named(new QPushButton("On", grpVUSKclas), "btnIROn");
    btnIROff = Named(new QPushButton("Off", grpVUSKclas), "btnIROff");
    g->addWidget(btnIROn, 1, 1);
    g->addWidget(btnIROff, 1, 2);
  }
  // The power row is added to the column and not to the group below it, so it stays on view when
  // `Refresh` hides the classic head.
  auto* powerRow = new QHBoxLayout;
  powerRow->addWidget(new QLabel("Optical power (%):", this));
  txtPower = Named(new TGSpinEdit(this), "txtPower");
  txtPower->setToolTip("% Power");
  txtPower->SetMinValue(0.1f);
  txtPower->SetMaxValue(100.0f);
  // The value shown at first. `Refresh` does not write this box, so a refresh leaves a typed power
  // alone.
  txtPower->SetValue(90.0f);
  powerRow->addWidget(txtPower);
  column[1]->addLayout(powerRow);
  column[1]->addWidget(grpVUSKclas);

  // Automated head.
  grpVUSKflex = Named(new QGroupBox("Automated head", this), "grpVUSKflex");
  {
    auto* g = new QGridLayout(grpVUSKflex);
    g->setVerticalSpacing(1);
    cboLS = Named(new QComboBox(grpVUSKflex), "cboLS");
    // The place in this list is what `View.nLightSource` holds, so the items must stay in the
    // order of `AutomatedLightSources`.
    for (const TLightSourceItem& ls : AutomatedLightSources()) cboLS->addItem(ls.sCaption);
    g->addWidget(cboLS, 0, 0);
    // The two radio buttons share a parent with no others, so Qt makes them exclusive without a
    // `QButtonGroup`. A further radio button placed directly in this group would join them.
    rbCW = Named(new QRadioButton("CW", grpVUSKflex), "rbCW");
    rbPulsing = Named(new QRadioButton("Pulsing", grpVUSKflex), "rbPulsing");
    rbCW->setChecked(true);
    auto* mode = new QHBoxLayout;
    mode->addWidget(rbCW);
    mode->addWidget(rbPulsing);
    g->addLayout(mode, 1, 0);
    btnLSOn = Named(new QPushButton("On", grpVUSKflex), "btnLSOn");
    btnLSOff = Named(new QPushButton("Off", grpVUSKflex), "btnLSOff");
    g->addWidget(btnLSOn, 0, 1);
    g->addWidget(btnLSOff, 1, 1);

    grpPulseParams = Named(new QGroupBox("Pulsed Light Source Parameters", grpVUSKflex),
                           "grpPulseParams");
    auto* pf = new QFormLayout(grpPulseParams);
    edtPeriod = Named(new QLineEdit(grpPulseParams), "edtPeriod");
    edtOnTime = Named(new QLineEdit(grpPulseParams), "edtOnTime");
    edtGateStart = Named(new QLineEdit(grpPulseParams), "edtGateStart");
    edtGateEnd = Named(new QLineEdit(grpPulseParams), "edtGateEnd");
    cboTUnit = Named(new QComboBox(grpPulseParams), "cboTUnit");
    // As with the light sources, the logic gets the index and not the text, so the order of the
    // units counts.
    cboTUnit->addItems(PulseTimeUnits());
    pf->addRow("Stimulation period:", edtPeriod);
    pf->addRow("On time:", edtOnTime);
    pf->addRow("Gating start:", edtGateStart);
    pf->addRow("Gating end:", edtGateEnd);
    pf->addRow("Time unit:", cboTUnit);
    g->addWidget(grpPulseParams, 2, 0, 1, 2);

    auto spin = [&](const char* name, int lo, int hi, int step) {
      auto* s = Named(new TTypedSpinBox(grpVUSKflex), name);
      s->setRange(lo, hi);
      s->setSingleStep(step);
      return s;
    };
    spnFlt1Pos = spin("spnFlt1Pos", 1, 4, 1);
    spnFlt2Pos = spin("spnFlt2Pos", 1, 4, 1);
    spnDetPos = spin("spnDetPos", 1, 3, 1);
    // Stepping up from 0, 65 steps reach 65000 and the next one stops at the limit of 65535.
    spnFocusPos = spin("spnFocusPos", 0, 65535, 1000);
    btnFlt1Move = Named(new QPushButton("Move to Position", grpVUSKflex), "btnFlt1Move");
    btnFlt2Move = Named(new QPushButton("Move to Position", grpVUSKflex), "btnFlt2Move");
    btnDetMove = Named(new QPushButton("Move to Position", grpVUSKflex), "btnDetMove");
    btnFocusMove = Named(new QPushButton("Move to Position", grpVUSKflex), "btnFocusMove");
    const struct {
      const char* label;
      QSpinBox* spin;
      QPushButton* move;
    } moves[] = {{"Lower filter:", spnFlt1Pos, btnFlt1Move},
                 {"Upper filter:", spnFlt2Pos, btnFlt2Move},
                 {"Detector:", spnDetPos, btnDetMove},
                 {"Focus:", spnFocusPos, btnFocusMove}};
    // Each position: its label and spin edit, its move button below them.
    int r = 3;
    // Rows 0 to 2 are taken by the light source, the mode and the pulse parameters. Each position
    // uses two rows from row 3 on: lower filter 3 and 4, upper filter 5 and 6, detector 7 and 8,
    // focus 9 and 10.
    for (const auto& m : moves) {
      g->addWidget(new QLabel(m.label, grpVUSKflex), r, 0);
      g->addWidget(m.spin, r, 1);
      g->addWidget(m.move, r + 1, 0, 1, 2, Qt::AlignRight);
      r += 2;
    }
  }
  column[2]->addWidget(grpVUSKflex);

  // Free command, counts, lamp, busy label.
  grpCommand = Named(new QGroupBox("Send command", this), "grpCommand");
  {
    auto* g = new QHBoxLayout(grpCommand);
    txtCommand = Named(new QLineEdit(grpCommand), "txtCommand");
    btnSendCommand = Named(new QPushButton("Send", grpCommand), "btnSendCommand");
    g->addWidget(txtCommand, 1);
    g->addWidget(btnSendCommand);
  }
  column[0]->addWidget(grpCommand);

  grpPMT = Named(new QGroupBox("Measure PMT counts", this), "grpPMT");
  {
    auto* g = new QGridLayout(grpPMT);
    auto* intLabel = new QLabel("Integration time (s):", grpPMT);
    g->addWidget(intLabel, 0, 0);
    spnIntTime = Named(new TTypedSpinBox(grpPMT), "spnIntTime");
    spnIntTime->setRange(1, 100);
    spnIntTime->setValue(1);
    g->addWidget(spnIntTime, 0, 1);
    // The caption is only the first one: `Refresh` replaces it with `sPMTCaption`, and the same
    // click handler serves whatever caption is shown.
    btnPMT = Named(new QPushButton(HelmdeckText::Start, grpPMT), "btnPMT");
    auto* counts = new QHBoxLayout;
    counts->addWidget(btnPMT);
    counts->addWidget(new QLabel("Counts:", grpPMT));
    lblCounts = Named(new QLabel(grpPMT), "lblCounts");
    // Room for the largest count the controller gives.
    lblCounts->setMinimumWidth(lblCounts->fontMetrics().horizontalAdvance("2147483647") + 4);
    counts->addWidget(lblCounts, 1);
    g->addLayout(counts, 1, 0, 1, 2);
  }
  column[1]->addWidget(grpPMT);

  // A local variable is enough, because `Refresh` neither hides nor disables this group; it writes
  // just the time label inside.
  auto* grpLamp = Named(new QGroupBox("Halogen/Xenon lamp", this), "grpLamp");
  {
    auto* g = new QHBoxLayout(grpLamp);
    lblLampTime = Named(new QLabel(grpLamp), "lblLampTime");
    btnResetLamp = Named(new QPushButton("Reset Lamp Time", grpLamp), "btnResetLamp");
    g->addWidget(lblLampTime, 1);
    g->addWidget(btnResetLamp);
  }
  column[0]->addWidget(grpLamp);
  // The stretch has to be the last item of each column: it pushes the groups to the top, and a
  // group added after it would end up at the bottom.
  for (QVBoxLayout* c : column) c->addStretch(1);

  lblAction = Named(new QLabel(HelmdeckText::WaitingToComplete, this), "lblAction");
  lblAction->setStyleSheet("QLabel { color: red; font-weight: bold; }");
  lblAction->setAlignment(Qt::AlignCenter);
  KeepRoomWhenHidden(lblAction);
  outer->addWidget(lblAction);

  // Searches all levels below the tab, so it must run after the last button has been created; one
  // added later would keep its wider size hint.
  for (QPushButton* b : findChildren<QPushButton*>()) FitToText(b);

  // Wiring.
  TServicesLogic* s = &services;
  // The text is stored unparsed. Because the view then equals the box, `Refresh` leaves the box
  // alone while the user types.
  connect(txtSetTemp, &QLineEdit::textEdited, this, [s](const QString& t) { s->View.sSetTemp = t; });
  connect(btnTempGo, &QPushButton::clicked, this, [s] { s->SetTemperatureGo(); });
  connect(btnTempClear, &QPushButton::clicked, this, [s] { s->ClearTemperature(); });
  connect(btnTempRead, &QPushButton::clicked, this, [s] { s->ReadTemperatures(); });
  // What is typed into a box whose value goes into a line is judged as typed (the boxes clamp
  // their text as they are left).
  connect(txtPower, &TGSpinEdit::UserTextChanged, this,
          [s](const QString& t) { s->TypedInto(TServicesBox::Power, t); });
  connect(btnBlueOn, &QPushButton::clicked, this, [s] { s->BlueOn(); });
  connect(btnBlueOff, &QPushButton::clicked, this, [s] { s->BlueOff(); });
  connect(btnIROn, &QPushButton::clicked, this, [s] { s->IrOn(); });
  connect(btnIROff, &QPushButton::clicked, this, [s] { s->IrOff(); });
  // Unlike `textEdited`, this signal also fires when code changes the index, so `Refresh` blocks
  // the box while setting it. Connecting after the list is filled keeps the first item's selection
  // from reaching the logic.
  connect(cboLS, &QComboBox::currentIndexChanged, this, [s](int i) { s->View.nLightSource = i; });
  // One connection covers both buttons: choosing CW unchecks Pulsing, which sends `toggled(false)`
  // and so calls `SetPulsing(false)`.
  connect(rbPulsing, &QRadioButton::toggled, this, [s](bool on) { s->SetPulsing(on); });
  connect(edtPeriod, &QLineEdit::textEdited, this, [s](const QString& t) { s->View.sPeriod = t; });
  // The on time goes through a method of the logic, whereas the period and the gate fields are
  // written straight into the view.
  connect(edtOnTime, &QLineEdit::textEdited, this, [s](const QString& t) { s->SetOnTime(t); });
  connect(edtGateStart, &QLineEdit::textEdited, this, [s](const QString& t) { s->View.sGateStart = t; });
  connect(edtGateEnd, &QLineEdit::textEdited, this, [s](const QString& t) { s->View.sGateEnd = t; });
  connect(cboTUnit, &QComboBox::currentIndexChanged, this, [s](int i) { s->View.nTimeUnit = i; });
  connect(btnLSOn, &QPushButton::clicked, this, [s] { s->LightSourceOn(); });
  connect(btnLSOff, &QPushButton::clicked, this, [s] { s->LightSourceOff(); });
  // Pairs each spin box with the name under which the logic keeps its typed text. A new box whose
  // typed text is to be judged needs an entry here.
  const std::pair<TTypedSpinBox*, TServicesBox> typedSpins[] = {
      {spnFlt1Pos, TServicesBox::Flt1Pos}, {spnFlt2Pos, TServicesBox::Flt2Pos},
      {spnDetPos, TServicesBox::DetPos},   {spnFocusPos, TServicesBox::FocusPos},
      {spnIntTime, TServicesBox::IntTime}};
  // The lambda below copies `box` by an explicit initializer, because C++17 does not allow a
  // structured binding to be captured by its plain name.
  for (const auto& [spin, box] : typedSpins)
    connect(spin, &TTypedSpinBox::UserTextChanged, this,
            [s, box = box](const QString& t) { s->TypedInto(box, t); });
  // The number tells the two wheels apart: 1 is the row labelled "Lower filter", 2 the "Upper
  // filter".
  connect(btnFlt1Move, &QPushButton::clicked, this, [s] { s->FilterMove(1); });
  connect(btnFlt2Move, &QPushButton::clicked, this, [s] { s->FilterMove(2); });
  connect(btnDetMove, &QPushButton::clicked, this, [s] { s->DetectorMove(); });
  connect(btnFocusMove, &QPushButton::clicked, this, [s] { s->FocusMove(); });
  connect(txtCommand, &QLineEdit::textEdited, this, [s](const QString& t) { s->View.sCommand = t; });
  // Return in the box and the Send button lead to the same call, so both ways behave alike.
  connect(txtCommand, &QLineEdit::returnPressed, this, [s] { s->SendFreeCommand(); });
  connect(btnSendCommand, &QPushButton::clicked, this, [s] { s->SendFreeCommand(); });
  connect(btnPMT, &QPushButton::clicked, this, [s] { s->PMTClick(); });
  connect(btnResetLamp, &QPushButton::clicked, this, [s] { s->ResetLampTime(); });
}

// Copies both views into the widgets and sends nothing to the logic. The window's view gives the
// enabling of the groups, the head type and the positions; the services' view gives the texts, the
// choices and the results. It can be called repeatedly, since editable boxes are rewritten only
// when they differ.
void TServicesTab::Refresh() {
  const THelmdeckView& w = logic.View;
  const TServicesView& v = services.View;
  // Disabling a group box disables all it contains. The PMT group is left out because it has a
  // flag of its own.
  for (QGroupBox* g : {grpSwitches, grpTurntable, grpTemperature, grpCommand})
    g->setEnabled(w.bServiceGroupsEnabled);
  grpPMT->setEnabled(w.bPMTGroupEnabled);
  SetShown(lblAction, w.bWaitingVisible);
  SetText(txtSetTemp, v.sSetTemp);
  // Has an effect only while the temperature group is enabled, since a child of a disabled widget
  // is disabled too.
  btnTempRead->setEnabled(v.bReadTempEnabled);
  lblTempPoint->setText(v.sTempPoint);
  lblTempSample->setText(v.sTempSample);
  lblTempRoom->setText(v.sTempRoom);
  btnBlueOn->setEnabled(w.bBlueOnEnabled);
  // The two heads have separate flags, so this code can show one, both or neither.
  SetShown(grpVUSKclas, w.bGrpVUSKclasVisible);
  SetShown(grpVUSKflex, w.bGrpVUSKflexVisible);
  {
    // Without the blockers, setting these four would send `currentIndexChanged` or `toggled`, and
    // the handlers would write to the logic in the middle of a refresh.
    QSignalBlocker b1(cboLS), b2(rbCW), b3(rbPulsing), b4(cboTUnit);
    cboLS->setCurrentIndex(v.nLightSource);
    rbPulsing->setChecked(v.bPulsing);
    // Setting both is needed: the checked button of an exclusive pair ignores `setChecked(false)`.
    // Going from pulsing to CW, the line above does nothing, and this one checks CW, which clears
    // Pulsing.
    rbCW->setChecked(!v.bPulsing);
    cboTUnit->setCurrentIndex(v.nTimeUnit);
  }
  // The handlers of the radio buttons do not touch this group, so it appears or disappears with
  // the refresh that follows a change of mode.
  SetShown(grpPulseParams, v.bPulsing);
  SetText(edtPeriod, v.sPeriod);
  SetText(edtOnTime, v.sOnTime);
  SetText(edtGateStart, v.sGateStart);
  SetText(edtGateEnd, v.sGateEnd);
  // Both filters share one enabling flag, but each has its own edited mark, so one can be yellow
  // without the other.
  SetSpin(spnFlt1Pos, w.nFlt1Pos, w.bFlt1Edited, w.bFltEnabled);
  SetSpin(spnFlt2Pos, w.nFlt2Pos, w.bFlt2Edited, w.bFltEnabled);
  SetSpin(spnDetPos, w.nDetPos, w.bDetEdited, w.bDetEnabled);
  SetSpin(spnFocusPos, w.nFocusPos, w.bFocusEdited, w.bFocusEnabled);
  SetText(txtCommand, v.sCommand);
  // Written only on a difference, as in `SetSpin`, so that a text being typed stays. This box has
  // no edited mark or enabling of its own, which is why the helper is not used.
  if (spnIntTime->value() != v.nIntTime) {
    QSignalBlocker block(spnIntTime);
    spnIntTime->setValue(v.nIntTime);
  }
  // Labels and button captions are written without a comparison, as they hold no caret or typed
  // text that could be lost.
  btnPMT->setText(v.sPMTCaption);
  lblCounts->setText(v.sCounts);
  lblLampTime->setText(v.sLampTime);
}
