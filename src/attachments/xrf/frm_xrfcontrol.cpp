/*
 * Shows the state of an XRF acquisition in four value labels and a progress bar. The acquisition
 * code is inherited and calls OnChanged when its state changes; the constructor points that hook
 * at ShowState, which copies the state strings and the progress into the widgets. Data flows only
 * in that direction, so the widgets never alter the acquisition.
 */
#include "attachments/xrf/frm_xrfcontrol.h"

#include <QGridLayout>
#include <algorithm>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TfrmXRFcontrol* frmXRFcontrol = nullptr;

namespace {
QLabel* ValueLabel(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  l->setMinimumWidth(90);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setFrameShape(QFrame::StyledPanel);
  return l;
}
}  // namespace

TfrmXRFcontrol::TfrmXRFcontrol(QWidget* parent) : QWidget(parent) {
  setObjectName("frmXRFcontrol");
  setWindowTitle("XRF");
  auto* grid = new QGridLayout;
  lblStatus = ValueLabel("lblStatus", this);
  CminiXHV = ValueLabel("CminiXHV", this);
  CminiXCurrent = ValueLabel("CminiXCurrent", this);
  deadTime = ValueLabel("deadTime", this);
  grid->addWidget(new QLabel("Remaining time:", this), 0, 0);
  grid->addWidget(lblStatus, 0, 1);
  grid->addWidget(new QLabel("Tube voltage:", this), 1, 0);
  grid->addWidget(CminiXHV, 1, 1);
  grid->addWidget(new QLabel("Tube current:", this), 2, 0);
  grid->addWidget(CminiXCurrent, 2, 1);
  grid->addWidget(new QLabel("Dead time:", this), 3, 0);
  grid->addWidget(deadTime, 3, 1);
  pgbComplete = new QProgressBar(this);
  pgbComplete->setObjectName("pgbComplete");
  pgbComplete->setTextVisible(false);
  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addWidget(pgbComplete);
  box->addStretch(1);
  resize(260, 170);
  OnChanged = [this] { ShowState(); };
  ShowState();
}

TfrmXRFcontrol::~TfrmXRFcontrol() {
  // The hook captures this window, so it is cleared before Shutdown closes the devices; no notice
  // can then reach ShowState during destruction.
  OnChanged = nullptr;
  Shutdown();
}

void TfrmXRFcontrol::ShowState() {
  lblStatus->setText(sStatus);
  CminiXHV->setText(sHighVoltage);
  CminiXCurrent->setText(sCurrent);
  deadTime->setText(sDeadTime);
  // Qt shows a busy bar when minimum and maximum are both 0, so the maximum is at least 1 before
  // an acquisition has set one.
  pgbComplete->setRange(0, nProgressMax > 0 ? nProgressMax : 1);
  pgbComplete->setValue(std::clamp(nProgress, 0, pgbComplete->maximum()));
}
