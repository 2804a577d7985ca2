// The drawing of the curve graph: background, axis lines, automatic ranges, ticks, labels,
// captions and title, and the scatter and line data with symbols, error bars and fitted curve.
#include <algorithm>
#include <cmath>
#include <vector>

#include "graph/ggraph.h"
#include "platform/numfmt.h"


namespace {
// round(v) as a pixel count, or false when v is no number of pixels.
bool PixelCount(double v, int& out) {
  // The limit also keeps the conversion to int defined, and the finite test stops the result of a
  // division by a zero range.
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  out = int(std::nearbyint(v));  // halves to even, as Round
  return true;
}
}  // namespace

// Lengths are written in screen pixels and multiplied by the frame's factor: 4 pixels at a factor
// of 2.5 become 10.
int TGGraph::Scaled(double v) const { return int(Round(v * frame_.FScale)); }

void TGGraph::Pen(int width) { canvas_->SetPenWidth(Scaled(width)); }

// Needs canvas_ and frame_ set by the caller. The order matters: the gaps fix the plot area, the
// ranges fix the mapping inside it, and only then can ticks and data be placed.
void TGGraph::DrawGraph() {
  TGraphCanvas& c = *canvas_;
  c.SetOrigin(frame_.FXOffset, frame_.FYOffset);
  const TGraphType type = Gsettings.gtGraphType;
  const bool radial = type == TGraphType::Radial || type == TGraphType::LRadial;

  // Background.
  if (color_.isValid() && linkAxes_ == alXYNone && !Gsettings.BTransparent)
    c.FillRect(0, 0, frame_.FCurrWidth, frame_.FCurrHeight);

  // The gaps must be final before the frame lines are drawn, because PlotArea is worked out from
  // them.
  if (bAutoGaps_ && (type == TGraphType::Scatter || type == TGraphType::Line)) FitGaps();

  // Frame.
  if (radial) {
    if (!DrawRadialFrame()) return;
  } else {
    DrawFrameLines();
  }

  // Ranges.
  Pen(1);
  // Each branch has to run before DrawAxes, whose ticks and labels read the ranges.
  if (type == TGraphType::Histogram) BinHistogram();
  else if (type == TGraphType::WeightedHistogram) KernelCurve(300);
  else AutoScaleAxes();

  DrawAxes();

  Pen(iPlotLineWidth_);
  switch (type) {
    case TGraphType::Scatter:
    case TGraphType::Line: DrawScatterData(); break;
    case TGraphType::Radial:
    case TGraphType::LRadial: DrawRadialData(); break;
    case TGraphType::Histogram: DrawHistogram(); break;
    case TGraphType::WeightedHistogram: DrawWeightedHistogram(); break;
  }
  // Whatever is drawn next, such as the overlay of OnAfterPaint, starts with a pen of width 1
  // again.
  Pen(1);
}

// The axis settings are bit flags, so both sides can be on together: primary is left for Y and
// bottom for X, secondary is right and top.
void TGGraph::DrawFrameLines() {
  TGraphCanvas& c = *canvas_;
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  Pen(Gsettings.YAxis.IAxisLineWidth);
  if (Gsettings.YAxis.FDrawAxisLines & axPrimary) {
    c.MoveTo(a.L, a.T);
    c.LineTo(a.L, a.B);
  }
  if (Gsettings.YAxis.FDrawAxisLines & axSecondary) {
    c.MoveTo(a.R, a.T);
    c.LineTo(a.R, a.B);
  }
  Pen(Gsettings.XAxis.IAxisLineWidth);
  if (Gsettings.XAxis.FDrawAxisLines & axPrimary) {
    c.MoveTo(a.L, a.B);
    c.LineTo(a.R, a.B);
  }
  if (Gsettings.XAxis.FDrawAxisLines & axSecondary) {
    c.MoveTo(a.L, a.T);
    c.LineTo(a.R, a.T);
  }
}

