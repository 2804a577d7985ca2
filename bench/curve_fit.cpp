// Time of one Marquardt fit of an exponential decay over a background (the CW1 model, errors in
// their own series) at 10, 1,000 and 10,000 points, against scipy's curve_fit on the same data,
// start values and weights with the analytic Jacobian, timed in the same run: scipy's
// least_squares (method "lm", MINPACK's Levenberg-Marquardt) on the weighted residuals
// (f(x) - y) / s with the weighted Jacobian. curve_fit wraps the same solver, but builds its
// weighted model and Jacobian through extra Python layers for every call, which costs per point
// and would flatter our figure; least_squares is handed the weighted residuals directly.
//
// scipy's call carries a fixed cost of its own (the Python layers around MINPACK) that does not
// grow with the points and dominates small fits, so the figure this benchmark claims is the
// cost per point: the time at 10,000 points less the time at 10, divided by the 9,990 points
// between, ours against scipy's (target: at most 1.2). It prints the whole times and their ratio
// at each size too. Without python3 and scipy it says so and skips the comparison (exit 0);
// otherwise it exits 1 when the per-point ratio misses the target.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graph/curve_fit.h"

#include "bench_support.h"

namespace {

class TBenchFit : public TCurveFit {
public:
  std::vector<TFitRow> Rows;
  bool FitData() override { return FitRows(1, 2, 3, Rows); }
};

const char* kScipy = R"(
import sys, time
import numpy as np
from scipy.optimize import least_squares
p0 = np.array([float(v) for v in sys.argv[1:4]])
for arg in sys.argv[4:]:
    name, reps = arg.rsplit(':', 1)
    d = np.loadtxt(name)
    x, y, s = d[:, 0], d[:, 1], d[:, 2]
    w = 1.0 / s
    def res(a):
        return (a[0] + a[1] * a[2] * np.exp(-a[2] * x) - y) * w
    def jac(a):
        e = np.exp(-a[2] * x)
        return np.stack([w, a[2] * e * w, (a[1] * e - a[1] * a[2] * x * e) * w], axis=1)
    best = None
    for r in range(int(reps)):
        t = time.perf_counter()
        out = least_squares(res, p0, jac=jac, method="lm")
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    print(best, out.nfev, *out.x)
)";

const double kTruth[] = {0, 20, 5000, 0.05};
const double kStart[] = {0, 30, 4000, 0.04};

struct TSize {
  int Points;
  int Reps;
  std::vector<TFitRow> Rows;
  QByteArray Table;
  double Ours = 0;
  int Steps = 0;
  glmma Result{};
  double Scipy = 0;
  QList<QByteArray> ScipyOut;
};

// The decay over x = 0..100 in `n` points with a fixed pseudo-noise.
void MakeData(TSize& s) {
  for (int i = 0; i < s.Points; ++i) {
    const double x = 100.0 * i / s.Points;
    const double clean = kTruth[1] + kTruth[2] * kTruth[3] * std::exp(-kTruth[3] * x);
    const double err = std::sqrt(clean) + 1;
    const double noise = (((i * 7919 + 13) % 101) - 50) / 29.0;
    const float y = float(clean + err * noise);
    s.Rows.push_back({float(x), y, float(err), true});
    s.Table += QByteArray::number(double(float(x)), 'g', 17) + ' ' + QByteArray::number(double(y), 'g', 17) +
               ' ' + QByteArray::number(double(float(err)), 'g', 17) + '\n';
  }
}

