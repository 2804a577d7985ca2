// Data-file throughput against references that do the same work, measured in the same run and
// each in a child process of its own (fresh memory, as the reader and the save get):
//
//   read  a data file (TDataFile)      against  read() of the same bytes through one reused
//                                               buffer, every record's bytes kept in memory of
//                                               its own (what the reader must at least do)
//   save  a data file (SaveFile, v8)   against  a plain writer of the same bytes, held in memory
//                                               as the records are (each record's bytes apart),
//                                               copied into one reused 1 MB buffer and written
//                                               with write() to a temporary file, fsync, rename,
//                                               folder fsync
//
// each warm (the file in the page cache) and cold (its pages evicted first with
// posix_fadvise(DONTNEED) after an fdatasync; the share of the file still resident is printed),
// and the peak memory of reading divided by the file size (less the peak of an idle child).
// The save and its reference replace the same file by turns, so each finds there what the other
// left (the same bytes, in the page cache when warm, evicted when cold) and does the same work.
//
//   bench_data_file [--records N] [--points P] [--dir FOLDER] [--runs R]
//
// Defaults: 40,000 version-8 records of 625 counts (about 120 MB) in the temporary folder, each
// figure the median of 21 runs (with the fastest and the slowest run beside it): the processor
// time of the same bytes written the same way varies by a fifth from one run to the next, for the
// plain writer as for the save, so the best run of each would compare the luck of the two, and a
// median of 9 still moves by a twentieth from one call of the program to the next.
// Targets: read <= 4 x the keeping read, save <= 1.1 x the plain write (in wall time and in
// processor time, each measured over the same stretch), peak memory <= 1.1 x the file. The exit
// status is 1 when a figure, warm or cold, misses its target.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "model/datafile/data_file.h"
#include "model/datafile/file_record.h"
#include "platform/safe_file.h"

#include "bench_support.h"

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

// The reference read: every byte through read() into one reused 1 MB buffer, each record's bytes
// (the test file's records all have `recordBytes`) copied into memory of its own and kept.
std::vector<std::unique_ptr<char[]>> KeepingRead(const QString& path, qint64 recordBytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open for reading");
  static std::vector<char> buf(1 << 20);
  std::vector<std::unique_ptr<char[]>> records;
  std::unique_ptr<char[]> current;
  qint64 filled = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
    qint64 at = 0;
    while (at < n) {
      if (!current) {
        current.reset(new char[size_t(recordBytes)]);
        filled = 0;
      }
      const qint64 take = std::min<qint64>(recordBytes - filled, n - at);
      std::memcpy(current.get() + filled, buf.data() + at, size_t(take));
      filled += take;
      at += take;
      if (filled == recordBytes) records.push_back(std::move(current));
    }
  }
  ::close(fd);
  return records;
}

// The reference save: the records' bytes, already in memory as the save's records are (one
// allocation each), copied into one reused 1 MB buffer and written out with write() to a
// temporary file beside `to`, which is synced and renamed over `to`, and the folder synced.
void PlainSave(const std::vector<std::unique_ptr<char[]>>& records, qint64 recordBytes, const QString& to) {
  const QByteArray target = QFile::encodeName(to);
  const QByteArray temp = target + ".plain-tmp";
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create the reference's file");
  static std::vector<char> buf(1 << 20);
  size_t used = 0;
  const auto flush = [&] {
    for (size_t done = 0; done < used;) {
      const ssize_t n = ::write(fd, buf.data() + done, used - done);
      if (n <= 0) Die("cannot write the reference's file");
      done += size_t(n);
    }
    used = 0;
  };
  for (const auto& rec : records) {
    for (qint64 at = 0; at < recordBytes;) {
      const size_t n = std::min(size_t(recordBytes - at), buf.size() - used);
      std::memcpy(buf.data() + used, rec.get() + at, n);
      used += n;
      at += qint64(n);
      if (used == buf.size()) flush();
    }
  }
  flush();
  if (::fsync(fd) != 0 || ::close(fd) != 0) Die("cannot sync the reference's file");
  if (::rename(temp.constData(), target.constData()) != 0) Die("cannot rename the reference's file");
  const int dir = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

double CpuMsNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The processor time of the last `Ms` call of this process (a child measures one thing).
double gLastCpuMs = 0;

double Ms(const std::function<void()>& f) {
  QElapsedTimer t;
  const double cpu0 = CpuMsNow();
  t.start();
  f();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  gLastCpuMs = CpuMsNow() - cpu0;
  return ms;
}

// The times of one figure, one per run.
using TTimes = std::vector<double>;

// "312.6 ms (297.1-344.2)": the median, the fastest and the slowest run.
std::string Spread(const TTimes& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%6.1f ms (%.1f-%.1f)", bench::Median(t), *std::min_element(t.begin(), t.end()),
                *std::max_element(t.begin(), t.end()));
  return text;
}

