#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <vector>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/safe_file.h"
#include "support/full_disk.h"
#include "support/test_support.h"

namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Everything in the folder but the filler of a full disk.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QString kNoSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

}  // namespace

TEST(SafeFile, CommitReplacesTheFileKeepsItsRightsAndFollowsALink) {
  QTemporaryDir dir;
  const QString target = dir.filePath("data.ini");
  Put(target, "old");
  ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  ASSERT_TRUE(QFile::link(target, dir.filePath("link.ini")));

  {
    TSafeFile f(dir.filePath("link.ini"));
    ASSERT_TRUE(f.Open());
    EXPECT_TRUE(f.Write(QByteArray("new ")));
    EXPECT_TRUE(f.Write("content", 7));
    EXPECT_EQ(Read(target), QByteArray("old"));  // nothing visible before the commit
    ASSERT_TRUE(f.Commit()) << f.ErrorString().toStdString();
    EXPECT_EQ(Read(target), QByteArray("new content"));
  }
  // ... and once the writer is gone.
  EXPECT_EQ(Read(target), QByteArray("new content"));
  EXPECT_TRUE(QFileInfo(dir.filePath("link.ini")).isSymLink());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(dir.path()), (QStringList{"data.ini", "link.ini"}));
}

TEST(SafeFile, WithoutCommitOrAfterCancelTheOldFileStays) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f.txt");
  Put(path, "keep");
  {
    TSafeFile f(path);
    ASSERT_TRUE(f.Open());
    f.Write(QByteArray("lost"));
  }
  EXPECT_EQ(Read(path), QByteArray("keep"));
  TSafeFile g(path);
  ASSERT_TRUE(g.Open());
  g.Write(QByteArray("lost too"));
  g.Cancel();
  EXPECT_FALSE(g.Commit());
  EXPECT_EQ(Read(path), QByteArray("keep"));
  EXPECT_EQ(Entries(dir.path()), QStringList{"f.txt"});
}

TEST(SafeFile, AFolderThatIsAFileCannotBeWritten) {
  QTemporaryDir dir;
  Put(dir.filePath("plain"), "x");
  QString error;
  EXPECT_FALSE(WriteFileSafely(dir.filePath("plain/f.txt"), "bytes", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(Read(dir.filePath("plain")), QByteArray("x"));
  TSafeFile f(dir.filePath("plain/f.txt"));
  EXPECT_FALSE(f.Open());
  EXPECT_FALSE(f.Write(QByteArray("y")));
  EXPECT_FALSE(f.Commit());
}

// The same failures on a real full disk: one with no room at all (the first flush fails) and one
// with some room (the file is cut short part-way). Neither may reach the old file.
TEST(SafeFile, FullDiskFailsAndLeavesTheOldFileByteForByte) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  struct TCase {
    const char* name;
    qint64 leave;
    int oldSize, newSize;
  };
  const TCase cases[] = {
      {"no room", 0, 1490, 1500},
      {"some room", 8192, 70000, 72000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = disk.Path("seq.seq");
    const QByteArray old = TestBytes(c.oldSize);
    Put(path, old);
    disk.Fill(c.leave);
    TSafeFile f(path);
    ASSERT_TRUE(f.Open());
    const QByteArray more = TestBytes(c.newSize, 2);
    for (int at = 0; at < more.size(); at += 1000) f.Write(more.mid(at, 1000));
    EXPECT_FALSE(f.Commit());
    EXPECT_TRUE(f.Failed());
    EXPECT_TRUE(f.ErrorString().contains(kNoSpace)) << f.ErrorString().toStdString();
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(Entries(disk.Root()), (QStringList{".filler", "seq.seq"}));

    QString error;
    EXPECT_FALSE(WriteFileSafely(path, more, &error));
    EXPECT_TRUE(error.contains(kNoSpace)) << error.toStdString();
    EXPECT_EQ(Read(path), old);
    disk.Free();
    EXPECT_TRUE(WriteFileSafely(path, more, &error)) << error.toStdString();
    EXPECT_EQ(Read(path), more);
    QFile::remove(path);
  }
}

TEST(SafeFile, FileSizeLimitFailsLikeAFullDisk) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f.bin");
  const QByteArray old = TestBytes(500);
  Put(path, old);
  QString error;
  bool written = true;
  {
    TFileSizeLimit limit(4000);
    ASSERT_TRUE(limit.bOk);
    written = WriteFileSafely(path, TestBytes(10000), &error);
  }
  EXPECT_FALSE(written);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(Entries(dir.path()), QStringList{"f.bin"});
}

TEST(SafeFile, AppendAddsAtTheEndOrCutsBackWithTheReason) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.binx");
  QString error;
  qint64 oldSize = -1;
  ASSERT_TRUE(AppendFileSafely(path, "first", &error, &oldSize)) << error.toStdString();  // created
  EXPECT_EQ(oldSize, 0);
  ASSERT_TRUE(AppendFileSafely(path, "+second", &error, &oldSize)) << error.toStdString();
  EXPECT_EQ(oldSize, 5);
  EXPECT_EQ(Read(path), QByteArray("first+second"));

  bool appended = true;
  {
    TFileSizeLimit limit(20);
    ASSERT_TRUE(limit.bOk);
    appended = AppendFileSafely(path, TestBytes(100), &error);
  }
  EXPECT_FALSE(appended);
  EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
  EXPECT_EQ(Read(path), QByteArray("first+second"));  // nothing of the partial write stays

  EXPECT_FALSE(AppendFileSafely(dir.filePath("none/a.binx"), "x", &error));
  EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

TEST(SafeFile, AppendOnAFullDiskKeepsTheOldSizeAndWorksAgainLater) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  const QString path = disk.Path("a.binx");
  const QByteArray old = TestBytes(3000);
  Put(path, old);
  disk.Fill(4096);  // the last page of the file has room, the rest does not
  QString error;
  EXPECT_FALSE(AppendFileSafely(path, TestBytes(20000), &error));
  EXPECT_EQ(error, kNoSpace);
  EXPECT_EQ(Read(path), old);
  disk.Free();
  ASSERT_TRUE(AppendFileSafely(path, "tail", &error)) << error.toStdString();
  EXPECT_EQ(Read(path), old + "tail");
}

