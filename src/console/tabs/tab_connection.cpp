/*
 * Builds the widgets once in the constructor, then copies `THelmdeckView` into them each time
 * `Refresh` is called. User actions travel the other way: a widget signal calls a method of
 * `THelmdeckLogic`, and the result becomes visible when the view is copied again. The upload
 * button is the exception, as its click is passed on as the tab's own signal. The constructor does
 * not call `Refresh`, so the placeholders set there stay until a caller does.
 */
#include "console/tabs/tab_connection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_support.h"
#include "widgets/set_shown.h"

namespace {
// The dash stands for a value not yet read. The parent owns the label, so callers keep a plain
// pointer.
QLabel* ValueLabel(const char* name, QWidget* parent) {
  auto* l = new QLabel("-", parent);
  l->setObjectName(name);
  return l;
}
}  // namespace

TConnectionTab::TConnectionTab(THelmdeckLogic& logic, QWidget* parent)
    : QWidget(parent), logic(logic) {
  setObjectName("tabConnection");
  auto* top = new QHBoxLayout(this);

  // Left: port, log, buttons, controller identity.
  auto* left = new QVBoxLayout;
  auto* grpPort = new QGroupBox("Communication", this);
  grpPort->setObjectName("grpCommunication");
  auto* form = new QFormLayout(grpPort);
  cmbCOMPort = new QComboBox(grpPort);
  cmbCOMPort->setObjectName("cmbCOMPort");
  form->addRow("COM port:", cmbCOMPort);
  chkLogFile = new QCheckBox("Communication log", grpPort);
  chkLogFile->setObjectName("chkLogFile");
  form->addRow(chkLogFile);
  btnLogin = new QPushButton(HelmdeckText::ConnectCaption, grpPort);
  btnLogin->setObjectName("btnLogin");
  form->addRow(btnLogin);
  btnUpdateStatus = new QPushButton("&Update Status", grpPort);
  btnUpdateStatus->setObjectName("btnUpdateStatus");
  form->addRow(btnUpdateStatus);
  btnUploadQNS = new QPushButton("Upload Quenta software", grpPort);
  btnUploadQNS->setObjectName("btnUploadQNS");
  form->addRow(btnUploadQNS);
  left->addWidget(grpPort);

  auto* grpQuenta = new QGroupBox("Quenta", this);
  grpQuenta->setObjectName("grpQuenta");
  auto* qf = new QFormLayout(grpQuenta);
  lblBaudRate = ValueLabel("lblBaudRate", grpQuenta);
  // This row has no caption, so a lone dash would tell the user nothing; the label starts blank
  // instead.
  lblBaudRate->setText(QString());
  qf->addRow(lblBaudRate);
  lblSoftware = ValueLabel("lblSoftware", grpQuenta);
  qf->addRow("Software version:", lblSoftware);
  lblBuild = ValueLabel("lblBuild", grpQuenta);
  qf->addRow("Build:", lblBuild);
  lblInstrumentNumber = ValueLabel("lblInstrumentNumber", grpQuenta);
  qf->addRow("Instrument number:", lblInstrumentNumber);
  left->addWidget(grpQuenta);

  grpVUSKinfo = new QGroupBox("VUSK driver board", this);
  grpVUSKinfo->setObjectName("grpVUSKinfo");
  auto* vf = new QFormLayout(grpVUSKinfo);
  lblCPLDvers = ValueLabel("lblCPLDvers", grpVUSKinfo);
  vf->addRow("Driver CPLD Version:", lblCPLDvers);
  lblDriverSN = ValueLabel("lblDriverSN", grpVUSKinfo);
  vf->addRow("Driver board S/N:", lblDriverSN);
  left->addWidget(grpVUSKinfo);
  left->addStretch(1);
  top->addLayout(left, 1);

  // Right: the status bytes.
  auto* right = new QVBoxLayout;
  auto* grid = new QGridLayout;
  // One group per status byte, placed two to a row: byte 2 gives 2 / 2 = 1 and 2 % 2 = 0, so it
  // goes to the second row, first column.
  for (int b = 0; b < 4; ++b) {
    auto* g = new QGroupBox(StatusGroupCaption(b), this);
    g->setObjectName(QString("grpStatusByte%1").arg(b));
    auto* gl = new QVBoxLayout(g);
    gl->setSpacing(0);
    // Byte 2 shows a text code where the other bytes have the check boxes of bits 0 to 3.
    if (b == 2) {
      auto* row = new QHBoxLayout;
      row->addWidget(new QLabel("Data Acq. Code:", g));
      lblDataAcqCode = ValueLabel("lblDataAcqCode", g);
      lblDataAcqCode->setText(QString());
      row->addWidget(lblDataAcqCode);
      row->addStretch(1);
      gl->addLayout(row);
    }
    for (int bit = 0; bit < 8; ++bit) {
      // The skipped entries of `chkStatus` stay null, so code that walks the array has to test
      // each pointer, as `Refresh` does.
      if (b == 2 && bit < 4) continue;
      auto* c = new QCheckBox(StatusBitCaption(b, bit), g);
      c->setObjectName(QString("chkStatus%1_%2").arg(b).arg(bit));
      gl->addWidget(c);
      chkStatus[size_t(b)][size_t(bit)] = c;
    }
    gl->addStretch(1);
    // Disabling the group also disables the check boxes in it. `Refresh` enables each group by its
    // own flag in the view.
    g->setEnabled(false);
    grpStatus[size_t(b)] = g;
    grid->addWidget(g, b / 2, b % 2);
  }
  right->addLayout(grid);

  auto* grpCodes = new QGroupBox("Errors", this);
  grpCodes->setObjectName("grpErrors");
  auto* cg = new QGridLayout(grpCodes);
  cg->addWidget(new QLabel("Error code:", grpCodes), 0, 0);
  lblErrorCode = ValueLabel("lblErrorCode", grpCodes);
  lblErrorCode->setText(QString());
  cg->addWidget(lblErrorCode, 0, 1);
  lblErrorMeaning = ValueLabel("lblErrorMeaning", grpCodes);
  lblErrorMeaning->setText(QString());
  lblErrorMeaning->setWordWrap(true);
  cg->addWidget(lblErrorMeaning, 0, 2);
  cg->addWidget(new QLabel("Failure code:", grpCodes), 1, 0);
  lblFailureCode = ValueLabel("lblFailureCode", grpCodes);
  lblFailureCode->setText(QString());
  cg->addWidget(lblFailureCode, 1, 1);
  lblFailureMeaning = ValueLabel("lblFailureMeaning", grpCodes);
  lblFailureMeaning->setText(QString());
  lblFailureMeaning->setWordWrap(true);
  cg->addWidget(lblFailureMeaning, 1, 2);
  // The meaning column takes all the spare width, which gives the wrapped texts room before they
  // break into more lines.
  cg->setColumnStretch(2, 1);
  right->addWidget(grpCodes);
  top->addLayout(right, 2);

  // This signal also fires when the program changes the index, so `Refresh` has to block it.
  // `this->logic` is needed in the lambdas because the constructor's parameter hides the member of
  // the same name and is not captured.
  connect(cmbCOMPort, &QComboBox::currentIndexChanged, this,
          [this](int i) { this->logic.SelectComPort(i); });
  connect(chkLogFile, &QCheckBox::toggled, this,
          [this](bool on) { this->logic.SetLogChecked(on); });
  // `clicked` is not emitted by `setText` or `setEnabled`, so `Refresh` can update the buttons
  // without blocking their signals.
  connect(btnLogin, &QPushButton::clicked, this, [this] { this->logic.LoginClick(); });
  connect(btnUpdateStatus, &QPushButton::clicked, this,
          [this] { this->logic.UpdateStatusClick(); });
  connect(btnUploadQNS, &QPushButton::clicked, this, &TConnectionTab::UploadClicked);
}

