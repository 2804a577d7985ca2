#pragma once
// "Photon Timer": the window of the ORTEC 9353 photon timer (pt_display.h holds its behaviour).
// Created hidden at start-up; the runner hides it after a run.
#include <QWidget>

#include "attachments/photon_timer/pt_display.h"

class QLabel;
class QLineEdit;
class TLampLabel;

class TfrmPTDisplay : public QWidget, public TPTDisplay {
  Q_OBJECT
public:
  explicit TfrmPTDisplay(QWidget* parent = nullptr);
  ~TfrmPTDisplay() override;

  QLabel* lblPTacq = nullptr;
  TLampLabel* imgGreen = nullptr;
  TLampLabel* imgYellow = nullptr;
  TLampLabel* imgRed = nullptr;
  QLabel* lblFIFOWarning = nullptr;
  QLineEdit* edtStartRate = nullptr;
  QLineEdit* edtStopRate = nullptr;
  QLabel* lblAcquiring = nullptr;  // the acquiring indicator

  void ShowState();
};

extern TfrmPTDisplay* frmPTDisplay;
