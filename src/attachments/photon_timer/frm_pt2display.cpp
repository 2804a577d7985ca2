/*
 * Shows the state that TPT2Display keeps as a plain Qt window. The constructor builds the widgets
 * and then hooks ShowState to OnChanged, so each change the base class reports copies its whole
 * state into the widgets. Nothing flows back: the rate fields are read-only and the window has no
 * controls.
 */
#include "attachments/photon_timer/frm_pt2display.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "attachments/common/lamp.h"

TfrmPT2Display* frmPT2Display = nullptr;

TfrmPT2Display::TfrmPT2Display(QWidget* parent) : QWidget(parent) {
  setObjectName("frmPT2Display");
  setWindowTitle("Photon Timer");
  lblPTacq = new QLabel(this);
  lblPTacq->setObjectName("lblPTacq");
  imgGreen = new TLampLabel(QColor(40, 180, 60), "imgGreen", this);
  imgRed = new TLampLabel(QColor(220, 40, 30), "imgRed", this);
  lblFIFOWarning = new QLabel(this);
  lblFIFOWarning->setObjectName("lblFIFOWarning");
  grpRates = new QGroupBox(this);
  grpRates->setObjectName("grpRates");
  const auto rateEdit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    return e;
  };
  edtStartRate = rateEdit("edtStartRate");
  edtStopRate = rateEdit("edtStopRate");
  auto* form = new QFormLayout(grpRates);
  auto* startRow = new QHBoxLayout;
  startRow->addWidget(edtStartRate);
  startRow->addWidget(new QLabel("cnt/s", grpRates));
  auto* stopRow = new QHBoxLayout;
  stopRow->addWidget(edtStopRate);
  stopRow->addWidget(new QLabel("cnt/s", grpRates));
  // Adding the row to the form moves the rate field into grpRates, so hiding the group hides the
  // rates too.
  form->addRow("Stimulation pulse rate", startRow);
  form->addRow("PMT count rate", stopRow);
  lblBytesRead = new QLabel(grpRates);
  lblBytesRead->setObjectName("lblBytesRead");
  form->addRow("Bytes read from FIFO:", lblBytesRead);
  lblTimeRes = new QLabel(grpRates);
  lblTimeRes->setObjectName("lblTimeRes");
  form->addRow(lblTimeRes);
  auto* lamps = new QHBoxLayout;
  lamps->addWidget(imgGreen);
  lamps->addWidget(imgRed);
  lamps->addWidget(lblFIFOWarning, 1);
  auto* box = new QVBoxLayout(this);
  box->addWidget(lblPTacq);
  box->addLayout(lamps);
  box->addWidget(grpRates);
  box->addStretch(1);
  resize(330, 210);
  // Hooked up only now, because ShowState uses every widget made above; the direct call shows the
  // initial state.
  OnChanged = [this] { ShowState(); };
  ShowState();
}

TfrmPT2Display::~TfrmPT2Display() {
  // Cleared first: Shutdown closes the boards and reports a change, which must not redraw a window
  // being destroyed. The base destructor runs later, when ShowState's object is gone.
  OnChanged = nullptr;
  Shutdown();
}

// Copies everything on each call, so callers need not tell what changed.
void TfrmPT2Display::ShowState() {
  lblPTacq->setText(sPTacq);
  imgGreen->setVisible(bGreenVisible);
  imgRed->setVisible(bRedVisible);
  lblFIFOWarning->setText(sFIFOWarning);
  grpRates->setVisible(bRatesVisible);
  edtStartRate->setText(sStartRate);
  edtStopRate->setText(sStopRate);
  lblBytesRead->setText(sBytesRead);
  lblTimeRes->setText(sTimeRes);
}
