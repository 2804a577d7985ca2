// The cost of one "#APPEND" as the data file grows: a run's TDataFile appends one new record to a
// file of 1,000 records and to one of 100,000 (each read in first, as a run that goes on in an
// existing file holds them), and the time of an append to the large file is divided by that of
// an append to the small one, in processor time and in wall time. The appends go by turns, one
// to each file, so that a change in the machine's load falls on both alike.
//
//   bench_data_append [--small N] [--large N] [--points P] [--appends A] [--dir FOLDER]
//
// Defaults: 1,000 and 100,000 version-8 records of 200 counts (about 1.3 and 131 MB), 200 appends
// to each; the figure is the median append. Target: at most 1.2 x (an append's cost does not grow
// with the file); the exit status is 1 when either ratio misses it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <time.h>
#include <vector>

#include "model/datafile/data_file.h"
#include "model/datafile/file_record.h"

#include "bench_support.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_data_append: %s\n", what);
  std::exit(2);
}

// The test file straight from headers and counts.
void MakeFile(const QString& path, int records, int points) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) Die("cannot create a test file");
  TFileRecord h;
  TDataFile::RecHeaderInit(h);
  h.nNPoints = points;
  h.nLength = HeaderSize(8) + 4 * points;
  QByteArray counts(4 * points, '\0');
  QByteArray chunk;
  for (int i = 0; i < records; ++i) {
    h.nPrevious = i == 0 ? 0 : h.nLength;
    h.snRun = int16_t(i % 1000);
    h.snPosition = int16_t(1 + i % 48);
    for (int k = 0; k < points; ++k) qToLittleEndian<qint32>(qint32((i * 31 + k * 7) % 100000), counts.data() + 4 * k);
    chunk += EncodeHeader(h, 8);
    chunk += counts;
    if (chunk.size() > (1 << 20)) {
      if (f.write(chunk) != chunk.size()) Die("cannot write a test file");
      chunk.clear();
    }
  }
  if (f.write(chunk) != chunk.size() || !f.flush()) Die("cannot write a test file");
}

double CpuMsNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct TSample {
  double fMs = 0, fCpuMs = 0;
};

// One record as a run stores it, then the append.
TSample AppendOne(TDataFile& df, const QString& path, int points, int n) {
  QElapsedTimer t;
  const double cpu0 = CpuMsNow();
  t.start();
  df.RecNew(points);
  df.frCurent.snRun = int16_t(n % 1000);
  df.frCurent.snPosition = int16_t(1 + n % 48);
  for (int k = 0; k < points; ++k) df.SetData(k, (n * 13 + k) % 5000);
  df.RecWriteHeader();
  if (!df.AppendUnwrittenRecords(path, 8)) Die("an append failed");
  TSample s;
  s.fMs = double(t.nsecsElapsed()) / 1e6;
  s.fCpuMs = CpuMsNow() - cpu0;
  return s;
}

const char* const kHelp =
    "bench_data_append [--small N] [--large N] [--points P] [--appends A] [--dir FOLDER]\n"
    "Appends one record at a time (as \"#APPEND\" does) to a data file of N records (default 1,000)\n"
    "and to one of N records (default 100,000), each of P counts (default 200), A times each\n"
    "(default 200) by turns, and prints the median append to each and their ratio in processor\n"
    "and wall time (target <= 1.2: an append does not cost more in a larger file).\n"
    "The files go to a temporary folder (or FOLDER), removed at the end or on SIGINT/SIGTERM.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp,
                                          {{"--small", bench::TValue::Count}, {"--large", bench::TValue::Count},
                                           {"--points", bench::TValue::Count}, {"--appends", bench::TValue::Count},
                                           {"--dir", bench::TValue::Text}});
      rc >= 0)
    return rc;
  QCoreApplication app(argc, argv);
  int small = 1000, large = 100000, points = 200, appends = 200;
  QString folder;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--small") small = args[++i].toInt();
    else if (args[i] == "--large") large = args[++i].toInt();
    else if (args[i] == "--points") points = args[++i].toInt();
    else if (args[i] == "--appends") appends = std::max(1, args[++i].toInt());
    else if (args[i] == "--dir") folder = args[++i];
  }
  const auto tmp = bench::TempDir(QStringLiteral("bench_data_append"), folder);
  if (!tmp) Die("no temporary folder");
  const QString smallPath = tmp->filePath("small.binx");
  const QString largePath = tmp->filePath("large.binx");
  MakeFile(smallPath, small, points);
  MakeFile(largePath, large, points);
  std::printf("files: %d and %d records of %d counts (%.1f and %.1f MB) in %s; %d appends to each\n", small,
              large, points, double(QFileInfo(smallPath).size()) / 1e6, double(QFileInfo(largePath).size()) / 1e6,
              qPrintable(tmp->path()), appends);

  TDataFile smallFile(smallPath), largeFile(largePath);
  if (smallFile.nNoofRecords() != small || largeFile.nNoofRecords() != large) Die("a test file did not read back");
  // One append to each before timing: the first append of a run opens what it has not opened yet.
  AppendOne(smallFile, smallPath, points, 0);
  AppendOne(largeFile, largePath, points, 0);
  std::vector<double> smallMs, smallCpu, largeMs, largeCpu;
  for (int i = 1; i <= appends; ++i) {
    // By turns, the order changing every time.
    for (int k = 0; k < 2; ++k) {
      const bool toLarge = (i + k) % 2 == 0;
      const TSample s = toLarge ? AppendOne(largeFile, largePath, points, i) : AppendOne(smallFile, smallPath, points, i);
      (toLarge ? largeMs : smallMs).push_back(s.fMs);
      (toLarge ? largeCpu : smallCpu).push_back(s.fCpuMs);
    }
  }
  if (TDataFile(largePath).nNoofRecords() != large + appends + 1) Die("the appended records did not read back");

  const double cpuRatio = bench::Median(largeCpu) / bench::Median(smallCpu);
  const double wallRatio = bench::Median(largeMs) / bench::Median(smallMs);
  std::printf("append to %6d records: %7.3f ms (processor %.3f ms)\n", small, bench::Median(smallMs), bench::Median(smallCpu));
  std::printf("append to %6d records: %7.3f ms (processor %.3f ms)\n", large, bench::Median(largeMs), bench::Median(largeCpu));
  std::printf("ratio %d / %d records: processor time %.2f, wall time %.2f (target <= 1.2)\n", large, small,
              cpuRatio, wallRatio);
  return cpuRatio <= 1.2 && wallRatio <= 1.2 ? 0 : 1;
}