bool TimeOurs(TSize& s) {
  TBenchFit fit;
  fit.Rows = s.Rows;
  fit.OnFitting = TCurveFit::CW1;
  fit.SetNParameters(3);
  double best = 1e9;
  for (int r = 0; r < s.Reps; ++r) {
    for (int i = 1; i <= 3; ++i) fit.IRes[i] = kStart[i];
    QElapsedTimer t;
    t.start();
    fit.FitData();
    best = std::min(best, t.nsecsElapsed() / 1e9);
  }
  if (!fit.DataFitted) {
    std::printf("curve fit: the fit of %d points failed: %s\n", s.Points, qPrintable(fit.FitMessage));
    return false;
  }
  s.Ours = best;
  s.Steps = fit.NIterations + 2;
  s.Result = fit.IRes;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("bench_curve_fit: times one CW1 fit at 10, 1,000 and 10,000 points against scipy's "
                  "least_squares (method lm, analytic Jacobian, weighted residuals) on the same data; claims the cost "
                  "per point "
                  "(10,000 less 10 points), target at most 1.2 x scipy.\n");
      return 0;
    }
  // Help was answered above; any argument is wrong.
  if (const int rc = bench::CheckArguments(argc, argv, "", {}); rc >= 0) return rc;
  QCoreApplication app(argc, argv);
  std::array<TSize, 3> sizes{{{10, 2000, {}, {}, 0, 0, {}, 0, {}}, {1000, 200, {}, {}, 0, 0, {}, 0, {}},
                              {10000, 40, {}, {}, 0, 0, {}, 0, {}}}};
  for (TSize& s : sizes) MakeData(s);

  const auto tmp = bench::TempDir(QStringLiteral("bench_curve_fit"));
  QStringList args{QStringLiteral("-c"), QString::fromUtf8(kScipy), QString::number(kStart[1]),
                   QString::number(kStart[2]), QString::number(kStart[3])};
  bool scipyOk = bool(tmp);
  for (TSize& s : sizes) {
    if (!scipyOk) break;
    const QString data = tmp->filePath(QStringLiteral("decay%1.txt").arg(s.Points));
    QFile f(data);
    if (!f.open(QIODevice::WriteOnly) || f.write(s.Table) != s.Table.size()) scipyOk = false;
    args << data + ':' + QString::number(s.Reps);
  }
  QString skipped = scipyOk ? QString() : QStringLiteral("cannot write the data files");

  // Ours and scipy by turns, a few rounds, each keeping its best: a burst of load on the machine
  // then slows both sides' worst rounds rather than one side's only measurement.
  const int rounds = 5;
  for (int round = 0; round < rounds; ++round) {
    for (TSize& s : sizes) {
      const double before = s.Ours;
      if (!TimeOurs(s)) return 1;
      if (round > 0) s.Ours = std::min(before, s.Ours);
    }
    if (!skipped.isEmpty()) continue;
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), args);
    if (!py.waitForStarted(10000) || !py.waitForFinished(600000) || py.exitCode() != 0) {
      skipped = QStringLiteral("/usr/bin/python3 with numpy and scipy is not available (%1)")
                    .arg(QString::fromUtf8(py.readAllStandardError()).trimmed().section('\n', -1));
      continue;
    }
    const QList<QByteArray> lines = py.readAllStandardOutput().trimmed().split('\n');
    for (size_t i = 0; i < sizes.size(); ++i) {
      TSize& s = sizes[i];
      const QList<QByteArray> out = lines.value(qsizetype(i)).trimmed().split(' ');
      const double t = out.value(0).toDouble();
      if (t <= 0) {
        skipped = QStringLiteral("no time read");
        break;
      }
      if (s.Scipy == 0 || t < s.Scipy) {
        s.Scipy = t;
        s.ScipyOut = out;
      }
    }
  }
  for (TSize& s : sizes)
    std::printf("curve fit (%5d points, CW1): ours %8.3f ms per fit (best of %d x %d, %d Marquardt steps), "
                "a = %.6g %.6g %.6g\n",
                s.Points, s.Ours * 1e3, rounds, s.Reps, s.Steps, s.Result[1], s.Result[2], s.Result[3]);
  if (!skipped.isEmpty()) {
    std::printf("curve fit: skipped the scipy comparison: %s\n", qPrintable(skipped));
    return 0;
  }
  for (TSize& s : sizes)
    std::printf("curve fit (%5d points): scipy %8.3f ms per fit (best of %d x %d, %s function calls), "
                "a = %s %s %s; ratio ours / scipy %.3f\n",
                s.Points, s.Scipy * 1e3, rounds, s.Reps, s.ScipyOut.value(1).constData(),
                s.ScipyOut.value(2).constData(), s.ScipyOut.value(3).constData(),
                s.ScipyOut.value(4).constData(), s.Ours / s.Scipy);
  const TSize& lo = sizes[0];
  const TSize& hi = sizes[2];
  const double points = hi.Points - lo.Points;
  const double ours = (hi.Ours - lo.Ours) / points, scipy = (hi.Scipy - lo.Scipy) / points;
  const double ratio = ours / scipy;
  const double target = 1.2;
  std::printf("curve fit: per point (%d less %d points): ours %.1f ns, scipy %.1f ns, ratio %.3f "
              "(target <= %.1f): %s\n",
              hi.Points, lo.Points, ours * 1e9, scipy * 1e9, ratio, target,
              ratio <= target ? "met" : "MISSED");
  return ratio <= target ? 0 : 1;
}