struct TChildResult {
  double fMs = 0;
  double fCpuMs = 0;  // the processor time of the same stretch
  qint64 nPeakBytes = 0;
};

// Runs `f` in a child process: the time it reports and the child's peak resident memory.
TChildResult InChild(const std::function<double()>& f) {
  int fds[2];
  if (pipe(fds) != 0) Die("no pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double ms[2] = {f(), gLastCpuMs};
    if (write(fds[1], ms, sizeof ms) != sizeof ms) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  TChildResult r;
  double ms[2] = {0, 0};
  if (read(fds[0], ms, sizeof ms) != sizeof ms) Die("a child failed");
  r.fMs = ms[0];
  r.fCpuMs = ms[1];
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.nPeakBytes = qint64(ru.ru_maxrss) * 1024;
  return r;
}

const char* const kHelp =
    "bench_data_file [--records N] [--points P] [--dir FOLDER] [--runs R]\n"
    "Reads and saves a data file of N version-8 records of P counts (default 40,000 of 625, about\n"
    "120 MB) with TDataFile, warm and cold, against a read that keeps every record's bytes and a\n"
    "plain write of the same bytes from memory (temporary file, fsync, rename, folder fsync),\n"
    "each in a child process, R times (default 21); prints the median of each figure (the fastest\n"
    "and the slowest run beside it), the ratios of the medians (targets: read <= 4, save <= 1.1 in\n"
    "wall and processor time) and the read's peak memory (target <= 1.1 x the file). The exit\n"
    "status is 1 when a figure, warm or cold, misses its target.\n"
    "The test file goes to a temporary folder (or FOLDER), removed at the end or on SIGINT/SIGTERM.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp,
                                          {{"--records", bench::TValue::Count}, {"--points", bench::TValue::Count},
                                           {"--dir", bench::TValue::Text}, {"--runs", bench::TValue::Count}});
      rc >= 0)
    return rc;
  QCoreApplication app(argc, argv);
  int records = 40000, points = 625, runs = 21;
  QString folder;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--records") records = args[++i].toInt();
    else if (args[i] == "--points") points = args[++i].toInt();
    else if (args[i] == "--runs") runs = std::max(1, args[++i].toInt());
    else if (args[i] == "--dir") folder = args[++i];
  }
  const auto tmp = bench::TempDir(QStringLiteral("bench_data_file"), folder);
  if (!tmp) Die("no temporary folder");
  const QString src = tmp->filePath("src.binx");
  const QString dst = tmp->filePath("dst.binx");
  MakeFile(src, records, points);
  const qint64 size = QFileInfo(src).size();
  const qint64 recordBytes = HeaderSize(8) + 4 * qint64(points);
  std::printf("file: %d records of %d counts, %.1f MB in %s; the median of %d runs\n", records, points,
              double(size) / 1e6, qPrintable(tmp->path()), runs);
  // The file both saves replace, from the first run on.
  if (!QFile::copy(src, dst)) Die("cannot copy the test file");

  // The reads: each child ends without freeing what it read.
  const auto readInChild = [&] {
    return InChild([&] {
      std::unique_ptr<TDataFile> df;
      const double ms = Ms([&] { df = std::make_unique<TDataFile>(src); });
      if (df->nNoofRecords() != records) std::exit(4);
      df.release();
      return ms;
    });
  };
  const auto keepingReadInChild = [&] {
    return InChild([&] {
      auto* kept = new std::vector<std::unique_ptr<char[]>>;
      const double ms = Ms([&] { *kept = KeepingRead(src, recordBytes); });
      if (qint64(kept->size()) != records) std::exit(4);
      return ms;
    });
  };
  const TChildResult idle = InChild([] { return 0.0; });
  TTimes plain[2], readMs[2], copyMs[2], saveMs[2], copyCpu[2], saveCpu[2];
  double residentCold = 0;
  qint64 readPeak = 0, keepPeak = 0;
  for (int cold = 0; cold < 2; ++cold) {
    (void)KeepingRead(src, recordBytes);  // warm
    for (int i = 0; i < runs; ++i) {
      if (cold) Evict(src);
      if (cold) residentCold = std::max(residentCold, Resident(src));
      const TChildResult k = keepingReadInChild();
      plain[cold].push_back(k.fMs);
      keepPeak = std::max(keepPeak, k.nPeakBytes);
      if (cold) Evict(src);
      const TChildResult r = readInChild();
      readMs[cold].push_back(r.fMs);
      readPeak = std::max(readPeak, r.nPeakBytes);
      // The reference and the save replace the same file, each what the other wrote; which goes
      // first changes from run to run.
      const auto reference = [&] {
        return InChild([&] {
          const std::vector<std::unique_ptr<char[]>> recs = KeepingRead(src, recordBytes);
          if (cold) Evict(dst);
          return Ms([&] { PlainSave(recs, recordBytes, dst); });
        });
      };
      const auto save = [&] {
        return InChild([&] {
          TDataFile df(src);
          if (cold) Evict(dst);
          return Ms([&] {
            if (!df.SaveFile(dst, 8)) std::exit(5);
          });
        });
      };
      TChildResult c, w;
      if (i % 2 == 0) {
        c = reference();
        w = save();
      } else {
        w = save();
        c = reference();
      }
      copyMs[cold].push_back(c.fMs);
      copyCpu[cold].push_back(c.fCpuMs);
      saveMs[cold].push_back(w.fMs);
      saveCpu[cold].push_back(w.fCpuMs);
    }
  }
  // The save wrote the reference's bytes (those of the test file), byte for byte.
  bool same = false;
  {
    QFile x(src), y(dst);
    same = x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly) && x.readAll() == y.readAll();
  }
  if (!same) std::printf("the saved file differs from the reference's bytes\n");

  double readRatio[2], saveRatio[2], cpuRatio[2];
  for (int cold = 0; cold < 2; ++cold) {
    const char* which = cold ? "cold" : "warm";
    readRatio[cold] = bench::Median(readMs[cold]) / bench::Median(plain[cold]);
    saveRatio[cold] = bench::Median(saveMs[cold]) / bench::Median(copyMs[cold]);
    cpuRatio[cold] = bench::Median(saveCpu[cold]) / bench::Median(copyCpu[cold]);
    std::printf("%s  keeping read %s   read  %s   ratio %.2f (target <= 4)\n", which,
                Spread(plain[cold]).c_str(), Spread(readMs[cold]).c_str(), readRatio[cold]);
    std::printf("%s  plain write  %s   save  %s   ratio %.2f (target <= 1.1)\n", which,
                Spread(copyMs[cold]).c_str(), Spread(saveMs[cold]).c_str(), saveRatio[cold]);
    std::printf("%s  processor time: plain write %s   save  %s   ratio %.2f (target <= 1.1)\n", which,
                Spread(copyCpu[cold]).c_str(), Spread(saveCpu[cold]).c_str(), cpuRatio[cold]);
  }
  std::printf("cold runs: at most %.0f %% of the file was still in the page cache after eviction\n",
              residentCold * 100);
  const double peak = double(readPeak - idle.nPeakBytes) / double(size);
  std::printf("read peak memory %.1f MB = %.2f x the file (target <= 1.1; the keeping read %.2f x; "
              "idle process %.1f MB)\n",
              double(readPeak - idle.nPeakBytes) / 1e6, peak,
              double(keepPeak - idle.nPeakBytes) / double(size), double(idle.nPeakBytes) / 1e6);
  bool met = same && peak <= 1.1;
  for (int cold = 0; cold < 2; ++cold)
    met = met && readRatio[cold] <= 4 && saveRatio[cold] <= 1.1 && cpuRatio[cold] <= 1.1;
  return met ? 0 : 1;
}