// Measures the texts this paint will draw and raises each gap to the larger of the set minimum and
// the room needed. The distances repeat those used in DrawAxes, DrawXTicks and DrawYTicks, so a
// change there must be made here as well.
void TGGraph::FitGaps() {
  TGraphCanvas& c = *canvas_;
  TGraphSettings& s = Gsettings;
  // Starting from the minimum, not from the last paint's gaps, lets a gap shrink again when its
  // labels get shorter.
  s.ILeftGap = Scaled(minGaps_[0]);
  s.IRightGap = Scaled(minGaps_[1]);
  s.ITopGap = Scaled(minGaps_[2]);
  s.IBottomGap = Scaled(minGaps_[3]);
  // The labels follow the ranges this paint will use.
  AutoScaleAxes();
  // Mirrors the widening of an empty range in DrawAxes, which runs later: 3..3 is measured as
  // 3..4, without changing the settings yet.
  auto range = [](const TAxisSettings& a, double& lo, double& hi) {
    lo = a.FMin;
    hi = a.FMax > a.FMin ? a.FMax : a.FMin + 1;
  };
  double xlo, xhi, ylo, yhi;
  range(s.XAxis, xlo, xhi);
  range(s.YAxis, ylo, yhi);
  const int space = Scaled(3);  // between neighbouring texts
  const int lh = c.TextHeight(QStringLiteral("0"));

  // Left: the Y caption at the edge, then the Y labels right-aligned 6 pixels left of the axis.
  int left = 0;
  if ((s.YAxis.FDrawAxisCaption & axPrimary) && !s.YAxis.TAxisLabel.isEmpty())
    left = c.TextHeight(s.YAxis.TAxisLabel) + space;
  if (s.YAxis.FDrawAxisLabels & axPrimary) {
    int widest = 0;
    // Step, ticks and format must match DrawYTicks, or the widths measured are not those drawn.
    const float step = graph::NiceStep(s.YAxis.INTicks, yhi - ylo);
    for (double v : graph::TickValues(ylo, yhi, step, s.YAxis.INTicks))
      widest = std::max(widest, c.TextWidth(graph::FormatLabel(v, s.YAxis.IPrecision)));
    // A caption 14 high and labels up to 30 wide need 14 + 3 + 30 + 6 + 3 = 56 pixels at factor 1,
    // so a minimum of 45 is raised to 56.
    left += widest + Scaled(6) + space;
  }
  // Left and right: the X labels are centred on their ticks, which may sit on the plot's ends.
  int right = 0;
  if (s.XAxis.FDrawAxisLabels & axPrimary) {
    const float step = graph::NiceStep(s.XAxis.INTicks, xhi - xlo);
    const std::vector<double> ticks = graph::TickValues(xlo, xhi, step, s.XAxis.INTicks);
    if (!ticks.empty()) {
      // Half of the first label can reach left of the plot. It lies below the Y labels, not beside
      // them, so the larger need counts and not the sum.
      left = std::max(left, c.TextWidth(graph::FormatLabel(ticks.front(), s.XAxis.IPrecision)) / 2 + space);
      right = c.TextWidth(graph::FormatLabel(ticks.back(), s.XAxis.IPrecision)) / 2 + space;
    }
  }
  // Bottom: the X labels 5 pixels below the axis, then the X caption centred one of its heights
  // above the bottom edge.
  int bottom = Scaled(5) + lh + space;
  if ((s.XAxis.FDrawAxisCaption & axPrimary) && !s.XAxis.TAxisLabel.isEmpty()) {
    const int h = c.TextHeight(s.XAxis.TAxisLabel);
    // DrawAxes centres the caption h above the edge, so its upper side is h + h / 2 above it.
    bottom += h + h / 2;
  }
  // Top: the title centred one of its heights below the top edge, then half a Y label (the top
  // tick's label is centred on its tick).
  int top = lh / 2 + space;
  if (!s.TTitle.isEmpty()) {
    const int h = c.TextHeight(s.TTitle);
    // The title's lower side: for h = 13 it starts at 13 - 6 = 7 and ends at 20, which is 13 + 13
    // - 6.
    top += h + h - h / 2;
  }
  s.ILeftGap = std::max(s.ILeftGap, left);
  s.IRightGap = std::max(s.IRightGap, right);
  s.ITopGap = std::max(s.ITopGap, top);
  s.IBottomGap = std::max(s.IBottomGap, bottom);
}

