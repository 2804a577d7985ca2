// Throughput of the reply parser, in process: data lines fed to the parser in bursts, as the
// receive thread hands them over, in lines per second.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "bench_support.h"

#include "link/config_record.h"
#include "link/in_ctr.h"

namespace {
const char* const kHelp =
    "bench_link_parser\n"
    "Feeds 3,000 bursts of 1,000 data lines, then of 1,000 status lines, to the reply parser in process\n"
    "and prints the lines parsed per second. Makes no files.\n";
}  // namespace

int main(int argc, char** argv) {
  if (bench::HelpAsked(argc, argv, kHelp)) return 0;
  QCoreApplication app(argc, argv);
  Config = TConfigRecord{};
  TIn_Ctr ctr;
  // One burst of 1,000 data lines (about 12 kB, two hand-overs' worth at full speed).
  QByteArray burst;
  for (int i = 1; i <= 1000; ++i)
    burst += QByteArray::number(i).rightJustified(4, '0') + ' ' + QByteArray::number(100000 + i * 7) + "\r\n";
  ctr.nCrtState = 3;
  const int bursts = 3000;
  QElapsedTimer t;
  t.start();
  for (int b = 0; b < bursts; ++b) {
    if (ctr.nData > 9000) ctr.nData = 1;
    ctr.CEvent(ctr.Ser.get(), burst);
  }
  const double s = t.nsecsElapsed() / 1e9;
  std::printf("reply parser: %d lines in %.3f s = %.0f lines per second\n", bursts * 1000, s,
              bursts * 1000 / s);
  // Status replies, the other common kind.
  QByteArray status;
  for (int i = 0; i < 1000; ++i) status += QByteArray::number(i % 256) + "\r\n";
  ctr.nCrtState = 12;
  t.restart();
  for (int b = 0; b < bursts; ++b) ctr.CEvent(ctr.Ser.get(), status);
  const double s2 = t.nsecsElapsed() / 1e9;
  std::printf("reply parser (status lines): %.0f lines per second\n", bursts * 1000 / s2);
  return 0;
}
