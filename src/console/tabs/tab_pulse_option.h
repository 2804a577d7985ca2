#pragma once
// The "Pulse Option" tab: LED power, on and off pulse lengths, gating, gate delays, the warning
// note that repairs the pulses, the LED buttons, the calibration and the versions.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TTypedSpinBox;
class TGSpinEdit;
class THelmdeckLogic;
class TPulseOptionLogic;

class TPulseOptionTab : public QWidget {
  Q_OBJECT
public:
  TPulseOptionTab(THelmdeckLogic& logic, TPulseOptionLogic& pulse, QWidget* parent = nullptr);
  void Refresh();

  QLineEdit* txtPOSLCurrent = nullptr;
  TGSpinEdit* spnOnTime = nullptr;
  TTypedSpinBox* spnOnExponent = nullptr;
  TGSpinEdit* spnOffTime = nullptr;
  TTypedSpinBox* spnOffExponent = nullptr;
  QCheckBox* chkGatePMT = nullptr;
  QCheckBox* chkPTenable = nullptr;
  QComboBox* cmbOnGateDelay = nullptr;
  QComboBox* cmbOffGateDelay = nullptr;
  QPushButton* MmoWarning = nullptr;
  QLineEdit* edtQNstring = nullptr;
  QRadioButton* rbBlueOn = nullptr;
  QRadioButton* rbBlueOff = nullptr;
  QRadioButton* rbIROn = nullptr;
  QRadioButton* rbIROff = nullptr;
  QPushButton* btnCalibrate = nullptr;
  QPushButton* btnAbortCal = nullptr;
  QLabel* lblCalibration = nullptr;
  QPushButton* btnReadVersions = nullptr;
  QLabel* lblPulserVersion = nullptr;
  QLabel* lblAVRVersion = nullptr;

private:
  THelmdeckLogic& logic;
  TPulseOptionLogic& pulse;
  bool bRefreshing = false;
};
