#pragma once
// "EMCCD measurement": the EMCCD camera window. Created hidden at start-up and shown beside the
// curves during a run; it shows the state of its logic (emccd_camera.h), which holds the rules.
// The operations are those of the logic, reachable here by their names.
#include <QWidget>

#include "attachments/emccd/emccd_camera.h"

class QLabel;
class QProgressBar;

class TfrmEMCCD : public QWidget {
  Q_OBJECT
public:
  explicit TfrmEMCCD(QWidget* parent = nullptr);

  TEMCCDLogic* L = nullptr;

  void ConnectEMCCD() { L->ConnectEMCCD(); }
  void DisconnectEMCCD() { L->DisconnectEMCCD(); }
  void InitEMCCD() { L->InitEMCCD(); }
  void InitCaptureEMCCD() { L->InitCaptureEMCCD(); }
  void InitTempEMCCD() { L->InitTempEMCCD(); }
  void StartOSLEMCCD(double OSLtimeRes, int OSLChannel) { L->StartOSLEMCCD(OSLtimeRes, OSLChannel); }
  void StartCapture() { L->StartCapture(); }
  void EndOSLEMCCD() { L->EndOSLEMCCD(); }
  void abortEMCCD() { L->abortEMCCD(); }
  int SaveImage(const QString& EMCCDFileName, int nCrtData, const QString& NewAppend) {
    return L->SaveImage(EMCCDFileName, nCrtData, NewAppend);
  }
  void SaveCapturedImage(const QString& EMCCDFileName) { L->SaveCapturedImage(EMCCDFileName); }
  void ShowCapturedImage() { L->ShowCapturedImage(); }

  QLabel* EMCCDName = nullptr;
  QLabel* SetTemperatureText = nullptr;
  QLabel* CurrentTempText = nullptr;
  QLabel* coolControlText = nullptr;
  QLabel* CapturedFrames = nullptr;
  QProgressBar* OSLProgress = nullptr;
  QLabel* EMCCDImage = nullptr;

  // Shows the logic's state.
  void Refresh();
};

extern TfrmEMCCD* frmEMCCD;
