#pragma once
// The clock and tick source that every wait of the program uses.
//
// Waits in this program never block: they loop in short ticks (50 ms for the controller link) and
// process window messages in between, so that replies, clicks and stops arrive during a wait.
// `TClock::Tick` is that one step. The real clock processes events for the given time; the
// test clock processes pending events, lets work that is on its way finish in real time, and then
// advances its own time by the full step, so a 10-second time-out ends in a fraction of a second.
#include <QtGlobal>
#include <QDateTime>

#include <atomic>
#include <functional>

class TClock {
public:
  virtual ~TClock() = default;
  // Milliseconds on a steady clock; only differences are meaningful.
  virtual qint64 NowMs() = 0;
  // Wall-clock time (time stamps in files and records).
  virtual QDateTime Now() = 0;
  // One step of a wait: process window messages and let `ms` milliseconds pass.
  virtual void Tick(int ms) = 0;
  // One step of a wait that ends as soon as `done` gives true (the reply it waits for has come,
  // a stop was asked for), and after `ms` milliseconds at the latest. `done` is asked after the
  // events in hand have been processed. A clock that cannot end a step early takes the whole
  // step (the test clocks: their time moves by whole steps).
  virtual void TickUntil(int ms, const std::function<bool()>& done) {
    (void)done;
    Tick(ms);
  }
};

// The process-wide clock; the real one unless a test installs another.
TClock& Clock();
// Installs `clock` (not owned) as the process-wide clock; nullptr restores the real one. Returns
// the clock installed before (nullptr: the real one).
TClock* SetClock(TClock* clock);

// The real clock.
class TRealClock : public TClock {
public:
  qint64 NowMs() override;
  QDateTime Now() override;
  void Tick(int ms) override;
  void TickUntil(int ms, const std::function<bool()>& done) override;
};

// The fast clock for tests: time moves only by ticks (and `Advance`).
//
// Time must not run ahead of the threads it waits for: a test that pairs the program with a peer
// (the simulated controller on a pseudo-terminal) installs an in-flight check, true while work is
// on its way (a command the peer has not read, a reply it has not written, bytes the receive
// thread has not handed over). A tick then processes events in real time until nothing is in
// flight, and only then advances the clock: a loaded machine makes such a test slower, never
// wrong. A tick stuck longer than `kMaxStallMs` of real time goes on anyway, so that a peer that
// never finishes cannot hang a test.
//
// `NowMs` may be asked from other threads (a simulated peer whose own time follows this clock);
// everything else belongs to the thread that ticks.
class TTestClock : public TClock {
public:
  static constexpr int kMaxStallMs = 2000;
  // `realMsPerTick`: real time each tick lets pass for other threads (receive thread, simulator)
  // after the work in flight is done; for peers that act in real time (a reader that is busy).
  explicit TTestClock(int realMsPerTick = 1);
  qint64 NowMs() override;
  QDateTime Now() override;
  void Tick(int ms) override;
  void Advance(qint64 ms);
  void SetNow(const QDateTime& now);
  qint64 TickCount() const { return nTicks; }
  // Ticks that went on after `kMaxStallMs` with work still in flight.
  qint64 StallCount() const { return nStalls; }
  // Called on the thread that ticks; nullptr: nothing is ever in flight.
  void SetInFlight(std::function<bool()> inFlight) { fnInFlight = std::move(inFlight); }
  // Called whenever the time has moved (by a tick or `Advance`), on the thread that moved it.
  void SetOnMoved(std::function<void()> onMoved) { fnOnMoved = std::move(onMoved); }

private:
  void Moved();

  int nRealMsPerTick;
  std::atomic<qint64> nMs{0};
  qint64 nTicks = 0;
  qint64 nStalls = 0;
  QDateTime dtStart;
  std::function<bool()> fnInFlight;
  std::function<void()> fnOnMoved;
};

// Installs a clock for the life of a scope and then puts back the one before (tests).
class TScopedClock {
public:
  explicit TScopedClock(TClock* clock) : pOld(SetClock(clock)) {}
  ~TScopedClock() { SetClock(pOld); }
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

private:
  TClock* pOld;
};
