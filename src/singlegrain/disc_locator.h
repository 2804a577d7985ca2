#pragma once
// Stage moves, hole centre search and disc location against the controller link, without a
// window: the disc-location window and the single-grain pseudo-commands drive one of these.
//
// Every operation restores the link's silent and error-trapping flags on every way out, and a
// scan that switched the laser off switches it on again whatever ends it. Each call refuses to
// run on an empty link and holds the link's tool busy count while it runs (the main window's
// status poll waits meanwhile; its Disconnect stops the operation through the break flag).
#include <QChar>
#include <QString>

#include <functional>
#include <vector>

class TIn_Ctr;
class TGGraph;
class TGraphCanvas;

struct TDiscHoles {
  int Hole1X = 0, Hole1Y = 0, Hole2X = 0, Hole2Y = 0, Hole3X = 0, Hole3Y = 0;
};
// The process-wide hole positions of the latest disc location.
extern TDiscHoles DiscHoles;

// What a scan draws over its graph besides the curve, as positions along the scan axis (um):
// dotted guides at the middle of the scan range and half the expected width around it, the
// vote's ticks (rejected hole bounds, accepted bounds, accepted middles) and, when the scan found
// a hole, a solid line at its middle.
struct TScanMarks {
  enum TKind { Rejected, Edge, Middle };
  struct TTick {
    int Pos = 0;
    TKind Kind = Edge;
  };
  std::vector<int> Guides;
  std::vector<TTick> Ticks;
  bool HasMiddle = false;
  int MiddlePos = 0;
};
// Draws `marks` on the canvas that `g` has just painted (nothing while the graph has no data).
void DrawScanMarks(TGGraph* g, TGraphCanvas& c, const TScanMarks& marks);
// From now on every paint of `g` ends with `marks` (the marks of its latest scan).
void ShowScanMarks(TGGraph* g, const TScanMarks& marks);

class TDiscLocator {
public:
  explicit TDiscLocator(TIn_Ctr* link) : Link(link) {}

  // Moves the laser spot to stage position (X1, Y1) um: an approach from 200 um below on both
  // axes, then the final move, each re-commanded up to ten times.
  bool MoveXYTo(int X1, int Y1);
  // One reflection scan along X (at Y = ScanLine) or Y (at X = ScanLine) and the hole in it.
  // `MiddleUsable` tells whether Middle came from votes (or, for the least-squares evaluation, a
  // successful fit): a failed scan's middle counts only then.
  bool FindHoleCentre(QChar LightSource, int StartPosn, int StopPosn, int Resolution,
                      int ScanLine, int ExpectedWidth, QChar ScanDirection, int& Middle,
                      int& GoodnessOfFit, bool* MiddleUsable = nullptr);
  // A Y scan and an X scan (with retries) around the estimate; the centre on success.
  bool CheckHoleCentre(QChar LightSource, int ScanWidth, int ExpectedWidth, int Resolution,
                       int DiscNumber, int& CentreX, int& CentreY);
  // Locates disc DiscNumber from its three marker holes.
  void WhereIsDisc(int DiscNumber, QChar LightSource, int nConfirms, int& XCentre, int& YCentre,
                   float& Angle, bool& Succesful);
  // "EM n" and completion; false on a break or fatal error.
  bool ResetEncoder(int EncoderNumber);
  void ResetEncoders();

  // The graph that shows each scan and the graph of the reflection change (either may be null),
  // the status-bar text and the goodness label. The change graph takes the scan graph's X range
  // (its automatic range from the scan's positions, or the range it was set to).
  TGGraph* ScanGraph = nullptr;
  TGGraph* ChangeGraph = nullptr;
  std::function<void(const QString&)> OnStatus;
  std::function<void(const QString&)> OnGoodness;
  // The marks of each evaluated scan; unset, they are drawn over the scan graph
  // (`ShowScanMarks`).
  std::function<void(const TScanMarks&)> OnScanMarks;
  // Result labels of the disc location (label name, text).
  std::function<void(const QString&, const QString&)> OnLabel;

  TIn_Ctr* Link;

private:
  void Status(const QString& s);
  void Label(const QString& name, const QString& text);
  bool MovePhase(int tx, int ty, bool final);
  bool CheckHole(QChar light, int res, int disc, int& x, int& y);
  void Locate(int DiscNumber, QChar LightSource, int nConfirms, int& XCentre, int& YCentre,
              float& Angle, bool& Succesful);
};

// The disc confirmation of the program (the disc-location window object and a run's disc finds):
// the scan laser's power ("LA SET" with `GreenScanPower` for green 'G', "LI SET" with
// `IRScanPower` otherwise) and completion, the location of disc `DiscNumber` (1..48) with
// `HoleChecks` checks of each hole, and the result in the disc table: the found centre and angle
// with both flags set, or both flags cleared. What the location throws leaves the entry as it
// was, unlocated, and goes on to the caller. False without a word to the controller when the
// disc number is outside 1..48 or the settings are not loaded.
bool DiscPositionConfirmed(TDiscLocator& locator, int DiscNumber, QChar LightSource);
// The scan laser's power of that confirmation and completion (nothing without settings).
void SendScanPower(TIn_Ctr& link, QChar LightSource);
