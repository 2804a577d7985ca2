// run-sequence: runs one measurement sequence against a reader (or build/quenta-sim) from the
// command line. See `run-sequence --help` and tools/run-sequence/run_tool.h.
#include <QApplication>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "run-sequence/run_options.h"
#include "run-sequence/run_tool.h"

namespace {

int gStopPipe[2] = {-1, -1};

// Only a write to the self-pipe: the run picks the request up in its event loop.
void OnSignal(int) {
  const char c = 's';
  [[maybe_unused]] ssize_t r = ::write(gStopPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Help is answered before anything starts (the application makes its runtime folder).
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(runseq::UsageText().toLocal8Bit().constData(), stdout);
      return 0;
    }
  // The run's windows stay hidden; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  runseq::TOptions options;
  QString error;
  bool help = false;
  if (!runseq::ParseOptions(args, options, error, help)) {
    std::fprintf(stderr, "run-sequence: %s\n%s", error.toLocal8Bit().constData(),
                 runseq::UsageText().toLocal8Bit().constData());
    return runseq::exUsage;
  }
  if (help) {
    std::fputs(runseq::UsageText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (pipe2(gStopPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("run-sequence: pipe");
    return runseq::exRefused;
  }
  // Ctrl+C, a kill and a closed terminal or SSH session all stop the run as Ctrl+C does: it
  // ends through its end steps (records stored, reader left safe). A signal ignored when the
  // tool started stays ignored (`nohup` ignores SIGHUP so that the run outlives its terminal).
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was {};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  // A display that goes away (its pager ended) stops the display, not the run: writes to it
  // then fail with EPIPE instead of ending the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  runseq::TRunTool tool(options);
  tool.nStopFd = gStopPipe[0];
  return tool.Run();
}
