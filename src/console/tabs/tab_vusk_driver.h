#pragma once
// The "VUSK driver board functions" tab of the main window: LED power calibration per light
// source with the chart `chtLEDresponse`, store calibration, boot of a head board, and the
// "Basic VUSK driver setup" button that unlocks the basic calibration tab. The behaviour is in
// `TVuskDriverLogic`; this widget shows its view.
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class THelmdeckLogic;
class TVuskDriverLogic;

class TVuskDriverTab : public QWidget {
  Q_OBJECT
public:
  TVuskDriverTab(THelmdeckLogic& logic, TVuskDriverLogic& driver, QWidget* parent = nullptr);
  void Refresh();

  QComboBox* cboMLightSource = nullptr;
  QPushButton* btnStartCal = nullptr;
  QPushButton* btnStopCal = nullptr;
  QPushButton* btnStoreCal = nullptr;
  QPushButton* btnReadCal = nullptr;  // hidden in the window design
  QLabel* lblOperation = nullptr;     // "Operation in progress"
  QLabel* lblElapsed = nullptr;
  QLineEdit* edtElapsed = nullptr;
  QLineEdit* edtPoints = nullptr;
  QLabel* lblTarget = nullptr;
  QLineEdit* edtTarget = nullptr;
  QLabel* lblMeasured = nullptr;
  QLineEdit* edtMeasured = nullptr;
  QComboBox* cboBootBoard = nullptr;
  QPushButton* btnBoot = nullptr;
  QPushButton* btnBasicSetup = nullptr;
  QChartView* chtLEDresponse = nullptr;

private:
  THelmdeckLogic& logic;
  TVuskDriverLogic& driver;
  QChart* chart = nullptr;
  QScatterSeries* serMeasuredPts = nullptr;
  QLineSeries* serMeasuredLine = nullptr;
  QScatterSeries* serStoredPts = nullptr;
  QLineSeries* serStoredLine = nullptr;
};
