#pragma once
// A small memory file system that a test can fill up, to see what a save does on a full disk.
//
//   TFullDisk disk;                     // 256 KB of tmpfs in a temporary folder
//   if (!disk.Ready()) GTEST_SKIP() << disk.Why();
//   ... put the old files in disk.Path("x") ...
//   ASSERT_TRUE(disk.Fill());           // no byte left (or Fill(n): n bytes left)
//   ... the save must fail and leave the old files ...
//   disk.Free();                        // room again
//
// Mounting needs root (CAP_SYS_ADMIN). The mount is made in a private mount namespace of the
// calling thread, so nothing of it is seen outside the test and it goes with the process even when
// the test dies; elsewhere `Ready` is false and `Why` says why, for the skip message.
//
// `TFileSizeLimit` is the stand-in that works for every user: writes beyond a size fail.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

class TFullDisk {
public:
  explicit TFullDisk(qint64 bytes = 256 * 1024) {
    if (!dir.isValid()) {
      sWhy = "no temporary folder";
      return;
    }
    if (::geteuid() != 0) {
      sWhy = "a full disk needs a tmpfs mount, which needs root";
      return;
    }
    if (!PrivateNamespace()) return;
    const QByteArray where = QFile::encodeName(dir.path());
    const QByteArray opts = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, opts.constData()) != 0) {
      sWhy = QString("mounting a tmpfs failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return;
    }
    bMounted = true;
  }
  ~TFullDisk() {
    for (auto it = Saved.rbegin(); it != Saved.rend(); ++it) {
      if (it->bHad) qputenv(it->sName.constData(), it->Value);
      else qunsetenv(it->sName.constData());
    }
    if (bMounted) ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
  }
  TFullDisk(const TFullDisk&) = delete;
  TFullDisk& operator=(const TFullDisk&) = delete;

  bool Ready() const { return bMounted; }
  QString Why() const { return "no full disk on this machine (" + sWhy + ")"; }
  QString Root() const { return dir.path(); }
  QString Path(const QString& rel) const { return dir.path() + "/" + rel; }
  // Bytes the file system still takes.
  qint64 FreeBytes() const {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(dir.path()).constData(), &st) != 0) return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
  }
  // Takes all room but `leave` bytes (rounded down to whole blocks) with a filler file; true when
  // no more than `leave` bytes are left then. A write the system refuses for a moment (a signal,
  // memory it is short of) is tried again, so that a loaded machine does not leave room behind.
  bool Fill(qint64 leave = 0) {
    nLeave = leave;
    const int fd = ::open(QFile::encodeName(Path(".filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
      sWhy = QString("the filler cannot be made: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
    static const QByteArray block(4096, 'F');
    int refused = 0;
    for (qint64 free = FreeBytes(); free > leave; free = FreeBytes()) {
      const ssize_t n = ::write(fd, block.constData(), size_t(qMin<qint64>(free - leave, block.size())));
      if (n > 0) continue;
      const int err = n < 0 ? errno : ENOSPC;
      if ((err == EINTR || err == EAGAIN || err == ENOMEM) && ++refused < 1000) continue;
      sWhy = QString("filling stopped with %1 bytes free: %2").arg(free).arg(QString::fromLocal8Bit(std::strerror(err)));
      break;
    }
    ::close(fd);
    return Full();
  }
  // Whether no more than the room `Fill` left is free.
  bool Full() const {
    const qint64 free = FreeBytes();
    return free >= 0 && free <= nLeave;
  }
  // What the disk holds for a failure message: its free bytes and the filler's size.
  QString State() const {
    return QString("%1 bytes free, filler %2 bytes%3")
        .arg(FreeBytes())
        .arg(QFileInfo(Path(".filler")).size())
        .arg(sWhy.isEmpty() ? QString() : " (" + sWhy + ")");
  }
  void Free() { QFile::remove(Path(".filler")); }
  // The file system goes away under whatever uses it (a pulled or failed disk): every file and
  // folder on it is gone from its path, which leads to the empty folder beneath from now on.
  void Vanish() {
    if (bMounted) ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    bMounted = false;
  }
  // Points a folder variable (HELMDECK_COMMON_APPDATA ...) at `rel` on the disk (created) until
  // the disk goes; the maker folder "Velmar" is created in it too.
  void PointVariable(const char* name, const QString& rel = QString()) {
    Saved.push_back(TSavedVariable{name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    const QString folder = rel.isEmpty() ? Root() : Path(rel);
    QDir().mkpath(folder + "/Velmar");
    qputenv(name, QFile::encodeName(folder));
  }

private:
  // Gives this thread a mount namespace of its own whose mounts do not travel back.
  bool PrivateNamespace() {
    static int result = -1;  // -1 not tried, else errno (0: done)
    if (result < 0) {
      result = ::unshare(CLONE_NEWNS) == 0 ? 0 : errno;
      if (result == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) result = errno;
    }
    if (result != 0) {
      sWhy = QString("no private mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(result)));
      return false;
    }
    return true;
  }

  struct TSavedVariable {
    QByteArray sName, Value;
    bool bHad;
  };
  std::vector<TSavedVariable> Saved;
  QTemporaryDir dir;
  bool bMounted = false;
  qint64 nLeave = 0;
  QString sWhy;
};

// Writes beyond `limit` bytes of any one file fail for the lifetime of this object, for every
// user (root too): the unprivileged stand-in for a full disk.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old);
    handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = limit;
    bOk = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  bool bOk = false;

private:
  struct rlimit old {};
  void (*handler)(int) = nullptr;
};
