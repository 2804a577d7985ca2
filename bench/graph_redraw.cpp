// Redraw of the curve graph: a 6,000-point line with error bars, axes, ticks, labels and a fitted
// curve, against a plain QPainter drawing of the same content on the same image in the same run:
// the background, the two axis lines, the ticks and their labels, the line through the points
// mapped from the data, one vertical bar per point from its error, and the fitted curve from 100
// evaluations of the model. The figure is the ratio of the two times (target: at most 1.5); the
// exit status is 1 when it is missed. A bare polyline of the points is timed too, for scale.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "graph/ggraph.h"

namespace {
// The time of one call, averaged over `reps` calls.
template <class F>
double TimeOf(int reps, F draw) {
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < reps; ++i) draw();
  return t.nsecsElapsed() / 1e9 / reps;
}

// The graph's tick values for a range (the same rule, written plainly).
std::vector<double> Ticks(double lo, double hi, int n) {
  const double raw = (hi - lo) / (n - 1);
  const double lg = std::log10(raw);
  const double e = std::trunc(lg);
  const double m = std::pow(10.0, lg - e);
  const double f = m < 2 ? 1 : m < 2.5 ? 2 : m < 3 ? 2.5 : m < 4 ? 3 : m < 5 ? 4 : 5;
  const double step = float(f * std::pow(10.0, e));
  std::vector<double> v;
  const double first = std::nearbyint(lo / step) * step;
  for (int k = 0; k <= n; ++k)
    if (lo <= first + k * step && first + k * step <= hi) v.push_back(first + k * step);
  return v;
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("bench_graph_redraw: times one paint of a 6,000-point line graph with error bars, "
                  "axes and a fitted curve against a plain QPainter drawing of the same content; "
                  "target at most 1.5 x.\n");
      return 0;
    }
  // Help was answered above; any argument is wrong.
  if (const int rc = bench::CheckArguments(argc, argv, "", {}); rc >= 0) return rc;
  QApplication app(argc, argv);
  const int n = 6000;
  const int W = 1000, H = 700;
  TGGraph g;
  g.resize(W, H);
  g.SetGraphType(TGraphType::Line);
  g.SetSymbolType(TSymbolType::None);
  g.SetYError(3);
  std::vector<double> xs(n + 1), ys(n + 1), es(n + 1);
  for (int i = 1; i <= n; ++i) {
    const double x = i * 0.01;
    const double y = 100 + 5000 * std::exp(-x / 8) + 30 * std::sin(i * 0.7);
    g.AddData(1, i, x);
    g.AddData(2, i, y);
    g.AddData(3, i, std::sqrt(y));
    xs[size_t(i)] = float(x);
    ys[size_t(i)] = float(y);
    es[size_t(i)] = float(std::sqrt(y));
  }
  g.OnFitting = TCurveFit::CW1;
  g.SetNParameters(3);
  g.IRes[1] = 100;
  g.IRes[2] = 40000;
  g.IRes[3] = 0.125;
  g.DataFitted = true;  // the curve is drawn from these parameters

  QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&image);
    TPainterCanvas c(p);
    g.Paint(c);
  }
  // The ranges the graph chose; the plain drawing uses them as given.
  const double minX = g.MinX(), maxX = g.MaxX(), minY = g.MinY(), maxY = g.MaxY();
  const int L = g.LeftGap(), T = g.TopGap(), R = W - g.RightGap(), B = H - g.BottomGap();
  const int Wp = R - L, Hp = B - T;
  QVector<QPoint> bare;
  for (int i = 1; i <= n; ++i) bare.append(QPoint(g.PixelX(xs[size_t(i)]), g.PixelY(ys[size_t(i)])));

  auto paintGraph = [&] {
    QPainter p(&image);
    TPainterCanvas c(p);
    g.Paint(c);
  };
  auto paintPlain = [&] {
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(240, 240, 240));
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(L, T, L, B);
    p.drawLine(L, B, R, B);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    p.setFont(font);
    const QFontMetrics fm(font);
    auto px = [&](double x) { return L + int(std::nearbyint((x - minX) / (maxX - minX) * Wp)); };
    auto py = [&](double y) { return T + int(std::nearbyint((1 - (y - minY) / (maxY - minY)) * Hp)); };
    for (double v : Ticks(minX, maxX, 4)) {
      const QString s = QString::number(v, 'f', 1);
      p.drawLine(px(v), B, px(v), B + 4);
      p.drawText(px(v) - fm.horizontalAdvance(s) / 2, B + 5 + fm.ascent(), s);
    }
    for (double v : Ticks(minY, maxY, 4)) {
      const QString s = QString::number(v, 'f', 1);
      p.drawLine(L - 4, py(v), L, py(v));
      p.drawText(L - 6 - fm.horizontalAdvance(s), py(v) - fm.height() / 2 + fm.ascent(), s);
    }
    QVector<QPoint> line;
    QVector<QLine> bars;
    line.reserve(n);
    bars.reserve(n);
    for (int i = 1; i <= n; ++i) {
      const int x = px(xs[size_t(i)]), y = py(ys[size_t(i)]);
      line.append(QPoint(x, y));
      const int k = int(std::nearbyint(es[size_t(i)] / (maxY - minY) * Hp));
      if (k >= 1) bars.append(QLine(x - 1, y - k, x - 1, y + k));
    }
    p.drawPolyline(line.data(), int(line.size()));
    p.drawLines(bars.data(), int(bars.size()));
    QVector<QPoint> curve;
    for (int i = 0; i < 100; ++i) {
      const double x = minX + i * (maxX - minX) / 100;
      const double y = TCurveFit::CW1Function(x, g.IRes, 3);
      if (minY < y && y < maxY) curve.append(QPoint(px(x), py(y)));
    }
    p.drawPolyline(curve.data(), int(curve.size()));
  };
  auto paintBare = [&] {
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.drawPolyline(bare.data(), int(bare.size()));
  };
  // The three take turns, so a busy machine slows them alike; the best round of each counts.
  const int rounds = 30, reps = 10;
  double graph = 1e30, plain = 1e30, polyline = 1e30;
  for (int r = 0; r < rounds; ++r) {
    graph = std::min(graph, TimeOf(reps, paintGraph));
    plain = std::min(plain, TimeOf(reps, paintPlain));
    polyline = std::min(polyline, TimeOf(reps, paintBare));
  }
  const double ratio = graph / plain;
  const double target = 1.5;
  std::printf("graph redraw: %d points with error bars, axes and fitted curve: graph %.3f ms, plain "
              "QPainter drawing of the same %.3f ms (bare polyline %.3f ms); ratio %.2f (target <= %.1f): %s\n",
              n, graph * 1e3, plain * 1e3, polyline * 1e3, ratio, target, ratio <= target ? "met" : "MISSED");
  return ratio <= target ? 0 : 1;
}
