// The upload's program file: its size is checked before a byte is read, and what is not
// a regular file (a folder, a FIFO nobody writes to) is refused at once with the reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/qns_upload.h"
#include "support/test_support.h"

namespace {

// A file of `size` bytes that holds only its last byte (sparse: no disk space for the rest).
bool SparseFile(const QString& path, qint64 size) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, off_t(size)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TEST(QnsProgramFile, SizeIsCheckedBeforeReading) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString small = dir.filePath("small.exe");
  ASSERT_TRUE(SparseFile(small, 1000));
  const struct {
    qint64 size;
    qint64 bound;
    bool taken;
  } cases[] = {
      {1000, 1000, true},
      {1001, 1000, false},
      {QnsUpload::nMaxProgramBytes + 1, QnsUpload::nMaxProgramBytes, false},
      // A terabyte would end any attempt to read it whole.
      {qint64(1) << 40, QnsUpload::nMaxProgramBytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const QString path = dir.filePath("quenta.exe");
    ASSERT_TRUE(SparseFile(path, c.size));
    QByteArray data("old");
    QString reason;
    EXPECT_EQ(QnsUpload::ReadProgramFile(path, data, reason, c.bound), c.taken);
    if (c.taken) {
      EXPECT_EQ(data, QByteArray(int(c.size), '\0'));
      EXPECT_TRUE(reason.isEmpty());
    } else {
      EXPECT_TRUE(data.isEmpty());
      EXPECT_EQ(reason, QStringLiteral("It holds %1 bytes, more than the %2 such a file can have.")
                            .arg(c.size)
                            .arg(c.bound));
    }
  }
  // The program's own bound is 4 MB.
  EXPECT_EQ(QnsUpload::nMaxProgramBytes, 4194304);
}

TEST(QnsProgramFile, WhatCannotBeReadIsRefusedWithTheReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fifo = dir.filePath("fifo.exe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.exe"));
  const struct {
    QString path;
    QString reason;
  } cases[] = {
      {dir.filePath("missing.exe"), "No such file or directory."},
      {dir.filePath("folder.exe"), "It is a folder, not a regular file."},
      // Nobody writes to the FIFO: it is refused without waiting for a writer.
      {fifo, "It is a FIFO, not a regular file."},
      {"/dev/zero", "It is a device, not a regular file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    QByteArray data;
    QString reason;
    EXPECT_FALSE(QnsUpload::ReadProgramFile(c.path, data, reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_TRUE(data.isEmpty());
  }
}
