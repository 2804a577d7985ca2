/*
 * Shows the state kept by TPTDisplay as a window with three lamps, an acquiring indicator and two
 * read-only rates. The constructor makes the widgets first and then sets OnChanged to ShowState,
 * through which the base class has its state redrawn. Data goes one way, from the base class
 * fields to the widgets.
 */
#include "attachments/photon_timer/frm_ptdisplay.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "attachments/common/lamp.h"

TfrmPTDisplay* frmPTDisplay = nullptr;

TfrmPTDisplay::TfrmPTDisplay(QWidget* parent) : QWidget(parent) {
  setObjectName("frmPTDisplay");
  setWindowTitle("Photon Timer");
  lblPTacq = new QLabel(this);
  lblPTacq->setObjectName("lblPTacq");
  imgGreen = new TLampLabel(QColor(40, 180, 60), "imgGreen", this);
  imgYellow = new TLampLabel(QColor(230, 200, 30), "imgYellow", this);
  imgRed = new TLampLabel(QColor(220, 40, 30), "imgRed", this);
  lblFIFOWarning = new QLabel(this);
  lblFIFOWarning->setObjectName("lblFIFOWarning");
  lblAcquiring = new QLabel("Acquiring", this);
  lblAcquiring->setObjectName("lblAcquiring");
  lblAcquiring->setStyleSheet("color: #b00000; font-weight: bold;");
  const auto rateEdit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    return e;
  };
  edtStartRate = rateEdit("edtStartRate");
  edtStopRate = rateEdit("edtStopRate");
  auto* lamps = new QHBoxLayout;
  lamps->addWidget(imgGreen);
  lamps->addWidget(imgYellow);
  lamps->addWidget(imgRed);
  lamps->addWidget(lblFIFOWarning, 1);
  auto* form = new QFormLayout;
  form->addRow("Stimulation pulse rate", edtStartRate);
  form->addRow("PMT count rate", edtStopRate);
  auto* box = new QVBoxLayout(this);
  box->addWidget(lblPTacq);
  box->addLayout(lamps);
  box->addWidget(lblAcquiring);
  box->addLayout(form);
  box->addStretch(1);
  resize(320, 180);
  // Must follow the creation of all widgets, since ShowState uses them without a null check.
  OnChanged = [this] { ShowState(); };
  ShowState();
}

TfrmPTDisplay::~TfrmPTDisplay() {
  // Detached before Shutdown, so that a change reported from there or from the base destructor
  // cannot reach ShowState while the window is going away.
  OnChanged = nullptr;
  Shutdown();
}

// Redraws from the fields alone and keeps no state of its own. The rate fields stay visible at all
// times; only the lamps and the indicator come and go.
void TfrmPTDisplay::ShowState() {
  lblPTacq->setText(sPTacq);
  imgGreen->setVisible(bGreenVisible);
  imgYellow->setVisible(bYellowVisible);
  imgRed->setVisible(bRedVisible);
  lblFIFOWarning->setText(sFIFOWarning);
  lblAcquiring->setVisible(bIndicatorVisible);
  edtStartRate->setText(sStartRate);
  edtStopRate->setText(sStopRate);
}
