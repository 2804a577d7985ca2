#pragma once
// The "Dead time correction" tab: instructions, the detection unit choice, the chart `chtCount`
// with the series "Raw counts" and "Corrected counts", the dead time box and the buttons.
#include <QWidget>

class QChart;
class QChartView;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QGroupBox;
class QRadioButton;
class THelmdeckLogic;
class TDeadTimeLogic;

class TDeadTimeTab : public QWidget {
  Q_OBJECT
public:
  TDeadTimeTab(THelmdeckLogic& logic, TDeadTimeLogic& dead, QWidget* parent = nullptr);
  void Refresh();

  QLabel* lblInstructions = nullptr;
  QGroupBox* rgrDU = nullptr;
  QRadioButton* rbDU1 = nullptr;
  QRadioButton* rbDU2 = nullptr;
  QChart* chart = nullptr;
  QChartView* chtCount = nullptr;
  QLineSeries* serRaw = nullptr;        // "Raw counts"
  QLineSeries* serCorrected = nullptr;  // "Corrected counts"
  QLineEdit* edtDeadTime = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* btnBreak = nullptr;
  QPushButton* btnSave = nullptr;
  QLabel* lblFlash = nullptr;

private:
  THelmdeckLogic& logic;
  TDeadTimeLogic& dead;
  size_t nRawShown = size_t(-1), nCorrectedShown = size_t(-1);
};
