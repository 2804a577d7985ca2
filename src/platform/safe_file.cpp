#include "platform/safe_file.h"

#include "platform/bounded_read.h"
#include "platform/system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason(int err) { return SystemErrorText(err); }

QByteArray Encoded(const QString& path) { return QFile::encodeName(path); }

// The temporary name of a write to `target`: "<target>.hd" and up to seven letters and digits.
QByteArray TempName(const QByteArray& target) {
  return target + ".hd" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// Whether `entry` is a temporary name of a write to the file `name` (see TempName).
bool IsTempOf(const char* entry, const QByteArray& name) {
  const size_t n = size_t(name.size());
  if (std::strncmp(entry, name.constData(), n) != 0 || std::strncmp(entry + n, ".hd", 3) != 0) return false;
  const char* rest = entry + n + 3;
  const size_t len = std::strlen(rest);
  if (len < 1 || len > 7) return false;
  for (const char* c = rest; *c; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z'))) return false;
  return true;
}

// Removes what writes to `name` in `folder` that were cut between naming their temporary file and
// the rename left there: regular files of this user's under a temporary name of that file.
void RemoveLeftovers(const QByteArray& folder, const QByteArray& name) {
  const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* dir = ::fdopendir(dfd);
  if (!dir) {
    ::close(dfd);
    return;
  }
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTempOf(e->d_name, name)) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == me) ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(dir);
}

// Puts the open file `fd` (already synced, without a name) in place of `target`: a new name for
// it beside the target, renamed over the target. 0 when done, else the system's error.
int LinkOver(int fd, const QByteArray& target) {
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = TempName(target);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
      const int err = errno;
      ::unlink(temp.constData());
      return err;
    }
    return 0;
  }
  return EEXIST;
}

}  // namespace

bool SyncFolder(const QString& folder) {
  const int fd = ::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

TSafeFile::TSafeFile(const QString& path) : sPath(path) {}

TSafeFile::~TSafeFile() { Close(); }

void TSafeFile::Fail(const QString& why) {
  if (bFailed) return;
  bFailed = true;
  sError = why.isEmpty() ? QStringLiteral("write error") : why;
}

void TSafeFile::Close() {
  if (nFd >= 0) ::close(nFd);
  nFd = -1;
  if (!sTempName.isEmpty()) ::unlink(Encoded(sTempName).constData());
  sTempName.clear();
  bOpen = false;
}

bool TSafeFile::Open() {
  if (bOpen) return true;
  const QString target = QFileInfo(sPath).absoluteFilePath();
  const QByteArray folder = Encoded(QFileInfo(target).absolutePath());
  // What is at the name now, the name itself (a link is not followed): an existing file keeps
  // its rights, a link or nothing gives a new file the usual ones.
  struct stat st {};
  mode_t keep = 0;
  bool keepMode = false;
  if (::lstat(Encoded(target).constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Fail(SystemReason(EISDIR));
      return false;
    }
    if (S_ISREG(st.st_mode)) {
      keep = st.st_mode & 07777;
      keepMode = true;
    }
  }
  // An unnamed file in the target's folder, where the system makes them and a name can be given
  // to it later (through /proc); else a named one.
  int fd = -1;
#ifdef O_TMPFILE
  if (::access("/proc/self/fd", X_OK) == 0) {
    do {
      fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
      Fail(SystemReason(errno));
      return false;
    }
  }
#endif
  if (fd < 0) {
    const QByteArray base = Encoded(target);
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      const QByteArray temp = TempName(base);
      fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        sTempName = QFile::decodeName(temp);
      } else if (errno != EEXIST && errno != EINTR) {
        Fail(SystemReason(errno));
        return false;
      }
    }
    if (fd < 0) {
      Fail(SystemReason(EEXIST));
      return false;
    }
  }
  if (keepMode) ::fchmod(fd, keep);
  nFd = fd;
  bOpen = true;
  nBuffered = 0;
  nSpill = 0;
  nWritten = nStarted = 0;
  return true;
}

