// Data-file throughput against what the disk and the page cache allow, measured in the same run:
//
//   read  a data file (TDataFile)      against  a plain read() of the same bytes
//   save  a data file (SaveFile, v8)   against  a copy of the same bytes through the same safe
//                                               writer (temporary file, fsync, rename, folder sync)
//
// each warm (the file in the page cache) and cold (its pages evicted first with
// posix_fadvise(DONTNEED) after an fdatasync; the share of the file still resident is printed),
// and the peak memory of reading divided by the file size (in a child process of its own, less the
// peak of an idle child).
//
//   bench_data_file [--records N] [--points P] [--dir FOLDER] [--runs R]
//
// Defaults: 40,000 version-8 records of 625 counts (about 120 MB) in the temporary folder, the
// best of 3 runs. Targets: read <= 4 x plain read, save <= 1.5 x flushed copy, peak memory
// <= 1.1 x the file.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "model/datafile/data_file.h"
#include "model/datafile/file_record.h"
#include "platform/safe_file.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_data_file: %s\n", what);
  std::exit(2);
}

// Writes the test file straight from headers and counts (without holding it in memory).
void MakeFile(const QString& path, int records, int points) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) Die("cannot create the test file");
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
  if (!f.flush()) Die("cannot write the test file");
}

// Drops the file's pages from the page cache (written back first, so that they can go).
void Evict(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The share of the file's pages in the page cache (0..1).
double Resident(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  ::fstat(fd, &st);
  double share = -1;
  if (st.st_size > 0) {
    void* m = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (m != MAP_FAILED) {
      const long page = ::sysconf(_SC_PAGESIZE);
      std::vector<unsigned char> vec(size_t((st.st_size + page - 1) / page));
      if (::mincore(m, size_t(st.st_size), vec.data()) == 0)
        share = double(std::count_if(vec.begin(), vec.end(), [](unsigned char c) { return c & 1; })) / double(vec.size());
      ::munmap(m, size_t(st.st_size));
    }
  }
  ::close(fd);
  return share;
}

// The reference read: every byte through read() into one 1 MB buffer.
void PlainRead(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open for reading");
  static std::vector<char> buf(1 << 20);
  volatile char sink = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) sink = sink + buf[size_t(n) - 1];
  ::close(fd);
}

// The reference save: the same bytes copied through the same safe writer.
void FlushedCopy(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) Die("cannot open for copying");
  TSafeFile out(to);
  if (!out.Open()) Die("cannot create the copy");
  QByteArray buf;
  while (!(buf = in.read(1 << 20)).isEmpty()) out.Write(buf);
  if (!out.Commit()) Die("cannot write the copy");
}

double Ms(const std::function<void()>& f) {
  QElapsedTimer t;
  t.start();
  f();
  return double(t.nsecsElapsed()) / 1e6;
}

struct TChildResult {
  double fMs = 0;
  qint64 nPeakBytes = 0;
};

// Runs `f` in a child process: the time it reports and the child's peak resident memory.
TChildResult InChild(const std::function<double()>& f) {
  int fds[2];
  if (pipe(fds) != 0) Die("no pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double ms = f();
    if (write(fds[1], &ms, sizeof ms) != sizeof ms) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  TChildResult r;
  if (read(fds[0], &r.fMs, sizeof r.fMs) != sizeof r.fMs) Die("a child failed");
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
  int records = 40000, points = 625, runs = 3;
  QString folder;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--records") records = args[++i].toInt();
    else if (args[i] == "--points") points = args[++i].toInt();
    else if (args[i] == "--runs") runs = std::max(1, args[++i].toInt());
    else if (args[i] == "--dir") folder = args[++i];
  }
  QTemporaryDir tmp(folder.isEmpty() ? QDir::tempPath() + "/bench_data_file-XXXXXX" : folder + "/bench_data_file-XXXXXX");
  if (!tmp.isValid()) Die("no temporary folder");
  const QString src = tmp.filePath("src.binx");
  const QString dst = tmp.filePath("dst.binx");
  const QString copy = tmp.filePath("copy.binx");
  MakeFile(src, records, points);
  const qint64 size = QFileInfo(src).size();
  std::printf("file: %d records of %d counts, %.1f MB in %s; best of %d runs\n", records, points,
              double(size) / 1e6, qPrintable(tmp.path()), runs);

  // The read alone: the child ends without freeing what it read.
  const auto readInChild = [&] {
    return InChild([&] {
      std::unique_ptr<TDataFile> df;
      const double ms = Ms([&] { df = std::make_unique<TDataFile>(src); });
      if (df->nNoofRecords() != records) std::exit(4);
      df.release();
      return ms;
    });
  };
  const TChildResult idle = InChild([] { return 0.0; });
  double plain[2] = {1e300, 1e300}, readMs[2] = {1e300, 1e300}, copyMs[2] = {1e300, 1e300},
         saveMs[2] = {1e300, 1e300};
  double residentCold = 0;
  qint64 readPeak = 0;
  for (int cold = 0; cold < 2; ++cold) {
    PlainRead(src);  // warm
    for (int i = 0; i < runs; ++i) {
      if (cold) Evict(src);
      if (cold) residentCold = std::max(residentCold, Resident(src));
      plain[cold] = std::min(plain[cold], Ms([&] { PlainRead(src); }));
      if (cold) Evict(src);
      const TChildResult r = readInChild();
      readMs[cold] = std::min(readMs[cold], r.fMs);
      readPeak = std::max(readPeak, r.nPeakBytes);
      if (cold) {
        Evict(src);
        Evict(copy);
      }
      copyMs[cold] = std::min(copyMs[cold], Ms([&] { FlushedCopy(src, copy); }));
      const TChildResult w = InChild([&] {
        TDataFile df(src);
        if (cold) {
          Evict(src);
          Evict(dst);
        }
        return Ms([&] {
          if (!df.SaveFile(dst, 8)) std::exit(5);
        });
      });
      saveMs[cold] = std::min(saveMs[cold], w.fMs);
    }
  }
  if (QFileInfo(dst).size() != size) std::printf("warning: the saved file differs in size\n");

  for (int cold = 0; cold < 2; ++cold) {
    const char* which = cold ? "cold" : "warm";
    std::printf("%s  plain read %8.1f ms   read  %8.1f ms   ratio %.2f (target <= 4)\n", which, plain[cold],
                readMs[cold], readMs[cold] / plain[cold]);
    std::printf("%s  flushed copy %6.1f ms   save  %8.1f ms   ratio %.2f (target <= 1.5)\n", which,
                copyMs[cold], saveMs[cold], saveMs[cold] / copyMs[cold]);
  }
  std::printf("cold runs: at most %.0f %% of the file was still in the page cache after eviction\n",
              residentCold * 100);
  std::printf("read peak memory %.1f MB = %.2f x the file (target <= 1.1; idle process %.1f MB)\n",
              double(readPeak - idle.nPeakBytes) / 1e6, double(readPeak - idle.nPeakBytes) / double(size),
              double(idle.nPeakBytes) / 1e6);
  return 0;
}
