/*
 * Finds a dark dip in one reflection scan by two independent methods, and turns hole positions
 * into the disc's angle, distortion and scale. ThresholdVote lets many brightness levels vote for
 * the dip's middle, while LeastSquaresStepFit tries segment bounds through SegmentStatistics and
 * keeps the pair that leaves the least scatter. The angle and search helpers are plain arithmetic
 * on their arguments. No function keeps state between calls, so order matters only where a caller
 * feeds one result into the next.
 */
#include "singlegrain/hole_solvers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/numfmt.h"

namespace {
constexpr double kDeg = 180.0 / std::numbers::pi;
}

TVoteResult ThresholdVote(const std::vector<int>& pos, const std::vector<int>& refl,
                          int expectedWidth) {
  TVoteResult r;
  const int n = int(std::min(pos.size(), refl.size()));
  r.Votes.assign(size_t(n), 0);
  if (n == 0) return r;
  const int mn = *std::min_element(refl.begin(), refl.begin() + n);
  const int mx = *std::max_element(refl.begin(), refl.begin() + n);
  // Integer division can give up to 199 levels: a range of 199 still has step 1. The weights then
  // run from 200 down to 2, so a vote is never zero or negative.
  int step = (mx - mn) / 100;
  if (step < 1) step = 1;
  int weight = 200;
  for (long long level = mn; level < mx; level += step) {
    int above = 0, inHole = 0, after = 0, P = 0, Q = 0;  // P, Q 1-based, 0 = none
    bool found = false;
    // One pass counts bright samples before the dip, dark ones in it and bright ones after it. At
    // level 100 a reading below 95 is dark and one above 105 is bright; readings between leave the
    // counters alone. Once a bright sample has counted as after, later dark ones are ignored, so
    // the first full dip wins.
    for (int k = 1; k <= n; ++k) {
      const double v = refl[size_t(k - 1)];
      const bool dark = 0.95 * double(level) > v;
      const bool bright = v > 1.05 * double(level);
      if (dark) {
        if (above > 2) {
          if (after == 0) {
            ++inHole;
            if (inHole == 1)
              P = k;
            else
              Q = k;
          }
        } else {
          // Dark samples before three bright ones cannot open a dip, so a scan that starts in the
          // dark does not set P.
          inHole = after = P = Q = 0;
        }
      } else if (bright) {
        if (inHole == 0) {
          ++above;
          after = 0;
        } else if (inHole > 3) {
          ++after;
          if (after > 3) found = true;
        }
      }
    }
    if (!found) continue;
    // A found dip has at least four dark samples, so P and Q are both set and the indexes below
    // are valid. P = 11 and Q = 20 give m = 15, element 14.
    const int m = (P + Q) / 2;
    const int width = std::abs(pos[size_t(P - 1)] - pos[size_t(Q - 1)]);
    if (width < 0.25 * expectedWidth || width > 1.2 * expectedWidth) {
      r.Ticks.push_back({P - 1, TVoteTick::Rejected});
      r.Ticks.push_back({Q - 1, TVoteTick::Rejected});
      continue;
    }
    r.Votes[size_t(m - 1)] += weight;
    --weight;
    r.Ticks.push_back({m - 1, TVoteTick::Middle});
    r.Ticks.push_back({P - 1, TVoteTick::Edge});
    r.Ticks.push_back({Q - 1, TVoteTick::Edge});
  }
  // The best sum over seven neighbours: first and last sample reaching it.
  int E = 0, first = 0, last = 0;
  // The limits keep all seven neighbours inside Votes; fewer than seven samples leave the score at
  // 0. A single vote at sample 15 gives equal sums for k = 12 to 18, so First and Last lie on
  // either side of it and their mean returns to sample 15 on an even scan.
  for (int k = 4; k <= n - 3; ++k) {
    int s = 0;
    for (int j = k - 3; j <= k + 3; ++j) s += r.Votes[size_t(j - 1)];
    if (s > E) first = pos[size_t(k - 1)];
    if (s >= E) {
      last = pos[size_t(k - 1)];
      E = s;
    }
  }
  r.Score = E;
  r.First = first;
  r.Last = last;
  r.Middle = (first + last) / 2;
  return r;
}

TSegments SegmentStatistics(int a, int b, const std::vector<int>& refl) {
  TSegments s;
  const int n = int(refl.size());
  auto stats = [&](int from, int to, double& mean, double& ss) {  // 1-based, inclusive
    // Clamping lets callers pass bounds outside the scan; a range that ends up empty keeps zeros.
    from = std::max(from, 1);
    to = std::min(to, n);
    mean = ss = 0;
    if (to < from) return;
    double sum = 0;
    for (int k = from; k <= to; ++k) sum += refl[size_t(k - 1)];
    mean = sum / (to - from + 1);
    for (int k = from; k <= to; ++k) {
      const double d = refl[size_t(k - 1)] - mean;
      ss += d * d;
    }
  };
  stats(1, a, s.Mean1, s.SS1);
  stats(a + 1, b, s.Mean2, s.SS2);
  stats(b + 1, n, s.Mean3, s.SS3);
  return s;
}

