#pragma once
// "XRF": the window of the XRF acquisition (xrf_control.h holds its behaviour). Created hidden at
// start-up; the runner places and shows it during a run. It shows the remaining time, the tube's
// voltage and current, the dead time and the progress.
#include <QWidget>

#include "attachments/xrf/xrf_control.h"

class QLabel;
class QProgressBar;

class TfrmXRFcontrol : public QWidget, public TXRFcontrol {
  Q_OBJECT
public:
  explicit TfrmXRFcontrol(QWidget* parent = nullptr);
  ~TfrmXRFcontrol() override;

  QLabel* lblStatus = nullptr;
  QLabel* CminiXHV = nullptr;
  QLabel* CminiXCurrent = nullptr;
  QLabel* deadTime = nullptr;
  QProgressBar* pgbComplete = nullptr;

  // Shows the state of the acquisition.
  void ShowState();
};

extern TfrmXRFcontrol* frmXRFcontrol;
