// Throughput of the reply parser, in process: data lines fed to the parser in bursts, as the
// receive thread hands them over, in lines per second, against a reference that does the same
// work bare in the same run: the same bursts appended to a buffer, split at CR LF, each line's
// numbers read and the data line's count stored, as the parser must at least do.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

#include "bench_support.h"

#include "link/config_record.h"
#include "link/in_ctr.h"

namespace {
const char* const kHelp =
    "bench_link_parser\n"
    "Feeds 3,000 bursts of 1,000 data lines, then of 1,000 status lines, to the reply parser in process\n"
    "and prints the lines parsed per second, beside a bare CR LF split of the same bytes that reads\n"
    "each line's numbers (the reference) and the ratio of the two. Makes no files.\n";

// The least the parser must do with a burst: keep what is left of the last one, split at CR LF,
// read the line's numbers and store a data line's count. Returns a sum so that nothing is
// optimised away.
qint64 BareSplit(QByteArray& buf, const QByteArray& burst, std::vector<qint32>& store, bool data) {
  buf.append(burst);
  qint64 sum = 0;
  qsizetype off = 0;
  for (;;) {
    const qsizetype pos = buf.indexOf("\r\n", off);
    if (pos < 0) break;
    const QByteArray line = buf.mid(off, pos - off);
    off = pos + 2;
    bool ok = false;
    if (data) {
      const qsizetype sp = line.indexOf(' ');
      const int n = line.left(sp).toInt(&ok);
      const int v = line.mid(sp + 1).toInt(&ok);
      store[size_t(n) % store.size()] = v;
      sum += v;
    } else {
      sum += line.toInt(&ok);
    }
  }
  buf.remove(0, off);
  return sum;
}

void PrintPair(const char* what, qint64 lines, double s, double ref) {
  std::printf("%s: %lld lines in %.3f s = %.0f lines per second; reference (bare split) %.3f s = %.0f lines "
              "per second; ratio %.2f x\n",
              what, qlonglong(lines), s, lines / s, ref, lines / ref, s / ref);
}
}  // namespace

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp, {}); rc >= 0) return rc;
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
  QByteArray buf;
  std::vector<qint32> store(10000);
  qint64 sink = 0;
  t.restart();
  for (int b = 0; b < bursts; ++b) sink += BareSplit(buf, burst, store, true);
  const double ref = t.nsecsElapsed() / 1e9;
  PrintPair("reply parser (data lines)", qint64(bursts) * 1000, s, ref);
  // Status replies, the other common kind.
  QByteArray status;
  for (int i = 0; i < 1000; ++i) status += QByteArray::number(i % 256) + "\r\n";
  ctr.nCrtState = 12;
  t.restart();
  for (int b = 0; b < bursts; ++b) ctr.CEvent(ctr.Ser.get(), status);
  const double s2 = t.nsecsElapsed() / 1e9;
  t.restart();
  for (int b = 0; b < bursts; ++b) sink += BareSplit(buf, status, store, false);
  const double ref2 = t.nsecsElapsed() / 1e9;
  PrintPair("reply parser (status lines)", qint64(bursts) * 1000, s2, ref2);
  return sink == 42 ? 3 : 0;
}