// Sets the X and Y ranges from the selected rows that have a point. With automatic scaling off the
// user's ranges stand, except that a radial plot still gets a Y range symmetric about 0 and an X
// range from 0.
void TGGraph::AutoScaleAxes() {
  const bool radial = Gsettings.gtGraphType == TGraphType::Radial ||
                      Gsettings.gtGraphType == TGraphType::LRadial;
  TAxisSettings& X = Gsettings.XAxis;
  TAxisSettings& Y = Gsettings.YAxis;
  if (!Gsettings.BAutoScale) {
    if (radial) {
      Y.FMin = -Y.FMax;
      X.FMin = 0;
    }
    return;
  }
  // The extremes start at 0 and 0.1; a usable selected row 1 replaces them, later rows widen.
  double maxX = 0.1, minX = 0, maxY = 0.1, minY = 0;
  for (int row = 1; row <= Rows(); ++row) {
    // Deselected rows do not influence the ranges, although DrawScatterData still draws them.
    if (!selected_[row - 1]) continue;
    TPlotPoint p = GetPoint(row);
    if (!p.ok) continue;
    // X values 5 and 8 in rows 1 and 2 give the extremes 5 and 8. With row 1 deselected, the 8
    // only widens the starting 0 and 0.1, giving 0 and 8.
    if (row == 1) {
      maxX = minX = p.x;
      maxY = minY = p.y;
    } else {
      maxX = std::max(maxX, double(p.x));
      minX = std::min(minX, double(p.x));
      maxY = std::max(maxY, double(p.y));
      minY = std::min(minY, double(p.y));
    }
  }
  graph::ScaleAxis(minX, maxX, X.BForceToZero, X.FMin, X.FMax);
  graph::ScaleAxis(minY, maxY, Y.BForceToZero, Y.FMin, Y.FMax);
  // Radial plots replace the scaled Y range with a fixed one; only the X maximum follows the data.
  if (radial) {
    Y.FMax = 16;
    Y.FMin = -16;
    X.FMin = 0;
  }
}

void TGGraph::DrawAxes() {
  TGraphCanvas& c = *canvas_;
  TAxisSettings& X = Gsettings.XAxis;
  TAxisSettings& Y = Gsettings.YAxis;
  // An empty or reversed range would break the mapping and the divisions by it, so 7..7 becomes
  // 7..8. The negated test also catches NaN. The new limit is written to the settings, so PixelX
  // and PixelY use it too.
  if (!(X.FMax > X.FMin)) X.FMax = X.FMin + 1;
  if (!(Y.FMax > Y.FMin)) Y.FMax = Y.FMin + 1;
  const int W = frame_.FCurrWidth, H = frame_.FCurrHeight;
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);

  if (X.FDrawAxisCaption & axPrimary)
    DrawRotatedText(W / 2, H - c.TextHeight(X.TAxisLabel), 0, X.TAxisLabel);
  if (X.FDrawAxisCaption & axSecondary)
    DrawRotatedText(W / 2, c.TextHeight(X.TAxisLabel), 0, X.TAxisLabel);

  DrawXTicks();

  // DrawXTicks leaves the pen at the axis width.
  Pen(1);
  const TGraphType type = Gsettings.gtGraphType;
  const bool radial = type == TGraphType::Radial || type == TGraphType::LRadial;
  if (radial) {
    DrawRadialLeftAxis();
  } else {
    DrawYTicks();
    Pen(1);
    // Turned text takes up its height along x, so a centre at th / 2 puts the caption right at the
    // control's edge.
    const int th = c.TextHeight(Y.TAxisLabel);
    if (Y.FDrawAxisCaption & axPrimary) DrawRotatedText(th / 2, a.T + a.Hp / 2, 90, Y.TAxisLabel);
    if (Y.FDrawAxisCaption & axSecondary)
      DrawRotatedText(W - th / 2, a.T + a.Hp / 2, 270, Y.TAxisLabel);
  }

  if (type == TGraphType::Radial) DrawRadialZScale();
  else if (type == TGraphType::LRadial) DrawLRadialZScale();

  DrawRotatedText(W / 2, c.TextHeight(Gsettings.TTitle), 0, Gsettings.TTitle);
}

// Ticks point away from the plot on both sides. Labels are centred on their tick: one 20 pixels
// wide at px = 100 starts at 90.
void TGGraph::DrawXTicks() {
  TGraphCanvas& c = *canvas_;
  const TAxisSettings& X = Gsettings.XAxis;
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  const float step = graph::NiceStep(X.INTicks, double(X.FMax) - double(X.FMin));
  Pen(X.IAxisLineWidth);
  for (double v : graph::TickValues(X.FMin, X.FMax, step, X.INTicks)) {
    const int px = PixelX(v);
    const QString label = graph::FormatLabel(v, X.IPrecision);
    if (X.FDrawAxisTicks & axPrimary) {
      c.MoveTo(px, a.B);
      c.LineTo(px, a.B + Scaled(4));
    }
    if (X.FDrawAxisLabels & axPrimary) c.TextOut(px - c.TextWidth(label) / 2, a.B + Scaled(5), label);
    if (X.FDrawAxisTicks & axSecondary) {
      c.MoveTo(px, a.T);
      c.LineTo(px, a.T - Scaled(4));
    }
    if (X.FDrawAxisLabels & axSecondary)
      c.TextOut(px - c.TextWidth(label) / 2, a.T - Scaled(4) - c.TextHeight(label), label);
  }
}