namespace {
// Guards the empty segments and the failed fit, whose Start and End of -1 would give a negative
// count.
double SafeSqrt(double num, int den) { return den > 0 ? std::sqrt(num / den) : 0.0; }
}  // namespace

double TStepFit::SDBefore() const { return SafeSqrt(Total, N); }
double TStepFit::SDAfter() const { return SafeSqrt(Residual, N); }
double TStepFit::SD1() const { return SafeSqrt(Seg.SS1, Start); }
double TStepFit::SD2() const { return SafeSqrt(Seg.SS2, End - Start); }
double TStepFit::SD3() const { return SafeSqrt(Seg.SS3, N - End); }

// Searches coarsely with a dip of fixed width, then moves the start with the end held, then the
// end with the new start held. Only strictly smaller residuals replace the current choice, so ties
// keep the earlier bound.
TStepFit LeastSquaresStepFit(const std::vector<int>& pos, const std::vector<int>& refl,
                             int resolution, int fineResolution, int sampleHoleDiameter) {
  TStepFit f;
  const int n = int(std::min(pos.size(), refl.size()));
  f.N = n;
  if (n == 0 || resolution <= 0) {
    f.Total = 0.01;
    return f;
  }
  const std::vector<int> r(refl.begin(), refl.begin() + n);
  double mu = 0;
  for (int v : r) mu += v;
  mu /= n;
  double T = 0;
  for (int v : r) T += (v - mu) * (v - mu);
  // A flat scan has no scatter; the floor keeps the divisions by T and in Fit() defined.
  if (T < 0.01) T = 0.01;
  f.Total = T;
  f.Residual = T;

  auto qualifies = [&](const TSegments& s) {
    return s.Mean1 >= mu && s.Mean2 <= mu && s.Mean3 >= mu;
  };
  auto residual = [](const TSegments& s) { return s.SS1 + s.SS2 + s.SS3; };

  // The trial dip is 500 micrometres wide, in samples: 25 at a resolution of 20.
  const int w = 500 / resolution;
  int best = -1;
  // Splitting a scan cannot raise its sum of squares, so the ratio stays near 1 at most and the
  // first qualifying candidate gets in.
  double bound = 100;
  if (n - w > 5) {
    for (int a = 3; a <= n - w - 3; ++a) {
      const TSegments s = SegmentStatistics(a, a + w, r);
      if (!qualifies(s)) continue;
      const double q = residual(s) / T;
      if (q < bound) {
        bound = q;
        best = a;
      }
    }
  }
  // A resolution above 500 makes w zero, which would leave the dark segment empty.
  if (best < 0 || w < 1) return f;  // no candidate: a clean failure

  int start = best, end = best + w;
  double bestRes = residual(SegmentStatistics(start, end, r));
  {
    const int b = end;
    // At resolution 20 the start may move 3 samples outwards and 14 inwards.
    for (int a = std::max(best - 60 / resolution, 5); a < std::min(best + 300 / resolution, b - 1);
         ++a) {
      const TSegments s = SegmentStatistics(a, b, r);
      if (qualifies(s) && residual(s) < bestRes) {
        bestRes = residual(s);
        start = a;
      }
    }
  }
  {
    const int b = end;
    int from = b - 300 / resolution;
    // Keeps at least one sample in the dark segment.
    if (from <= start) from = start + 1;
    for (int bb = from; bb < std::min(b + 60 / resolution, n - 5); ++bb) {
      const TSegments s = SegmentStatistics(start, bb, r);
      if (qualifies(s) && residual(s) < bestRes) {
        bestRes = residual(s);
        end = bb;
      }
    }
  }
  f.Start = start;
  f.End = end;
  f.Seg = SegmentStatistics(start, end, r);
  f.Residual = residual(f.Seg);
  const TSegments& s = f.Seg;
  // The dark mean must be at most 90 % of both outer means, so 200 and 210 allow up to 180, and
  // the three levels must remove at least 60 % of the scatter.
  bool ok = s.Mean1 != 0 && s.Mean3 != 0 && 0.9 * s.Mean1 >= s.Mean2 && s.Mean2 <= 0.9 * s.Mean3 &&
            f.Residual / T <= 0.4;
  if (resolution == fineResolution && (end - start) * resolution < sampleHoleDiameter - 140)
    ok = false;
  f.Ok = ok && end + 1 <= n;
  // Start is the last bright sample, 1-based, so element `start` is the first dark one and element
  // `end` the first bright one after the dip. The check on end + 1 keeps that second index in
  // range.
  if (f.Ok) f.Middle = int(Round((double(pos[size_t(start)]) + double(pos[size_t(end)])) / 2.0));
  return f;
}

int ScanPoints(int start, int stop, int resolution) {
  if (resolution <= 0) return 0;
  return int(std::llabs((long long)start - stop) / resolution);
}

int ScanWaitTicks(int start, int stop, int speed) {
  if (speed <= 0) return 0;
  const double t = double(std::llabs((long long)start - stop)) / speed * 1500.0;
  return int((Round(t) + 1000) / 50);
}