bool TSafeFile::WriteOut(const char* data, qint64 size) {
  // Straight to the descriptor: the system's reason of a failure is known at once (a buffered
  // QFileDevice reports a failed flush as "Unknown error").
  const int fd = nFd;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(SystemReason(errno));
      return false;
    }
    if (n == 0) {
      Fail(SystemReason(ENOSPC));
      return false;
    }
    data += n;
    size -= n;
    nWritten += n;
  }
  // Once a stretch of the file is written, the disk is set to work on it at once, while the rest
  // is still being made: the sync at the commit then waits only for the last stretch, and the
  // pages are not written out from under the writes that follow.
  if (nWritten - nStarted >= std::clamp(nStarted / 4, kFirstWriteback, kWritebackStep)) {
    const qint64 end = nWritten & ~qint64(4095);
    ::sync_file_range(fd, off_t(nStarted), off_t(end - nStarted), SYNC_FILE_RANGE_WRITE);
    nStarted = end;
  }
  return true;
}

bool TSafeFile::FlushBuffer() {
  if (!PutSpill()) return false;
  if (nBuffered == 0) return !bFailed;
  const bool ok = WriteOut(Buffer.get(), nBuffered);
  nBuffered = 0;
  return ok;
}

bool TSafeFile::Append(const char* data, qint64 size) {
  // Large pieces go to the file as they are (after what waits in the buffer): copying them into
  // the buffer first would only touch their bytes twice.
  if (size >= kDirectSize) {
    if (nBuffered > 0 && !WriteOut(Buffer.get(), nBuffered)) return false;
    nBuffered = 0;
    return WriteOut(data, size);
  }
  if (!Buffer) Buffer.reset(new char[size_t(kBufferSize)]);
  // A piece that does not fit fills the buffer to its end first: the file is written in whole
  // buffers, so that no write goes back into a page the one before it left half full (the
  // system may be writing that page to disk already, and the write would wait for it).
  while (nBuffered + size >= kBufferSize) {
    const qint64 room = kBufferSize - nBuffered;
    std::memcpy(Buffer.get() + nBuffered, data, size_t(room));
    nBuffered = 0;
    if (!WriteOut(Buffer.get(), kBufferSize)) return false;
    data += room;
    size -= room;
  }
  std::memcpy(Buffer.get() + nBuffered, data, size_t(size));
  nBuffered += size;
  return true;
}

bool TSafeFile::PutSpill() {
  if (nSpill == 0) return true;
  const qint64 n = nSpill;
  nSpill = 0;
  return Append(Spill.get(), n);
}

bool TSafeFile::Write(const char* data, qint64 size) {
  if (bFailed || !bOpen) {
    if (!bOpen) Fail(QStringLiteral("file not open"));
    return false;
  }
  if (size <= 0) return true;
  return PutSpill() && Append(data, size);
}

char* TSafeFile::Extend(qint64 size) {
  if (bFailed || !bOpen) {
    if (!bOpen) Fail(QStringLiteral("file not open"));
    return nullptr;
  }
  if (size < 0 || size > kBufferSize) return nullptr;
  if (!PutSpill()) return nullptr;
  if (!Buffer) Buffer.reset(new char[size_t(kBufferSize)]);
  if (nBuffered + size <= kBufferSize) {
    char* at = Buffer.get() + nBuffered;
    nBuffered += size;
    return at;
  }
  // The piece would cross the buffer's end: it is filled in on the side and goes into the
  // buffer (across its end) with the next call.
  if (size <= kSpillSize) {
    if (!Spill) Spill.reset(new char[size_t(kSpillSize)]);
    nSpill = size;
    return Spill.get();
  }
  if (!FlushBuffer()) return nullptr;
  nBuffered = size;
  return Buffer.get();
}

bool TSafeFile::Reserve(qint64 size) {
  if (bFailed || !bOpen) {
    if (!bOpen) Fail(QStringLiteral("file not open"));
    return false;
  }
  if (size <= 0) return true;
  int rc;
  do {
    rc = ::fallocate(nFd, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) {
    Fail(SystemReason(errno));
    return false;
  }
  return true;
}

bool TSafeFile::Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }

