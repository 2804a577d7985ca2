#pragma once
// A timer of the attachment windows that runs on the program clock (platform/clock.h).
//
// Its handler runs from the event loop of the thread that owns it, once per interval of program
// time: on the real clock it is armed for the time that remains; on a test clock it looks at the
// clock on every pass of the event loop, so a wait that ticks the test clock runs the timer as
// often as the clock's time says, without real time passing. Intervals that were missed (a
// long wait between passes) fire once, not many times, like a window timer.
//
// A wait loop may call `Poll` itself, so that it does not depend on the event loop for a timer
// it waits for. An exception from the handler is logged and goes no further; owners catch their
// own failures and turn them into the error they report.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class TDeviceTimer : public QObject {
  Q_OBJECT
public:
  explicit TDeviceTimer(const QString& name, int intervalMs = 1000, QObject* parent = nullptr);
  ~TDeviceTimer() override;

  void SetInterval(int ms);
  int Interval() const { return nInterval; }
  // Enables the timer; the first time it fires is one interval from now.
  void Start();
  void Stop();
  void SetEnabled(bool on);
  bool Enabled() const { return bEnabled; }

  // Runs the handler when it is due; true when it ran. Does nothing while the handler runs.
  bool Poll();
  // How often the handler ran since the timer was made.
  qint64 Fired() const { return nFired; }

  std::function<void()> OnTimer;

private:
  void Arm();
  QString sName;
  QTimer timer;
  int nInterval;
  bool bEnabled = false;
  bool bInHandler = false;
  qint64 nDueMs = 0;
  qint64 nFired = 0;
};
