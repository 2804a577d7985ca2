// Radial plots (log and linear) with their arc-shaped scale, and the histogram and weighted
// histogram with their own ranges.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "graph/ggraph.h"
#include "platform/numfmt.h"


// Both forms plot only rows with a positive value and a positive error.
bool TGGraph::RadialUsable(int row) const {
  // Selection plays no part here, unlike in RadialInMean. A NaN in either cell fails the tests
  // against zero.
  if (!SeriesOk(iYSeries_) || !SeriesOk(iYError_)) return false;
  const float v = Cell(iYSeries_, row), e = Cell(iYError_, row);
  return v != MissingValue && e != MissingValue && v > 0 && e > 0;
}

// The central value is taken over the selected rows with both cells present and a positive
// value, whatever their error.
bool TGGraph::RadialInMean(int row) const {
  // Rows count from 1 and selected_ from 0. A row with value 5 and error 0 passes here although
  // RadialUsable refuses it.
  if (!SeriesOk(iYSeries_) || !SeriesOk(iYError_) || !selected_[row - 1]) return false;
  const float v = Cell(iYSeries_, row), e = Cell(iYError_, row);
  return v != MissingValue && e != MissingValue && v > 0;
}

// Runs before the scale and the data are drawn, because both read the ZMean set here. The result
// is false when no row counts towards the mean; the frame is drawn even then.
bool TGGraph::DrawRadialFrame() {
  TGraphCanvas& c = *canvas_;
  const bool logScale = Gsettings.gtGraphType == TGraphType::Radial;
  double sum = 0;
  int n = 0;
  for (int row = 1; row <= Rows(); ++row) {
    if (!RadialInMean(row)) continue;
    const double v = Cell(iYSeries_, row);
    // For the log form this averages logarithms, which gives the geometric mean: values 1 and 100
    // lead to a centre shown as 10.
    sum += logScale ? std::log(v) : v;
    ++n;
  }
  // With no row to average, ZMean keeps its earlier value and a division by zero is avoided.
  if (n > 0) ZMean = float(sum / n);

  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  const int yc = a.T + a.Hp / 2;
  Pen(Gsettings.ZAxis.IAxisLineWidth);
  // The left axis covers only the middle quarter of the height: 50 pixels either way when Hp is
  // 400.
  c.MoveTo(a.L, yc + a.Hp / 8);
  c.LineTo(a.L, yc - a.Hp / 8);
  c.MoveTo(a.L, a.B);
  c.LineTo(a.R, a.B);
  // The plot width is the radius and the centre lies on the left axis at mid height, the same
  // circle on which DrawRadialMarks places its ticks. The log form draws only the part facing the
  // right edge, the linear form the half circle from straight below to straight above.
  const int r = a.Wp;
  if (logScale) c.Arc(a.L - r, yc - r, a.L + r, yc + r, a.R, a.B, a.R, a.T);
  else c.Arc(a.L - r, yc - r, a.L + r, yc + r, a.L, yc + r, a.L, yc - r);
  return n > 0;
}

void TGGraph::DrawRadialLeftAxis() {
  TGraphCanvas& c = *canvas_;
  const TAxisSettings& Z = Gsettings.ZAxis;
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  const int yc = a.T + a.Hp / 2;
  Pen(Z.IAxisLineWidth);
  // Only these three standard units are marked. The switches come from the Z axis, the label
  // precision from the X axis and the caption from the Y axis.
  for (int v : {-2, 0, 2}) {
    const int py = PixelY(v);
    if (Z.FDrawAxisTicks & axPrimary) {
      c.MoveTo(a.L, py);
      c.LineTo(a.L - Scaled(4), py);
    }
    if (Z.FDrawAxisLabels & axPrimary) {
      const QString label = graph::FormatLabel(v, Gsettings.XAxis.IPrecision);
      // Subtracting the text width makes the label end where the tick ends.
      c.TextOut(a.L - Scaled(4) - c.TextWidth(label), py - c.TextHeight(label) / 2, label);
    }
  }
  Pen(1);
  const QString& caption = Gsettings.YAxis.TAxisLabel;
  if ((Gsettings.YAxis.FDrawAxisCaption & axPrimary) && !caption.isEmpty()) {
    const int w = c.TextWidth(caption), h = c.TextHeight(caption);
    // Centred over the axis line and placed above its upper end, clear of the label at 2.
    c.TextOut(a.L - w / 2, yc - a.Hp / 8 - Scaled(4) - 2 * h, caption);
  }
}

