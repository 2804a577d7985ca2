#pragma once
// "EMCCD setup": the settings and focus table of the EMCCD camera in controls; the rules are in
// emccd_setup.h. The camera-control, controller-and-sample and focus-test groups exist hidden.
#include <QDialog>

#include <array>

#include "attachments/emccd/emccd_setup.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TGSpinEdit;
class TTL_LightSource;

class TfrmEMCCDsetup : public QDialog {
  Q_OBJECT
public:
  explicit TfrmEMCCDsetup(QWidget* parent = nullptr);

  TEMCCDSetupLogic* L = nullptr;
  // Showing fills the controls from the shared settings (off only for pictures of the window).
  bool bFillOnShow = true;

  // The focus position of the shared table (for the runner's focus checks).
  static bool FocusPositionWarning(int WL, int& FocPos, float Height) {
    return TEMCCDSetupLogic::FocusPositionWarning(WL, FocPos, Height);
  }

  // Controls into the logic, and the logic's state into the controls.
  void ReadControls();
  void Refresh();
  // The camera mode and the integration time go to the logic before a camera-control action.
  void CameraControls();
  void OKBtnClick();
  void CancelBtnClick();

  QSpinBox* SetEMCCDTemp = nullptr;
  QCheckBox* coolControl = nullptr;
  QComboBox* ReadOutSpeed = nullptr;
  QComboBox* GainIndex = nullptr;
  QCheckBox* EMMode = nullptr;
  QLabel* EMGainCaption = nullptr;
  QSpinBox* EMGain = nullptr;
  QComboBox* EMCCDBinning = nullptr;
  QComboBox* cClearingMode = nullptr;
  QCheckBox* QuantView = nullptr;
  QComboBox* cboFlt1Illum = nullptr;
  QComboBox* cboFlt2Illum = nullptr;
  TTL_LightSource* cboIllumLightSource = nullptr;
  TGSpinEdit* spnIllumPower = nullptr;
  QSpinBox* CaptureTime = nullptr;
  QLineEdit* edtMaxFocPos = nullptr;
  QLineEdit* edtMinSheight = nullptr;
  QLineEdit* edtMaxSheight = nullptr;
  QTableWidget* stgFocusTable = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnReadSetup = nullptr;
  // Hidden groups.
  QGroupBox* grpCamera = nullptr;
  QGroupBox* grpController = nullptr;
  QGroupBox* grpFocusTest = nullptr;
  QLineEdit* edtTestWL = nullptr;
  QLineEdit* edtTestHeight = nullptr;
  QLabel* lblTestResult = nullptr;
  QLabel* lblTestPosition = nullptr;
  // The camera-control group.
  QPushButton* btnCamConnect = nullptr;     // "Connect"
  QPushButton* btnCamDisconnect = nullptr;  // "Disconnect"
  QPushButton* btnStartLive = nullptr;      // "Start live video"
  QPushButton* btnStopLive = nullptr;       // "Stop live video"
  QGroupBox* rgCameraMode = nullptr;        // "Camera mode"
  QRadioButton* rbConventional = nullptr;   // "Conventional"
  QRadioButton* rbEM = nullptr;             // "EM"
  QSpinBox* spnIntegrationTime = nullptr;   // 0..1000 ms
  // The controller-and-sample group: "Connect" / "Disconnect" and the nine movement and light
  // buttons, enabled while connected.
  QPushButton* btnCtrConnect = nullptr;
  QPushButton* btnCtrDisconnect = nullptr;
  std::array<QPushButton*, 9> CtrButtons{};

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void RefreshGroups();
  bool bFilling = false;
};

extern TfrmEMCCDsetup* frmEMCCDsetup;
