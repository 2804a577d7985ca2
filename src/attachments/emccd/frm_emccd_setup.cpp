/*
 * Puts the EMCCD settings, the focus table and three hidden groups into a dialog whose rules live
 * in TEMCCDSetupLogic. Refresh copies the logic's state into the widgets, and ReadControls copies
 * the edited settings back. An action that works on edited settings has to call ReadControls
 * first, because the logic sees its own copy and not the widgets, and the next Refresh overwrites
 * whatever was not read. The bFilling flag marks the time when code, and not the user, is changing
 * the widgets.
 */
#include "attachments/emccd/frm_emccd_setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "widgets/gspin.h"
#include "widgets/tlosl.h"
#include "widgets/dialog_keys.h"
#include "widgets/table_widget.h"

TfrmEMCCDsetup* frmEMCCDsetup = nullptr;

namespace {

// Returns the same pointer with its type kept, so a widget can be created, named and stored in its
// typed member in one expression.
template <class T>
T* Named(T* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

// Refills the box when its texts differ from items and sets the index in either case; index -1
// leaves nothing selected. The counts are compared first, so the text loop runs over lists of
// equal length. For a box holding A, B and items A, C the loop finds the difference at i = 1 and
// the box is rebuilt.
void SetCombo(QComboBox* box, const QStringList& items, int index) {
  if (box->count() != items.size() || [&] {
        for (int i = 0; i < items.size(); ++i)
          if (box->itemText(i) != items[i]) return true;
        return false;
      }()) {
    box->clear();
    box->addItems(items);
  }
  box->setCurrentIndex(index);
}

}  // namespace

// Creates the logic first, then the widgets, then the connections, and fills the fixed lists last.
// The settings themselves are not loaded here; they arrive when the window is shown.
TfrmEMCCDsetup::TfrmEMCCDsetup(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmEMCCDsetup"));
  setWindowTitle(QStringLiteral("EMCCD setup"));
  L = new TEMCCDSetupLogic(this);
  auto* top = new QVBoxLayout(this);

  auto* camera = new QGroupBox(QStringLiteral("Camera"), this);
  auto* cf = new QFormLayout(camera);
  SetEMCCDTemp = Named(new QSpinBox(camera), "SetEMCCDTemp");
  // QSpinBox pulls a value outside its range to the nearest limit. A setting of -90 would show as
  // -80, and ReadControls would then hand -80 back to the logic.
  SetEMCCDTemp->setRange(-80, -50);
  SetEMCCDTemp->setSingleStep(5);
  SetEMCCDTemp->setSuffix(QStringLiteral(" \u00B0C"));
  coolControl = Named(new QCheckBox(QStringLiteral("Cooling Control"), camera), "coolControl");
  ReadOutSpeed = Named(new QComboBox(camera), "ReadOutSpeed");
  GainIndex = Named(new QComboBox(camera), "GainIndex");
  EMMode = Named(new QCheckBox(QStringLiteral("EM Mode"), camera), "EMMode");
  EMGainCaption = Named(new QLabel(QStringLiteral("EM gain"), camera), "EMGainCaption");
  EMGain = Named(new QSpinBox(camera), "EMGain");
  EMGain->setRange(0, 1000);
  EMGain->setSingleStep(10);
  EMCCDBinning = Named(new QComboBox(camera), "EMCCDBinning");
  cClearingMode = Named(new QComboBox(camera), "cClearingMode");
  QuantView = Named(new QCheckBox(QStringLiteral("Quant View"), camera), "QuantView");
  cf->addRow(QStringLiteral("Set temperature:"), SetEMCCDTemp);
  cf->addRow(QString(), coolControl);
  cf->addRow(QStringLiteral("Readout speed:"), ReadOutSpeed);
  cf->addRow(QStringLiteral("Gain index:"), GainIndex);
  cf->addRow(QString(), EMMode);
  // The caption is a label of its own and not a plain text, so that Refresh can hide it together
  // with the gain box.
  cf->addRow(EMGainCaption, EMGain);
  cf->addRow(QStringLiteral("Binning:"), EMCCDBinning);
  cf->addRow(QStringLiteral("Clearing mode:"), cClearingMode);
  cf->addRow(QString(), QuantView);

  auto* illum = new QGroupBox(QStringLiteral("Illuminated image"), this);
  auto* ilf = new QFormLayout(illum);
  cboFlt1Illum = Named(new QComboBox(illum), "cboFlt1Illum");
  cboFlt2Illum = Named(new QComboBox(illum), "cboFlt2Illum");
  cboIllumLightSource = Named(new TTL_LightSource(illum), "cboIllumLightSource");
  spnIllumPower = Named(new TGSpinEdit(illum), "spnIllumPower");
  spnIllumPower->SetMinValue(0.1f);
  spnIllumPower->SetMaxValue(100.0f);
  spnIllumPower->SetIncrement(5.0f);
  spnIllumPower->SetDisplayPrecision(1);
  CaptureTime = Named(new QSpinBox(illum), "CaptureTime");
  CaptureTime->setRange(5, 1000);
  CaptureTime->setSingleStep(10);
  ilf->addRow(QStringLiteral("Lower:"), cboFlt1Illum);
  ilf->addRow(QStringLiteral("Upper:"), cboFlt2Illum);
  ilf->addRow(QStringLiteral("Light source:"), cboIllumLightSource);
  // The ampersand makes Alt+O a shortcut; the form layout ties its label to the spin box, which
  // then takes the focus.
  ilf->addRow(QStringLiteral("&Optical Power (%):"), spnIllumPower);
  ilf->addRow(QStringLiteral("Capture Time (ms)"), CaptureTime);

  auto* focus = new QGroupBox(QStringLiteral("Focus"), this);
  auto* fl = new QVBoxLayout(focus);
  auto* ff = new QFormLayout;
  edtMaxFocPos = Named(new QLineEdit(focus), "edtMaxFocPos");
  edtMinSheight = Named(new QLineEdit(focus), "edtMinSheight");
  edtMaxSheight = Named(new QLineEdit(focus), "edtMaxSheight");
  for (QLineEdit* e : {edtMaxFocPos, edtMinSheight, edtMaxSheight}) e->setMinimumWidth(90);
  ff->addRow(QStringLiteral("Max. focus position:"), edtMaxFocPos);
  ff->addRow(QStringLiteral("Min. sample height (mm):"), edtMinSheight);
  ff->addRow(QStringLiteral("Max. sample height (mm):"), edtMaxSheight);
  fl->addLayout(ff);
  // The row count is the constant that also sizes the logic's Grid and bounds the loops in Refresh
  // and ReadControls, so the three stay in step.
  stgFocusTable = Named(new TTableWidget(TEMCCDSetupLogic::kGridRows, 3, focus), "stgFocusTable");
  stgFocusTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  stgFocusTable->setMinimumWidth(360);
  // The filter lets the dialog see Delete and Insert before the table handles them.
  stgFocusTable->installEventFilter(this);
  fl->addWidget(stgFocusTable);

  auto* cols = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(camera);
  left->addWidget(illum);
  cols->addLayout(left);
  cols->addWidget(focus, 1);
  top->addLayout(cols);

  // The hidden groups.
  grpCamera = Named(new QGroupBox(QStringLiteral("Camera control"), this), "grpCamera");
  grpController = Named(new QGroupBox(QStringLiteral("Controller and sample"), this), "grpController");
  grpFocusTest = Named(new QGroupBox(QStringLiteral("Focus test"), this), "grpFocusTest");
  auto* tl = new QHBoxLayout(grpFocusTest);
  edtTestWL = Named(new QLineEdit(grpFocusTest), "edtTestWL");
  edtTestHeight = Named(new QLineEdit(grpFocusTest), "edtTestHeight");
  auto* btnTest = Named(new QPushButton(QStringLiteral("Test"), grpFocusTest), "btnFocusTest");
  lblTestResult = Named(new QLabel(grpFocusTest), "lblTestResult");
  lblTestPosition = Named(new QLabel(grpFocusTest), "lblTestPosition");
  tl->addWidget(edtTestWL);
  tl->addWidget(edtTestHeight);
  tl->addWidget(btnTest);
  tl->addWidget(lblTestResult);
  tl->addWidget(lblTestPosition);
  // Camera control: the live view.
  {
    auto* cl = new QGridLayout(grpCamera);
    btnCamConnect = Named(new QPushButton(QStringLiteral("Connect"), grpCamera), "btnCamConnect");
    btnCamDisconnect = Named(new QPushButton(QStringLiteral("Disconnect"), grpCamera), "btnCamDisconnect");
    btnStartLive = Named(new QPushButton(QStringLiteral("Start live video"), grpCamera), "btnStartLive");
    btnStopLive = Named(new QPushButton(QStringLiteral("Stop live video"), grpCamera), "btnStopLive");
    rgCameraMode = Named(new QGroupBox(QStringLiteral("Camera mode"), grpCamera), "rgCameraMode");
    auto* ml = new QVBoxLayout(rgCameraMode);
    // Radio buttons with the same parent exclude each other, so checking one unchecks the other.
    rbConventional = Named(new QRadioButton(QStringLiteral("Conventional"), rgCameraMode), "rbConventional");
    rbEM = Named(new QRadioButton(QStringLiteral("EM"), rgCameraMode), "rbEM");
    ml->addWidget(rbConventional);
    ml->addWidget(rbEM);
    spnIntegrationTime = Named(new QSpinBox(grpCamera), "spnIntegrationTime");
    spnIntegrationTime->setRange(0, 1000);
    spnIntegrationTime->setSuffix(QStringLiteral(" ms"));
    cl->addWidget(btnCamConnect, 0, 0);
    cl->addWidget(btnCamDisconnect, 0, 1);
    cl->addWidget(btnStartLive, 1, 0);
    cl->addWidget(btnStopLive, 1, 1);
    cl->addWidget(rgCameraMode, 0, 2, 2, 1);
    cl->addWidget(new QLabel(QStringLiteral("Integration time:"), grpCamera), 0, 3);
    cl->addWidget(spnIntegrationTime, 1, 3);
  }
  // Controller and sample: connect and disconnect, and the movement and light buttons.
  {
    auto* gl = new QGridLayout(grpController);
    btnCtrConnect = Named(new QPushButton(QStringLiteral("Connect"), grpController), "btnCtrConnect");
    btnCtrDisconnect = Named(new QPushButton(QStringLiteral("Disconnect"), grpController), "btnCtrDisconnect");
    gl->addWidget(btnCtrConnect, 0, 0);
    gl->addWidget(btnCtrDisconnect, 0, 1);
    // The order of this list fixes both the index in CtrButtons and the place in the grid.
    const struct {
      const char* name;
      const char* caption;
    } buttons[9] = {{"btnLiftUp", "Lift up"},       {"btnLiftDown", "Lift down"},
                    {"btnPrevSample", "Previous sample"}, {"btnNextSample", "Next sample"},
                    {"btnHome", "Home"},              {"btnBlueOn", "Blue LEDs on"},
                    {"btnBlueOff", "Blue LEDs off"},  {"btnIROn", "IR LEDs on"},
                    {"btnIROff", "IR LEDs off"}};
    for (int i = 0; i < 9; ++i) {
      CtrButtons[size_t(i)] = Named(new QPushButton(QLatin1String(buttons[i].caption), grpController), buttons[i].name);
      // Row 0 holds Connect and Disconnect, so the buttons start at row 1, three to a row. For
      // "Home", i = 4 gives row 1 + 4 / 3 = 2 and column 4 % 3 = 1.
      gl->addWidget(CtrButtons[size_t(i)], 1 + i / 3, i % 3);
    }
  }
  // An explicit hide() keeps a group hidden when the dialog is shown; it takes a show() on the
  // group itself to reveal it.
  for (QGroupBox* g : {grpCamera, grpController, grpFocusTest}) {
    top->addWidget(g);
    g->hide();
  }

  auto* buttons = new QHBoxLayout;
  btnReadSetup = Named(new QPushButton(QStringLiteral("Read Setup from file"), this), "btnReadSetup");
  btnOK = Named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
  btnOK->setToolTip(QStringLiteral("Accept changes"));
  btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  btnCancel->setToolTip(QStringLiteral("Cancel edit and forget changes"));
  buttons->addWidget(btnReadSetup);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  top->addLayout(buttons);

  connect(btnOK, &QPushButton::clicked, this, &TfrmEMCCDsetup::OKBtnClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmEMCCDsetup::CancelBtnClick);
  SetDialogKeys(*this, btnOK, btnCancel);
  // The Refresh after the call brings what the logic now holds into the controls.
  connect(btnReadSetup, &QPushButton::clicked, this, [this] {
    L->ReadSetupClick();
    Refresh();
  });
  connect(EMMode, &QCheckBox::toggled, this, [this](bool on) {
    // toggled is also emitted when Refresh calls setChecked; without this test that would start
    // ReadControls while the widgets are half filled and copy old values over the logic's new
    // ones.
    if (bFilling) return;
    // The other controls are read first, because a Refresh following the mode change would
    // otherwise replace edits that were not accepted yet.
    ReadControls();
    L->EMModeClick(on);
  });
  // The camera-control group: the mode and the integration time go to the logic before a start.
  connect(btnCamConnect, &QPushButton::clicked, this, [this] {
    // Reading before the action also keeps the user's mode and time through the Refresh below,
    // which sets both from L->Cam.
    CameraControls();
    L->CamConnectClick();
    Refresh();
  });
  connect(btnCamDisconnect, &QPushButton::clicked, this, [this] {
    CameraControls();
    L->CamDisconnectClick();
    Refresh();
  });
  connect(btnStartLive, &QPushButton::clicked, this, [this] {
    CameraControls();
    L->StartLiveClick();
    Refresh();
  });
  connect(btnStopLive, &QPushButton::clicked, this, [this] {
    CameraControls();
    L->StopLiveClick();
    Refresh();
  });
  connect(btnCtrConnect, &QPushButton::clicked, this, [this] {
    L->CtrConnectClick();
    Refresh();
  });
  connect(btnCtrDisconnect, &QPushButton::clicked, this, [this] {
    L->CtrDisconnectClick();
    Refresh();
  });
  // The texts are passed on unparsed. This handler does not refresh; the result reaches the labels
  // with the next Refresh, such as the one tied to Changed.
  connect(btnTest, &QPushButton::clicked, this, [this] { L->FocusTestClick(edtTestWL->text(), edtTestHeight->text()); });
  connect(L, &TEMCCDSetupLogic::Changed, this, &TfrmEMCCDsetup::Refresh);

  // Creation: the lists and their first items.
  bFilling = true;
  // These lists are fixed, so they are filled once here and Refresh sets just their index. The
  // filter lists can change and go through SetCombo on each Refresh.
  SetCombo(GainIndex, TEMCCDSetupLogic::GainIndexItems, 0);
  SetCombo(EMCCDBinning, TEMCCDSetupLogic::BinningItems, 0);
  SetCombo(ReadOutSpeed, TEMCCDSetupLogic::ReadOutSpeedItems, 0);
  QStringList modes;
  for (const char* m : CLEARING_MODE) modes << QLatin1String(m);
  SetCombo(cClearingMode, modes, 0);
  coolControl->setChecked(true);
  QuantView->setChecked(true);
  cboIllumLightSource->Init();
  // The group states need no settings, so they can be shown already; the other controls wait for
  // the first Refresh.
  RefreshGroups();
  bFilling = false;
}

// FormShow fills the logic's copy, not the widgets; they follow through Refresh, which is
// connected to Changed. With bFillOnShow off the controls stay as they are.
void TfrmEMCCDsetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (bFillOnShow) L->FormShow();
}

