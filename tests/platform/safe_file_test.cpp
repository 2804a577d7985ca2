// Safe file writes: a commit replaces the file keeping its rights, no write follows a link, left
// temporaries go, a cancel or failure (a full disk, a size limit, a failed rename) leaves the old
// file whole, appends, and the order of pieces across the buffer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/safe_file.h"
#include "support/full_disk.h"
#include "support/other_user.h"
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

TEST(SafeFile, CommitReplacesTheFileAndKeepsItsRights) {
  QTemporaryDir dir;
  const QString target = dir.filePath("data.ini");
  Put(target, "old");
  ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  {
    TSafeFile f(target);
    ASSERT_TRUE(f.Open());
    EXPECT_TRUE(f.Write(QByteArray("new ")));
    EXPECT_TRUE(f.Write("content", 7));
    EXPECT_EQ(Read(target), QByteArray("old"));  // nothing visible before the commit
    EXPECT_EQ(Entries(dir.path()), QStringList{"data.ini"});  // nor a name
    ASSERT_TRUE(f.Commit()) << f.ErrorString().toStdString();
    EXPECT_EQ(Read(target), QByteArray("new content"));
  }
  // ... and once the writer is gone.
  EXPECT_EQ(Read(target), QByteArray("new content"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(dir.path()), QStringList{"data.ini"});
}

// A folder every user may write into (the maker folder) where another user planted a symbolic
// link at the name of a file that is saved there, pointing at a file of the saving user's own: the
// save writes a new file at the name (the link goes, whoever made it) and never touches the file
// the link pointed to; an append refuses the link with a reason and writes nothing anywhere.
TEST(SafeFile, NoWriteFollowsALinkAtTheName) {
  QTemporaryDir shared, own;
  ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
  const QString victim = own.filePath("victim.txt");
  Put(victim, "the user's own file");
  ::chmod(QFile::encodeName(victim).constData(), 0600);
  TOtherUser other;
  const auto plant = [&](const QString& link) {
    QFile::remove(link);
    if (other.Ready()) return other.Run({"ln", "-s", victim, link});
    return QFile::link(victim, link);  // the same user's link: it must not be followed either
  };
  if (!other.Ready()) std::printf("[  NOTE    ] the links are this user's own: %s\n", other.Why().c_str());

  const QString cfg = shared.filePath("Tovix.cfg"), dt = shared.filePath("DeadTime.txt");
  struct TCase {
    const char* name;
    std::function<bool(const QString& path, QString& error)> write;
    bool replaces;  // the link is replaced by the written file, else the write is refused
  };
  const TCase cases[] = {
      {"WriteFileSafely", [](const QString& p, QString& e) { return WriteFileSafely(p, "written", &e); }, true},
      {"TSafeFile",
       [](const QString& p, QString& e) {
         TSafeFile f(p);
         const bool ok = f.Open() && f.Write(QByteArray("written")) && f.Commit();
         e = f.ErrorString();
         return ok;
       },
       true},
      {"CopyFileSafely",
       [&](const QString& p, QString& e) {
         Put(own.filePath("from.txt"), "written");
         return CopyFileSafely(own.filePath("from.txt"), p, {}, &e);
       },
       true},
      {"AppendFileSafely", [](const QString& p, QString& e) { return AppendFileSafely(p, "written", &e); }, false},
  };
  for (const TCase& c : cases)
    for (const QString& at : {cfg, dt}) {
      SCOPED_TRACE(std::string(c.name) + " " + QFileInfo(at).fileName().toStdString());
      ASSERT_TRUE(plant(at));
      ASSERT_TRUE(QFileInfo(at).isSymLink());
      QString error;
      const bool ok = c.write(at, error);
      EXPECT_EQ(Read(victim), QByteArray("the user's own file"));
      EXPECT_EQ(ok, c.replaces) << error.toStdString();
      if (c.replaces) {
        EXPECT_FALSE(QFileInfo(at).isSymLink());
        EXPECT_TRUE(QFileInfo(at).isFile());
        EXPECT_EQ(Read(at), QByteArray("written"));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(at).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
      } else {
        EXPECT_EQ(error, "it is a symbolic link, and no write follows a link");
        EXPECT_TRUE(QFileInfo(at).isSymLink());
      }
      EXPECT_EQ(Entries(shared.path()).filter(".hd"), QStringList{});
    }
  // A link that points nowhere is not made into a file where it points either.
  const QString dangling = own.filePath("made-by-the-link.txt");
  QFile::remove(cfg);
  ASSERT_TRUE(other.Ready() ? other.Run({"ln", "-s", dangling, cfg}) : QFile::link(dangling, cfg));
  QString error;
  EXPECT_FALSE(AppendFileSafely(cfg, "x", &error));
  EXPECT_FALSE(QFileInfo::exists(dangling));
  EXPECT_TRUE(WriteFileSafely(cfg, "new", &error)) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dangling));
  EXPECT_EQ(Read(cfg), QByteArray("new"));
}

// A write killed between naming its temporary file and the rename leaves "<name>.hd<random>"
// behind; the next write of that file removes such leftovers of this user's, and nothing else:
// not another file's, not a name of another form, not a link, not another user's file.
TEST(SafeFile, TheNextWriteRemovesLeftTemporariesOfItsOwn) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Tovix.cfg");
  Put(path, "old");
  const QStringList mine = {"Tovix.cfg.hd0", "Tovix.cfg.hd1a2b3c4", "Tovix.cfg.hdzz"};
  const QStringList kept = {"Tovix.cfg.hdABC", "Tovix.cfg.hd12345678", "Tovix.cfg.hd", "Tovix.cfg.hd1.x",
                            "Other.cfg.hd1", "Tovix.cfg.bak", "xTovix.cfg.hd1"};
  for (const QString& n : mine + kept) Put(dir.filePath(n), "left");
  ASSERT_TRUE(QFile::link(path, dir.filePath("Tovix.cfg.hdlink")));
  ASSERT_EQ(::mkdir(QFile::encodeName(dir.filePath("Tovix.cfg.hddir")).constData(), 0700), 0);
  TOtherUser other;
  QStringList others;
  if (other.Ready()) {
    Put(dir.filePath("Tovix.cfg.hdother"), "another user's");
    ASSERT_EQ(::chown(QFile::encodeName(dir.filePath("Tovix.cfg.hdother")).constData(), TOtherUser::kUid,
                      TOtherUser::kUid),
              0);
    others << "Tovix.cfg.hdother";
  }
  QString error;
  ASSERT_TRUE(WriteFileSafely(path, "new", &error)) << error.toStdString();
  EXPECT_EQ(Read(path), QByteArray("new"));
  QStringList expected = kept + others + QStringList{"Tovix.cfg", "Tovix.cfg.hdlink"};
  expected.sort();
  QStringList now = Entries(dir.path());
  now.sort();
  EXPECT_EQ(now, expected);
  EXPECT_TRUE(QFileInfo(dir.filePath("Tovix.cfg.hddir")).isDir());
  for (const QString& n : kept) EXPECT_EQ(Read(dir.filePath(n)), QByteArray("left")) << n.toStdString();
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
