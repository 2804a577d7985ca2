// Bounded file reads: only a regular file within its bound is read (also one that holds more
// than its size says), the head of a record from a file of any size, and the system's reason for
// a file the user may not read.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/bounded_read.h"
#include "support/special_files.h"
#include "support/test_support.h"

namespace {

class BoundedReadTest : public ::testing::Test {
protected:
  QString Path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

}  // namespace

// What is in a file's place decides: only a regular file within its bound is read; everything
// else is refused at once with the reason, and nothing of it is read.
TEST_F(BoundedReadTest, OnlyARegularFileWithinItsBoundIsRead) {
  struct TCase {
    const char* what;
    std::function<void(const QString&)> make;
    TReadFile result;
    QString reason;  // a part of the reason given
  };
  const TCase cases[] = {
      {"a small file", [](const QString& p) { WriteAll(p, "12\r\n34\r\n"); }, TReadFile::rfOk, QString()},
      {"a file of exactly the bound", [](const QString& p) { WriteAll(p, QByteArray(100, 'x')); },
       TReadFile::rfOk, QString()},
      {"an empty file", [](const QString& p) { WriteAll(p, QByteArray()); }, TReadFile::rfOk, QString()},
      {"one byte more than the bound", [](const QString& p) { WriteAll(p, QByteArray(101, 'x')); },
       TReadFile::rfTooLarge, "it holds 101 bytes, more than the 100"},
      {"a sparse file of 64 GB", [](const QString& p) { ASSERT_TRUE(PlantSpecialFile(p, TSpecialFile::sfSparse)); },
       TReadFile::rfTooLarge, "it holds 68719476736 bytes"},
      {"a FIFO", [](const QString& p) { ASSERT_TRUE(PlantSpecialFile(p, TSpecialFile::sfFifo)); },
       TReadFile::rfNotRegular, "it is a FIFO, not a regular file"},
      {"a link to /dev/zero", [](const QString& p) { ASSERT_TRUE(PlantSpecialFile(p, TSpecialFile::sfDevZero)); },
       TReadFile::rfNotRegular, "it is a device, not a regular file"},
      {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, TReadFile::rfNotRegular,
       "it is a folder, not a regular file"},
      {"nothing", [](const QString&) {}, TReadFile::rfMissing, "No such file or directory"},
      {"a link to nothing", [](const QString& p) { ASSERT_EQ(::symlink("/nonexistent/x", QFile::encodeName(p)), 0); },
       TReadFile::rfMissing, "No such file or directory"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    const QString path = Path(QString("f%1").arg(++n));
    c.make(path);
    const QByteArray before = c.result == TReadFile::rfOk ? ReadAll(path) : QByteArray();
    // The planted FIFO gets a writer only when a reader waited for one.
    TFifoRelease release({path}, 5000);
    QByteArray bytes("left over");
    QString why;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ReadFileBounded(path, 100, &bytes, &why), c.result) << c.what << ": " << why.toStdString();
    EXPECT_FALSE(release.Fired()) << c.what << ": the open waited for a writer";
    if (c.result == TReadFile::rfOk) {
      EXPECT_EQ(bytes, before) << c.what;
      EXPECT_TRUE(why.isEmpty()) << c.what;
    } else {
      EXPECT_TRUE(bytes.isEmpty()) << c.what;
      EXPECT_TRUE(why.contains(c.reason)) << c.what << ": " << why.toStdString();
    }
    // The same checks when the file is opened for a reader of its own.
    QFile f;
    EXPECT_EQ(OpenFileBounded(f, path, 100, &why), c.result) << c.what;
    EXPECT_EQ(f.isOpen(), c.result == TReadFile::rfOk) << c.what;
    if (f.isOpen()) {
      EXPECT_EQ(f.readAll(), before) << c.what;
    }
    EXPECT_FALSE(release.Fired()) << c.what << ": the open waited for a writer";
  }
}

// A file whose size says nothing (as those of /proc say 0) is still read no further than the
// bound plus one byte, and refused.
TEST_F(BoundedReadTest, AFileThatHoldsMoreThanItsSizeSaysIsStillBounded) {
  QByteArray bytes;
  QString why;
  EXPECT_EQ(ReadFileBounded("/proc/self/maps", 16, &bytes, &why), TReadFile::rfTooLarge) << why.toStdString();
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(ReadFileBounded("/proc/self/maps", 1 << 24, &bytes, &why), TReadFile::rfOk) << why.toStdString();
  EXPECT_TRUE(bytes.contains("[stack]"));
}

// The head of a record file: any size of regular file gives its first bytes; a FIFO or a device
// is refused as above.
TEST_F(BoundedReadTest, TheHeadOfARecordFileIsReadFromAFileOfAnySize) {
  QByteArray bytes;
  QString why;
  const QString sparse = Path("sparse"), small = Path("small"), fifo = Path("fifo"), zero = Path("zero");
  ASSERT_TRUE(PlantSpecialFile(sparse, TSpecialFile::sfSparse));
  ASSERT_TRUE(PlantSpecialFile(fifo, TSpecialFile::sfFifo));
  ASSERT_TRUE(PlantSpecialFile(zero, TSpecialFile::sfDevZero));
  WriteAll(small, "abc");
  TFifoRelease release({fifo}, 5000);
  EXPECT_EQ(ReadFileHead(sparse, 2514, &bytes, &why), TReadFile::rfOk);
  EXPECT_EQ(bytes, QByteArray(2514, '\0'));
  EXPECT_EQ(ReadFileHead(small, 2514, &bytes, &why), TReadFile::rfOk);
  EXPECT_EQ(bytes, QByteArray("abc"));
  EXPECT_EQ(ReadFileHead(fifo, 2514, &bytes, &why), TReadFile::rfNotRegular);
  EXPECT_EQ(ReadFileHead(zero, 2514, &bytes, &why), TReadFile::rfNotRegular);
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_FALSE(release.Fired());
}

// A file the user may not read gives the system's reason (not as root, who reads every file).
TEST_F(BoundedReadTest, AFileTheUserMayNotReadGivesTheSystemsReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const QString path = Path("locked");
  WriteAll(path, "x");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
  QByteArray bytes;
  QString why;
  EXPECT_EQ(ReadFileBounded(path, 100, &bytes, &why), TReadFile::rfFailed);
  EXPECT_EQ(why, "Permission denied");
}