// Pieces large and small, by turns, reach the file in their order (large ones go past the buffer).
TEST(SafeFile, LargeAndSmallPiecesKeepTheirOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath("out.bin");
  QByteArray expected;
  TSafeFile f(path);
  ASSERT_TRUE(f.Open());
  for (int i = 0; i < 6; ++i) {
    const QByteArray small(i + 1, char('a' + i));
    const QByteArray large(TSafeFile::kDirectSize + i, char('A' + i));
    ASSERT_TRUE(f.Write(small));
    ASSERT_TRUE(f.Write(large));
    expected += small + large;
  }
  char* at = f.Extend(3);
  ASSERT_NE(at, nullptr);
  std::memcpy(at, "end", 3);
  expected += "end";
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(Read(path), expected);
}

// Pieces of every size, written and filled in place, reach the file in their order: pieces that
// cross the end of the buffer (filled in on the side), that fill it exactly, that are larger than
// the side room or go past the buffer, and the last piece given out just before the commit.
TEST(SafeFile, PiecesAcrossTheBufferEndKeepTheirOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath("out.bin");
  const qint64 B = TSafeFile::kBufferSize;
  struct TPiece {
    bool bInPlace;
    qint64 size;
  };
  std::vector<TPiece> pieces = {
      {true, 507}, {false, 2500}, {true, B - 3007 - 10}, {true, 507},  // crosses the end by 497
      {true, B - 497}, {true, 1},                                      // fills it exactly, then 1
      {false, TSafeFile::kDirectSize}, {true, 3}, {true, B},           // a whole buffer in place
      {true, 100000}, {true, B - 5}, {true, 100000},                   // too large for the side room
      {false, 10}, {true, 70000},
  };
  quint32 seed = 7;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245u + 12345u;
    pieces.push_back({(seed >> 16) % 2 == 0, qint64(1 + (seed >> 8) % 9000)});
  }
  pieces.push_back({true, 4096});
  QByteArray expected;
  TSafeFile f(path);
  ASSERT_TRUE(f.Open());
  int n = 0;
  for (const TPiece& p : pieces) {
    const QByteArray bytes = TestBytes(p.size, quint32(++n));
    if (p.bInPlace) {
      char* at = f.Extend(p.size);
      ASSERT_NE(at, nullptr) << "piece " << n;
      std::memcpy(at, bytes.constData(), size_t(p.size));
    } else {
      ASSERT_TRUE(f.Write(bytes));
    }
    expected += bytes;
  }
  ASSERT_TRUE(f.Commit()) << f.ErrorString().toStdString();
  const QByteArray got = Read(path);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// Room taken in advance does not change what the file holds; a disk without the room fails at
