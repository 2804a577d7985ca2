#pragma once
// The signals that ask a program to end (a closed terminal or SSH session: SIGHUP; Ctrl+C:
// SIGINT; a kill: SIGTERM) turned into a Qt signal on the event loop, so the program ends through
// its own closing steps instead of at once. The handler only writes the signal's number to a
// pipe; the event loop (a nested one of a wait too) reads it and emits `Arrived`.
//
// A signal that was ignored when the object was made stays ignored (`nohup` ignores SIGHUP).
// SIGPIPE is ignored while the object lives: a write to a pipe whose reader ended fails with
// EPIPE instead of ending the program. The handlers in place before are put back when it goes.
// One object at a time.
#include <QObject>

#include <csignal>
#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

class TStopSignals : public QObject {
  Q_OBJECT
public:
  explicit TStopSignals(std::initializer_list<int> caught, QObject* parent = nullptr);
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The signals this object catches (those not ignored at its start).
  const std::vector<int>& Caught() const { return vnCaught; }

signals:
  void Arrived(int signal);

private:
  void Read();
  std::vector<int> vnCaught;
  std::vector<std::pair<int, struct sigaction>> vBefore;
  std::unique_ptr<QSocketNotifier> pNotifier;
};