// Mode 0 is "Conventional" and 1 is "EM", the same coding RefreshGroups uses in the other
// direction.
void TfrmEMCCDsetup::CameraControls() {
  L->Cam.CameraMode = rbConventional->isChecked() ? 0 : 1;
  L->Cam.IntegrationTime = spnIntegrationTime->value();
}

// Overwrites the setting controls from L->C, so text typed but not yet read by ReadControls is
// lost. The logic's state is not changed here.
void TfrmEMCCDsetup::Refresh() {
  bFilling = true;
  const TEMCCDSetupLogic::TControls& c = L->C;
  SetEMCCDTemp->setValue(c.SetEMCCDTemp);
  coolControl->setChecked(c.coolControl);
  ReadOutSpeed->setCurrentIndex(c.ReadOutSpeed);
  GainIndex->setCurrentIndex(c.GainIndex);
  EMMode->setChecked(c.EMMode);
  EMGain->setValue(c.EMGain);
  EMGain->setVisible(c.EMGainVisible);
  EMGainCaption->setVisible(c.EMGainVisible);
  EMCCDBinning->setCurrentIndex(c.EMCCDBinning);
  cClearingMode->setCurrentIndex(c.cClearingMode);
  QuantView->setChecked(c.QuantView);
  // The filter names may differ from the last time, so the list is compared and, if needed,
  // rebuilt before its index is set.
  SetCombo(cboFlt1Illum, c.Flt1Items, c.cboFlt1Illum);
  SetCombo(cboFlt2Illum, c.Flt2Items, c.cboFlt2Illum);
  cboIllumLightSource->setCurrentIndex(c.cboIllumLightSource);
  spnIllumPower->SetValue(float(c.spnIllumPower));
  CaptureTime->setValue(c.CaptureTime);
  edtMaxFocPos->setText(c.edtMaxFocPos);
  edtMinSheight->setText(c.edtMinSheight);
  edtMaxSheight->setText(c.edtMaxSheight);
  QStringList headers;
  for (const char* h : TEMCCDSetupLogic::GridHeaders) headers << QLatin1String(h);
  stgFocusTable->setHorizontalHeaderLabels(headers);
  for (int r = 0; r < TEMCCDSetupLogic::kGridRows; ++r)
    for (int col = 0; col < 3; ++col) {
      auto* item = stgFocusTable->item(r, col);
      // item() returns null for a cell that was not set yet. The new item then belongs to the
      // table, and later calls reuse it and change just its text.
      if (!item) {
        item = new QTableWidgetItem;
        stgFocusTable->setItem(r, col, item);
      }
      item->setText(c.Grid[size_t(r)][size_t(col)]);
    }
  lblTestResult->setText(L->sFocusResult);
  lblTestPosition->setText(L->sFocusPosition);
  RefreshGroups();
  bFilling = false;
}

