// The live run curve (`TPriGraph`) against a plain QPainter program drawing the same points on an
// image of the run-curve window's size, in the same run, in processor time of this thread:
//  - a full redraw of 9,999 points at a new scale (the plain one: background, frame, the Y label
//    measured once for the scale's margins, one painter, one line a point);
//  - one point as it arrives (the plain one: a painter on the image and one line, the geometry
//    of the scale kept from before);
//  - a TL curve of 9,999 points arriving from a Y top of 200, which rescales as it climbs (the
//    plain one: one line a point, and a plain full redraw whenever a point passes the top, with
//    the same rule: the new top is three times the point).
// Each figure is the median of the rounds' ratios (default 7 rounds, measured and plain in turn).
// Targets: full redraw and one point at most 1.5 x, the TL curve at most 2 x; the exit status
// is 1 when one is missed.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "link/pri_graph.h"

namespace {
const char* const kHelp =
    "bench_live_curve [--rounds N]\n"
    "Times the live run curve against a plain QPainter drawing of the same points in processor\n"
    "time: a full redraw of 9,999 points (target 1.5 x), one point as it arrives (target 1.5 x)\n"
    "and a rising TL curve that rescales as it climbs (target 2 x). Each figure is the median of\n"
    "N rounds (default 7). Exit status 1 when a target is missed. Makes no files.\n";

constexpr int kW = 740, kH = 520, kN = 9999, m = 3;

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

template <class F>
double Timed(F f) {
  const double t0 = ThreadSeconds();
  f();
  return ThreadSeconds() - t0;
}

QFont PlainFont() {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(8);
  return f;
}

// A plain program's drawing of the curve: margins measured once per scale, one line a point.
struct TPlain {
  QImage img{kW, kH, QImage::Format_RGB32};
  int top = 1, L = 0, B = 0, P = 0, Q = 0;
  QPoint prev;
  void Scale(int yTop) {
    top = yTop;
    const QFontMetrics fm(PlainFont(), &img);
    L = fm.horizontalAdvance(QString::number(top)) + 2 * m;
    B = fm.height() + 3 * m;
    P = kW - (2 * m + L);
    Q = kH - 2 * B;
  }
  QPoint At(int i, int v, int nX) const {
    return {L + int(std::lround(double(i) * P / nX)), kH - B - int(std::lround(double(v) * Q / top))};
  }
  void Full(const std::vector<int>& v, int upTo, int yTop) {
    Scale(yTop);
    QPainter p(&img);
    p.fillRect(0, 0, kW, kH, QGuiApplication::palette().color(QPalette::Window));
    p.setPen(QPen(Qt::blue, 3));
    p.drawRect(0, 0, kW - 3, kH - 3);
    p.setPen(QPen(QGuiApplication::palette().color(QPalette::WindowText), 1));
    prev = At(1, v[1], kN);
    for (int i = 2; i <= upTo; ++i) {
      const QPoint pt = At(i, v[size_t(i)], kN);
      p.drawLine(prev, pt);
      prev = pt;
    }
  }
  void One(int i, int v) {
    QPainter p(&img);
    p.setPen(QPen(QGuiApplication::palette().color(QPalette::WindowText), 1));
    const QPoint pt = At(i, v, kN);
    p.drawLine(prev, pt);
    prev = pt;
  }
};

std::vector<int> Decay() {
  std::vector<int> v(kN + 1, 0);
  for (int i = 1; i <= kN; ++i) v[size_t(i)] = int(5000 * std::exp(-i / 1500.0)) + 20;
  return v;
}

std::vector<int> Glow() {
  std::vector<int> v(kN + 1, 0);
  for (int i = 1; i <= kN; ++i) {
    const double x = (i - 6500.0) / 900.0;
    v[size_t(i)] = int(80000 * std::exp(-x * x / 2)) + 10 + i / 50;
  }
  return v;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp, {{"--rounds", bench::TValue::Count}}); rc >= 0)
    return rc;
  int rounds = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
  QApplication app(argc, argv);
  const std::vector<int> decay = Decay(), glow = Glow();

  std::vector<double> full, one, tl;
  for (int r = 0; r < rounds; ++r) {
    // Full redraws at two scales in turn, so that each is a new scale.
    QImage img(kW, kH, QImage::Format_RGB32);
    TPriGraph g(&img, kN, 20000);
    for (int i = 1; i <= kN; ++i) g.SetDPoint(i, decay[size_t(i)]);
    TPlain plain;
    const int reps = 10;
    const double tg = Timed([&] {
      for (int k = 0; k < reps; ++k) g.ReScale(k % 2 ? 2000 : 3000);
    });
    const double tp = Timed([&] {
      for (int k = 0; k < reps; ++k) plain.Full(decay, kN, k % 2 ? 6000 : 9000);
    });
    full.push_back(tg / tp);

    // Points as they arrive, below the top (no rescale).
    QImage img2(kW, kH, QImage::Format_RGB32);
    TPriGraph g2(&img2, kN, 20000);
    g2.SetDPoint(1, decay[1]);
    TPlain plain2;
    plain2.Full(decay, 1, 20000);
    const double tg2 = Timed([&] {
      for (int i = 2; i <= kN; ++i) g2.SetDPoint(i, decay[size_t(i)]);
    });
    const double tp2 = Timed([&] {
      for (int i = 2; i <= kN; ++i) plain2.One(i, decay[size_t(i)]);
    });
    one.push_back(tg2 / tp2);

    // A TL curve from a top of 200: rescales as it climbs.
    QImage img3(kW, kH, QImage::Format_RGB32);
    TPlain plain3;
    const double tg3 = Timed([&] {
      TPriGraph g3(&img3, kN, 200);
      g3.Clear(kN, 200);
      for (int i = 1; i <= kN; ++i) g3.SetDPoint(i, glow[size_t(i)]);
    });
    const double tp3 = Timed([&] {
      int top = 200;
      plain3.Full(glow, 0, top);
      for (int i = 1; i <= kN; ++i) {
        if (glow[size_t(i)] > top) {
          top = 3 * glow[size_t(i)];
          plain3.Full(glow, i, top);
        } else if (i == 1) {
          plain3.prev = plain3.At(1, glow[1], kN);
        } else {
          plain3.One(i, glow[size_t(i)]);
        }
      }
    });
    tl.push_back(tg3 / tp3);
  }
  const double f = Median(full), o = Median(one), t = Median(tl);
  std::printf("live curve, %d rounds (median of the ratios to a plain painter, processor time):\n", rounds);
  std::printf("  full redraw of %d points: %.2f x (target 1.5 x)\n", kN, f);
  std::printf("  one point as it arrives:  %.2f x (target 1.5 x)\n", o);
  std::printf("  TL curve, rescaling:      %.2f x (target 2 x)\n", t);
  return f <= 1.5 && o <= 1.5 && t <= 2.0 ? 0 : 1;
}
