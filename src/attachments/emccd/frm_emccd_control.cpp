/*
 * Shows the live picture and its count text from a TEMCCDLiveLogic, which the window creates as
 * its child. Refresh copies the logic's View into the two labels, once at construction and again
 * on each Changed signal.
 */
#include "attachments/emccd/frm_emccd_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

TfrmEMCCDControl* frmEMCCDControl = nullptr;

TfrmEMCCDControl::TfrmEMCCDControl(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmEMCCDControl"));
  L = new TEMCCDLiveLogic(this);
  setWindowTitle(L->View.sCaption);
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Counts"), this));
  lblCounts = new QLabel(this);
  lblCounts->setObjectName(QStringLiteral("lblCounts"));
  row->addWidget(lblCounts, 1);
  top->addLayout(row);
  imgLive = new QLabel(this);
  imgLive->setObjectName(QStringLiteral("imgLive"));
  imgLive->setFixedSize(512, 512);
  // A binned frame, such as 256 x 256, is stretched to fill the 512 x 512 label.
  imgLive->setScaledContents(true);
  imgLive->setStyleSheet(QStringLiteral("background: black"));
  top->addWidget(imgLive);
  connect(L, &TEMCCDLiveLogic::Changed, this, &TfrmEMCCDControl::Refresh);
  Refresh();
}

void TfrmEMCCDControl::Refresh() {
  lblCounts->setText(L->View.Counts);
  // A null image empties the label, so no stale frame stays on the black background.
  if (L->View.Image.isNull()) imgLive->clear();
  else imgLive->setPixmap(QPixmap::fromImage(L->View.Image));
}