// first, step, lo and hi are in the units of the labels. With logScale set these are the values
// themselves, and each is turned into its logarithm before it is placed.
void TGGraph::DrawRadialMarks(double first, double step, bool logScale, double lo, double hi) {
  TGraphCanvas& c = *canvas_;
  const TAxisSettings& Z = Gsettings.ZAxis;
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  const int yc = a.T + a.Hp / 2;
  // Dotted lines at plus and minus two standard units.
  c.SetPenStyle(TPenStyle::psDot);
  c.MoveTo(a.L, PixelY(-2));
  c.LineTo(a.R, PixelY(-2));
  c.MoveTo(a.L, PixelY(2));
  c.LineTo(a.R, PixelY(2));
  c.SetPenStyle(TPenStyle::psSolid);
  // Without a usable step only the dotted lines are drawn. Written this way, the test also catches
  // NaN.
  if (!(step > 0)) return;
  const double rangeX = double(Gsettings.XAxis.FMax) - Gsettings.XAxis.FMin;
  const double rangeY = double(Gsettings.YAxis.FMax) - Gsettings.YAxis.FMin;
  // Turns a slope in data units into one in pixels. With Hp 400 for a range of 20 and Wp 500 for a
  // range of 10 it is 20 / 50 = 0.4, so a value 1 above the centre lies at atan(0.4), about 22
  // degrees.
  const double ratio = (a.Hp / rangeY) / (a.Wp / rangeX);
  const double z0 = double(ZMean) + double(ZOffset);
  for (int k = 0; k <= Z.INTicks; ++k) {
    const double g = first + k * step;
    // The first mark was rounded to the nearest step and may lie below the range: from 2.2 with
    // step 0.5 it is 2.0, which is skipped.
    if (!(lo <= g && g <= hi)) continue;
    const double z = logScale ? std::log(g) : g;
    const double angle = std::atan((z - z0) * ratio);
    // The sine is negated because pixel rows grow downwards.
    const double cx = std::cos(angle) * a.Wp, sy = -std::sin(angle) * a.Wp;
    if (!std::isfinite(cx) || !std::isfinite(sy)) return;
    const int x = a.L + int(Round(cx)), y = yc + int(Round(sy));
    if (Z.FDrawAxisTicks & axPrimary) {
      c.MoveTo(x, y);
      c.LineTo(x + Scaled(2), y);
    }
    if (Z.FDrawAxisLabels & axPrimary) {
      const QString label = graph::FormatLabel(g, Z.IPrecision);
      c.TextOut(x + Scaled(4), y - c.TextHeight(label) / 2, label);
    }
  }
}

