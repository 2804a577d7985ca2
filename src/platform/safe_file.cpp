#include "platform/safe_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

TSafeFile::TSafeFile(const QString& path) : file(path) {}

TSafeFile::~TSafeFile() {
  if (bOpen) file.cancelWriting();
}

void TSafeFile::Fail(const QString& why) {
  if (bFailed) return;
  bFailed = true;
  sError = why.isEmpty() ? QStringLiteral("write error") : why;
}

bool TSafeFile::Open() {
  if (!file.open(QIODevice::WriteOnly)) {
    Fail(file.errorString());
    return false;
  }
  bOpen = true;
  return true;
}

bool TSafeFile::Write(const char* data, qint64 size) {
  if (bFailed || !bOpen) {
    if (!bOpen) Fail(QStringLiteral("file not open"));
    return false;
  }
  if (size <= 0) return true;
  if (file.write(data, size) != size) {
    Fail(file.errorString());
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
  if (!bFailed && !file.flush()) Fail(file.errorString());
  if (!bFailed && ::fsync(file.handle()) != 0) Fail(QString::fromLocal8Bit(std::strerror(errno)));
  if (bFailed) {
    file.cancelWriting();
    bOpen = false;
    return false;
  }
  bOpen = false;
  if (!file.commit()) {
    Fail(file.errorString());
    return false;
  }
  return true;
}

void TSafeFile::Cancel() {
  if (bOpen) file.cancelWriting();
  bOpen = false;
}

bool WriteFileSafely(const QString& path, const QByteArray& bytes, QString* error) {
  TSafeFile f(path);
  const bool ok = f.Open() && f.Write(bytes) && f.Commit();
  if (error) *error = ok ? QString() : f.ErrorString();
  return ok;
}
