// Data-file throughput: reads and writes a record file of about 100 MB (40,000 version-8 records
// of 625 counts) and compares with copying the same file.
//
//   bench_data_file [--records N] [--points P] [--dir FOLDER]
//
// Prints the read and write times divided by the copy time, and the peak memory of reading and of
// reading then writing divided by the file size (each measured in a child process of its own,
// less the memory of an idle child). Targets: every ratio at most 2.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/datafile/data_file.h"
#include "model/datafile/file_record.h"

namespace {

// Writes the test file straight from headers and counts (without holding it in memory).
void MakeFile(const QString& path, int records, int points) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
    std::exit(2);
  }
  TFileRecord h;
  TDataFile::RecHeaderInit(h);
  h.nNPoints = points;
  h.nLength = HeaderSize(8) + 4 * points;
  QByteArray counts(4 * points, '\0');
  for (int i = 0; i < records; ++i) {
    h.nPrevious = i == 0 ? 0 : h.nLength;
    h.snRun = int16_t(i % 1000);
    h.snPosition = int16_t(1 + i % 48);
    for (int k = 0; k < points; ++k) qToLittleEndian<qint32>(qint32((i * 31 + k * 7) % 100000), counts.data() + 4 * k);
    f.write(EncodeHeader(h, 8));
    f.write(counts);
  }
}

// A plain copy through a 1 MB buffer, written like a save: temporary file, renamed.
void CopyFile(const QString& from, const QString& to) {
  QFile in(from);
  QSaveFile out(to);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) std::exit(2);
  QByteArray buf;
  while (!(buf = in.read(1 << 20)).isEmpty()) out.write(buf);
  if (!out.commit()) std::exit(2);
}

double Ms(const std::function<void()>& f) {
  QElapsedTimer t;
  t.start();
  f();
  return double(t.nsecsElapsed()) / 1e6;
}

// Runs `f` in a child process; its peak resident memory in bytes and the time `f` reports.
struct TChildResult {
  double fMs = 0;
  qint64 nPeakBytes = 0;
};

TChildResult InChild(const std::function<double()>& f) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double ms = f();
    if (write(fds[1], &ms, sizeof ms) != sizeof ms) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  TChildResult r;
  if (read(fds[0], &r.fMs, sizeof r.fMs) != sizeof r.fMs) std::fprintf(stderr, "child failed\n");
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.nPeakBytes = qint64(ru.ru_maxrss) * 1024;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int records = 40000, points = 625;
  QString folder;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--records") records = args[++i].toInt();
    else if (args[i] == "--points") points = args[++i].toInt();
    else if (args[i] == "--dir") folder = args[++i];
  }
  QTemporaryDir tmp(folder.isEmpty() ? QDir::tempPath() + "/bench_data_file-XXXXXX" : folder + "/bench_data_file-XXXXXX");
  if (!tmp.isValid()) return 2;
  const QString src = tmp.filePath("src.binx");
  const QString dst = tmp.filePath("dst.binx");
  const QString copy = tmp.filePath("copy.binx");
  MakeFile(src, records, points);
  const qint64 size = QFileInfo(src).size();
  std::printf("file: %d records of %d counts, %.1f MB in %s\n", records, points, double(size) / 1e6,
              qPrintable(tmp.path()));

  // Warm the page cache, then the best of three of each.
  CopyFile(src, copy);
  double copyMs = 1e300, readMs = 1e300, writeMs = 1e300;
  for (int i = 0; i < 3; ++i) copyMs = std::min(copyMs, Ms([&] { CopyFile(src, copy); }));

  const TChildResult idle = InChild([] { return 0.0; });
  qint64 readPeak = 0, writePeak = 0;
  for (int i = 0; i < 3; ++i) {
    const TChildResult r = InChild([&] {
      double ms = 0;
      ms = Ms([&] {
        TDataFile df(src);
        if (df.nNoofRecords() != records) std::exit(4);
      });
      return ms;
    });
    readMs = std::min(readMs, r.fMs);
    readPeak = std::max(readPeak, r.nPeakBytes);
    const TChildResult w = InChild([&] {
      TDataFile df(src);
      double ms = Ms([&] {
        if (!df.SaveFile(dst, 8)) std::exit(5);
      });
      return ms;
    });
    writeMs = std::min(writeMs, w.fMs);
    writePeak = std::max(writePeak, w.nPeakBytes);
  }
  if (QFileInfo(dst).size() != size) std::printf("warning: the written file differs in size\n");

  std::printf("copy  %8.1f ms\n", copyMs);
  std::printf("read  %8.1f ms   time ratio %.2f   peak memory ratio %.2f\n", readMs, readMs / copyMs,
              double(readPeak - idle.nPeakBytes) / double(size));
  std::printf("write %8.1f ms   time ratio %.2f   peak memory ratio %.2f (read, then write)\n", writeMs,
              writeMs / copyMs, double(writePeak - idle.nPeakBytes) / double(size));
  std::printf("(idle process %.1f MB)\n", double(idle.nPeakBytes) / 1e6);
  return 0;
}
