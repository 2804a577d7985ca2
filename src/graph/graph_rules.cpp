/*
 * Does the arithmetic for the graph's axes, ticks, labels and histograms in functions that keep no
 * state between calls. PlotArea takes the gaps off the frame, and the pixel functions map axis
 * values into what is left. NiceStep picks a round step, which HistogramBins uses as bin width and
 * HistogramIndex then divides by. Numbers that cannot be used are answered with 0, -1, false or an
 * empty list, which callers have to check for.
 */
#include "graph/graph_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/numfmt.h"

namespace graph {

float NiceStep(int n, double range) {
  if (n < 2 || !std::isfinite(range) || range <= 0) return 0;
  // n ticks span n - 1 steps. With n = 6 and a range of 230 the raw step is 46, so e = 1, m = 4.6,
  // factor 4 and a step of 40.
  double raw = range / (n - 1);
  double lg = std::log10(raw);
  if (!std::isfinite(lg)) return 0;
  // A raw step that is a power of ten up to the last bits is that power.
  if (std::fabs(lg - std::round(lg)) < 1e-9) lg = std::round(lg);
  // Without the snap above, a raw step a hair below 1000 would get e = 2 and m just under 10, so a
  // step of 500.
  double e = std::trunc(lg);
  double m = std::pow(10.0, lg - e);
  double factor = m < 2 ? 1 : m < 2.5 ? 2 : m < 3 ? 2.5 : m < 4 ? 3 : m < 5 ? 4 : 5;
  double step = factor * std::pow(10.0, e);
  if (!std::isfinite(step) || step <= 0 || step > std::numeric_limits<float>::max()) return 0;
  return float(step);
}

std::vector<double> TickValues(double min, double max, double step, int n) {
  std::vector<double> r;
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max)) return r;
  double q = min / step;
  if (!std::isfinite(q) || std::fabs(q) > 1e15) return r;
  // The nearest multiple can lie below min, so n + 1 candidates are tried and those outside
  // dropped: min 3, max 48, step 10 and n = 5 give 10, 20, 30 and 40.
  double first = double(Round(q)) * step;
  for (int k = 0; k <= n; ++k) {
    double v = first + k * step;
    if (min <= v && v <= max) r.push_back(v);
  }
  return r;
}

QString LabelPattern(int precision) { return "0." + QString(precision < 0 ? 0 : precision, '0'); }

QString FormatLabel(double value, int precision) {
  return FormatFloat(LabelPattern(precision), value);
}

TPlotArea PlotArea(const TGraphSettings& s, const TGraphFrame& f) {
  TPlotArea a;
  a.L = s.ILeftGap;
  a.T = s.ITopGap;
  a.R = f.FCurrWidth - s.IRightGap;
  a.B = f.FCurrHeight - s.IBottomGap;
  a.Wp = a.R - a.L;
  a.Hp = a.B - a.T;
  return a;
}

namespace {
// round(v) as a pixel, or nothing when v is not a number or no pixel.
bool ToPixel(double v, int64_t& out) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  // Halves to even, as Round does (the rounding mode is never changed), without its checks: this
  // runs for every point of every paint.
  out = int64_t(std::nearbyint(v));
  return true;
}
}  // namespace

int PixelX(const TGraphSettings& s, const TGraphFrame& f, double x) {
  TPlotArea a = PlotArea(s, f);
  double range = double(s.XAxis.FMax) - double(s.XAxis.FMin);
  if (range == 0) return 0;
  int64_t p;
  // With L = 60, Wp = 350 and an axis from 0 to 200, x = 50 gives 87.5, rounded to 88, so pixel
  // 148. Values off the axis land outside the plot area; nothing is clipped here.
  if (!ToPixel((x - s.XAxis.FMin) / range * a.Wp, p)) return 0;
  return int(a.L + p);
}

int PixelY(const TGraphSettings& s, const TGraphFrame& f, double y) {
  TPlotArea a = PlotArea(s, f);
  double range = double(s.YAxis.FMax) - double(s.YAxis.FMin);
  if (range == 0) return 0;
  int64_t p;
  // Pixels grow downwards, so the fraction is reversed: FMin lands on B and FMax on T.
  if (!ToPixel((1 - (y - s.YAxis.FMin) / range) * a.Hp, p)) return 0;
  return int(a.T + p);
}

bool GraphCoords(const TGraphSettings& s, const TGraphFrame& f, int X, int Y, float& gx, float& gy) {
  TPlotArea a = PlotArea(s, f);
  if (a.Wp <= 0 || a.Hp <= 0) return false;
  double minX = s.XAxis.FMin, maxX = s.XAxis.FMax, minY = s.YAxis.FMin, maxY = s.YAxis.FMax;
  gx = float(minX + (maxX - minX) * double(X - s.ILeftGap - f.FXOffset) / a.Wp);
  gy = float(minY + (maxY - minY) * double(Y - s.IBottomGap - f.FYOffset) / a.Hp);
  return true;
}

void ScaleAxis(double min, double max, bool forceToZero, float& fmin, float& fmax) {
  // Keeps a single value from giving an axis of no length: 5 and 5 become 4.9 to 6.1.
  if (max == min) max += 1;
  double margin = (max - min) / 10;
  double hi = max + margin;
  double lo = min - margin;
  if (forceToZero) {
    if (max <= 0 && min < 0) hi = 0;  // every value at or below zero: the top end goes to zero
    else lo = 0;
  }
  fmin = float(lo);
  fmax = float(hi);
}

void THistogramExtremes::Add(double bottom, double top) {
  if (!Any) {
    Max = 1.05 * top;
    Min = bottom;
    Any = true;
    return;
  }
  Max = std::max(Max, top);
  Min = std::min(Min, bottom);
}

void ScaleHistogram(const THistogramExtremes& e, bool lowFactor, float& fmin, float& fmax) {
  double max = e.Max, min = e.Min;
  if (max == min) max += 1;
  const double hi = 1.1 * max;
  const double lo = lowFactor ? 0.9 * min : min;
  const double out = 0.4 * (hi - lo);
  fmin = float(lo - out);
  fmax = float(hi + out);
}

THistogramBins HistogramBins(int nPoints, float minX, float maxX) {
  THistogramBins b;
  b.Bins = int(Round(nPoints / 10.0 + 14));
  b.Width = NiceStep(b.Bins, double(maxX) - double(minX));
  if (b.Width > 0) {
    double q = double(minX) / b.Width;
    // First is the multiple of Width nearest to minX and may lie above it: 35.3 with a width of 2
    // gives 36.
    if (std::isfinite(q) && std::fabs(q) < 1e15) b.First = double(Round(q)) * b.Width;
    else b.Width = 0;
  }
  return b;
}

int HistogramIndex(const THistogramBins& bins, double x) {
  if (!(bins.Width > 0)) return -1;
  // Taking off half a bin makes rounding pick the bin x lies in: First 36, Width 2 and x = 38.9
  // give 0.95, so bin 1, from 38 to 40.
  double q = (x - bins.First) / bins.Width - 0.5;
  if (!std::isfinite(q) || q < -1 || q > MaxRows + 1) return -1;
  return int(Round(q));
}

float GaussKernel(float t, float x, float s) {
  float d = (t - x) / s;
  float q = d * d;
  // Beyond about 6.3 times s the density is negligible and taken as 0. The negated test also
  // catches the NaN that s = 0 with t = x gives.
  if (!(q < 40.0f)) return 0;
  const float root2pi = float(std::sqrt(2 * std::numbers::pi));
  return std::exp(-q / 2) / (s * root2pi);
}

}  // namespace graph
