#pragma once
// build/run-sequence: one sequence run against a reader from the command line. It reads the
// configuration record and the sequence, runs the sequence checks with their questions on the
// terminal, counts down, runs the sequence and writes the run display to standard output, every
// line of it, with a progress line after each step. A stop request (Ctrl+C, through the stop
// pipe) stops the run the way the run's own Stop does.
#include <QString>

#include <functional>

#include "run-sequence/run_options.h"

struct TRunOutcome;

namespace runseq {

enum TExit { exCompleted = 0, exRefused = 1, exUsage = 2, exStopped = 3, exFailed = 4 };

class TRunTool {
public:
  explicit TRunTool(TOptions options);
  // Runs it all; the exit status.
  int Run();

  // The read end of the stop pipe (readable when a stop was asked for); -1: none.
  int nStopFd = -1;
  // Where the run display and the tool's own lines go (standard output unless set).
  std::function<void(const QString& line)> Out;

private:
  bool StopAsked();
  // The closing lines of a run: its records and where they are, how it ended.
  void Summary(const TRunOutcome& o, int code, const QString& failure);
  int CountDown(int seconds);

  TOptions Opt;
  bool bStopAsked = false;
};

}  // namespace runseq