double FirstAngle(int hole1X, int hole1Y, int hole2X, int hole2Y) {
  const double dx = double(hole1X) - hole2X;
  const double dy = double(hole2Y) - hole1Y;
  if (std::fabs(dx) <= 1) return dy > 0 ? 0.0 : 180.0;
  if (dy == 0) return dx > 0 ? 90.0 : -90.0;
  // atan covers only half a turn, so a negative dy adds 180: dx = 100 and dy = -100 give -45, then
  // 135.
  double a = std::atan(dx / dy) * kDeg;
  if (hole1Y > hole2Y) a += 180.0;
  return a;
}

TDiscSolution SolveThreeHoles(int h1x, int h1y, int h2x, int h2y, int h3x, int h3y,
                              int markerDistance) {
  TDiscSolution s;
  const double R = markerDistance;
  if (R == 0) return s;
  if (h1y == h2y && h2y == h3y) return s;
  const double a = (double(h2x) - h1x) / (2 * R);
  const double b = (double(h2y) - h1y) / (2 * R);
  const double c = (double(h3x) - h1x) / R;
  const double d = (double(h3y) - h1y) / R;
  // d = b exactly when hole 2's Y offset is twice hole 3's.
  const bool dEqualsB = (long long)h2y - h1y == 2 * ((long long)h3y - h1y);
  double theta, phi, sx, sy;
  if (!dEqualsB && h1y != h2y) {
    s.Case = TSolutionCase::General;
    // The denominator for phi equals b * b + (d - b) * (d - b), which is above zero here. The
    // added half turn gives ct the sign of b, so SY does not become negative.
    theta = std::atan(d / b - 1) * kDeg;
    if (h2y < h1y) theta += 180.0;
    phi = std::asin((c * d - b * c - a * d + 2 * a * b) / (2 * b * b + d * d - 2 * b * d));
    const double ct = std::cos(theta / kDeg);
    sy = b * std::cos(phi) / ct;
    sx = (b * b * std::sin(phi) - a * b) / ((d - b) * ct);
  } else if (!dEqualsB) {
    s.Case = TSolutionCase::SameY12;
    phi = std::asin((c - a) / d);
    if (h1y >= h3y) {
      theta = -90;
      sy = -d * std::cos(phi);
      sx = a;
    } else {
      theta = 90;
      sy = d * std::cos(phi);
      sx = -a;
    }
  } else {
    // d cannot be zero here, since that would put all three holes on one Y. With R = 1000 and
    // holes at (0, 0), (0, 2000) and (1000, 1000), theta and phi are 0 and both factors are 1.
    s.Case = TSolutionCase::DEqualsB;
    phi = std::asin(a / d);
    if (h1y >= h2y) {
      theta = 180;
      sy = -d * std::cos(phi);
      sx = a - c;
    } else {
      theta = 0;
      sy = d * std::cos(phi);
      sx = c - a;
    }
  }
  s.Theta = theta;
  s.Phi = phi * kDeg;
  s.SX = sx;
  s.SY = sy;
  // asin of a value outside -1 to 1 gives NaN, which ends up here as a failure. The float tests
  // also reject values that become 90 or infinite only when narrowed.
  s.Ok = std::isfinite(theta) && std::isfinite(phi) && std::isfinite(sx) && std::isfinite(sy) &&
         std::fabs(float(s.Phi)) < 90.0f && std::isfinite(float(sx)) && std::isfinite(float(sy));
  return s;
}

double NormaliseAngle(double a) {
  if (!std::isfinite(a)) return a;
  // fmod leaves a value strictly between -360 and 360, so one correction is enough: 270 becomes
  // -90 and -180 becomes 180.
  double r = std::fmod(a, 360.0);
  if (r <= -180.0) r += 360.0;
  if (r > 180.0) r -= 360.0;
  return r;
}

TSearchLine HoleOneSearchLine(double angle, int holeX, int holeY, int offset) {
  // The offset's axis and sign follow the disc in quarter turns. At 90 degrees, holeX 5000 and
  // offset 120 give a scan along Y at X = 4880.
  const double A = NormaliseAngle(angle);
  if (std::fabs(A) <= 45) return {true, holeY + offset};
  if (std::fabs(A) > 135) return {true, holeY - offset};
  if (A > 45) return {false, holeX - offset};
  return {false, holeX + offset};
}

std::vector<int> HoleOneOffsets(int markerDiameter) {
  std::vector<int> v;
  // Multiplying before dividing keeps precision: a diameter of 500 gives -2100 to 1200 in steps of
  // 300.
  for (int k = -7; k <= 4; ++k) v.push_back((markerDiameter * k * 3) / 5);
  return v;
}

std::vector<int> HoleTwoSteps() {
  std::vector<int> v;
  for (int k = 1; k <= 40; ++k) v.push_back((k / 2) * (k % 2 == 0 ? 1 : -1));
  return v;
}

std::vector<int> HoleThreeOffsets() { return {0, -2, 2, -4, 4}; }