// Expects a bar that is not null. The row is added at the end of the form, which puts it below the
// upload button because that button was the constructor's last row there. If the button's group
// had another kind of layout, the bar would be left untouched.
void TConnectionTab::PlaceUploadProgress(QWidget* bar) {
  auto* form = qobject_cast<QFormLayout*>(btnUploadQNS->parentWidget()->layout());
  if (!form) return;
  // A place of the bar's height that is always there: the bar comes and goes inside it.
  auto* place = new QWidget(btnUploadQNS->parentWidget());
  place->setObjectName("pnlUploadProgress");
  auto* l = new QVBoxLayout(place);
  l->setContentsMargins(0, 0, 0, 0);
  // The holder becomes the bar's Qt parent, so the bar is deleted together with this tab.
  bar->setParent(place);
  l->addWidget(bar);
  // The height is read from the bar once, here; a later change of its font or style does not
  // resize the holder.
  place->setFixedHeight(bar->sizeHint().height());
  KeepRoomWhenHidden(bar);
  form->addRow(place);
}

// Copies the whole view without tracking what changed, so it can be called at any time after
// construction and as often as needed.
void TConnectionTab::Refresh() {
  const THelmdeckView& v = logic.View;
  {
    // Without the blocker, `clear` would report index -1 and the first `addItem` index 0, and
    // `SelectComPort` would take both for choices of the user.
    QSignalBlocker block(cmbCOMPort);
    if (cmbCOMPort->count() != v.lComPorts.size()) {
      cmbCOMPort->clear();
      for (int n : v.lComPorts) cmbCOMPort->addItem(QString("COM%1").arg(n), n);
    }
    // Has to follow the rebuild, because clearing and filling the list moves the current index. An
    // index of -1 shows no selection.
    cmbCOMPort->setCurrentIndex(v.nComIndex);
    cmbCOMPort->setEnabled(v.bComPortEnabled);
  }
  {
    // `setChecked` emits `toggled` when the state changes, which would call `SetLogChecked` from
    // within the refresh.
    QSignalBlocker block(chkLogFile);
    chkLogFile->setChecked(v.bLogChecked);
    chkLogFile->setEnabled(v.bLogEnabled);
  }
  btnLogin->setText(v.sLoginCaption);
  btnLogin->setEnabled(v.bLoginEnabled);
  btnUploadQNS->setEnabled(v.bUploadEnabled);
  btnUpdateStatus->setEnabled(v.bUpdateStatusEnabled);
  lblBaudRate->setText(v.sBaudRate);
  lblSoftware->setText(v.sSoftware);
  lblBuild->setText(v.sBuild);
  lblInstrumentNumber->setText(v.sInstrumentNumber);
  for (int b = 0; b < 4; ++b) {
    for (int bit = 0; bit < 8; ++bit)
      if (QCheckBox* c = chkStatus[size_t(b)][size_t(bit)])
        c->setChecked(v.StatusBits[size_t(b)][size_t(bit)]);
    grpStatus[size_t(b)]->setEnabled(v.StatusGroupEnabled[size_t(b)]);
  }
  lblDataAcqCode->setText(v.sDataAcqCode);
  lblErrorCode->setText(v.sErrorCode);
  lblErrorMeaning->setText(v.sErrorMeaning);
  lblFailureCode->setText(v.sFailureCode);
  lblFailureMeaning->setText(v.sFailureMeaning);
  SetShown(grpVUSKinfo, v.bGrpVUSKinfoVisible);
  // An empty string falls back to the same dash the label was created with, so an unread value
  // does not look like a missing row.
  lblCPLDvers->setText(v.sCPLDvers.isEmpty() ? "-" : v.sCPLDvers);
  lblDriverSN->setText(v.sDriverSN.isEmpty() ? "-" : v.sDriverSN);
}
