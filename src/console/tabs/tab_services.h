#pragma once
// The "Services" tab of the main window: the on/off switches, lift and turntable, temperature,
// the classic head's LEDs, the automated head's light sources with filter, detector and focus
// moves, the free command, the photomultiplier counts and the lamp-time reset.
#include <QWidget>

#include <map>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TTypedSpinBox;
class TGSpinEdit;
class THelmdeckLogic;
class TServicesLogic;

class TServicesTab : public QWidget {
  Q_OBJECT
public:
  TServicesTab(THelmdeckLogic& logic, TServicesLogic& services, QWidget* parent = nullptr);
  void Refresh();

  // The buttons with a fixed command, by object name.
  std::map<QString, QPushButton*> Buttons;
  QGroupBox* grpSwitches = nullptr;
  QGroupBox* grpTurntable = nullptr;
  QGroupBox* grpTemperature = nullptr;
  QGroupBox* grpCommand = nullptr;
  QGroupBox* grpPMT = nullptr;
  QGroupBox* grpVUSKclas = nullptr;
  QGroupBox* grpVUSKflex = nullptr;
  QGroupBox* grpPulseParams = nullptr;
  QLabel* lblAction = nullptr;  // "Waiting To Complete The Command"
  QLineEdit* txtSetTemp = nullptr;
  QPushButton* btnTempGo = nullptr;
  QPushButton* btnTempClear = nullptr;
  QPushButton* btnTempRead = nullptr;
  QLabel* lblTempPoint = nullptr;
  QLabel* lblTempSample = nullptr;
  QLabel* lblTempRoom = nullptr;
  TGSpinEdit* txtPower = nullptr;
  QPushButton* btnBlueOn = nullptr;
  QPushButton* btnBlueOff = nullptr;
  QPushButton* btnIROn = nullptr;
  QPushButton* btnIROff = nullptr;
  QComboBox* cboLS = nullptr;
  QRadioButton* rbCW = nullptr;
  QRadioButton* rbPulsing = nullptr;
  QLineEdit* edtPeriod = nullptr;
  QLineEdit* edtOnTime = nullptr;
  QLineEdit* edtGateStart = nullptr;
  QLineEdit* edtGateEnd = nullptr;
  QComboBox* cboTUnit = nullptr;
  QPushButton* btnLSOn = nullptr;
  QPushButton* btnLSOff = nullptr;
  TTypedSpinBox* spnFlt1Pos = nullptr;
  TTypedSpinBox* spnFlt2Pos = nullptr;
  TTypedSpinBox* spnDetPos = nullptr;
  TTypedSpinBox* spnFocusPos = nullptr;
  QPushButton* btnFlt1Move = nullptr;
  QPushButton* btnFlt2Move = nullptr;
  QPushButton* btnDetMove = nullptr;
  QPushButton* btnFocusMove = nullptr;
  QLineEdit* txtCommand = nullptr;
  QPushButton* btnSendCommand = nullptr;
  TTypedSpinBox* spnIntTime = nullptr;
  QPushButton* btnPMT = nullptr;
  QLabel* lblCounts = nullptr;
  QLabel* lblLampTime = nullptr;
  QPushButton* btnResetLamp = nullptr;

private:
  THelmdeckLogic& logic;
  TServicesLogic& services;
};
