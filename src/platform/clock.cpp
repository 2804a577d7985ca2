/*
 * Hands out the process-wide clock through a pointer that falls back to a static real clock while
 * it is null. With an application object, both clocks process Qt events during a step, so handlers
 * can run, and even start another wait, before the step returns. The real clock measures its steps
 * in real time, while the test clock adds them to a counter from which `Now` is derived.
 */
#include "platform/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {
TRealClock gRealClock;
TClock* gClock = nullptr;
}

TClock& Clock() { return gClock ? *gClock : gRealClock; }
TClock* SetClock(TClock* clock) {
  TClock* old = gClock;
  gClock = clock;
  return old;
}

qint64 TRealClock::NowMs() {
  // Started by the first call, which therefore gives about 0; every real clock shares it.
  static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
  return timer.elapsed();
}

QDateTime TRealClock::Now() { return QDateTime::currentDateTime(); }

void TRealClock::Tick(int ms) {
  if (!QCoreApplication::instance()) {
    QThread::msleep(ms > 0 ? ms : 0);
    return;
  }
  if (ms <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::AllEvents);
}

void TRealClock::TickUntil(int ms, const std::function<bool()>& done) {
  if (!done) {
    Tick(ms);
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    // Nothing can arrive without an event loop: look again every millisecond.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QThread::msleep(1);
    return;
  }
  // Events in hand go first, so a reply already waiting ends the step without a sleep, even when
  // `ms` is 0.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (ms <= 0 || done()) return;
  QEventLoop loop;
  QTimer end;
  end.setSingleShot(true);
  end.setTimerType(Qt::PreciseTimer);
  QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Each time the loop has processed what it had and is about to sleep, see whether the wait is
  // over: a reply ends the step the moment it has been parsed.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  QMetaObject::Connection awake;
  if (dispatcher)
    awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
      // Asked only before the loop sleeps: a condition that turns true without waking the loop is
      // noticed at the next event or at the time-out.
      if (done()) loop.quit();
    });
  end.start(ms);
  loop.exec(QEventLoop::AllEvents);
  if (awake) QObject::disconnect(awake);
}

TTestClock::TTestClock(int realMsPerTick)
    : nRealMsPerTick(realMsPerTick), dtStart(QDateTime(QDate(2026, 1, 5), QTime(9, 0, 0))) {}

qint64 TTestClock::NowMs() { return nMs; }
QDateTime TTestClock::Now() { return dtStart.addMSecs(nMs); }

void TTestClock::Tick(int ms) {
  ++nTicks;
  if (QCoreApplication::instance()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (fnInFlight) {
      QElapsedTimer stalled;
      stalled.start();
      while (fnInFlight()) {
        if (stalled.elapsed() > kMaxStallMs) {
          ++nStalls;
          break;
        }
        QThread::usleep(100);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
      }
    }
    if (nRealMsPerTick > 0) {
      QDeadlineTimer deadline(nRealMsPerTick);
      while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
      }
    }
  } else if (nRealMsPerTick > 0) {
    QThread::msleep(nRealMsPerTick);
  }
  // The time moves last, so handlers run above still saw the old time; a step of 0 only processes
  // events.
  if (ms > 0) {
    nMs += ms;
    Moved();
  }
}

void TTestClock::Advance(qint64 ms) {
  nMs += ms;
  Moved();
}

void TTestClock::Moved() {
  if (fnOnMoved) fnOnMoved();
}
// Shifts the start, leaving `NowMs` alone: with 5000 ms elapsed, setting 10:00:00 stores 09:59:55.
void TTestClock::SetNow(const QDateTime& now) { dtStart = now.addMSecs(-nMs); }
