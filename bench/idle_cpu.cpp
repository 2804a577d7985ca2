// Processor time of the console's main window sitting idle, not connected and connected to an
// idle controller, against a bare Qt window in the same run.
//
// All three run at the same time, as programs of their own, for the same stretch: this program
// with --console (the console's own start-up and main window, on a demo machine of its own whose
// COM1 is a pseudo-terminal that nobody answers, so the window shows and stays not connected),
// with --console --connect (the same, COM1 the simulated controller build/quenta-sim, and the
// window's Connect button pressed once it shows), and with --bare-window (a QApplication showing
// one empty QWidget). After all have settled, each one's processor time over the stretch is read
// from the kernel's run time of each of its threads (/proc/<pid>/task/*/schedstat, nanoseconds)
// and shown as a share of one core, with its wake-ups per second (voluntary context switches).
// The figures are how much more each console uses than the bare window; target: at most 0.05 % of
// one core for each.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "bench_support.h"
#include "console/app/startup.h"
#include "console/main_window/helmdeck_texts.h"
#include "platform/prompts.h"
#include "widgets/widget_prompter.h"

namespace {

constexpr double kTargetPercent = 0.05;
// The connected window polls the controller's status every 60 s from the connection on: a
// stretch of more than that holds at least one poll, whenever it starts.
constexpr int kStatusPollSeconds = 60;
constexpr int kDefaultSeconds = 70;
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

// Run time and voluntary context switches of each thread of a process, by thread id.
struct TThreadSample {
  qint64 nCpuNs = 0;
  qint64 nWakeups = 0;
};
struct TSample {
  std::map<QString, TThreadSample> Threads;
  bool bOk = false;
};

TSample Sample(qint64 pid) {
  TSample s;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& id : ids) {
    TThreadSample& t = s.Threads[id];
    QFile stat(tasks.filePath(id + QStringLiteral("/schedstat")));
    if (stat.open(QIODevice::ReadOnly)) t.nCpuNs = stat.readAll().split(' ').value(0).toLongLong();
    QFile status(tasks.filePath(id + QStringLiteral("/status")));
    if (status.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) t.nWakeups = line.mid(24).trimmed().toLongLong();
    }
  }
  s.bOk = !ids.isEmpty();
  return s;
}

// What the threads used between two samples: a thread in both counts its difference, a thread
// started in between all it used. (A thread that ended in between is not seen; a console that
// idles starts and ends none.)
TThreadSample Used(const TSample& first, const TSample& last) {
  TThreadSample u;
  for (const auto& [id, t] : last.Threads) {
    const auto before = first.Threads.find(id);
    const TThreadSample from = before == first.Threads.end() ? TThreadSample{} : before->second;
    u.nCpuNs += t.nCpuNs - from.nCpuNs;
    u.nWakeups += t.nWakeups - from.nWakeups;
  }
  return u;
}

// Sleeps in short steps so that a stop signal ends the wait at once; false when stopped.
bool Pause(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (gStop) return false;
    QThread::msleep(50);
  }
  return !gStop;
}

void Usage() {
  std::printf(
      "Usage: bench_idle_cpu [--seconds N]\n\n"
      "Measures the processor time of the console's main window left idle, not connected and\n"
      "connected to the simulated controller (build/quenta-sim beside this program), against a\n"
      "bare Qt window running at the same time, over N seconds (default %d, more than %d so that\n"
      "the connected window's status poll falls inside) after a settling time of 10 seconds. Prints each one's share of one core and wake-ups per second, and each\n"
      "console's excess over the bare window; the exit status is 0 when both excesses are at most\n"
      "%.2f %% of one core. Needs build/write-config to write the consoles' configuration records\n"
      "into a temporary folder, which it removes.\n",
      kDefaultSeconds, kStatusPollSeconds, kTargetPercent);
}

