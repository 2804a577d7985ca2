#pragma once
// The "Dead time correction" tab of the main window without widgets: an LED lights an empty
// position through a neutral density filter at 50 rising power levels (2 % steps), the
// photomultiplier counts for one second at each, and the dead time is the one that makes the
// corrected count rate most nearly proportional to the power. The counts go to "DeadTime.txt";
// "Save to System Setup" stores the dead time in the configuration record.
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_logic.h"

struct TDeadTimeView {
  std::vector<QPointF> RawPoints;        // series "Raw counts": (power %, counts / 1000)
  std::vector<QPointF> CorrectedPoints;  // series "Corrected counts"
  QString sDeadTime;                     // edtDeadTime, ns
  QStringList Instructions;
  int nDU = 0;               // rgrDU: detection unit 1 or 2 (index 0, 1)
  bool bDUVisible = false;
  bool bChartVisible = true;
  bool bStartVisible = true;
  bool bStartEnabled = true;
  bool bBreakVisible = false;
  bool bSaveEnabled = false;  // "Save to System Setup": enabled by a measurement
  bool bFlashVisible = false;  // blinking "Filter/detector change in progress"
  bool bMeasuring = false;
};

class TDeadTimeLogic : public QObject, public THelmdeckTabLogic {
  Q_OBJECT
public:
  static constexpr int nMaxCount = 15000000;  // counts a second that end the measurement
  static constexpr double fMaxDeadTimeNs = 100.0;
  // Tries of one power step whose count is not the controller's (refused, damaged).
  static constexpr int nTriesPerPoint = 3;

  explicit TDeadTimeLogic(THelmdeckLogic& w);
  ~TDeadTimeLogic() override;

  // The dead time (seconds) whose correction c / (1 - c·tau) of the counts `Counts[1..n]` is most
  // nearly proportional to the point number; 0 with fewer than 5 points (`*enough` false then).
  // Grid values where 1 - c·tau <= 0 for some count, or where the correlation is not defined,
  // never win.
  static double EstimateTau(const DTdata& data, bool* enough = nullptr);
  // The Pearson correlation of x = i and the corrected counts for `tau`; false when a count
  // reaches the correction's pole (1 - c·tau <= 0) or the correlation is not defined.
  static bool Correlation(const DTdata& data, double tau, double& r);
  // The window's measurement estimated (message when there are too few points).
  double EstimateDeadTime();
  // The 50 power steps (or until Break, the count limit or a lost reply); writes "DeadTime.txt".
  void MeasureDeadTimeCounts();
  // "DeadTime.txt" from `DeadTimeData`: written to a temporary file and renamed over the old one.
  bool WriteDeadTimeFile(QString* error = nullptr);
  // Points of "Corrected counts" for `tau`; counts at or beyond the pole are left out.
  static std::vector<QPointF> CorrectedPoints(const DTdata& data, double tau);

  // "Start": filters (or the question), measurement, estimation, corrected curve.
  void StartClick();
  // The estimate of the counts as they are (a loaded file) shown with its corrected curve,
  // without messages; "Save" stays as it was.
  void ShowEstimate();
  // "Break": stops the measurement.
  void BreakClick();
  // "Save to System Setup".
  void SaveClick();
  void SetDU(int index);

  void Created() override;
  void Shown() override;
  void Entered() override;

  TDeadTimeView View;
  // Points the last measurement measured (0: none; the earlier measurement was kept).
  int nMeasured = 0;

private:
  void ShowInstructions();
  bool MoveFilters();
  void LedsOn();
  void LedsOff();
  void Changed() { w.NotifyChanged(); }

  THelmdeckLogic& w;
  QTimer tmrFlash3;
};

namespace DeadTimeText {
inline const char* const NotInstalled =
    "Dead time measurement neutral density filter combination is not installed";
inline const char* const FilterPositions = "Flt1pos = %d, Flt2Pos = %d";
inline const char* const FilterChange = "Filter/detector change in progress";
inline const char* const FilterQuestion =
    "Is the neutral density filter installed? \r\n"
    "If not, press 'No' in order not to overload and damage the PMT!";
inline const char* const ManualStop = "Data acquisition was manually stopped ";
inline const char* const CountLimit = "Data acquisition stopped due to count rate exceeding ";
inline const char* const TooFewPoints =
    "Insufficient number of data points to estimate dead time ";
inline const char* const OverLimit =
    "The estimated dead time exeeds the dead time limit (%3.0f ns). The dead time was not saved";
inline const char* const NoConfigFile =
    " \"Tovix.cfg\" file for storing dead time does not exist\n\rRun Runwright to create cfg-file";
}  // namespace DeadTimeText
