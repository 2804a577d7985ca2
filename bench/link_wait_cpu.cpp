// Processor time the program uses during a 30-second `WaitToComplete`, as a share of one core.
// The simulated controller runs as its own process (build/quenta-sim), so only the console's
// own threads (user interface and receive thread) are counted.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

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

}  // namespace

const char* const kHelp =
    "bench_link_wait_cpu [SECONDS]\n"
    "Starts build/quenta-sim beside this program, logs in and measures the processor time the\n"
    "console's own threads use during a WaitToComplete of SECONDS (default 30) while the reader\n"
    "counts, as a share of one core. Makes no files.\n";

int main(int argc, char** argv) {
  if (bench::HelpAsked(argc, argv, kHelp)) return 0;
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
      std::printf("WaitToComplete for %.1f s: %.3f s processor time = %.2f %% of one core\n", wall, cpu,
                  100.0 * cpu / wall);
      ctr.Disconnect();
      rc = 0;
    } else {
      std::fprintf(stderr, "login failed\n");
    }
  }
  sim.terminate();
  sim.waitForFinished(3000);
  return rc;
}
