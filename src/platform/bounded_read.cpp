#include "platform/bounded_read.h"

#include "platform/system_error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString KindOfSpecialFile(mode_t mode) {
  if (S_ISFIFO(mode)) return QStringLiteral("it is a FIFO, not a regular file");
  if (S_ISDIR(mode)) return QStringLiteral("it is a folder, not a regular file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("it is a device, not a regular file");
  if (S_ISSOCK(mode)) return QStringLiteral("it is a socket, not a regular file");
  return QStringLiteral("it is not a regular file");
}

QString TooLargeReason(qint64 size, qint64 maxBytes) {
  return QStringLiteral("it holds %1 bytes, more than the %2 such a file can have").arg(size).arg(maxBytes);
}

TReadFile Refuse(TReadFile result, const QString& why, QString* error) {
  if (error) *error = why;
  return result;
}

// Opens `path` for reading without waiting and accepts a regular file of at most `maxBytes`
// bytes (any size when `maxBytes` is negative); the descriptor reads blocking from then on.
TReadFile OpenChecked(const QString& path, qint64 maxBytes, int* fdOut, QString* error) {
  *fdOut = -1;
  if (path.isEmpty()) return Refuse(TReadFile::rfMissing, SystemErrorText(ENOENT), error);
  const QByteArray native = QFile::encodeName(path);
  int fd = -1;
  do fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return Refuse(TReadFile::rfMissing, SystemErrorText(err), error);
    // A socket (or a device without its driver) in the file's place.
    if (err == ENXIO) return Refuse(TReadFile::rfNotRegular, QStringLiteral("it is not a regular file"), error);
    return Refuse(TReadFile::rfFailed, SystemErrorText(err), error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Refuse(TReadFile::rfFailed, SystemErrorText(err), error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(TReadFile::rfNotRegular, KindOfSpecialFile(st.st_mode), error);
  }
  if (maxBytes >= 0 && qint64(st.st_size) > maxBytes) {
    ::close(fd);
    return Refuse(TReadFile::rfTooLarge, TooLargeReason(qint64(st.st_size), maxBytes), error);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *fdOut = fd;
  return TReadFile::rfOk;
}

// Reads up to `limit` bytes of `fd` into `bytes`; false with the system's reason on a failure.
bool ReadUpTo(int fd, qint64 limit, QByteArray* bytes, QString* error) {
  QByteArray got;
  qint64 have = 0;
  for (;;) {
    if (have >= limit) break;
    // Room for what the file is said to hold and a little more, without trusting the size.
    if (have == got.size()) got.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(4096, have * 2))));
    const ssize_t n = ::read(fd, got.data() + have, size_t(got.size() - have));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = SystemErrorText(errno);
      return false;
    }
    if (n == 0) break;
    have += n;
  }
  got.truncate(qsizetype(have));
  *bytes = std::move(got);
  return true;
}

}  // namespace

TReadFile ReadFileBounded(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error) {
  bytes->clear();
  int fd = -1;
  const TReadFile opened = OpenChecked(path, std::max<qint64>(maxBytes, 0), &fd, error);
  if (opened != TReadFile::rfOk) return opened;
  // One byte past the bound tells a file that grew since it was looked at.
  QByteArray got;
  const bool ok = ReadUpTo(fd, std::max<qint64>(maxBytes, 0) + 1, &got, error);
  ::close(fd);
  if (!ok) return TReadFile::rfFailed;
  if (got.size() > maxBytes) return Refuse(TReadFile::rfTooLarge, TooLargeReason(got.size(), maxBytes), error);
  *bytes = std::move(got);
  return TReadFile::rfOk;
}

TReadFile ReadFileHead(const QString& path, qint64 count, QByteArray* bytes, QString* error) {
  bytes->clear();
  int fd = -1;
  const TReadFile opened = OpenChecked(path, -1, &fd, error);
  if (opened != TReadFile::rfOk) return opened;
  const bool ok = ReadUpTo(fd, std::max<qint64>(count, 0), bytes, error);
  ::close(fd);
  return ok ? TReadFile::rfOk : TReadFile::rfFailed;
}

TReadFile OpenFileBounded(QFile& file, const QString& path, qint64 maxBytes, QString* error) {
  if (file.isOpen()) file.close();
  int fd = -1;
  const TReadFile opened = OpenChecked(path, maxBytes < 0 ? -1 : maxBytes, &fd, error);
  if (opened != TReadFile::rfOk) return opened;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return Refuse(TReadFile::rfFailed, file.errorString(), error);
  }
  return TReadFile::rfOk;
}
