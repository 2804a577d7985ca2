// Start-up of the console against a bare window, in the same run.
//
// Each start is a program of its own (this one, with --console or --bare-window), timed from its
// start to the first turn of the message loop after its window was first painted (a window paints
// only once the loop runs: a figure taken at its first turn would leave out the bare window's
// text and the fonts it loads). The console runs its whole start-up (configuration record, every
// window created, the main window shown) on a demo machine of its own whose ports lead nowhere;
// the bare window is a QApplication showing one line of text, so both load the fonts. The two
// alternate for the rounds; the figure is the ratio of the medians of the processor time each
// used (wall time shown beside it). Target: at most 2.5; the exit status is 1 when it is missed.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "console/app/startup.h"
#include "console/main_window/frm_helmdeck.h"
#include "platform/prompts.h"
#include "widgets/widget_prompter.h"

namespace {
const char* const kHelp =
    "bench_startup [--rounds N]\n"
    "Times the console's start-up (every window created, the main window shown) against a bare\n"
    "window showing one line of text, each a program of its own started N times (default 9) in\n"
    "turn, from main to the first turn of the message loop after the window was first painted.\n"
    "Prints the medians of processor and wall time and their ratio (target at most 2.5 x in\n"
    "processor time; exit status 1 when missed). Needs build/write-config beside it; its demo\n"
    "machine lies in a temporary folder, removed at the end.\n";
constexpr double kTarget = 2.5;

double Ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Prints the processor time used so far (ms) at the first turn of the message loop after `w`
// was first painted (its contents drawn: for the bare window its line of text, so that both
// programs have loaded and used their fonts).
class TFirstPaint : public QObject {
 public:
  explicit TFirstPaint(QWidget* w) : QObject(w), w_(w) { w->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == w_ && e->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      QTimer::singleShot(0, w_, [w = w_] { Report(w); });
    }
    return false;
  }

 private:
  static void Report(QWidget* w) {
    if (!w->isVisible()) {
      std::fprintf(stderr, "bench_startup: the window is not showing\n");
      QCoreApplication::exit(3);
      return;
    }
    std::printf("%.3f\n", Ms(CLOCK_PROCESS_CPUTIME_ID));
    std::fflush(stdout);
    QCoreApplication::exit(0);
  }
  QWidget* w_;
  bool painted_ = false;
};

void ReportWhenShown(QWidget* w) { new TFirstPaint(w); }

int Console(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallWidgetPrompter();
  int rc;
  {
    THelmdeckStartup startup;
    startup.bBoxesUnanswered = true;
    if (!startup.Start()) {
      rc = 10 + startup.ExitCode();
    } else {
      ReportWhenShown(frmHelmdeck);
      rc = startup.Run();
    }
  }
  SetPrompter(nullptr);
  return rc;
}

int Bare(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("TL/OSL Helmdeck"));
  label.resize(707, 611);
  label.show();
  ReportWhenShown(&label);
  return app.exec();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--console")) return Console(argc, argv);
    if (!std::strcmp(argv[i], "--bare-window")) return Bare(argc, argv);
  }
  if (const int rc = bench::CheckArguments(argc, argv, kHelp, {{"--rounds", bench::TValue::Count}}); rc >= 0)
    return rc;
  int rounds = 9;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  QCoreApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir tmp;
  if (!tmp.isValid()) {
    std::fprintf(stderr, "bench_startup: no temporary folder\n");
    return 1;
  }
  // COM1: a pseudo-terminal whose other end this program holds and never answers (the console
  // finds a port and shows no box); the others lead nowhere.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::fprintf(stderr, "bench_startup: no pseudo-terminal\n");
    return 1;
  }
  const QDir m(tmp.path());
  QProcessEnvironment env;
  if (!bench::DemoMachine(bin, m.path(), QString::fromLocal8Bit(::ptsname(master)), env)) {
    std::fprintf(stderr, "bench_startup: %s/write-config could not write a configuration record\n", qPrintable(bin));
    return 1;
  }

  std::vector<double> cpu[2], wall[2];
  const char* const modes[2] = {"--bare-window", "--console"};
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 2; ++k) {
      QProcess p;
      p.setProcessEnvironment(env);
      p.setStandardErrorFile(m.filePath(QStringLiteral("child.log")));
      QElapsedTimer started;
      started.start();
      p.start(bin + QStringLiteral("/bench_startup"), {QString::fromLatin1(modes[k])});
      // Wall time: from the start of the program to its line (the window showing).
      const bool shown = p.waitForReadyRead(60000);
      const double wallMs = started.nsecsElapsed() / 1e6;
      if (!shown || !p.waitForFinished(60000) || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(2000);
        QFile log(m.filePath(QStringLiteral("child.log")));
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "bench_startup: %s ended with %d: %s\n", modes[k], p.exitCode(), log.readAll().constData());
        return 1;
      }
      const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
      cpu[k].push_back(v.value(0).toDouble());
      wall[k].push_back(wallMs);
    }
  const double c0 = Median(cpu[0]), c1 = Median(cpu[1]), w0 = Median(wall[0]), w1 = Median(wall[1]);
  const double ratio = c0 > 0 ? c1 / c0 : 0;
  std::printf("start-up, median of %d starts each:\n", rounds);
  std::printf("  bare window: %.1f ms processor, %.1f ms wall\n", c0, w0);
  std::printf("  console:     %.1f ms processor, %.1f ms wall\n", c1, w1);
  std::printf("  console / bare window: %.2f x processor (target at most %.1f x), %.2f x wall\n", ratio, kTarget,
              w0 > 0 ? w1 / w0 : 0);
  return ratio <= kTarget ? 0 : 1;
}
