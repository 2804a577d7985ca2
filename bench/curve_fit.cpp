// Time of one Marquardt fit of a 1,000-point exponential decay over a background (the CW1 model,
// errors in their own series), against scipy's curve_fit on the same data, start values and
// weights with the analytic Jacobian, timed in the same run. Prints both times and their ratio
// (ours / scipy; below 1 means ours is faster). Without python3 and scipy it says so and skips.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "graph/curve_fit.h"

namespace {

class TBenchFit : public TCurveFit {
public:
  std::vector<TFitRow> Rows;
  bool FitData() override { return FitRows(1, 2, 3, Rows); }
};

const char* kScipy = R"(
import sys, time
import numpy as np
from scipy.optimize import curve_fit
d = np.loadtxt(sys.argv[1])
x, y, s = d[:, 0], d[:, 1], d[:, 2]
p0 = [float(v) for v in sys.argv[2:5]]
def f(x, a1, a2, a3):
    return a1 + a2 * a3 * np.exp(-a3 * x)
def jac(x, a1, a2, a3):
    e = np.exp(-a3 * x)
    return np.stack([np.ones_like(x), a3 * e, a2 * e - a2 * a3 * x * e], axis=1)
reps = int(sys.argv[5])
best = None
for r in range(reps):
    t = time.perf_counter()
    p, c = curve_fit(f, x, y, p0=p0, sigma=s, absolute_sigma=True, jac=jac, method="lm")
    dt = time.perf_counter() - t
    best = dt if best is None else min(best, dt)
print(best, *p)
)";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double truth[] = {0, 20, 5000, 0.05};
  const double start[] = {0, 30, 4000, 0.04};
  TBenchFit fit;
  QByteArray table;
  for (int i = 0; i < 1000; ++i) {
    const double x = 0.1 * i;
    const double clean = truth[1] + truth[2] * truth[3] * std::exp(-truth[3] * x);
    const double err = std::sqrt(clean) + 1;
    const double noise = (((i * 7919 + 13) % 101) - 50) / 29.0;  // fixed pseudo-noise
    const float y = float(clean + err * noise);
    fit.Rows.push_back({float(x), y, float(err), true});
    table += QByteArray::number(double(float(x)), 'g', 17) + ' ' + QByteArray::number(double(y), 'g', 17) +
             ' ' + QByteArray::number(double(float(err)), 'g', 17) + '\n';
  }
  fit.OnFitting = TCurveFit::CW1;
  fit.SetNParameters(3);
  const int reps = 200;
  double best = 1e9;
  for (int r = 0; r < reps; ++r) {
    for (int i = 1; i <= 3; ++i) fit.IRes[i] = start[i];
    QElapsedTimer t;
    t.start();
    fit.FitData();
    best = std::min(best, t.nsecsElapsed() / 1e9);
  }
  if (!fit.DataFitted) {
    std::printf("curve fit: the fit failed: %s\n", qPrintable(fit.FitMessage));
    return 1;
  }
  std::printf("curve fit (1,000 points, CW1): ours %.3f ms per fit (best of %d), a = %.6g %.6g %.6g\n",
              best * 1e3, reps, fit.IRes[1], fit.IRes[2], fit.IRes[3]);

  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("decay.txt"));
  QFile f(data);
  if (!dir.isValid() || !f.open(QIODevice::WriteOnly) || f.write(table) != table.size()) {
    std::printf("curve fit: skipped the scipy comparison: cannot write the data file\n");
    return 0;
  }
  f.close();
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"), QString::fromUtf8(kScipy), data, QString::number(start[1]),
            QString::number(start[2]), QString::number(start[3]), QString::number(reps)});
  if (!py.waitForStarted(10000) || !py.waitForFinished(300000) || py.exitCode() != 0) {
    std::printf("curve fit: skipped the scipy comparison: /usr/bin/python3 with numpy and scipy "
                "is not available (%s)\n",
                qPrintable(QString::fromUtf8(py.readAllStandardError()).trimmed().section('\n', -1)));
    return 0;
  }
  const QList<QByteArray> out = py.readAllStandardOutput().trimmed().split(' ');
  const double scipy = out.value(0).toDouble();
  if (scipy <= 0) {
    std::printf("curve fit: skipped the scipy comparison: no time read\n");
    return 0;
  }
  std::printf("curve fit: scipy curve_fit %.3f ms per fit (best of %d), a = %s %s %s\n", scipy * 1e3,
              reps, out.value(1).constData(), out.value(2).constData(), out.value(3).constData());
  std::printf("curve fit: ratio ours / scipy = %.3f (target <= 1)\n", best / scipy);
  return 0;
}