void TGGraph::DrawRadialZScale() {
  TGraphCanvas& c = *canvas_;
  TAxisSettings& Z = Gsettings.ZAxis;
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  const int yc = a.T + a.Hp / 2;
  const double z0 = double(ZMean) + double(ZOffset);
  // The ends of the scale are the slopes from the origin to the top and bottom of the right edge.
  // With Y maximum 10, X maximum 5 and centre 1 the upper end is 10 / 5 + 1 = 3.
  const double zMax = Gsettings.YAxis.FMax / double(Gsettings.XAxis.FMax) + z0;
  const double zMin = Gsettings.YAxis.FMin / double(Gsettings.XAxis.FMax) + z0;
  // An X maximum of 0 ends here, before the stored limits of the Z axis are changed.
  if (!std::isfinite(zMax) || !std::isfinite(zMin)) return;
  // The limits are stored as logarithms, although the labels show their exponentials.
  Z.FMax = float(zMax);
  Z.FMin = float(zMin);
  // Labelled in the values themselves: exp of the log scale.
  const double eMax = std::exp(zMax), eMin = std::exp(zMin);
  if (!std::isfinite(eMax) || !std::isfinite(eMin)) return;
  // The step is chosen between the exponentials, so the labels are round numbers at equal steps of
  // value and stand closer together towards the top of the arc.
  const double step = graph::NiceStep(Z.INTicks + 1, eMax - eMin);
  double first = 0;
  if (step > 0) {
    const double q = eMin / step;
    // Up to this size a double still holds whole numbers exactly, so the rounded multiple is
    // reliable.
    if (!std::isfinite(q) || std::fabs(q) > 1e15) return;
    first = double(Round(q)) * step;
  }
  DrawRadialMarks(first, step, true, eMin, eMax);
  const QString& caption = Z.TAxisLabel;
  if (Z.FDrawAxisCaption & axPrimary)
    DrawRotatedText(frame_.FCurrWidth - c.TextHeight(caption) / 2 - Gsettings.IRightGap / 2, yc, 270,
                    caption);
}

void TGGraph::DrawLRadialZScale() {
  TGraphCanvas& c = *canvas_;
  TAxisSettings& Z = Gsettings.ZAxis;
  const QString& caption = Z.TAxisLabel;
  // Drawn before the range is tested, so the caption appears even when no scale can be made. In
  // DrawRadialZScale it comes last and is left out in that case.
  if (Z.FDrawAxisCaption & axPrimary)
    DrawRotatedText(frame_.FCurrWidth - c.TextHeight(caption) / 2, frame_.FCurrHeight / 2, 270,
                    caption);
  const double z0 = double(ZMean) + double(ZOffset);
  const double zMax = Gsettings.YAxis.FMax / double(Gsettings.XAxis.FMax) + z0;
  const double zMin = Gsettings.YAxis.FMin / double(Gsettings.XAxis.FMax) + z0;
  if (!std::isfinite(zMax) || !std::isfinite(zMin)) return;
  Z.FMax = float(zMax);
  Z.FMin = float(zMin);
  const double step = graph::NiceStep(Z.INTicks + 1, zMax - zMin);
  double first = 0;
  if (step > 0) {
    const double q = zMin / step;
    if (!std::isfinite(q) || std::fabs(q) > 1e15) return;
    first = double(Round(q)) * step;
  }
  // Here z is the value itself, so the limits serve directly as label bounds and no logarithm is
  // taken.
  DrawRadialMarks(first, step, false, zMin, zMax);
}

void TGGraph::DrawRadialData() {
  TGraphCanvas& c = *canvas_;
  if (!SeriesOk(iYSeries_) || !SeriesOk(iYError_)) return;
  const QColor fill = color_.isValid() ? color_ : QColor(Qt::white);
  const bool logScale = Gsettings.gtGraphType == TGraphType::Radial;
  c.SetBrushStyle(Qt::SolidPattern);
  int within = 0;
  for (int row = 1; row <= Rows(); ++row) {
    // A point on either axis (y exactly 0: at the central value) is not drawn or counted.
    TPlotPoint p = GetPoint(row);
    if (!p.ok || p.x == 0 || p.y == 0) continue;
    // Unselected rows are blue wherever they lie and are not counted. Among the selected ones a
    // distance of exactly 2 still counts as within.
    if (!selected_[row - 1]) {
      c.SetBrushColor(Qt::blue);
    } else if (std::fabs(p.y) > 2) {
      c.SetBrushColor(fill);
    } else {
      c.SetBrushColor(Qt::red);
      ++within;
    }
    DrawSymbol(PixelX(p.x), PixelY(p.y));
  }
  // The loop leaves the brush in the colour of the last point, so the graph's own colour is put
  // back.
  c.SetBrushColor(fill);
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  const double z0 = double(ZMean) + double(ZOffset);
  const int precision = Gsettings.ZAxis.IPrecision + 1;
  // z0 includes ZOffset, so the number shown changes when the plot is panned up or down. The log
  // form is turned back into a value with exp.
  const QString first = logScale ? "Reference = " + graph::FormatLabel(std::exp(z0), precision)
                                 : "Mean = " + graph::FormatLabel(z0, precision);
  // Keeps the percentage from dividing by zero. With 19 of 20 points within, it is 95.0.
  const int n = std::max(NPoints, 1);
  const QString second = "Within 2 sigma = " + Format("%3.1f", {100.0 * within / n}) + "%";
  c.TextOut(10, a.T, first);
  c.TextOut(10, a.T + c.TextHeight(second), second);
}

