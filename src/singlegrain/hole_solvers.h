#pragma once
// The arithmetic of the hole search and the disc location, without window or link: the threshold
// vote and the three-level step fit over one reflection scan, the first angle from two marker
// holes, the solution from three marker holes, and the small rules of the search patterns.
//
// Scan samples are 0-based here: sample k of the scan (1..n) is element k - 1.
#include <vector>

// ---- Threshold vote ----
struct TVoteTick {
  int Sample = 0;  // 0-based
  enum { Rejected, Edge, Middle } Kind = Edge;
};
struct TVoteResult {
  int Score = 0;   // best window sum E (the goodness of fit)
  int First = 0;   // position where the best sum was first reached
  int Last = 0;    // position of the last sample reaching it
  int Middle = 0;  // (First + Last) div 2
  std::vector<int> Votes;
  std::vector<TVoteTick> Ticks;  // for the graph: rejected bounds, accepted bounds and middles
};
// Sweeps about 100 levels from the darkest to the brightest reading; at each level a dip of at
// least four dark samples, preceded by three and followed by four bright ones, whose width lies in
// 0.25 .. 1.2 times `expectedWidth`, votes for its middle with a weight that starts at 200 and
// falls by one per vote. The best sum over seven neighbouring samples is the score.
TVoteResult ThresholdVote(const std::vector<int>& pos, const std::vector<int>& refl,
                          int expectedWidth);

// ---- Three-level step fit ----
struct TSegments {
  double SS1 = 0, SS2 = 0, SS3 = 0;
  double Mean1 = 0, Mean2 = 0, Mean3 = 0;
};
// Segments 1..a, a+1..b and b+1..n (1-based sample numbers); an empty segment has mean and sum 0.
TSegments SegmentStatistics(int a, int b, const std::vector<int>& refl);

struct TStepFit {
  bool Ok = false;
  int Middle = 0;
  int Start = -1, End = -1;  // 1-based segment bounds; -1 when no candidate qualified
  double Total = 0;          // total sum of squares (at least 0.01)
  double Residual = 0;       // SS1 + SS2 + SS3 of the final segments
  TSegments Seg;
  int N = 0;
  double Fit() const { return Residual / Total; }
  double SDBefore() const;
  double SDAfter() const;
  double SD1() const;
  double SD2() const;
  double SD3() const;
};
// Fits bright / dark / bright to the scan. `fineResolution` and `sampleHoleDiameter` reject a too
// narrow dip on the fine scan. With no qualifying candidate the fit fails with Start = End = -1.
TStepFit LeastSquaresStepFit(const std::vector<int>& pos, const std::vector<int>& refl,
                             int resolution, int fineResolution, int sampleHoleDiameter);

// ---- Scan arithmetic ----
// Points of a scan from `start` to `stop` at `resolution` micrometres per point.
int ScanPoints(int start, int stop, int resolution);
// 50 ms ticks to wait for a scan: 1.5 times the nominal scan time plus one second.
int ScanWaitTicks(int start, int stop, int speed);

// ---- Disc location ----
// The first angle (degrees) from holes 1 and 2 with dx = hole 1 X - hole 2 X and dy = hole 2 Y -
// hole 1 Y. Holes on one stage Y (dy = 0) give +90 degrees when dx > 0 and -90 degrees when
// dx < 0, as the stage geometry places them.
double FirstAngle(int hole1X, int hole1Y, int hole2X, int hole2Y);

enum class TSolutionCase { General, SameY12, DEqualsB };
struct TDiscSolution {
  bool Ok = false;
  TSolutionCase Case = TSolutionCase::General;
  double Theta = 0;  // disc angle, degrees
  double Phi = 0;    // diagonal distortion, degrees
  double SX = 1, SY = 1;
};
// Centre rotation, diagonal distortion and correction factors from the three marker holes at
// `markerDistance` from the centre. Fails when a result is not finite, when |phi| is 90 degrees,
// or when all three holes lie on one stage Y.
TDiscSolution SolveThreeHoles(int h1x, int h1y, int h2x, int h2y, int h3x, int h3y,
                              int markerDistance);

// An angle into (-180, 180].
double NormaliseAngle(double a);
// The search line of hole 1 when it was not where expected: for the disc angle `angle`, whether
// the scan runs along X, and its scan line for search offset `offset`.
struct TSearchLine {
  bool AlongX = true;
  int Line = 0;
};
TSearchLine HoleOneSearchLine(double angle, int holeX, int holeY, int offset);
// Search offsets of hole 1: (markerDiameter * k * 3) div 5 for k = -7 .. 4.
std::vector<int> HoleOneOffsets(int markerDiameter);
// The angle steps of the hole-2 search (k = 1 .. 40): 0, +1, -1, +2, ..., -19, +20.
std::vector<int> HoleTwoSteps();
// The angle offsets of the hole-3 search: 0, -2, +2, -4, +4.
std::vector<int> HoleThreeOffsets();
