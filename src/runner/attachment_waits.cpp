// The non-template parts of the attachment waits, the S-key watch and the run-curve pictures.
#include "runner/attachment_waits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPainter>

#include "link/pri_graph.h"
#include "platform/clock.h"
#include "platform/prompts.h"

namespace attachment_waits {

void Tick() { Clock().Tick(50); }

// Reads the status once per multiple of `nEvery`, however often a wait loop calls with the same
// time: with 10, the calls 10, 10, 11, 20 read twice. `bAny` lets the first read through whatever
// `nLast` holds. The test for 0 also protects the remainder.
void TStatusKeeper::Check(TIn_Ctr& ctr, int timePassed) {
  if (!ctr.bConnected || nEvery <= 0 || timePassed % nEvery != 0) return;
  if (bAny && timePassed == nLast) return;
  bAny = true;
  nLast = timePassed;
  ctr.ReadStatusByte(3);
}

namespace {
TPriGraph* CurrentGraph(TIn_Ctr& ctr) {
  return ctr.Curves.nn >= 1 && ctr.Curves.nn <= 4 ? ctr.Curves.Graph[size_t(ctr.Curves.nn)] : nullptr;
}
}  // namespace

void PlotSpectrum(TIn_Ctr& ctr, const int32_t* spectrum, int n) {
  TPriGraph* g = CurrentGraph(ctr);
  if (!g) return;
  // Graph points count from 1, the spectrum array from 0.
  for (int i = 1; i <= n; ++i) g->SetDPoint(i, spectrum[i - 1]);
  g->Draw();
}

// Nothing is checked here: `n` must fit both arrays, which is the limit `UsableChannels` works
// out.
void StoreSpectrum(TIn_Ctr& ctr, const int32_t* spectrum, int n) {
  for (int i = 1; i <= n; ++i) ctr.Curves.xData[1][size_t(i)] = spectrum[i - 1];
  ctr.Curves.dimData[1] = n;
}

// With 4096 asked for and 2048 available, at most 2048 are kept. A negative count gives 0 without
// a warning. `warned` belongs to the caller, so repeated reads record the error once.
int UsableChannels(TIn_Ctr& ctr, int count, size_t available, bool& warned) {
  const int limit = int(std::min<size_t>(available, size_t(TIn_Ctr::kMaxData)));
  const int n = std::clamp(count, 0, limit);
  if (n < count && !warned) {
    warned = true;
    ctr.RecordMinorError(QStringLiteral("XRF spectrum: %1 channels asked for, %2 kept").arg(count).arg(n));
  }
  return n;
}

void EMCCDTimeOut(TIn_Ctr& ctr) {
  const QString text = QStringLiteral("Timeout error during EMCCD TL or OSL measurement.");
  ctr.Log(text);
  ShowMessage(text);
}

}  // namespace attachment_waits

namespace {

// Follows the S key through the application's key events.
class TSKeyWatch : public QObject {
public:
  bool bDown = false;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      const auto* k = static_cast<QKeyEvent*>(event);
      // Auto-repeat is skipped because it can send releases while the key is still down.
      if (k->key() == Qt::Key_S && !k->isAutoRepeat()) bDown = event->type() == QEvent::KeyPress;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// The watch starts at the first call, so a key pressed earlier is not seen until it is pressed
// again. The application owns the watch.
bool SKeyHeld() {
  static TSKeyWatch* watch = nullptr;
  if (!watch) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    watch = new TSKeyWatch;
    watch->setParent(app);
    app->installEventFilter(watch);
  }
  return watch->bDown;
}

void ShowInRunImage(TIn_Ctr& ctr, const QImage& picture) {
  TPriGraph* g = ctr.Curves.nn >= 1 && ctr.Curves.nn <= 4 ? ctr.Curves.Graph[size_t(ctr.Curves.nn)] : nullptr;
  QImage* target = g ? g->Image() : nullptr;
  if (!target || target->isNull() || picture.isNull()) return;
  QPainter p(target);
  p.fillRect(target->rect(), Qt::white);
  // A 400x200 picture in a 300x300 image is drawn as 300x150, 75 below the top.
  const QSize size = picture.size().scaled(target->size(), Qt::KeepAspectRatio);
  const QRect r(QPoint((target->width() - size.width()) / 2, (target->height() - size.height()) / 2), size);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(r, picture);
  // Painting ends before `OnChange`, so the image is no longer being painted when others use it.
  p.end();
  if (g->OnChange) g->OnChange();
}

QSize RunImageSize(const TIn_Ctr& ctr) {
  TPriGraph* g = ctr.Curves.nn >= 1 && ctr.Curves.nn <= 4 ? ctr.Curves.Graph[size_t(ctr.Curves.nn)] : nullptr;
  const QImage* target = g ? g->Image() : nullptr;
  return target ? target->size() : QSize();
}

void WaitTest(TIn_Ctr& ctr, int seconds, const std::function<bool()>& until) {
  const qint64 start = Clock().NowMs();
  // Widened before multiplying, so a long wait does not overflow int.
  const qint64 length = qint64(std::max(seconds, 0)) * 1000;
  while (!ctr.bBreak && Clock().NowMs() - start < length) {
    Clock().Tick(50);
    // Asked after each tick, so a length of 0 returns without asking at all.
    if (until && until()) return;
  }
}
