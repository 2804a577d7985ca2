/*
 * Turns disc-frame offsets into stage positions along two paths that share Rotate: ToStage goes on
 * to the correction factors, the diagonal distortion and the disc centre, while RotateToDisc adds
 * the centre alone. Values pass range checks on the way, and a failed check throws through
 * RangeError. Without SysInfo the default grid angle is 0.
 */
#include "singlegrain/geometry.h"

#include <cmath>
#include <limits>

#include "model/errors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void RangeError(const char* what) {
  throw ERangeError(std::string("Stage position out of range (") + what + ")");
}

// Tests before the cast, because converting a double beyond float's range is undefined behaviour.
float CheckedSingle(double v, const char* what) {
  if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max())) RangeError(what);
  return float(v);
}

int RoundToInt(double v, const char* what) {
  if (!std::isfinite(v)) RangeError(what);
  const double r = std::nearbyint(v);  // to nearest, halves to even (the default mode)
  // The limit applies after rounding: 2147483647.4 passes, while 2147483647.5 becomes 2147483648
  // and throws.
  if (r < double(std::numeric_limits<int>::min()) || r > double(std::numeric_limits<int>::max()))
    RangeError(what);
  return int(r);
}

int AddCentre(int value, int centre, const char* what) {
  // Sums in 64 bits, so an overflow is detected instead of being undefined.
  const long long sum = (long long)value + centre;
  if (sum < std::numeric_limits<int>::min() || sum > std::numeric_limits<int>::max()) RangeError(what);
  return int(sum);
}

// The rotation by the disc's angle (plus the grid angle), held in single precision: where
// `ToStage` begins, and all of `RotateToDisc`.
void Rotate(int X, int Y, int Disc, float grid, float& xr, float& yr) {
  const float a = CheckedSingle(double(GetDiscScannerAngle(Disc)) + double(grid), "angle");
  const double r = double(a) / 180.0 * kPi;
  xr = CheckedSingle(X * std::cos(r) - Y * std::sin(r), "x");
  yr = CheckedSingle(Y * std::cos(r) + X * std::sin(r), "y");
}

// With angle 0, both factors 1, distortion 10 and centre (5000, 6000), the offset (0, 1000) gives
// x = 176 + 5000 = 5176 and y = 1015 + 6000 = 7015.
void ToStage(int X, int Y, int Disc, bool withGrid, int& XOut, int& YOut) {
  if (!std::isfinite(CurrentDiagDistortion) || std::fabs(CurrentDiagDistortion) >= 90.0f)
    RangeError("diagonal distortion");
  float xr = 0, yr = 0;
  Rotate(X, Y, Disc, withGrid && SysInfo ? SysInfo->GridAngle : 0.0f, xr, yr);
  // Applied after the rotation, so the factors scale along the stage axes, not the disc's.
  xr = CheckedSingle(double(xr) * double(CurrentXCorrection), "x");
  yr = CheckedSingle(double(yr) * double(CurrentYCorrection), "y");
  const double d = double(CurrentDiagDistortion) / 180.0 * kPi;
  const int x = RoundToInt(std::tan(d) * yr + xr, "x");
  const int y = RoundToInt(yr / std::cos(d), "y");
  XOut = AddCentre(x, GetDiscXCentreDistance(Disc), "x");
  YOut = AddCentre(y, GetDiscYCentreDistance(Disc), "y");
}

}  // namespace

void GrainToStage(int X, int Y, int Disc, int& XOut, int& YOut) { ToStage(X, Y, Disc, true, XOut, YOut); }

void DiscToStage(int X, int Y, int Disc, int& XOut, int& YOut) { ToStage(X, Y, Disc, false, XOut, YOut); }

void RotateToDisc(int X, int Y, int Disc, int& XOut, int& YOut) {
  RotateToDisc(X, Y, Disc, SysInfo ? SysInfo->GridAngle : 0.0f, XOut, YOut);
}

void RotateToDisc(int X, int Y, int Disc, float gridAngle, int& XOut, int& YOut) {
  float xr = 0, yr = 0;
  Rotate(X, Y, Disc, gridAngle, xr, yr);
  XOut = AddCentre(RoundToInt(xr, "x"), GetDiscXCentreDistance(Disc), "x");
  YOut = AddCentre(RoundToInt(yr, "y"), GetDiscYCentreDistance(Disc), "y");
}

void GrainOffset(int g, int columns, int columnSpacing, int rowSpacing, int pos1X, int pos1Y,
                 double& x, double& y) {
  // A column count of zero or less becomes 1, which avoids dividing by zero. With 10 columns, g =
  // 12 gives c = 1 and r = 1.
  const int cols = columns > 0 ? columns : 1;
  const int c = (g - 1) % cols;
  const int r = (g - 1) / cols;
  x = double(pos1X) - double(c) * columnSpacing;
  y = double(pos1Y) - double(r) * rowSpacing;
}