bool TSafeFile::Commit() {
  if (!bOpen) {
    Fail(QStringLiteral("file not open"));
    return false;
  }
  // Every buffered byte must reach the file, and the file the disk, before the rename.
  FlushBuffer();
  if (!bFailed && ::fsync(nFd) != 0) Fail(SystemReason(errno));
  if (bFailed) {
    Close();
    nBuffered = 0;
    nSpill = 0;
    return false;
  }
  const QString target = QFileInfo(sPath).absoluteFilePath();
  const QByteArray name = Encoded(target);
  // The rename replaces whatever has the name, a link included: it is never followed.
  int err = 0;
  if (sTempName.isEmpty()) {
    err = LinkOver(nFd, name);
  } else if (::rename(Encoded(sTempName).constData(), name.constData()) == 0) {
    sTempName.clear();
  } else {
    err = errno;
  }
  Close();
  if (err != 0) {
    Fail(SystemReason(err));
    return false;
  }
  const QFileInfo where(target);
  RemoveLeftovers(Encoded(where.absolutePath()), Encoded(where.fileName()));
  SyncFolder(where.absolutePath());
  return true;
}

void TSafeFile::Cancel() {
  Close();
  nBuffered = 0;
  nSpill = 0;
}

bool WriteFileSafely(const QString& path, const QByteArray& bytes, QString* error) {
  TSafeFile f(path);
  const bool ok = f.Open() && f.Write(bytes) && f.Commit();
  if (error) *error = ok ? QString() : f.ErrorString();
  return ok;
}

bool AppendFileSafely(const QString& path, const QByteArray& bytes, QString* error,
                      qint64* oldSize) {
  auto fail = [&](int err) {
    if (error) *error = SystemReason(err);
    return false;
  };
  // A link at the name is not followed (nor replaced: what it points to is not this file).
  const QByteArray name = Encoded(path);
  bool created = false;
  int fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    const int err = errno;
    struct stat lst {};
    if ((err == ELOOP || err == EEXIST) && ::lstat(name.constData(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      if (error) *error = QStringLiteral("it is a symbolic link, and no write follows a link");
      return false;
    }
    return fail(err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = QStringLiteral("it is not a regular file");
    return false;
  }
  const off_t start = st.st_size;
  if (oldSize) *oldSize = qint64(start);
  int err = 0;
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), start + off_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) {  // no progress: treat as a full disk
      err = ENOSPC;
      break;
    }
    done += n;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err != 0) {
    // Whatever reached the file goes again: the file holds exactly its old bytes.
    if (::ftruncate(fd, start) == 0) ::fsync(fd);
    ::close(fd);
    return fail(err);
  }
  ::close(fd);  // the bytes are on disk already
  // A new file's name, too.
  if (created) SyncFolder(QFileInfo(path).absolutePath());
  if (error) error->clear();
  return true;
}

namespace {

QString Canonical(const QString& path) {
  const QFileInfo fi(path);
  const QString c = fi.canonicalFilePath();
  return c.isEmpty() ? fi.absoluteFilePath() : c;
}

}  // namespace

bool CopyFileSafely(const QString& from, const QString& to, const QStringList& protectedFiles,
                    QString* error) {
  const QString src = Canonical(from), dst = Canonical(to);
  if (src == dst) {
    if (error) *error = QStringLiteral("a file cannot be copied onto itself");
    return false;
  }
  for (const QString& p : protectedFiles)
    if (dst == Canonical(p) || src == Canonical(p)) {
      if (error) *error = QStringLiteral("\"%1\" may not be copied or replaced here").arg(p);
      return false;
    }
  // The copies are of settings and catalogue files (a few KB, at most the profile reader's 4 MB):
  // 64 MB bounds what is read into memory, and a FIFO or a device is not copied.
  constexpr qint64 kMaxCopiedBytes = qint64(64) << 20;
  QByteArray bytes;
  if (ReadFileBounded(from, kMaxCopiedBytes, &bytes, error) != TReadFile::rfOk) return false;
  return WriteFileSafely(to, bytes, error);
}
