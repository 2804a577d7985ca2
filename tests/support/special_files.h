#pragma once
// Files that are not what their names promise, as another user of the machine can plant them in
// a shared folder: a FIFO, a sparse file of 64 GB, a link to /dev/zero. A reader that opens a
// FIFO blocking waits for a writer; `TFifoRelease` is that writer after a while, so a test of
// such a reader ends (and fails) instead of hanging.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum class TSpecialFile { sfFifo, sfSparse, sfDevZero };

inline const char* SpecialFileName(TSpecialFile kind) {
  switch (kind) {
    case TSpecialFile::sfFifo: return "a FIFO";
    case TSpecialFile::sfSparse: return "a sparse file of 64 GB";
    case TSpecialFile::sfDevZero: return "a link to /dev/zero";
  }
  return "?";
}

// Replaces whatever is at `path` by a file of `kind`; false when the system refused.
inline bool PlantSpecialFile(const QString& path, TSpecialFile kind) {
  const QByteArray p = QFile::encodeName(path);
  ::unlink(p.constData());
  switch (kind) {
    case TSpecialFile::sfFifo: return ::mkfifo(p.constData(), 0644) == 0;
    case TSpecialFile::sfSparse: {
      const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      const bool ok = ::ftruncate(fd, off_t(64) << 30) == 0;
      ::close(fd);
      return ok;
    }
    case TSpecialFile::sfDevZero: return ::symlink("/dev/zero", p.constData()) == 0;
  }
  return false;
}

// After `delayMs`, opens every FIFO of `paths` for writing now and then (and closes it at once)
// until destroyed, so a reader blocked in opening one of them gets an empty file. `Fired` tells
// whether a reader needed it.
class TFifoRelease {
public:
  TFifoRelease(QStringList paths, int delayMs) : Paths(std::move(paths)) {
    Thread = std::thread([this, delayMs] {
      std::unique_lock<std::mutex> lock(Lock);
      if (Wake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return bStop; })) return;
      while (!bStop) {
        for (const QString& p : Paths) {
          const int fd = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) {  // only with a reader waiting at the other end
            bFired = true;
            ::close(fd);
          }
        }
        Wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return bStop; });
      }
    });
  }
  ~TFifoRelease() {
    {
      std::lock_guard<std::mutex> lock(Lock);
      bStop = true;
    }
    Wake.notify_all();
    Thread.join();
  }
  bool Fired() const { return bFired.load(); }

private:
  QStringList Paths;
  std::mutex Lock;
  std::condition_variable Wake;
  bool bStop = false;
  std::atomic<bool> bFired{false};
  std::thread Thread;
};
