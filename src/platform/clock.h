#pragma once
// The clock and tick source that every wait of the program uses.
//
// Waits in this program never block: they loop in short ticks (50 ms for the controller link) and
// process window messages in between, so that replies, clicks and stops arrive during a wait.
// `TClock::Tick` is that one step. The real clock processes events for the given time; the
// test clock processes pending events, lets a moment of real time pass so that other threads can
// deliver, and advances its own time by the full step, so a 10-second time-out ends in a fraction
// of a second.
#include <QtGlobal>
#include <QDateTime>

class TClock {
public:
  virtual ~TClock() = default;
  // Milliseconds on a steady clock; only differences are meaningful.
  virtual qint64 NowMs() = 0;
  // Wall-clock time (time stamps in files and records).
  virtual QDateTime Now() = 0;
  // One step of a wait: process window messages and let `ms` milliseconds pass.
  virtual void Tick(int ms) = 0;
};

// The process-wide clock; the real one unless a test installs another.
TClock& Clock();
// Installs `clock` (not owned) as the process-wide clock; nullptr restores the real one.
void SetClock(TClock* clock);

// The real clock.
class TRealClock : public TClock {
public:
  qint64 NowMs() override;
  QDateTime Now() override;
  void Tick(int ms) override;
};

// The fast clock for tests: time moves only by ticks (and `Advance`).
class TTestClock : public TClock {
public:
  // `realMsPerTick`: real time each tick lets pass for other threads (receive thread, simulator).
  explicit TTestClock(int realMsPerTick = 1);
  qint64 NowMs() override;
  QDateTime Now() override;
  void Tick(int ms) override;
  void Advance(qint64 ms);
  void SetNow(const QDateTime& now);
  qint64 TickCount() const { return nTicks; }

private:
  int nRealMsPerTick;
  qint64 nMs = 0;
  qint64 nTicks = 0;
  QDateTime dtStart;
};

// Installs a clock for the life of a scope (tests).
class TScopedClock {
public:
  explicit TScopedClock(TClock* clock) { SetClock(clock); }
  ~TScopedClock() { SetClock(nullptr); }
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;
};
