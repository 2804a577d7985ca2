#pragma once
// The single-grain attachment of the simulated controller: the X/Y stage that steers the laser
// spot, its two encoders, the reflection scans across a synthetic disc, the green and infrared
// lasers and their power sensor.
//
// The stage moves at a finite speed ("DM x y speed accel": the third number is the speed in um/s,
// 5000 when missing; speeds below 1 or above 1,000,000 um/s are refused with code 112) and the controller is busy (status byte 3, bit 6) while it moves; "ER 0"
// reads the Y encoder and "ER 1" the X encoder at any moment of the move. "EM n" drives axis n to
// its home (0) and zeroes its encoder (busy meanwhile). A reflection scan "SR axis light stop
// speed n avg gain" (axis 0 = Y, 1 = X; light "G" green, "A" infrared) drives that axis from where
// it stands to `stop`, busy for the scan's duration, and keeps n readings followed by the actual
// start and end positions (n + 2 values) for "RD"; nothing is sent without being asked.
//
// The disc under the scanner is the one of the carousel position ("RP") while the lift is up; with
// the lift down, or on an empty position, the scanner sees the bare carousel. A disc is placed
// like the console's stage transform: disc-frame offset (u, v) rotated by the disc angle, scaled
// by the X and Y correction factors and sheared by the diagonal distortion phi
// (X = xc + xs + tan(phi) ys, Y = yc + ys / cos(phi)). Three marker holes sit at MarkerDistance
// from the centre at disc angles -90, +90 and 0 degrees; the grain grid lies at its own grid
// angle. Holes and rims have soft edges; each reading gets seeded Gaussian noise. The surface
// reads power(%) x counts-per-percent x 2^(gain - 4), holes and the carousel a fraction of it.
//
// "RI 4" reads the laser power sensor: counts-per-mW times the output of each laser that is on
// ("LA ON" / "LI ON") at its set power. Faults: a stalled stage (from a given move on it stops
// short of each target, or does not move at all), an error code set by the next scans, a sensor
// that no longer answers.
#include <QByteArray>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quenta {

class TQuentaModel;
struct TOutLine;
class TQuentaSim;

// A disc on one carousel position, in stage micrometres and degrees.
struct TSGDisc {
  double fCentreX = 6000, fCentreY = 6000;
  double fAngle = 0;       // rotation of the disc (degrees, counter-clockwise)
  double fXCorrection = 1, fYCorrection = 1;
  double fDiagDistortion = 0;  // degrees
  int nDiscDiameter = 9700;
  int nMarkerDistance = 4000;
  int nMarkerDiameter = 500;
  int nColumns = 10, nRows = 10;
  int nColumnSpacing = 600, nRowSpacing = 600;
  int nPos1X = 2700, nPos1Y = 2700;
  int nSampleHoleDiameter = 300;
  double fGridAngle = 0;
  bool bGrains = true;  // false: a disc with the marker holes only
  std::array<bool, 3> bMarker{{true, true, true}};  // marker holes 1..3 drilled
};

class TSGStage {
public:
  // ---- Settings (tests change them through `WithModel` or the helpers below) ----
  double fDefaultSpeed = 5000;   // um/s of a "DM" without a speed
  double fSpeedFactor = 1;       // every stage speed (moves, homing, scans) is multiplied by this
  double fHomeSpeed = 5000;      // um/s of "EM"
  double fCountsPerPercent = 600;  // surface reading per per cent of laser power at gain 4
  double fHoleLevel = 0.15;      // a hole's reading as a fraction of the surface's
  double fCarouselLevel = 0.45;  // the bare carousel (off the disc, empty position, lift down)
  double fEdgeWidth = 12;        // um: softness of hole and disc edges
  double fNoise = 0.015;         // Gaussian noise, fraction of the surface reading
  uint32_t nSeed = 20261216;
  bool bNeedLiftUp = true;       // the disc is seen only with the lift up
  // The disc of every position without its own entry; positions in `Empty` hold no disc.
  TSGDisc Default;
  std::map<int, TSGDisc> Discs;
  std::set<int> Empty;
  // Power sensor: counts for 1 mW, and the output in mW at 100 % of each laser (green, infrared).
  std::array<double, 2> fSensorPerMilliwatt{{3000, 100}};
  std::array<double, 2> fFullPowerMilliwatt{{20, 400}};
  int nSensorDark = 0;

