// Processor time the program uses during a 30-second `WaitToComplete`, as a share of one core.
// The simulated controller runs as its own process (build/quenta-sim), so only the console's
// own threads (user interface and receive thread) are counted.
//
// The reference, measured in the same run for the same wall time, is the least such a wait can
// cost: an event loop ticking every 50 ms that processes its events at each tick (the wait's own
// pace) beside a thread blocked in poll() on a descriptor that stays silent (the receive thread
// between replies). The figure is the wait's processor share beside the reference's.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <QEventLoop>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstdio>

#include "link/config_record.h"
#include "link/in_ctr.h"

#include "bench_support.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Processor seconds of the bare reference over `wall` seconds (see above).
double ReferenceCpu(double wall) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::atomic<bool> stop{false};
  const double cpu0 = CpuSeconds();
  std::thread reader([&] {
    while (!stop.load()) {
      pollfd p{fds[0], POLLIN, 0};
      ::poll(&p, 1, 1000);
    }
  });
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(50);
  QElapsedTimer t;
  t.start();
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    QCoreApplication::processEvents();
    if (t.nsecsElapsed() / 1e9 >= wall) loop.quit();
  });
  tick.start();
  loop.exec();
  stop = true;
  ::write(fds[1], "x", 1);
  reader.join();
  const double cpu = CpuSeconds() - cpu0;
  ::close(fds[0]);
  ::close(fds[1]);
  return cpu;
}

}  // namespace

const char* const kHelp =
    "bench_link_wait_cpu [SECONDS]\n"
    "Starts build/quenta-sim beside this program, logs in and measures the processor time the\n"
    "console's own threads use during a WaitToComplete of SECONDS (default 30) while the reader\n"
    "counts, as a share of one core, beside a bare reference over the same time (an event loop\n"
    "ticking every 50 ms and a thread blocked in poll() on a silent descriptor). Makes no files.\n";

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp, {}, 1); rc >= 0) return rc;
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
  QProcess sim;
  sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenta-sim"),
            {QStringLiteral("--baud"), QStringLiteral("57600")});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
    std::fprintf(stderr, "cannot start quenta-sim beside this program\n");
    return 1;
  }
  const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
  qputenv("HELMDECK_COM3", path.toLocal8Bit());
  Config = TConfigRecord{};
  Config.nComPort = 3;
  int rc = 1;
  {
    TIn_Ctr ctr;
    if (ctr.Connect()) {
      // A background count keeps the reader busy for the whole time.
      ctr.Send(QStringLiteral("SB %1").arg(seconds));
      const double cpu0 = CpuSeconds();
      QElapsedTimer t;
      t.start();
      ctr.WaitToComplete();
      const double wall = t.nsecsElapsed() / 1e9;
      const double cpu = CpuSeconds() - cpu0;
      ctr.Disconnect();
      const double ref = ReferenceCpu(wall);
      std::printf("WaitToComplete for %.1f s: %.3f s processor time = %.3f %% of one core; reference (50 ms "
                  "ticks, a silent poll) %.3f s = %.3f %%; the wait above the reference: %.3f %% of one core\n",
                  wall, cpu, 100.0 * cpu / wall, ref, 100.0 * ref / wall, 100.0 * (cpu - ref) / wall);
      rc = 0;
    } else {
      std::fprintf(stderr, "login failed\n");
    }
  }
  sim.terminate();
  sim.waitForFinished(3000);
  return rc;
}
