/*
 * Shows the state of a TEMCCDLogic as text rows, a progress bar and a picture. Data flows one way:
 * Refresh copies the logic's View into the widgets, on each Changed signal and once at
 * construction. Code that writes into View directly has to call Refresh itself.
 */
#include "attachments/emccd/frm_emccd.h"

#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

TfrmEMCCD* frmEMCCD = nullptr;

TfrmEMCCD::TfrmEMCCD(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmEMCCD"));
  // Created first because the title and Refresh read its View; as a child it is deleted with the
  // window.
  L = new TEMCCDLogic(this);
  setWindowTitle(L->View.sCaption);
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  const auto label = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    return l;
  };
  EMCCDName = label("EMCCDName");
  SetTemperatureText = label("SetTemperatureText");
  CurrentTempText = label("CurrentTempText");
  coolControlText = label("coolControlText");
  CapturedFrames = label("CapturedFrames");
  form->addRow(tr("Camera:"), EMCCDName);
  form->addRow(tr("Set temperature:"), SetTemperatureText);
  form->addRow(tr("Temperature:"), CurrentTempText);
  form->addRow(tr("Cooling:"), coolControlText);
  form->addRow(tr("Frames:"), CapturedFrames);
  top->addLayout(form);
  OSLProgress = new QProgressBar(this);
  OSLProgress->setObjectName(QStringLiteral("OSLProgress"));
  OSLProgress->setRange(0, 100);
  top->addWidget(OSLProgress);
  EMCCDImage = label("EMCCDImage");
  EMCCDImage->setFixedSize(256, 256);
  // Pictures of other sizes are stretched to the fixed 256 x 256 label.
  EMCCDImage->setScaledContents(true);
  EMCCDImage->setStyleSheet(QStringLiteral("background: black"));
  top->addWidget(EMCCDImage);
  top->addStretch(1);
  connect(L, &TEMCCDLogic::Changed, this, &TfrmEMCCD::Refresh);
  Refresh();
}

void TfrmEMCCD::Refresh() {
  const TEMCCDLogic::TView& v = L->View;
  EMCCDName->setText(v.EMCCDName);
  SetTemperatureText->setText(v.SetTemperatureText);
  CurrentTempText->setText(v.CurrentTempText);
  coolControlText->setText(v.coolControlText);
  CapturedFrames->setText(v.CapturedFrames);
  // QProgressBar ignores a value outside its range, so an unclamped 103 would leave the old
  // position standing; clamped, it shows 100.
  OSLProgress->setValue(std::clamp(v.OSLProgress, 0, 100));
  // Without a picture the label is emptied, so the black background shows and not the previous
  // frame.
  if (v.EMCCDImage.isNull()) EMCCDImage->clear();
  else EMCCDImage->setPixmap(QPixmap::fromImage(v.EMCCDImage));
}