// Kept apart from Refresh so that the constructor can call it before any settings exist. While a
// group is hidden, setVisible on its buttons just records their state, which takes effect once the
// group is shown.
void TfrmEMCCDsetup::RefreshGroups() {
  // The hidden groups' buttons, as the logic has them (shown inside their group).
  const TEMCCDSetupLogic::TCameraGroup& cam = L->Cam;
  btnCamConnect->setVisible(cam.ConnectVisible);
  btnCamDisconnect->setVisible(cam.DisconnectVisible);
  btnStartLive->setVisible(cam.StartLiveVisible);
  btnStopLive->setVisible(cam.StopLiveVisible);
  rbConventional->setChecked(cam.CameraMode == 0);
  // Any mode other than 0 counts as EM, so exactly one of the two buttons ends up checked.
  rbEM->setChecked(cam.CameraMode != 0);
  spnIntegrationTime->setValue(cam.IntegrationTime);
  btnCtrConnect->setVisible(!L->CtrConnected);
  btnCtrDisconnect->setVisible(L->CtrConnected);
  // The nine buttons stay in view while disconnected but cannot be pressed.
  for (QPushButton* b : CtrButtons) b->setEnabled(L->CtrConnected);
}

// Copies what the user can edit into L->C without checking it; the heights, the focus position and
// the cells stay as text for the logic to judge. EMGainVisible and the two filter name lists are
// left alone, because they belong to the logic and have no input here. A combo box without a
// selection gives -1.
void TfrmEMCCDsetup::ReadControls() {
  TEMCCDSetupLogic::TControls& c = L->C;
  c.SetEMCCDTemp = SetEMCCDTemp->value();
  c.coolControl = coolControl->isChecked();
  c.ReadOutSpeed = ReadOutSpeed->currentIndex();
  c.GainIndex = GainIndex->currentIndex();
  c.EMMode = EMMode->isChecked();
  c.EMGain = EMGain->value();
  c.EMCCDBinning = EMCCDBinning->currentIndex();
  c.cClearingMode = cClearingMode->currentIndex();
  c.QuantView = QuantView->isChecked();
  c.cboFlt1Illum = cboFlt1Illum->currentIndex();
  c.cboFlt2Illum = cboFlt2Illum->currentIndex();
  c.cboIllumLightSource = cboIllumLightSource->currentIndex();
  c.spnIllumPower = spnIllumPower->Value();
  c.CaptureTime = CaptureTime->value();
  c.edtMaxFocPos = edtMaxFocPos->text();
  c.edtMinSheight = edtMinSheight->text();
  c.edtMaxSheight = edtMaxSheight->text();
  for (int r = 0; r < TEMCCDSetupLogic::kGridRows; ++r)
    for (int col = 0; col < 3; ++col) {
      const auto* item = stgFocusTable->item(r, col);
      // A cell without an item counts as an empty string, so Grid is completely rewritten and
      // keeps no old text.
      c.Grid[size_t(r)][size_t(col)] = item ? item->text() : QString();
    }
}

// OKClick works on L->C, so the controls have to be read first. When it returns false the dialog
// stays open with the entries still in place for correction.
void TfrmEMCCDsetup::OKBtnClick() {
  ReadControls();
  if (L->OKClick()) accept();
}

// The controls are deliberately not read, so the edits do not reach the logic; the dialog closes
// with the rejected result.
void TfrmEMCCDsetup::CancelBtnClick() {
  L->CancelClick();
  reject();
}

// Turns Delete and Insert on the focus table into row operations of the logic; other events go on
// to the base class.
bool TfrmEMCCDsetup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stgFocusTable && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // currentRow() is -1 when no cell is current; the key then takes its normal way to the table.
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Insert) && stgFocusTable->currentRow() >= 0) {
      // The logic moves rows in its own Grid, so cell texts typed since the last read have to be
      // there before a row is removed or added.
      ReadControls();
      // The table counts rows from 0 and the logic from 1: with the first row current,
      // currentRow() is 0 and GridDeleteRow gets 1.
      if (key->key() == Qt::Key_Delete) L->GridDeleteRow(stgFocusTable->currentRow() + 1);
      else L->GridInsertRow(stgFocusTable->currentRow() + 1);
      // Returning true ends the event here, so the table does not act on the same key as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
