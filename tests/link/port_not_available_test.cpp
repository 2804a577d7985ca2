// A port that cannot be opened says which, why and what to do: the link's box keeps its own text
// ("COMn: port not available on system") and adds the device path, the reason and the remedy.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "platform/serial_device.h"
#include "platform/serial_open.h"
#include "support/test_config.h"
#include "support/test_support.h"

namespace {

// open(2) of `path` fails with EACCES while it lives, as it does for an ordinary user at a device
// of another owner (root opens any file, so the refusal is put in place of the real call).
class TRefusedOpen {
public:
  explicit TRefusedOpen(const QString& path) {
    const QByteArray p = path.toLocal8Bit();
    SetSerialOpenCall([p](const char* file, int flags) {
      if (p == file) {
        errno = EACCES;
        return -1;
      }
      return ::open(file, flags);
    });
  }
  ~TRefusedOpen() { SetSerialOpenCall(nullptr); }
};

QString OwnerOf(const QFileInfo& f) { return f.owner().isEmpty() ? QString::number(f.ownerId()) : f.owner(); }
QString GroupOf(const QFileInfo& f) { return f.group().isEmpty() ? QString::number(f.groupId()) : f.group(); }

// A group this process is not in: "dialout" where it exists, else a number nobody uses here.
gid_t ForeignGroup() {
  if (const group* g = ::getgrnam("dialout")) {
    bool mine = ::getegid() == g->gr_gid;
    gid_t list[256];
    const int n = ::getgroups(256, list);
    for (int i = 0; i < n; ++i) mine = mine || list[i] == g->gr_gid;
    if (!mine) return g->gr_gid;
  }
  return gid_t(54321);
}

class PortNotAvailable : public ::testing::Test {
protected:
  void SetUp() override {
    ResetTestConfig();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override { Config = TConfigRecord{}; }
  QString MakeFile(const QString& name, mode_t mode) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
  }
  // The lines of the box that Connect shows for COM3 at `path`.
  QStringList Box(const QString& path) {
    ports.Map(3, path);
    TIn_Ctr ctr;
    prompter.Shown.clear();
    EXPECT_FALSE(ctr.Connect());
    EXPECT_EQ(prompter.Shown.size(), 1);
    if (prompter.Shown.isEmpty()) return {};
    EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError);
    return prompter.LastText().split('\n');
  }
  QTemporaryDir dir;
  TComPorts ports;
  TScriptedPrompter prompter;
};

}  // namespace

TEST_F(PortNotAvailable, EveryKindOfPortThatDoesNotOpenIsNamedWithItsReasonAndRemedy) {
  const QString plain = MakeFile("plain", 0644);
  const QString missing = dir.filePath("ttyUSB7");
  struct TCase {
    const char* name;
    QString path;
    QStringList lines;
  };
  const QString naming = QStringLiteral(
      "HELMDECK_COM3 names the device of COM3 (such as HELMDECK_COM3=/dev/ttyUSB0 for a USB adaptor): point it "
      "at the reader's serial line.");
  const TCase cases[] = {
      {"a missing device", missing,
       {"COM3: port not available on system", missing + ": No such file or directory.", naming}},
      {"/dev/null", "/dev/null", {"COM3: port not available on system", "/dev/null: it is not a serial line.", naming}},
      {"a plain file", plain,
       {"COM3: port not available on system", plain + ": it is a plain file, not a serial line.", naming}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Box(c.path), c.lines) << c.name;
}

// A device of mode 600 that belongs to someone else: only the administrator can help.
TEST_F(PortNotAvailable, ADeviceOnlyItsOwnerMayOpenNamesOwnerGroupModeAndTheAdministrator) {
  const QString tty = MakeFile("ttyS0", 0600);
  TRefusedOpen refuse(tty);
  const QFileInfo f(tty);
  const QStringList lines = Box(tty);
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "COM3: port not available on system");
  EXPECT_EQ(lines[1], QStringLiteral("%1: Permission denied (owner %2, group %3, mode -rw-------).")
                          .arg(tty, OwnerOf(f), GroupOf(f)));
  EXPECT_TRUE(lines[2].contains("ask the administrator for access")) << lines[2].toStdString();
  EXPECT_FALSE(lines[2].startsWith("Members of group")) << lines[2].toStdString();
}

// A device its group may read and write (a USB adaptor's "dialout"): joining the group, then
// logging in again, gives access.
TEST_F(PortNotAvailable, ADeviceItsGroupMayOpenSaysToJoinThatGroupAndLogInAgain) {
  const QString tty = MakeFile("ttyUSB0", 0660);
  const gid_t foreign = ForeignGroup();
  if (::chown(QFile::encodeName(tty).constData(), uid_t(-1), foreign) != 0)
    GTEST_SKIP() << "an ordinary user cannot give a file a group of which it is not a member; root can";
  TRefusedOpen refuse(tty);
  const QFileInfo f(tty);
  const QStringList lines = Box(tty);
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("%1: Permission denied (owner %2, group %3, mode -rw-rw----).")
                          .arg(tty, OwnerOf(f), GroupOf(f)));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Members of group \"%1\" may read and write it: join that group")
                                      .arg(GroupOf(f))))
      << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith("then log out and log in again.")) << lines[2].toStdString();
}