// Left labels are right-aligned. With the axis at 45 and a label 20 wide, the text covers 19 to 39
// and the tick 45 to 41, which leaves 2 pixels between them.
void TGGraph::DrawYTicks() {
  TGraphCanvas& c = *canvas_;
  const TAxisSettings& Y = Gsettings.YAxis;
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  const float step = graph::NiceStep(Y.INTicks, double(Y.FMax) - double(Y.FMin));
  Pen(Y.IAxisLineWidth);
  for (double v : graph::TickValues(Y.FMin, Y.FMax, step, Y.INTicks)) {
    const int py = PixelY(v);
    const QString label = graph::FormatLabel(v, Y.IPrecision);
    if (Y.FDrawAxisTicks & axPrimary) {
      c.MoveTo(a.L, py);
      c.LineTo(a.L - Scaled(4), py);
    }
    if (Y.FDrawAxisLabels & axPrimary)
      c.TextOut(a.L - Scaled(6) - c.TextWidth(label), py - c.TextHeight(label) / 2, label);
    if (Y.FDrawAxisTicks & axSecondary) {
      c.MoveTo(a.R, py);
      c.LineTo(a.R + Scaled(4), py);
    }
    if (Y.FDrawAxisLabels & axSecondary)
      c.TextOut(a.R + Scaled(6), py - c.TextHeight(label) / 2, label);
  }
}

// Draws the rows in order, each with symbol, line segment and error bars, and the fitted curve
// last so that it lies on top. Segments are drawn one by one when there are symbols, to keep that
// stacking row by row.
void TGGraph::DrawScatterData() {
  TGraphCanvas& c = *canvas_;
  const bool line = Gsettings.gtGraphType == TGraphType::Line;
  const QColor fill = color_.isValid() ? color_ : QColor(Qt::white);
  // Without symbols nothing lies under the line, so each unbroken run of it is one polyline.
  const bool runs = line && symbolType_ == TSymbolType::None;
  QVector<QPoint> run;
  if (runs) run.reserve(Rows());
  auto endRun = [&] {
    // A single point makes no line: two good rows, a missing one and another good row give one
    // polyline of two points.
    if (run.size() >= 2) c.Polyline(run);
    run.clear();
  };
  bool havePrev = false;  // the row before was drawn
  QPoint prev;
  for (int row = 1; row <= Rows(); ++row) {
    TPlotPoint p = GetPoint(row);
    if (!p.ok) {
      havePrev = false;  // a missing row breaks the line
      if (runs) endRun();
      continue;
    }
    const int px = PixelX(p.x), py = PixelY(p.y);
    // Set anew for each row, since selected rows are filled with the graph's colour and deselected
    // ones with blue.
    c.SetBrushColor(selected_[row - 1] ? fill : QColor(Qt::blue));
    DrawSymbol(px, py);
    if (runs) {
      run.append(QPoint(px, py));
    } else if (line && havePrev) {
      c.MoveTo(prev.x(), prev.y());
      c.LineTo(px, py);
    }
    DrawErrorBars(row, px, py);
    prev = QPoint(px, py);
    havePrev = true;
  }
  // The loop closes a run only at a missing row, so the last one is still open here.
  if (runs) endRun();
  DrawFittedCurve();
}

// Converts an error from axis units to pixels on each side of the point: an error of 2 on a range
// of 0..10 across 200 pixels gives 40.
void TGGraph::DrawErrorBars(int row, int px, int py) {
  TGraphCanvas& c = *canvas_;
  graph::TPlotArea a = graph::PlotArea(Gsettings, frame_);
  if (SeriesOk(iXError_)) {
    int h;
    const double range = double(Gsettings.XAxis.FMax) - double(Gsettings.XAxis.FMin);
    // A missing error cell is negative, so it fails the h >= 1 test, as does a bar shorter than
    // one pixel.
    if (PixelCount(Cell(iXError_, row) / range * a.Wp, h) && h >= 1) {
      c.MoveTo(px - h, py - 1);
      c.LineTo(px + h, py - 1);
    }
  }
  if (SeriesOk(iYError_) && Gsettings.gtGraphType != TGraphType::WeightedHistogram) {
    int k;
    const double range = double(Gsettings.YAxis.FMax) - double(Gsettings.YAxis.FMin);
    if (PixelCount(Cell(iYError_, row) / range * a.Hp, k) && k >= 1) {
      c.MoveTo(px - 1, py - k);
      c.LineTo(px - 1, py + k);
    }
  }
}