// The child that is the console: its own start-up and main window; with `connect`, the
// Connect button pressed once the window shows.
int RunConsole(int argc, char** argv, bool connect) {
  QApplication app(argc, argv);
  InstallWidgetPrompter();
  int rc;
  {
    THelmdeckStartup startup;
    if (!startup.Start()) {
      rc = startup.ExitCode();
    } else {
      if (connect)
        QTimer::singleShot(500, &app, [] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = w->findChild<QPushButton*>(QStringLiteral("btnLogin")); b && w->isVisible()) {
              b->click();
              return;
            }
          std::fprintf(stderr, "bench_idle_cpu: no Connect button on the main window\n");
          QCoreApplication::exit(3);
        });
      // Before the measurement starts, the child makes sure that it measures what it claims:
      // the main window showing with no box over it and, with `connect`, connected. Otherwise it
      // ends with what it found on standard error.
      QTimer::singleShot(8000, &app, [connect] {
        QPushButton* login = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* b = w->findChild<QPushButton*>(QStringLiteral("btnLogin")); b && w->isVisible()) login = b;
        QString wrong;
        if (QWidget* box = QApplication::activeModalWidget())
          wrong = QStringLiteral("a box is open: ") + box->windowTitle();
        else if (!login)
          wrong = QStringLiteral("the main window is not showing");
        else if (connect != (login->text() == QString::fromUtf8(HelmdeckText::DisconnectCaption)))
          wrong = QStringLiteral("the Connect button reads \"%1\"").arg(login->text());
        if (wrong.isEmpty()) return;
        std::fprintf(stderr, "bench_idle_cpu: %s\n", qPrintable(wrong));
        QCoreApplication::exit(4);
      });
      rc = startup.Run();
    }
  }
  SetPrompter(nullptr);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = kDefaultSeconds;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      Usage();
      return 0;
    }
    if (!std::strcmp(argv[i], "--bare-window")) {
      QApplication app(argc, argv);
      QWidget w;
      w.resize(400, 300);
      w.show();
      return app.exec();
    }
    if (!std::strcmp(argv[i], "--console"))
      return RunConsole(argc, argv, i + 1 < argc && !std::strcmp(argv[i + 1], "--connect"));
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "bench_idle_cpu: unknown argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  if (seconds <= kStatusPollSeconds) {
    std::fprintf(stderr, "bench_idle_cpu: --seconds must be more than %d, so that the measurement holds a status poll\n",
                 kStatusPollSeconds);
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  QCoreApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir tmp;
  if (!tmp.isValid()) {
    std::fprintf(stderr, "bench_idle_cpu: no temporary folder\n");
    return 1;
  }
  // COM1 of the console that stays unconnected: a pseudo-terminal whose other end this program
  // holds and never answers.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::fprintf(stderr, "bench_idle_cpu: no pseudo-terminal\n");
    return 1;
  }
  const QString silentPort = QString::fromLocal8Bit(::ptsname(master));
  // COM1 of the connected console: the simulated controller.
  QProcess sim;
  sim.setStandardErrorFile(QProcess::nullDevice());
  sim.start(bin + QStringLiteral("/quenta-sim"), {QStringLiteral("--baud"), QStringLiteral("57600")});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
    std::fprintf(stderr, "bench_idle_cpu: cannot start %s/quenta-sim\n", qPrintable(bin));
    return 1;
  }
  const QString simPort = QString::fromLocal8Bit(sim.readLine()).trimmed();

  const QDir root(tmp.path());
  // A demo machine of its own for each console (its own folders, so that neither finds the other
  // running).
  auto machine = [&](const QString& name, const QString& com1, QProcessEnvironment& env) {
    return bench::DemoMachine(bin, root.filePath(name), com1, env);
  };
  QProcessEnvironment envs[3];
  if (!machine(QStringLiteral("bare"), silentPort, envs[0]) || !machine(QStringLiteral("idle"), silentPort, envs[1]) ||
      !machine(QStringLiteral("connected"), simPort, envs[2])) {
    std::fprintf(stderr, "bench_idle_cpu: %s/write-config could not write a configuration record\n",
                 qPrintable(bin));
    return 1;
  }

  struct TChild {
    const char* sName = "";
    QStringList Args;
    QProcess Proc;
    TSample First, Last;
  };
  const QString self = bin + QStringLiteral("/bench_idle_cpu");
  TChild children[3];
  children[0].sName = "bare Qt window";
  children[0].Args = {QStringLiteral("--bare-window")};
  children[1].sName = "console, not connected";
  children[1].Args = {QStringLiteral("--console")};
  children[2].sName = "console, connected idle";
  children[2].Args = {QStringLiteral("--console"), QStringLiteral("--connect")};
  constexpr int kChildren = 3;
  int rc = 0;
  for (int i = 0; i < kChildren; ++i) {
    TChild& c = children[i];
    c.Proc.setProcessEnvironment(envs[i]);
    c.Proc.setWorkingDirectory(root.path());
    c.Proc.setStandardOutputFile(QProcess::nullDevice());
    c.Proc.setStandardErrorFile(root.filePath(QStringLiteral("%1.log").arg(i)));
    c.Proc.start(self, c.Args);
    if (!c.Proc.waitForStarted(10000)) {
      std::fprintf(stderr, "bench_idle_cpu: cannot start %s\n", qPrintable(self));
      rc = 1;
    }
  }
  auto running = [&] {
    for (TChild& c : children)
      if (c.Proc.state() != QProcess::Running || c.Proc.waitForFinished(0)) return false;
    return true;
  };
  double wall = 0;
  if (rc == 0 && Pause(10000) && running()) {
    QElapsedTimer t;
    for (TChild& c : children) c.First = Sample(c.Proc.processId());
    t.start();
    const bool done = Pause(seconds * 1000);
    for (TChild& c : children) c.Last = Sample(c.Proc.processId());
    wall = t.nsecsElapsed() / 1e9;
    if (!done) rc = 1;
  } else if (rc == 0) {
    rc = 1;
  }
  bool measured = rc == 0 && running();
  for (TChild& c : children) {
    if (!c.First.bOk || !c.Last.bOk) measured = false;
  }
  if (!measured && !gStop) {
    for (int i = 0; i < kChildren; ++i) {
      QFile log(root.filePath(QStringLiteral("%1.log").arg(i)));
      if (log.open(QIODevice::ReadOnly)) std::fprintf(stderr, "%s: %s\n", children[i].sName, log.readAll().constData());
    }
    std::fprintf(stderr, "bench_idle_cpu: a program ended before the measurement was done\n");
  }
  double share[kChildren] = {0, 0, 0};
  if (measured) {
    for (int i = 0; i < kChildren; ++i) {
      TChild& c = children[i];
      const TThreadSample used = Used(c.First, c.Last);
      share[i] = 100.0 * used.nCpuNs / 1e9 / wall;
      std::printf("%-24s %.4f %% of one core, %.1f wake-ups/s (%.1f s)\n", c.sName, share[i],
                  used.nWakeups / wall, wall);
    }
    rc = 0;
    for (int i = 1; i < kChildren; ++i) {
      const double excess = share[i] - share[0];
      std::printf("%s above the bare window: %.4f %% of one core (target: at most %.2f %%)%s\n",
                  children[i].sName, excess, kTargetPercent, excess <= kTargetPercent ? "" : " MISSED");
      if (excess > kTargetPercent) rc = 1;
    }
  } else {
    rc = 1;
  }
  for (TChild& c : children) {
    if (c.Proc.state() == QProcess::NotRunning) continue;
    c.Proc.terminate();
    if (!c.Proc.waitForFinished(5000)) {
      c.Proc.kill();
      c.Proc.waitForFinished(2000);
    }
  }
  sim.terminate();
  if (!sim.waitForFinished(3000)) sim.kill();
  ::close(master);
  return rc;
}
