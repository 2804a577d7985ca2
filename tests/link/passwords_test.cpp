// The password settings are the machine's: the user's environment does not change them, and the
// machine's password file counts only as a regular file of root's that nobody else may write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "link/passwords.h"

namespace {

// Replaces the file's content and sets its mode; a failed open, a short write or a failed chmod
// gives false. The mode is set by chmod because the umask can clear bits asked for at creation:
// under 022, 0664 would come out as 0644 and no longer be writable by the group.
bool WriteBytes(const QString& path, const QByteArray& bytes, mode_t mode) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return false;
  f.close();
  return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}


TEST(Passwords, AFileOfRootsThatOnlyRootWritesIsTaken) {
  // New files belong to the effective user, so only a run as root can make files that count as
  // root's.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the files";
  QTemporaryDir dir;
  const QString path = dir.filePath("passwords");
  // A value runs from the equals sign to the line end: "two words " keeps its last blank, a CR is
  // cut off. In "service = x" the blank before the sign does not spoil the key, while the one
  // after it stays in the value.
  const struct {
    const char* name;
    QByteArray bytes;
    QString privileged, service;  // null: no value
  } cases[] = {
      {"both, blanks kept", "# the site's\nprivileged=two words \nservice=svc\n", "two words ", "svc"},
      {"CR LF", "privileged=abc\r\nservice=def\r\n", "abc", "def"},
      {"an empty value", "privileged=\n", "", QString()},
      {"other lines ignored, the value as it stands", "colour=red\nservice = x\n", QString(), " x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes(path, c.bytes, 0644));
    const TPasswordFile f = ReadPasswordFile(path);
    EXPECT_TRUE(f.bFound);
    EXPECT_TRUE(f.sProblem.isEmpty()) << f.sProblem.toStdString();
    // QString compares null and empty as equal, so this check alone tells "privileged=" (set to
    // nothing) from a file without that line.
    EXPECT_EQ(f.sPrivileged.isNull(), c.privileged.isNull());
    EXPECT_EQ(f.sPrivileged, c.privileged);
    EXPECT_EQ(f.sService.isNull(), c.service.isNull());
    EXPECT_EQ(f.sService, c.service);
  }
  // Readable by root alone is still root's file.
  ASSERT_TRUE(WriteBytes(path, "privileged=p\n", 0600));
  EXPECT_EQ(ReadPasswordFile(path).sPrivileged, "p");
  // None there: nothing found, nothing wrong.
  const TPasswordFile none = ReadPasswordFile(dir.filePath("none"));
  EXPECT_FALSE(none.bFound);
  EXPECT_TRUE(none.sProblem.isEmpty());
}

TEST(Passwords, AFileSomeoneElseCanChangeIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the files";
  QTemporaryDir dir;
  const QString good = dir.filePath("good");
  ASSERT_TRUE(WriteBytes(good, "privileged=p\nservice=s\n", 0644));
  // A refused file still counts as found, but neither value is taken from it, even where its lines
  // are well formed; the problem text names the path and the reason.
  const auto refused = [&](const QString& path, const QString& why) {
    const TPasswordFile f = ReadPasswordFile(path);
    EXPECT_TRUE(f.bFound);
    EXPECT_TRUE(f.sPrivileged.isNull());
    EXPECT_TRUE(f.sService.isNull());
    EXPECT_TRUE(f.sProblem.startsWith("The password file " + path + " is not used: " + why + "."))
        << f.sProblem.toStdString();
    EXPECT_TRUE(f.sProblem.contains("The default passwords hold")) << f.sProblem.toStdString();
  };
  const QString group = dir.filePath("group");
  // Root owns this file and the next; a single write bit decides, the group's in 0664 and the
  // others' in 0646.
  ASSERT_TRUE(WriteBytes(group, "privileged=p\n", 0664));
  refused(group, "others than root may write it (mode 0664)");
  const QString others = dir.filePath("others");
  ASSERT_TRUE(WriteBytes(others, "privileged=p\n", 0646));
  refused(others, "others than root may write it (mode 0646)");
  const QString owned = dir.filePath("owned");
  ASSERT_TRUE(WriteBytes(owned, "privileged=p\n", 0644));
  ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), 65534, 65534), 0);
  const TPasswordFile f = ReadPasswordFile(owned);
  EXPECT_TRUE(f.sPrivileged.isNull());
  EXPECT_TRUE(f.sProblem.contains(", not to root")) << f.sProblem.toStdString();
  const QString link = dir.filePath("link");
  // The target is a file that would be accepted by itself, so the refusal can only come from the
  // link.
  ASSERT_TRUE(QFile::link(good, link));
  refused(link, "it is a symbolic link");
  const QString fifo = dir.filePath("fifo");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  refused(fifo, "it is not a regular file");
  refused(dir.path(), "it is not a regular file");
  const QString big = dir.filePath("big");
  // 13 + 5000 = 5013 bytes: the valid first line must not be taken either.
  ASSERT_TRUE(WriteBytes(big, "privileged=p\n" + QByteArray(5000, '#'), 0644));
  refused(big, "it is longer than 4096 bytes");
}

}  // namespace