// ---- histograms

void TGGraph::BinHistogram() {
  // Fills HistBins and HistData, which DrawHistogram then only paints, so this has to run first.
  TAxisSettings& X = Gsettings.XAxis;
  TAxisSettings& Y = Gsettings.YAxis;
  if (Gsettings.BAutoScale) {
    // Unselected rows widen the range too; rows without a value do not.
    graph::THistogramExtremes e;
    for (int row = 1; row <= Rows(); ++row) {
      TPlotPoint p = GetPoint(row);
      if (p.ok) e.Add(p.x, p.x);
    }
    // If no row has a value, the X range stays as it was.
    if (e.Any) graph::ScaleHistogram(e, true, X.FMin, X.FMax);
  }
  // The Y range is set from the counts even when automatic scaling is off.
  Y.FMin = 0;
  Y.FMax = 1;
  HistData.fill(0);
  // The bins are laid out from the number of all rows, while only selected rows are counted into
  // them.
  HistBins = graph::HistogramBins(Rows(), X.FMin, X.FMax);
  for (int row = 1; row <= Rows(); ++row) {
    if (!selected_[row - 1]) continue;
    TPlotPoint p = GetPoint(row);
    if (!p.ok) continue;
    const int i = graph::HistogramIndex(HistBins, p.x);
    // A value outside the bins gets an index outside the array and is left out.
    if (i >= 0 && i < graph::MaxRows) ++HistData[size_t(i)];
  }
  if (HistBins.Width > 0) {
    // Raising the top to one above the count leaves room over the bar: counts 3 and 7 give 4 and
    // then 8. A count equal to the current top changes nothing.
    for (int i = 0; i <= std::min(HistBins.Bins, graph::MaxRows); ++i)
      if (HistData[size_t(i)] > Y.FMax) Y.FMax = float(HistData[size_t(i)] + 1);
  }
}

void TGGraph::DrawHistogram() {
  TGraphCanvas& c = *canvas_;
  // Without a bin width there is nothing to draw, for example when no usable range was found.
  if (!(HistBins.Width > 0)) return;
  c.SetBrushColor(Qt::black);
  c.SetBrushStyle(fillStyle_);
  // Black bars outlined in white: neighbours of equal height stay two bars, not one block.
  const QColor pen = c.PenColor();
  c.SetPenColor(Qt::white);
  const double minX = Gsettings.XAxis.FMin, maxX = Gsettings.XAxis.FMax;
  for (int i = 0; i <= std::min(HistBins.Bins, graph::MaxRows); ++i) {
    const double left = HistBins.First + i * HistBins.Width;
    const double right = HistBins.First + (i + 1) * HistBins.Width;
    // Strict at both ends: a bar that touches or crosses a limit of the X range is not drawn.
    if (!(left > minX && right < maxX)) continue;
    const int count = HistData[size_t(i)];
    const int x1 = PixelX(left), x2 = PixelX(right);
    const int y0 = PixelY(0), y1 = PixelY(count);
    c.Polygon({QPoint(x1, y0), QPoint(x1, y1), QPoint(x2, y1), QPoint(x2, y0)});
  }
  c.SetPenColor(pen);
  c.SetBrushColor(color_.isValid() ? color_ : QColor(Qt::white));
}

