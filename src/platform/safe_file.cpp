#include "platform/safe_file.h"

#include "platform/system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason(int err) { return SystemErrorText(err); }

// Makes a rename in `folder` durable; a folder that cannot be opened is left alone (the file's
// own data is already on disk).
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Puts the open file `fd` (already synced) in place of `target`: a new name for it beside the
// target, renamed over the target. 0 when done, else the system's error; -1 when the file cannot
// be given a name this way (no /proc), for QSaveFile's own commit, which syncs the file again.
int LinkOver(int fd, const QByteArray& target) {
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = target + ".hd" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      // No /proc, or a file system without hard links (FAT): QSaveFile renames its own name.
      return errno == ENOENT || errno == ENOTDIR || errno == EPERM || errno == EXDEV || errno == EOPNOTSUPP ||
                     errno == ENOSYS
                 ? -1
                 : errno;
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

// The file a write to `path` really replaces (a symbolic link's target).
QString FinalName(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink()) {
    const QString target = info.canonicalFilePath();
    if (!target.isEmpty()) return target;
  }
  return info.absoluteFilePath();
}

}  // namespace

TSafeFile::TSafeFile(const QString& path) : sPath(path), file(std::make_unique<QSaveFile>(path)) {}

TSafeFile::~TSafeFile() {
  if (bOpen) file->cancelWriting();
}

void TSafeFile::Fail(const QString& why) {
  if (bFailed) return;
  bFailed = true;
  sError = why.isEmpty() ? QStringLiteral("write error") : why;
}

bool TSafeFile::Open() {
  if (bOpen) return true;
  if (!file) file = std::make_unique<QSaveFile>(sPath);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    Fail(file->errorString());
    return false;
  }
  bOpen = true;
  nBuffered = 0;
  nWritten = nStarted = 0;
  return true;
}

bool TSafeFile::WriteOut(const char* data, qint64 size) {
  // Straight to the descriptor: the system's reason of a failure is known at once (a buffered
  // QFileDevice reports a failed flush as "Unknown error").
  const int fd = file->handle();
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
    rc = ::fallocate(file->handle(), FALLOC_FL_KEEP_SIZE, 0, off_t(size));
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
  if (!bFailed && ::fsync(file->handle()) != 0) Fail(SystemReason(errno));
  if (bFailed) {
    file->cancelWriting();
    bOpen = false;
    nBuffered = 0;
    nSpill = 0;
    return false;
  }
  bOpen = false;
  const QString target = FinalName(sPath);
  const int linked = LinkOver(file->handle(), QFile::encodeName(target));
  if (linked == 0) {
    // The file is in place under the target's name: what QSaveFile still holds (its temporary
    // name, if it has one) goes with it, without the second sync its own commit would make.
    file->cancelWriting();
    file.reset();
  } else if (linked > 0) {
    file->cancelWriting();
    Fail(SystemReason(linked));
    return false;
  } else if (!file->commit()) {
    Fail(file->errorString());
    return false;
  }
  SyncFolder(QFileInfo(target).absolutePath());
  return true;
}

void TSafeFile::Cancel() {
  if (bOpen) file->cancelWriting();
  bOpen = false;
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
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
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
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) {
    if (error) *error = in.errorString();
    return false;
  }
  const QByteArray bytes = in.readAll();
  if (in.error() != QFile::NoError) {
    if (error) *error = in.errorString();
    return false;
  }
  return WriteFileSafely(to, bytes, error);
}
