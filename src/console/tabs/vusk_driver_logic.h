#pragma once
// The "VUSK driver board functions" tab of the main window without widgets (automated head):
// the LED power calibration per light source with its live chart, storing the calibration in
// the board, rebooting one of the head's boards, and the service-password unlock of the
// "Basic calibration setup" tab.
//
// The LED power calibration runs inside the click of "Start calibration": a loop of clock ticks
// that processes events (so "Stop calibration" and the other tabs react) and makes one working
// pass about every second. While the board searches the regulation's range (points done D = 0..4)
// the chart shows the target and the measured feedback against the seconds; once it measures
// the response (D > 4) the chart shows the stored response and the measured points so far. The
// calibration ends when the board has measured all its points, when the user stops it, when a
// pass-through transaction fails, or after 600 s. The privileged mode opened for it is closed on
// every one of these ways out.
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_logic.h"
#include "link/vusk/driver_board.h"

struct TVuskDriverView {
  int nLightSource = 0;  // cboMLightSource: "Blue" 0, "IR" 1, "Green" 2
  int nBootBoard = 0;    // cboBootBoard

  // Buttons and the busy display of the calibration.
  bool bStartVisible = true;   // "Start calibration"
  bool bStartEnabled = true;
  bool bStopVisible = false;   // "Stop calibration"
  bool bStoreVisible = false;  // "Store calibration": for sources calibrated since shown
  bool bStoreEnabled = true;
  bool bOperationShown = false;    // "Operation in progress" is blinking
  bool bOperationVisible = false;  // its blink phase
  bool bElapsedVisible = false;    // the elapsed-time box
  QString sElapsed;
  QString sPoints;  // points done
  // Everything but "Stop calibration" and the other tabs waits while a calibration or a board
  // operation of this tab runs.
  bool bControlsEnabled = true;

  // The search display: boxes "Target:" and "Measured:".
  bool bSearchBoxesVisible = false;
  QString sTarget, sMeasured;

  // Chart chtLEDresponse: the series "Measured" (points and line) and "Stored" (points and line).
  QString sTitle;
  QString sBottomCaption;
  QString sStoredLegend = QStringLiteral("Stored");
  std::vector<QPointF> Measured;
  std::vector<QPointF> Stored;
};

class TVuskDriverLogic : public THelmdeckTabLogic {
public:
  // The calibration gives up after this many blink ticks of 500 ms (600 s).
  static constexpr int nCalTickLimit = 1200;
  static constexpr int nFlashMs = 500;

  explicit TVuskDriverLogic(THelmdeckLogic& w);
  ~TVuskDriverLogic() override;

  // Light sources of the tab and the boards that can be booted (with their board numbers).
  static const QStringList& LightSources();
  static const QStringList& BootBoards();
  static int BootBoardNumber(int index);
  // The target the board regulates to while it searches: round(T / 2000), T / 100, T / 10 for
  // D = 0, 1, 2, and T for D = 3 and 4 (halves to even).
  static int CalibrationTarget(int T, int D);

  // ---- Tab hooks ----
  void Shown() override;
  // Entering the tab refreshes it for the selected light source.
  void Entered() override;
  // A running calibration is stopped as "Stop calibration" stops it.
  bool StopForClose() override;

  // ---- User actions ----
  // cboMLightSource: reads the stored response (and the measured one of a source calibrated
  // since the window was shown).
  void SelectLightSource(int index);
  void StartCalibrationClick();
  void StopCalibrationClick() { w.CalBreak = true; }
  void StoreCalibrationClick();
  void ReadCalibrationClick();
  void SelectBootBoard(int index);
  void BootClick();
  // "Basic VUSK driver setup": the password dialog; the service password shows the basic tab.
  void BasicSetupClick();

  // ---- The board's LED responses ----
  // Reads the stored (or the measured) response of the selected source into its series; false
  // when a transaction failed (the series then keep what they showed).
  bool ReadLEDResponse(bool stored);
  // The first `count` points of the measured response into the "Measured" series.
  bool ReadMeasuredLEDResponse(int count);
  // Ends the calibration's busy display.
  void EndMCalDisplay();

  bool Calibrating() const { return bCalibrating; }
  bool Running() const { return bCalibrating || bOperation; }

  TVuskDriverView View;
  TDriverBoard Board;

  // Called after every working pass of the calibration with the points done (tests stop or
  // time out a calibration from here).
  std::function<void(int pointsDone)> OnCalibrationPass;

private:
  enum class TCalEnd { Running, Finished, Stopped, Failed, TimedOut };

  // The pages of a response: command 23 (stored) or 12 (measured), `count` points.
  bool ReadResponsePages(int cmd, int count, std::vector<QPointF>& points);
  void RefreshSource();
  void StartSearchDisplay();
  void UndoSearchDisplay();
  void StartBlink();
  void StopBlink();
  // Advances `nFlashTicks` from the clock.
  void UpdateFlashTicks();
  TCalEnd CalibrationPass();
  QString SourceName() const;
  void Changed() { w.NotifyChanged(); }

  THelmdeckLogic& w;
  QTimer tmrFlash2;
  bool bCalibrating = false;
  bool bOperation = false;
  bool bSearchDisplay = false;
  bool bMeasurePhase = false;
  qint64 nCalStartMs = 0;
  int nLastPassTicks = 0;
  int nLastShown = 0;
  int nCalPoints = 0;   // P
  int nFinalTarget = 0; // T
  int nLastPointsReply = 0;
  QString sBottomCaptionBefore;
  QString sStoredLegendBefore;
};