// Evaluates the fitted function at up to 100 evenly spaced x values from the left limit. On a
// range of 0..50 the step is 0.5 and the last point is at 49.5.
void TGGraph::DrawFittedCurve() {
  if (!DataFitted || !OnFitting) return;
  TGraphCanvas& c = *canvas_;
  const double minX = Gsettings.XAxis.FMin, maxX = Gsettings.XAxis.FMax;
  const double minY = Gsettings.YAxis.FMin, maxY = Gsettings.YAxis.FMax;
  const double step = (maxX - minX) / 100;
  bool down = false;  // the previous point was inside: join to it
  for (int i = 0; i < 100; ++i) {
    const double x = minX + i * step;
    if (!(x < maxX)) break;
    double y = 0;
    bool ok = true;
    try {
      glmma dyda{};
      // The callback also fills in the derivatives, which are not needed for drawing. An exception
      // costs only this point.
      OnFitting(x, IRes, y, dyda, NParameters());
    } catch (...) {
      ok = false;
    }
    // Points on or beyond the limits, or not finite, break the curve; the next good point starts a
    // new piece with MoveTo instead of drawing across the gap.
    if (!ok || !std::isfinite(y) || !(minY < y && y < maxY)) {
      down = false;
      continue;
    }
    const int px = PixelX(x), py = PixelY(y);
    if (down) c.LineTo(px, py);
    else c.MoveTo(px, py);
    down = true;
  }
}

// Uses the brush set by the caller. The size is taken as it stands, without Scaled, and counts to
// each side: 2 spans px - 2 to px + 2.
void TGGraph::DrawSymbol(int px, int py) {
  TGraphCanvas& c = *canvas_;
  const int s = iSymbolSize_;
  switch (symbolType_) {
    case TSymbolType::None: break;
    case TSymbolType::Box:
    case TSymbolType::SolidBox: c.Rectangle(px - s, py - s, px + s, py + s); break;
    case TSymbolType::Cross:
      c.MoveTo(px - s, py - s);
      c.LineTo(px + s, py + s);
      c.MoveTo(px + s, py - s);
      c.LineTo(px - s, py + s);
      break;
    case TSymbolType::Plus:
      c.MoveTo(px - s, py);
      c.LineTo(px + s, py);
      c.MoveTo(px, py - s);
      c.LineTo(px, py + s);
      break;
    case TSymbolType::Dot: c.SetPixel(px, py, Qt::black); break;
    case TSymbolType::Circle: c.Ellipse(px - s, py - s, px + s, py + s); break;
    case TSymbolType::SolidCircle:
      // A solid circle is black whether its row is selected or not, so the caller's colour is
      // replaced here and the graph's colour put back afterwards.
      c.SetBrushColor(Qt::black);
      c.SetBrushStyle(fillStyle_);
      c.Ellipse(px - s, py - s, px + s, py + s);
      c.SetBrushColor(color_.isValid() ? color_ : QColor(Qt::white));
      break;
  }
}

// Here x and y are the centre of the text, from which each case works out the starting corner. For
// text 60 by 12 at (100, 50), angle 0 starts at (70, 44), 90 at (94, 80) running up, and 270 at
// (106, 20) running down.
void TGGraph::DrawRotatedText(int x, int y, int angle, const QString& text) {
  if (text.isEmpty()) return;
  TGraphCanvas& c = *canvas_;
  const TGraphFont old = c.Font();
  // The turned font keeps one style attribute only when it is the font's only one.
  TGraphFont f = old;
  const int attributes = int(old.Bold) + int(old.Italic) + int(old.Underline) + int(old.StrikeOut);
  f.Bold = old.Bold && attributes == 1;
  f.Italic = old.Italic && attributes == 1;
  f.Underline = old.Underline && attributes == 1;
  f.StrikeOut = old.StrikeOut && attributes == 1;
  c.SetFont(f);
  // Measured only after SetFont, because dropping a style such as bold can change the width.
  const int W = c.TextWidth(text), H = c.TextHeight(text);
  switch (angle) {
    case 0: c.TextOutAngle(x - W / 2, y - H / 2, 0, text); break;
    case 90: c.TextOutAngle(x - H / 2, y + W / 2, 90, text); break;
    // This case ignores x and y and centres the text in the control: with a width of 200 and W =
    // 60 it starts at x = 130, its right-hand end.
    case 180: {
      const int w = width(), h = height();
      c.TextOutAngle(w - (w - W) / 2, (h - H) / 2 + H, 180, text);
      break;
    }
    case 270: c.TextOutAngle(x + H / 2, y - W / 2, 270, text); break;
    default: break;
  }
  // Callers measure and write their labels with the font they had before, so it must be put back.
  c.SetFont(old);
}
