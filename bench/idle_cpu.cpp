// Processor time of the console sitting idle without a controller, against a bare Qt window in
// the same run.
//
// Both run at the same time, as programs of their own, for the same stretch: build/helmdeck on a
// demo machine of its own (every COM port points at a path that does not exist, so nothing
// connects) and this program with --bare-window (a QApplication showing one empty QWidget). After
// both have settled, each one's processor time over the stretch is read from the kernel's run
// time of each of its threads (/proc/<pid>/task/*/schedstat, nanoseconds) and shown as a share of
// one core, with its wake-ups per second (voluntary context switches). The figure is how much
// more the console uses than the bare window; target: at most 0.05 % of one core.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kTargetPercent = 0.05;
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

struct TSample {
  qint64 nCpuNs = 0;
  qint64 nWakeups = 0;
  bool bOk = false;
};

// Run time and voluntary context switches summed over the threads of a process.
TSample Sample(qint64 pid) {
  TSample s;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& id : ids) {
    QFile stat(tasks.filePath(id + QStringLiteral("/schedstat")));
    if (stat.open(QIODevice::ReadOnly)) s.nCpuNs += stat.readAll().split(' ').value(0).toLongLong();
    QFile status(tasks.filePath(id + QStringLiteral("/status")));
    if (status.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) s.nWakeups += line.mid(24).trimmed().toLongLong();
    }
  }
  s.bOk = !ids.isEmpty();
  return s;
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
      "Measures the processor time of the console (build/helmdeck beside this program) left idle\n"
      "with no controller connected, against a bare Qt window running at the same time, over N\n"
      "seconds (default 20) after a settling time of 3 seconds. Prints each one's share of one\n"
      "core and wake-ups per second, and the console's excess over the bare window; the exit\n"
      "status is 0 when that excess is at most %.2f %% of one core. Needs build/write-config to\n"
      "write the console's configuration record into a temporary folder, which it removes.\n",
      kTargetPercent);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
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
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "bench_idle_cpu: unknown argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  if (seconds < 1) seconds = 1;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  QCoreApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir tmp;
  if (!tmp.isValid()) {
    std::fprintf(stderr, "bench_idle_cpu: no temporary folder\n");
    return 1;
  }
  const QDir root(tmp.path());
  root.mkpath(QStringLiteral("appdata/Velmar"));
  root.mkpath(QStringLiteral("programs"));
  root.mkpath(QStringLiteral("program"));
  root.mkpath(QStringLiteral("tmp"));
  for (const QString& f : {QStringLiteral("TLQNLL.CMD"), QStringLiteral("USERQNLL.CMD")})
    QFile::copy(bin + QLatin1Char('/') + f, root.filePath(QStringLiteral("program/") + f));
  const int wc = QProcess::execute(bin + QStringLiteral("/write-config"),
                                   {root.filePath(QStringLiteral("appdata/Velmar/Tovix.cfg")),
                                    QStringLiteral("--demo")});
  if (wc != 0) {
    std::fprintf(stderr, "bench_idle_cpu: %s/write-config could not write the configuration record\n",
                 qPrintable(bin));
    return 1;
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HELMDECK_COMMON_APPDATA"), root.filePath(QStringLiteral("appdata")));
  env.insert(QStringLiteral("HELMDECK_PROGRAM_FILES"), root.filePath(QStringLiteral("programs")));
  env.insert(QStringLiteral("HELMDECK_PROGRAM_DIR"), root.filePath(QStringLiteral("program")));
  env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
  env.insert(QStringLiteral("HELMDECK_NO_BEEP"), QStringLiteral("1"));
  for (int n = 1; n <= 8; ++n)
    env.insert(QStringLiteral("HELMDECK_COM%1").arg(n), root.filePath(QStringLiteral("no-port-%1").arg(n)));

  struct TChild {
    const char* sName;
    QString sProgram;
    QStringList Args;
    QProcess Proc;
    TSample First, Last;
  };
  TChild children[2] = {{"bare Qt window", bin + QStringLiteral("/bench_idle_cpu"), {QStringLiteral("--bare-window")}, {}, {}, {}},
                        {"console, not connected", bin + QStringLiteral("/helmdeck"), {}, {}, {}, {}}};
  int rc = 0;
  for (TChild& c : children) {
    c.Proc.setProcessEnvironment(env);
    c.Proc.setWorkingDirectory(root.path());
    c.Proc.setStandardOutputFile(QProcess::nullDevice());
    c.Proc.setStandardErrorFile(root.filePath(QStringLiteral("tmp/%1.log").arg(&c - children)));
    c.Proc.start(c.sProgram, c.Args);
    if (!c.Proc.waitForStarted(10000)) {
      std::fprintf(stderr, "bench_idle_cpu: cannot start %s\n", qPrintable(c.sProgram));
      rc = 1;
    }
  }
  auto running = [&] {
    for (TChild& c : children)
      if (c.Proc.state() != QProcess::Running || c.Proc.waitForFinished(0)) return false;
    return true;
  };
  double wall = 0;
  if (rc == 0 && Pause(3000) && running()) {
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
    for (int i = 0; i < 2; ++i) {
      QFile log(root.filePath(QStringLiteral("tmp/%1.log").arg(i)));
      if (log.open(QIODevice::ReadOnly)) std::fprintf(stderr, "%s: %s\n", children[i].sName, log.readAll().constData());
    }
    std::fprintf(stderr, "bench_idle_cpu: a program ended before the measurement was done\n");
  }
  double share[2] = {0, 0};
  if (measured) {
    for (int i = 0; i < 2; ++i) {
      TChild& c = children[i];
      share[i] = 100.0 * (c.Last.nCpuNs - c.First.nCpuNs) / 1e9 / wall;
      std::printf("%-24s %.4f %% of one core, %.1f wake-ups/s (%.1f s)\n", c.sName, share[i],
                  (c.Last.nWakeups - c.First.nWakeups) / wall, wall);
    }
    const double excess = share[1] - share[0];
    std::printf("console above the bare window: %.4f %% of one core (target: at most %.2f %%)\n", excess,
                kTargetPercent);
    rc = excess <= kTargetPercent ? 0 : 1;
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
  return rc;
}
