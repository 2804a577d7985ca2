/*
 * Draws a live curve into an image it does not own, point by point, and keeps the values so that
 * the whole curve can be replayed at another scale. SetDPoint either adds one line segment or,
 * when the value exceeds the top, rescales and redraws. Points are expected in ascending order
 * from 1: point 1 draws axes and texts, restarts the integration and sets the pen position that
 * the next segment starts from. Without a drawable image, values and integration are still kept.
 */
#include "link/pri_graph.h"

#include "platform/numfmt.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

bool LivePlotOn = false;

namespace {

// Spacing unit in pixels for margins, text gaps and the half length of a tick.
constexpr int m = 3;

QFont GraphFont() {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(8);
  return f;
}

QPalette GraphPalette() {
  // The application palette needs a GUI application object; with a plain core application or none,
  // a default palette serves.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return QGuiApplication::palette();
  return QPalette();
}

int ClampToInt(int64_t v) {
  // Takes 64 bits so that callers can compute first and clamp after: a peak of 1,000,000,000
  // tripled becomes 2,147,483,647 instead of overflowing.
  return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

int AtLeastOne(int v) { return v < 1 ? 1 : v; }

bool Drawable(const QImage* img) {
  return img && !img->isNull() && img->width() > 0 && img->height() > 0;
}

void CheckIndex(int Index) {
  // The point store has MaxPoints + 1 elements, so points use their own number as index and
  // element 0 stays unused.
  if (Index < 1 || Index > TPriGraph::MaxPoints)
    throw std::out_of_range("Live curve point index out of range: " + std::to_string(Index));
}

}  // namespace

TPriGraph::TPriGraph(QImage* image, int nX, int Ymx)
    : lpData(MaxPoints + 1, 0), lpYMax(AtLeastOne(Ymx)), npXMax(AtLeastOne(nX)), imgGraph(image) {
  // Pending events are handled here, so other handlers may run before the constructor returns.
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TPriGraph::Clear(int nX, int Ymx) {
  // With the count at 0 a redraw replays nothing, although GetDPoint still returns the old values.
  npChn = 0;
  lpYRealMax = 0;
  npXMax = AtLeastOne(nX);
  lpYMax = AtLeastOne(Ymx);
  lpIntegration = 0;
  DrawFrame();
  Changed();
}

void TPriGraph::SetDPoint(int Index, int Value) {
  CheckIndex(Index);
  // Set before a possible rescale, because the redraw runs up to this index and must include the
  // new point.
  npChn = Index;
  lpData[Index] = Value;
  if (Value > lpYRealMax) lpYRealMax = Value;
  if (Value > lpYMax) {
    // With a top of 100, a value of 150 gives a new top of 450. ReScale reports the change itself,
    // hence the separate call in the other branch.
    ReScale(Value);
  } else {
    PlotPoint(Index, Value);
    Changed();
  }
}

int TPriGraph::GetDPoint(int Index) const {
  CheckIndex(Index);
  return lpData[Index];
}

void TPriGraph::ReScale(int Y) {
  lpYMax = AtLeastOne(ClampToInt(int64_t(3) * Y));
  Redraw();
  Changed();
}

void TPriGraph::Draw() {
  // A peak of 0 means no positive value has come since Clear; the scale then stays as it is.
  if (lpYRealMax != 0) {
    lpYMax = AtLeastOne(lpYRealMax);
    Redraw();
    Changed();
  }
  LivePlotOn = true;
}

TPriGraph::TGeometry TPriGraph::Geometry() const {
  TGeometry g;
  if (!Drawable(imgGraph)) return g;
  // Holds what the measurements depend on, including the resolution, which affects the font's
  // pixel size. Any difference causes a new measurement.
  const TGeometryKey key{imgGraph, imgGraph->width(), imgGraph->height(), imgGraph->dotsPerMeterX(), lpYMax};
  if (bGeomValid && key == geomKey) return geomCache;
  QFontMetrics fm(GraphFont(), imgGraph);
  g.W = imgGraph->width();
  g.H = imgGraph->height();
  // The left margin fits the top value, normally the widest Y label.
  g.L = fm.horizontalAdvance(QString::number(lpYMax)) + 2 * m;
  g.B = fm.height() + 3 * m;
  g.P = g.W - (2 * m + g.L);
  // One band is taken off below for the X labels and one above for caption and unit.
  g.Q = g.H - 2 * g.B;
  geomKey = key;
  geomCache = g;
  bGeomValid = true;
  return g;
}

QPoint TPriGraph::PointAt(int i, int v) const { return PointAt(Geometry(), i, v); }

QPoint TPriGraph::PointAt(const TGeometry& g, int i, int v) const {
  // Point npXMax lands on L + P, which is W - 6, the end of the X axis.
  const int x = g.L + int(Round(double(i) * g.P / npXMax));
  // Image rows count downwards: value 0 lies on the axis at H - B, the top value at B.
  const int y = g.H - g.B - int(Round(double(v) * g.Q / lpYMax));
  return {x, y};
}

int64_t TPriGraph::TickStep(int yMax) {
  yMax = AtLeastOne(yMax);
  int e = 0;
  int64_t p = 1;  // 10^e
  // The product is 64 bits wide, since it reaches 10,000,000,000 for the largest int.
  while (p * 10 <= yMax) {
    p *= 10;
    ++e;
  }
  const double r = double(yMax) / double(p);
  // Up to r = 5 the step is 10^e: a step of 2.5 * 10^e would label only 0 and 2.5 * 10^e there,
  // half way up a curve that reaches the top.
  const double factor = r <= 2 ? 5 : (r <= 5 ? 10 : 25);
  // For 350, p is 100 and r is 3.5, so the step is 10 * 10 = 100; for 900, r is 9 and the step is
  // 10 * 25 = 250.
  return Round(std::pow(10.0, e - 1) * factor);
}

QStringList TPriGraph::YTickLabels() const {
  QStringList labels;
  const int64_t step = TickStep(lpYMax);
  for (int k = 0; k <= 5; ++k)
    if (k * step < lpYMax) labels << FloatToStrF(double(k * step), TFloatFormat::ffGeneral, 5, 0);
  return labels;
}

QStringList TPriGraph::XTickLabels() const {
  QStringList labels;
  for (int k = 0; k <= 5; ++k)
    labels << FloatToStrF(nLow + k * (nHigh - nLow) / 5, TFloatFormat::ffGeneral, 3, 0);
  return labels;
}

std::vector<TPriGraph::TText> TPriGraph::Texts() const {
  std::vector<TText> r;
  if (!Drawable(imgGraph)) return r;
  const TGeometry g = Geometry();
  const QFontMetrics fm(GraphFont(), imgGraph);
  const int W = g.W, H = g.H, L = g.L, B = g.B, P = g.P, Q = g.Q;
  const int fh = fm.height();
  // Inside the blue frame (3 pixels wide along the edges, its right and bottom lines at W - 3
  // and H - 3).
  const int inLeft = 2, inRight = W - 4;
  auto add = [&](const QString& s, int x, int y) {
    r.push_back({s, QRect(x, y, fm.horizontalAdvance(s), fh)});
  };
  const int unitW = fm.horizontalAdvance(XUnit);
  const int unitX = W - 2 * m - unitW;
  const int captionW = fm.horizontalAdvance(Caption);
  int captionX = (W - captionW) / 2;
  // When the centred caption would come too close to the unit, it moves left, but no further than
  // the inner edge of the frame.
  if (!XUnit.isEmpty() && captionX + captionW + 2 * m > unitX)
    captionX = std::max(inLeft, unitX - 2 * m - captionW);
  add(Caption, captionX, m);
  add(XUnit, unitX, m);
  const int64_t step = TickStep(lpYMax);
  const QStringList yLabels = YTickLabels();
  int yLabelsRight = inLeft;  // where the labels left of the axis end, in the bottom band
  for (int k = 0; k < yLabels.size(); ++k) {
    const int yk = H - B - int(Round(double(k * step) * Q / lpYMax));
    const int w = fm.horizontalAdvance(yLabels[k]);
    // Right-aligned before the axis and roughly centred on the tick: with a text height of 12, B
    // is 21 and the box runs from yk - 7 to yk + 5.
    add(yLabels[k], L - w - m, yk + m - B / 2);
    if (k == 0) yLabelsRight = L - m;
  }
  const QStringList xLabels = XTickLabels();
  for (int k = 0; k < xLabels.size(); ++k) {
    const int xk = L + int(Round((double(k) * npXMax / 5) * P / npXMax));
    const int w = fm.horizontalAdvance(xLabels[k]);
    int x = xk - w / 2;
    // The lowest Y label reaches into the band below the axis: the first X label starts after it.
    if (k == 0) x = std::max(x, yLabelsRight + 1);
    // The left limit is applied last, so it wins when a label is too wide for both.
    x = std::min(x, inRight - w);
    x = std::max(x, inLeft);
    add(xLabels[k], x, H - B + m);
  }
  return r;
}

void TPriGraph::DrawFrame() {
  if (!Drawable(imgGraph)) return;
  const QPalette pal = GraphPalette();
  QPainter p(imgGraph);
  const int W = imgGraph->width(), H = imgGraph->height();
  // Fills the whole image, which also erases the previous curve.
  p.fillRect(0, 0, W, H, pal.color(QPalette::Window));
  QPen pen(Qt::blue);
  pen.setWidth(3);
  p.setPen(pen);
  const QPoint frame[] = {{0, 0}, {W - 3, 0}, {W - 3, H - 3}, {0, H - 3}, {0, 0}};
  p.drawPolyline(frame, 5);
}

void TPriGraph::AddToIntegration(int i, int v) {
  // A replay passes point 1 again, so the sum is rebuilt instead of counted twice.
  if (i == 1) lpIntegration = 0;
  // Converts the index to X-axis units: with a range of 0 to 100 and 200 points, point 50 lies at
  // 25. Both integration limits are inclusive.
  const int xval = int(Round((nHigh - nLow) * i / npXMax + nLow));
  if (xval >= nIntLow && xval <= nIntHigh) lpIntegration = ClampToInt(int64_t(lpIntegration) + v);
}

void TPriGraph::PlotPoint(int i, int v) {
  if (!Drawable(imgGraph)) {
    AddToIntegration(i, v);
    return;
  }
  QPainter p(imgGraph);
  p.setPen(QPen(GraphPalette().color(QPalette::WindowText), 1));
  PlotPoint(p, Geometry(), i, v);
}

void TPriGraph::PlotPoint(QPainter& p, const TGeometry& g, int i, int v) {
  AddToIntegration(i, v);
  const QPoint pt = PointAt(g, i, v);
  if (i == 1) {
    // The first point draws the frame's texts, axes and ticks: only then is the font needed.
    p.setFont(GraphFont());
    const QFontMetrics fm = p.fontMetrics();
    const int W = g.W, H = g.H, L = g.L, B = g.B, P = g.P, Q = g.Q;
    for (const TText& t : Texts()) p.drawText(t.Box.x(), t.Box.y() + fm.ascent(), t.Text);
    p.drawLine(L, H - B, W - 2 * m, H - B);
    p.drawLine(L, H - B, L, B);
    const int64_t step = TickStep(lpYMax);
    // Uses the same step and rounding as Texts, so ticks and labels stay aligned.
    for (int k = 0; k < int(YTickLabels().size()); ++k) {
      const int yk = H - B - int(Round(double(k * step) * Q / lpYMax));
      p.drawLine(L - m, yk, L + m, yk);
    }
    for (int k = 0; k <= 5; ++k) {
      const int xk = L + int(Round((double(k) * npXMax / 5) * P / npXMax));
      p.drawLine(xk, H - B - m, xk, H - B + m);
    }
    // Point 1 has no predecessor, so a level line joins it to the Y axis.
    p.drawLine(L, pt.y(), pt.x(), pt.y());
  } else {
    p.drawLine(ptPen, pt);
  }
  ptPen = pt;
}

void TPriGraph::Redraw() {
  // DrawFrame's painter has ended by the time it returns; an image accepts one active painter at a
  // time, so the one below must open afterwards.
  DrawFrame();
  if (!Drawable(imgGraph)) {
    for (int i = 1; i <= npChn; ++i) AddToIntegration(i, lpData[i]);
    return;
  }
  // One painter and one geometry for every point of the scale.
  const TGeometry g = Geometry();
  QPainter p(imgGraph);
  p.setPen(QPen(GraphPalette().color(QPalette::WindowText), 1));
  for (int i = 1; i <= npChn; ++i) PlotPoint(p, g, i, lpData[i]);
}

void TPriGraph::Changed() {
  // Calling an empty std::function would throw, so an unset callback is skipped.
  if (OnChange) OnChange();
}