// Samples the sum of one Gaussian per selected row and leaves the curve in density_, in data
// units, for DrawWeightedHistogram. intervals is a divisor and must be at least 1; 3 intervals
// give 4 points, the two ends included.
void TGGraph::KernelCurve(int intervals) {
  TAxisSettings& X = Gsettings.XAxis;
  TAxisSettings& Y = Gsettings.YAxis;
  const bool autoScale = Gsettings.BAutoScale;
  if (autoScale) {
    graph::THistogramExtremes e;
    for (int row = 1; row <= Rows(); ++row) {
      TPlotPoint p = GetPoint(row);
      // Each value widens the range by its error on both sides: 5 with error 2 covers 3 to 7.
      if (p.ok) e.Add(double(p.x) - p.y, double(p.x) + p.y);
    }
    if (e.Any) graph::ScaleHistogram(e, false, X.FMin, X.FMax);
    Y.FMin = 0;
    // A starting height only; the last line raises it if the curve goes higher.
    Y.FMax = 0.1f;
  } else {
    Y.FMin = 0;
  }
  density_.clear();
  density_.reserve(size_t(intervals) + 1);
  const float minX = X.FMin, maxX = X.FMax;
  const float step = (maxX - minX) / float(intervals);
  // Both ends are set to zero, not computed, so the curve starts and finishes on the base line.
  density_.emplace_back(minX, 0.0);
  float top = 0;
  for (int m = 1; m < intervals; ++m) {
    const float t = minX + float(m) * step;
    float d = 0;
    for (int row = 1; row <= Rows(); ++row) {
      if (!selected_[row - 1]) continue;
      TPlotPoint p = GetPoint(row);
      // The error is the width of the Gaussian, so a row without a positive one adds nothing.
      if (!p.ok || !(p.y > 0)) continue;
      // The sum is not divided by the number of rows, so the curve grows as rows are added.
      d += graph::GaussKernel(t, p.x, p.y);
    }
    top = std::max(top, d);
    density_.emplace_back(t, d);
  }
  density_.emplace_back(maxX, 0.0);
  // With automatic scaling off the maximum is left alone, even if the curve rises above it.
  if (autoScale && top > Y.FMax) Y.FMax = top;
}

void TGGraph::DrawWeightedHistogram() {
  TGraphCanvas& c = *canvas_;
  c.SetBrushColor(Qt::black);
  c.SetBrushStyle(fillStyle_);
  QVector<QPoint> curve;
  curve.reserve(qsizetype(density_.size()));
  // Converted at each drawing, so the same curve fits the screen as well as a scaled print.
  for (const QPointF& p : density_) curve.append(QPoint(PixelX(p.x()), PixelY(p.y())));
  if (!curve.isEmpty()) c.Polyline(curve);
  const QColor fill = color_.isValid() ? color_ : QColor(Qt::white);
  c.SetBrushColor(fill);

  // Every row as a point ranked by size from the bottom up: smallest first, among equal values
  // the later row first. A row without a value holds the missing mark, the smallest of all, so
  // it ranks first (and lies far left of the plot).
  if (!SeriesOk(iXSeries_)) return;
  std::vector<int> order;
  order.reserve(size_t(Rows()));
  // Listed from the last row down. The stable sort keeps that order among equal values; a plain
  // sort would not promise it.
  for (int row = Rows(); row >= 1; --row) order.push_back(row);
  std::stable_sort(order.begin(), order.end(),
                   [this](int a, int b) { return Cell(iXSeries_, a) < Cell(iXSeries_, b); });
  const double rangeY = double(Gsettings.YAxis.FMax) - Gsettings.YAxis.FMin;
  int h = 0;
  for (int row : order) {
    ++h;
    const int px = PixelX(Cell(iXSeries_, row));
    // Ranks are spread evenly over the height. With 8 points and a Y range of 1, rank 1 lies at
    // 0.1 and rank 8 at 0.8. The minimum need not be added, because KernelCurve sets it to 0.
    const int py = PixelY(h * rangeY / (NPoints + 2));
    c.SetBrushColor(selected_[row - 1] ? fill : QColor(Qt::blue));
    DrawSymbol(px, py);
    DrawErrorBars(row, px, py);
  }
  c.SetBrushColor(fill);
}
