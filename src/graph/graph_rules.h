#pragma once
// The arithmetic of the curve graph, free of any widget: tick steps and tick values, the plot
// area, the mapping between data and pixels, the automatic ranges, histogram bins and the
// Gaussian kernel of the weighted histogram.
#include <QString>

#include <vector>

#include "graph/graph_types.h"

namespace graph {

// The tick step for `n` ticks over `range`: raw = range/(n - 1), written as m x 10^e with e the
// decimal exponent truncated toward zero, then rounded down to 1, 2, 2.5, 3, 4 or 5 x 10^e (so a
// raw step below 1 that is not a power of ten gives 10^e: 0.0275 gives 0.1). 0 (no step) when
// the range is not a positive finite number or n is below 2.
float NiceStep(int n, double range);

// The values v = first + k x step (k = 0..n, first = round(min/step) x step) that lie in
// [min, max]; none without a step.
std::vector<double> TickValues(double min, double max, double step, int n);

// The label picture of a precision: "0." followed by `precision` zeros.
QString LabelPattern(int precision);
QString FormatLabel(double value, int precision);

// The plot area: corners (L, T) and (R, B), width Wp = R - L and height Hp = B - T.
struct TPlotArea {
  int L = 0, T = 0, R = 0, B = 0, Wp = 0, Hp = 0;
};
TPlotArea PlotArea(const TGraphSettings& s, const TGraphFrame& f);

// Pixel of a data value (without the frame's offset); 0 when the range is empty or the
// result is not a representable pixel.
int PixelX(const TGraphSettings& s, const TGraphFrame& f, double x);
int PixelY(const TGraphSettings& s, const TGraphFrame& f, double y);

// Pixel to data; X the column, Y the row counted upward from the bottom edge. False (and the
// outputs untouched) when the plot area has no width or height.
bool GraphCoords(const TGraphSettings& s, const TGraphFrame& f, int X, int Y, float& gx, float& gy);

// The automatic range of one axis from the extremes of the data: a tenth of the spread added at
// each end; with `forceToZero` the end nearer zero is put at zero (the minimum, or the maximum
// when every value is at or below zero). Equal extremes are a spread of one.
void ScaleAxis(double min, double max, bool forceToZero, float& fmin, float& fmax);

// The extremes that the automatic X range of a histogram starts from, over its values in row
// order: the first value sets the maximum to 1.05 x its top and the minimum to its bottom, every
// later one widens them with its own top and bottom (the histogram's value is both; the
// weighted histogram's are x + s and x - s).
struct THistogramExtremes {
  bool Any = false;
  double Min = 0, Max = 0;
  void Add(double bottom, double top);
};

// The automatic X range of a histogram from its extremes (equal extremes raise the maximum by 1):
// 1.1 x maximum and 0.9 x minimum (the weighted histogram, `lowFactor` false, keeps its minimum),
// then each end moved out by 0.4 of that range.
void ScaleHistogram(const THistogramExtremes& e, bool lowFactor, float& fmin, float& fmax);

// The bins of a histogram over [minX, maxX] for `nPoints` rows: round(nPoints/10 + 14) bins of
// width NiceStep(bins, maxX - minX) from the first edge round(minX/width) x width. `Width` 0:
// no bins.
struct THistogramBins {
  int Bins = 0;
  double Width = 0;
  double First = 0;
};
THistogramBins HistogramBins(int nPoints, float minX, float maxX);
// The counter of value x: round((x - first)/width - 0.5), halves to even (a value on the edge of
// bins k - 1 and k goes to the even one); -1 when there is no bin.
int HistogramIndex(const THistogramBins& bins, double x);

// One Gaussian kernel of the weighted histogram in single precision: exp(-q/2)/(s sqrt(2 pi))
// with q = ((t - x)/s)^2, 0 when q >= 40.
float GaussKernel(float t, float x, float s);

}  // namespace graph