// once with the system's reason, and the old file stays.
TEST(SafeFile, ReservedRoomIsNotPartOfTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("r.bin");
  TSafeFile f(path);
  ASSERT_TRUE(f.Open());
  ASSERT_TRUE(f.Reserve(4 << 20));
  ASSERT_TRUE(f.Write(QByteArray("abc")));
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(Read(path), QByteArray("abc"));

  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  const QString full = disk.Path("r.bin");
  Put(full, "old");
  ASSERT_TRUE(disk.Fill(64 * 1024));
  TSafeFile g(full);
  ASSERT_TRUE(g.Open());
  EXPECT_FALSE(g.Reserve(1 << 20));
  EXPECT_TRUE(g.Failed());
  EXPECT_EQ(g.ErrorString(), kNoSpace);
  EXPECT_FALSE(g.Write(QByteArray("new")));
  EXPECT_FALSE(g.Commit());
  EXPECT_EQ(Read(full), QByteArray("old"));
  EXPECT_EQ(Entries(disk.Root()), (QStringList{".filler", "r.bin"}));
}

// The name taken by a folder between the open and the commit: the rename fails with the system's
// reason, the folder and its file stay, and no new name of the written file is left beside them.
TEST(SafeFile, ARenameThatFailsLeavesNoNameBehind) {
  QTemporaryDir dir;
  const QString path = dir.filePath("taken.bin");
  Put(path, "old");
  TSafeFile f(path);
  ASSERT_TRUE(f.Open());
  ASSERT_TRUE(f.Write(QByteArray("new")));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QDir(dir.path()).mkdir("taken.bin"));
  Put(dir.filePath("taken.bin/inner"), "keep");
  EXPECT_FALSE(f.Commit());
  EXPECT_FALSE(f.ErrorString().isEmpty());
  EXPECT_EQ(Read(dir.filePath("taken.bin/inner")), QByteArray("keep"));
  EXPECT_EQ(Entries(dir.path()), QStringList{});
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"taken.bin"});
}

namespace {

// The pages of a file's first `bytes` that are dirty (not yet set to be written to the disk),
// from the system's page-cache figures; -1 where the system gives none.
long DirtyPages(int fd, qint64 bytes) {
#if defined(__linux__)
  constexpr long kCachestat = 451;  // the same number on every architecture
  struct TRange {
    quint64 off, len;
  } range{0, quint64(bytes)};
  struct TStat {
    quint64 cache, dirty, writeback, evicted, recently_evicted;
  } st{};
  if (::syscall(kCachestat, fd, &range, &st, 0) == 0) return long(st.dirty);
#endif
  (void)fd;
  (void)bytes;
  return -1;
}

// The descriptor this process holds open on a file in `folder` (the writer's temporary file).
int OpenFileIn(const QString& folder) {
  const QDir fds("/proc/self/fd");
  for (const QString& n : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    const QString to = QFileInfo(fds.filePath(n)).symLinkTarget();
    if (to.startsWith(folder + '/')) return n.toInt();
  }
  return -1;
}

}  // namespace

// A file is set to go to the disk while it is being written, stretch by stretch, so that the
// sync at the commit does not wait for all of it: a small one (a sequence) from its first
// stretch on, a large one (a data file) in stretches of the longest step.
TEST(SafeFile, AFileGoesToTheDiskWhileItIsWritten) {
  struct TCase {
    qint64 nWrite;  // bytes written before the look
    qint64 nClean;  // of them, those no longer dirty in the page cache
  };
  const qint64 first = TSafeFile::kFirstWriteback, step = TSafeFile::kWritebackStep;
  // (Stretches of 256 KB up to 1 MB, then growing to 4 MB each from 16 MB on.)
  const TCase cases[] = {{4 * first, 2 * first}, {3 * step, 2 * step}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.nWrite);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.bin");
    TSafeFile f(path);
    ASSERT_TRUE(f.Open());
    const QByteArray piece = TestBytes(TSafeFile::kBufferSize, 3);
    for (qint64 done = 0; done < c.nWrite; done += piece.size()) ASSERT_TRUE(f.Write(piece));
    const int fd = OpenFileIn(QFileInfo(dir.path()).canonicalFilePath());
    ASSERT_GE(fd, 0);
    const long dirty = DirtyPages(fd, c.nClean);
    if (dirty < 0) GTEST_SKIP() << "no page-cache figures on this system";
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "a memory file system is not written to a disk";
    EXPECT_EQ(dirty, 0) << "of " << c.nClean / 4096 << " pages";
    ASSERT_TRUE(f.Commit()) << f.ErrorString().toStdString();
    EXPECT_EQ(QFileInfo(path).size(), c.nWrite);
  }
}
