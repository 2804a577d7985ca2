#pragma once
// The rules of the "Check Location Finding" window, without widgets: Find Disc and Find Grain
// with their repetitions and results grid, the lift and encoder controls, the first activation,
// Stop, Exit and Close, and the operations the rest of the program asks of the window object
// (`DiscPositionConfirmed`, `MoveXYTo`, `ResetEncoders`).
//
// Decisions of this window:
// - Every operation uses the process-wide controller link (`SharedLink`); without one it does
//   nothing but say so in the status bar.
// - While an operation talks to the controller, every other action that talks to it is refused
//   (and disabled in the window); Stop, Exit and Copy stay available. The link's silent and
//   error-trapping flags are restored when the operation ends.
// - Closing the window while an operation runs means Stop: the operation unwinds, then the lift
//   is lowered and the flags restored.
// - Disc numbers outside 1..48 (or above the carousel size) are refused with a status text.
// - Find Grain on a disc that has not been located scans nothing: its row shows "?" for the
//   expected and found positions and the grain check ends there.
// - A failed stage move is shown in the status bar.
// - While another single-grain tool's operation holds the link's busy count, the window's own
//   actions (Find Disc, Find Grain, the lift, Reset encoders, the first activation, Close) are
//   refused with a status text; the operations the program asks of the window object run.
// - The lift counts as up or down only when its command went out (a stop suppresses it).
#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

#include "singlegrain/disc_locator.h"

class TIn_Ctr;
class TGGraph;
class THeaderBar;

class TDiscLocationLogic {
public:
  TDiscLocationLogic();

  static constexpr int kColumns = 15;
  static QStringList Headings();

  // ---- Window events
  void Show();
  // The first activation after a show reads the carousel position; later ones do nothing.
  void Activate();
  // The window is closing (frame or Exit). While an operation runs this is Stop, and the lift
  // goes down once the operation has unwound.
  void FormClose();

  // ---- Menu
  void CheckLocation();  // "Find &Disc"
  void CheckGrain();     // "Find &Grain"
  void StopFunction();   // "&Stop"
  // "E&xit": true when the window may close now.
  bool ExitWindow();
  QString ClipboardText() const;  // "&Copy data to clipboard"
  void ClearResultsDisplay();     // "C&lear data display"
  void LowerLift();               // "&Lower lift"
  void RaiseLift();
  void ResetEncodersClick();      // "&Reset encoders"

  // ---- What the program asks of the window object
  // Sets the scan laser power, locates the disc and records it in the disc table. Works on the
  // hidden window; scans are drawn into `grp` and progress goes to `hdr` (either may be null).
  bool DiscPositionConfirmed(int DiscNumber, QChar LightSource, TGGraph* grp, THeaderBar* hdr);
  // Moves the laser spot; a failure is shown in `hdr` (this window's status bar when null).
  bool MoveXYTo(int X1, int Y1, THeaderBar* hdr = nullptr);
  // Resets both encoders, progress in `hdr` (this window's status bar when null).
  void ResetEncoders(THeaderBar* hdr);
  bool ResetEncoder(int EncoderNumber);
  bool InitialiseEncoder(int) { return true; }

  // ---- Fields of the window
  int DiscNumber = 1;
  int DiscMax = 24;
  int DiscRepeat = 1;  // 0 = until a failure or Stop
  bool DiscLowerLift = true;
  int GrainRepeat = 1;
  bool GrainLowerLift = false;
  bool AllGrains = false;
  int GrainNumber = 1;
  bool UseIR = false;

  // ---- State shown by the window
  bool FirstActivationPending = false;
  bool LiftUp = false;
  bool DiscGroupReady = false;  // set by the first activation
  bool Running() const { return nRunning > 0; }
  bool StopEnabled() const { return Running(); }
  bool LinkActionsEnabled() const { return !Running(); }
  bool OptionGroupsEnabled() const { return DiscGroupReady && !Running(); }
  bool LowerLiftEnabled() const { return LiftUp && !Running(); }
  bool DiscNumberEnabled() const { return !LiftUp; }
  QString Status;
  // Result labels: "Centre:", the angles, the factors, the hole positions "Hole 1:" .. "Hole 3:"
  // and their distances from the centre "Distance 1:" .. "Distance 3:".
  std::map<QString, QString> Labels;
  QString Goodness;
  std::vector<QStringList> Rows;      // the grid below its heading row
  int DrawnDisc = 1;                  // the disc the picture shows
  struct TSpot {
    int X, Y;
    QChar Light;
  };
  std::vector<TSpot> Spots;           // laser spots drawn on the picture since it was drawn
  std::vector<TScanMarks> ScanMarks;  // marks of the last scan ([0]); empty when cleared

  // ---- Hooks to the window
  std::function<void()> OnChanged;          // anything shown changed
  std::function<void(bool)> OnBusyCursor;   // hourglass on and off
  std::function<void()> OnClearGraphs;
  // Reconnection of the link before Find Disc, Find Grain and Reset encoders.
  std::function<bool(TIn_Ctr&)> Reconnect;

  TDiscLocator Locator;
  TGGraph* ScanGraph = nullptr;    // the window's own graphs
  TGGraph* ChangeGraph = nullptr;

  TIn_Ctr* Link() const;

private:
  class TOperation;
  friend class TOperation;
  void SetStatus(const QString& s);
  void Changed();
  QChar Light() const { return UseIR ? QChar('A') : QChar('G'); }
  QString LightName() const { return UseIR ? QStringLiteral("IR") : QStringLiteral("Green"); }
  void AddRow(const QStringList& row);
  bool DiscNumberValid(int disc) const;
  // Steps shared by Find Disc and Find Grain before the repetitions: false when they ended it.
  // `started`: the steps got past the reconnection and the safe filters, so the finishing steps
  // (the lift lowered when asked) follow whatever ends the operation.
  bool Prepare(TIn_Ctr& l, const QString& powerStatus, bool safeFilterStatus, bool& started);
  // True (with the status text) when another tool's operation holds the link.
  bool Refused(const TIn_Ctr& l);
  void Finish(TIn_Ctr& l, bool lowerLift);
  void AfterOperation();
  void DoClose(TIn_Ctr& l);
  void RouteStatus(THeaderBar* hdr);

  int nRunning = 0;
  bool bCloseAfter = false;
  THeaderBar* pStatusOverride = nullptr;
  bool bStatusOverride = false;
};
