// A 9,999-channel data command from the simulated controller at 57,600 baud: the time until the
// last line is stored, divided by the line-rate time of the bytes the controller sent (10 bits a
// byte). 1.00 means the link keeps up with the line exactly.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "bench_support.h"

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "platform/clock.h"
#include "quenta-sim/quenta_sim.h"

namespace {
const char* const kHelp =
    "bench_link_stream\n"
    "Starts the simulated controller on a pseudo-terminal, logs in at 57,600 baud and times a\n"
    "9,999-channel data command until its last line is stored, against the line-rate time of the bytes\n"
    "the controller sent (1.00: the link keeps up with the line exactly). Makes no files.\n";
}  // namespace

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp, {}); rc >= 0) return rc;
  QCoreApplication app(argc, argv);
  quenta::TQuentaSimOptions o;
  o.nListenBaud = 57600;
  quenta::TQuentaSim sim(o);
  QString error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
    return 1;
  }
  qputenv("HELMDECK_COM3", sim.SlavePath().toLocal8Bit());
  Config = TConfigRecord{};
  Config.nComPort = 3;
  TIn_Ctr ctr;
  if (!ctr.Connect()) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }
  // Channels far shorter than a line's transmission time: the line rate is the only limit.
  const int n = 9999;
  ctr.nData = 1;
  const qint64 sentBefore = sim.BytesSent();
  QElapsedTimer t;
  ctr.Send(QStringLiteral("OS 4 0.0001 %1").arg(n));
  t.start();
  while (ctr.nData <= n && t.elapsed() < 120000) Clock().Tick(5);
  const double elapsed = t.nsecsElapsed() / 1e9;
  const qint64 bytes = sim.BytesSent() - sentBefore;
  const double lineTime = double(bytes) * 10.0 / 57600.0;
  std::printf("data stream (%d lines, %lld bytes at 57600 baud): %.3f s stored / %.3f s line time = %.3f\n",
              ctr.nData - 1, static_cast<long long>(bytes), elapsed, lineTime, elapsed / lineTime);
  ctr.Disconnect();
  return ctr.nData > n ? 0 : 1;
}
