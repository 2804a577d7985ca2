#include "model/store/file_progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <limits>

#include "model/errors.h"

namespace {
TFileProgress gHeadless;
TFileProgress* gInstalled = nullptr;

qint64 SteadyMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}
}  // namespace

TFileProgress& FileProgress() { return gInstalled ? *gInstalled : gHeadless; }

void SetFileProgress(TFileProgress* progress) { gInstalled = progress; }

void TFileProgress::ProcessMessages() {
  // Letting events run after every line of a large file would cost more than the file itself;
  // a few times per second keeps the window responsive.
  qint64 now = SteadyMs();
  if (nLastEventsMs >= 0 && now - nLastEventsMs < 20) return;
  nLastEventsMs = now;
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

int TFileProgress::GetStepSize(int MaxCount, float Fraction, bool First) {
  if (First) SetPosition(0);
  const qint64 product = qint64(MaxCount) * nStep;
  if (product > std::numeric_limits<qint32>::max() || product < std::numeric_limits<qint32>::min())
    throw EOverflow("Floating point overflow");
  const int remaining = nMax - nPosition;
  const double result = double(product) / double(remaining) / double(Fraction);
  if (!std::isfinite(result) || result >= 2147483647.5 || result < -2147483648.5)
    throw EOverflow("Floating point overflow");
  return int(std::nearbyint(result));  // halves to even (default rounding mode)
}

void TFileProgress::StepIt() { SetPosition(qMin(nPosition + nStep, nMax)); }

void TFileProgress::SetPosition(int position) {
  position = qBound(nMin, position, nMax);
  if (position == nPosition) return;
  nPosition = position;
  PositionChanged();
}
