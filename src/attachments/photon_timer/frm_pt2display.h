#pragma once
// "Photon Timer": the window of the TimeHarp 260 photon timer (pt2_display.h holds its
// behaviour). Created hidden at start-up; the runner places and shows it during a run.
#include <QWidget>

#include "attachments/photon_timer/pt2_display.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class TLampLabel;

class TfrmPT2Display : public QWidget, public TPT2Display {
  Q_OBJECT
public:
  explicit TfrmPT2Display(QWidget* parent = nullptr);
  ~TfrmPT2Display() override;

  QLabel* lblPTacq = nullptr;
  TLampLabel* imgGreen = nullptr;
  TLampLabel* imgRed = nullptr;
  QLabel* lblFIFOWarning = nullptr;
  QGroupBox* grpRates = nullptr;
  QLineEdit* edtStartRate = nullptr;
  QLineEdit* edtStopRate = nullptr;
  QLabel* lblBytesRead = nullptr;
  QLabel* lblTimeRes = nullptr;

  void ShowState();
};

extern TfrmPT2Display* frmPT2Display;