  // ---- Faults ----
  // From move number `nStallFromMove` on (1 = the next "DM" after setting it; 0 = none), each
  // move stops `fStallShortUm` short of its target on both axes (0: it does not move at all).
  int nStallFromMove = 0;
  double fStallShortUm = 0;
  // The next `nScanErrors` reflection scans end with error code `nScanErrorCode`.
  int nScanErrors = 0;
  int nScanErrorCode = 104;
  // "RI 4" gets no reply.
  bool bSensorSilent = false;

  // ---- Record ----
  int nMoves = 0;        // "DM" commands accepted
  int nScans = 0;        // "SR" commands accepted
  int nEncoderResets = 0;

  // ---- Model hooks ----
  // Handles the stage, scan, encoder and sensor commands; false for any other mnemonic.
  bool Command(TQuentaModel& m, const QByteArray& mnemonic, const std::vector<QByteArray>& args,
               double now, std::vector<TOutLine>& out);
  void Advance(TQuentaModel& m, double now);
  std::optional<double> NextEvent() const;
  bool Busy(double now) const;

  // The true stage position (um) and an encoder's reading (0 = Y, 1 = X) at `now`.
  double Position(int axis, double now) const;
  int Encoder(int axis, double now) const;
  // The reflection reading at stage point (x, y) without noise, for the disc of `position` with
  // laser power `percent` and gain code `gain`.
  double Reflection(double x, double y, int position, bool liftUp, double percent, int gain) const;

  // Encoder offsets (reading = position + offset), cleared by "EM".
  std::array<double, 2> fEncoderOffset{{0, 0}};

  // Start of the stage's work in progress (reader time), -1 when none.
  double WorkFrom() const { return fWorkFrom; }

private:
  struct TAxisMove {
    double fFrom = 0, fTo = 0, fStart = 0, fSpeed = 1;
    double End() const;
    double At(double now) const;
  };
  struct TScan {
    int nAxis = 1;
    double fEnd = 0;
    std::vector<int> Values;  // readings, then the actual start and end
    int nError = 0;
  };
  std::array<TAxisMove, 2> Axis{};  // index 0 = Y, 1 = X
  std::optional<TScan> Scan;
  double fLastAdvance = 0;
  bool bPendingEvent = false;  // a move or scan whose end has not been passed by `Advance`
  double fWorkFrom = -1;       // start of the stage's work in progress (reader time), -1 none

  double MoveEnd() const;
  void MoveAxis(int axis, double to, double speed, double now);
  const TSGDisc* DiscAt(int position) const;
};

// ---- Helpers for tests and for other tools' tests (thread-safe through the simulator's lock) ----
namespace sg {
// `position` 0 sets the default disc of every position.
void SetDisc(TQuentaSim& sim, int position, const TSGDisc& disc);
void SetEmpty(TQuentaSim& sim, int position, bool empty = true);
void StallStage(TQuentaSim& sim, int fromMove, double shortUm = 0);
void SetScanErrors(TQuentaSim& sim, int scans, int code = 104);
void SetSensorSilent(TQuentaSim& sim, bool silent);
void SetStageSpeedFactor(TQuentaSim& sim, double factor);
// The true stage position (x, y) in um now.
std::pair<double, double> StagePosition(TQuentaSim& sim);
int Moves(TQuentaSim& sim);
int Scans(TQuentaSim& sim);
}  // namespace sg

}  // namespace quenta
