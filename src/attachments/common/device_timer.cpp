/*
 * Drives a repeating handler from a due time on the program clock, with a QTimer that only wakes
 * it to look. Start and SetInterval set the due time, Arm chooses the wait, and Poll decides
 * whether to fire and then arms again.
 */
#include "attachments/common/device_timer.h"

#include <exception>

#include "link/log.h"
#include "platform/clock.h"

namespace {
bool OnRealClock() { return dynamic_cast<TRealClock*>(&Clock()) != nullptr; }
}  // namespace

TDeviceTimer::TDeviceTimer(const QString& name, int intervalMs, QObject* parent)
    : QObject(parent), sName(name), nInterval(intervalMs > 0 ? intervalMs : 1) {
  timer.setSingleShot(false);
  timer.setTimerType(Qt::PreciseTimer);
  connect(&timer, &QTimer::timeout, this, [this] { Poll(); });
}

TDeviceTimer::~TDeviceTimer() { timer.stop(); }

void TDeviceTimer::SetInterval(int ms) {
  nInterval = ms > 0 ? ms : 1;
  if (bEnabled) {
    nDueMs = Clock().NowMs() + nInterval;
    Arm();
  }
}

void TDeviceTimer::Start() {
  bEnabled = true;
  nDueMs = Clock().NowMs() + nInterval;
  Arm();
}

void TDeviceTimer::Stop() {
  bEnabled = false;
  timer.stop();
}

void TDeviceTimer::SetEnabled(bool on) {
  if (on == bEnabled) return;
  if (on)
    Start();
  else
    Stop();
}

void TDeviceTimer::Arm() {
  if (!bEnabled) {
    timer.stop();
    return;
  }
  int wait = 0;
  if (OnRealClock()) {
    const qint64 remaining = nDueMs - Clock().NowMs();
    wait = remaining > 0 ? int(remaining) : 0;
  }
  // An equal wait on an active timer is left alone, as a restart would begin that wait afresh.
  if (!timer.isActive() || timer.interval() != wait) timer.start(wait);
}

bool TDeviceTimer::Poll() {
  if (!bEnabled || bInHandler) return false;
  const qint64 now = Clock().NowMs();
  if (now < nDueMs) {
    Arm();
    return false;
  }
  nDueMs += nInterval;
  // On time, the rhythm is kept: interval 1000, due 1000, now 1010 gives 2000. Late, at 3500, 2000
  // has passed too, so the next is 4500.
  if (nDueMs <= now) nDueMs = now + nInterval;
  bInHandler = true;
  ++nFired;
  try {
    if (OnTimer) OnTimer();
  } catch (const std::exception& e) {
    LogError("TDeviceTimer." + sName, QString::fromUtf8(e.what()));
  } catch (...) {
    LogError("TDeviceTimer." + sName, QStringLiteral("unknown exception"));
  }
  bInHandler = false;
  Arm();
  return true;
}
