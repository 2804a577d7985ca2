// Redraw of the curve graph: a 6,000-point curve with error bars and a fitted curve, against a
// bare QPainter drawPolyline of the same 6,000 points on the same image, in the same run. The
// figure is the ratio of the two times (target: at most 3).
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graph/ggraph.h"

namespace {
template <class F>
double BestOf(int runs, int reps, F draw) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < reps; ++i) draw();
    best = std::min(best, t.nsecsElapsed() / 1e9 / reps);
  }
  return best;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int n = 6000;
  TGGraph g;
  g.resize(1000, 700);
  g.SetGraphType(TGraphType::Line);
  g.SetSymbolType(TSymbolType::None);
  g.SetYError(3);
  for (int i = 1; i <= n; ++i) {
    const double x = i * 0.01;
    const double y = 100 + 5000 * std::exp(-x / 8) + 30 * std::sin(i * 0.7);
    g.AddData(1, i, x);
    g.AddData(2, i, y);
    g.AddData(3, i, std::sqrt(y));
  }
  g.OnFitting = TCurveFit::CW1;
  g.SetNParameters(3);
  g.IRes[1] = 100;
  g.IRes[2] = 40000;
  g.IRes[3] = 0.125;
  g.DataFitted = true;  // the curve is drawn from these parameters

  QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
  // The same points as pixels, for the reference.
  {
    QPainter p(&image);
    TPainterCanvas c(p);
    g.Paint(c);
  }
  QVector<QPoint> points;
  points.reserve(n);
  for (int i = 1; i <= n; ++i) points.append(QPoint(g.PixelX(g.ReadData(1, i)), g.PixelY(g.ReadData(2, i))));

  const int runs = 5, reps = 20;
  const double graph = BestOf(runs, reps, [&] {
    QPainter p(&image);
    TPainterCanvas c(p);
    g.Paint(c);
  });
  const double bare = BestOf(runs, reps, [&] {
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.drawPolyline(points.data(), int(points.size()));
  });
  std::printf("graph redraw: %d points with error bars and fitted curve %.3f ms, bare polyline %.3f ms,"
              " ratio %.2f (target <= 3)\n",
              n, graph * 1e3, bare * 1e3, graph / bare);
  return 0;
}
