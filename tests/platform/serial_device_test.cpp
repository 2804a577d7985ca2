// Why a serial device did not open, in words a user can act on: the system's reason in English in
// every locale, the owner, group and mode of a device the user may not open, and what a thing
// that is no serial line is instead.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/serial_device.h"
#include "platform/serial_open.h"
#include "platform/system_error.h"

namespace {

// Puts a locale whose system messages are not English in force for the test (an installed one,
// else German compiled into a folder of the test's own with localedef); restores the old one.
class TForeignLocale {
public:
  TForeignLocale() {
    sOld = std::setlocale(LC_ALL, nullptr);
    QStringList names;
    QProcess list;
    list.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    if (list.waitForFinished(10000))
      for (const QString& n : QString::fromLocal8Bit(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        if (!n.startsWith(QLatin1String("C")) && n != QLatin1String("POSIX")) names << n;
    for (const QString& n : names)
      if (Translates(n)) return;
    // None installed that translates: German made here (needs the locales package's sources).
    if (!own.isValid()) return;
    QProcess def;
    def.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                            QStringLiteral("UTF-8"), own.filePath(QStringLiteral("de_DE.UTF-8"))});
    if (!def.waitForFinished(60000) || !QFileInfo(own.filePath(QStringLiteral("de_DE.UTF-8"))).isDir()) return;
    sOldLocPath = qgetenv("LOCPATH");
    bHadLocPath = qEnvironmentVariableIsSet("LOCPATH");
    qputenv("LOCPATH", own.path().toLocal8Bit());
    bSetLocPath = true;
    Translates(QStringLiteral("de_DE.UTF-8"));
  }
  ~TForeignLocale() {
    std::setlocale(LC_ALL, sOld.c_str());
    if (bSetLocPath) {
      if (bHadLocPath) qputenv("LOCPATH", sOldLocPath);
      else qunsetenv("LOCPATH");
    }
  }
  // The name of the locale in force whose strerror is not English; empty when none could be had.
  QString Name() const { return sName; }

private:
  bool Translates(const QString& name) {
    if (!std::setlocale(LC_ALL, name.toLocal8Bit().constData())) return false;
    if (std::string(std::strerror(EACCES)) == "Permission denied") {
      std::setlocale(LC_ALL, sOld.c_str());
      return false;
    }
    sName = name;
    return true;
  }
  std::string sOld;
  QString sName;
  QTemporaryDir own;
  QByteArray sOldLocPath;
  bool bHadLocPath = false, bSetLocPath = false;
};

// The open(2) of every device fails with `error` for `path` (the others open as usual) while it
// lives.
class TRefusedOpen {
public:
  TRefusedOpen(const QString& path, int error) {
    const QByteArray p = path.toLocal8Bit();
    SetSerialOpenCall([p, error](const char* file, int flags) {
      if (p == file) {
        errno = error;
        return -1;
      }
      return ::open(file, flags);
    });
  }
  ~TRefusedOpen() { SetSerialOpenCall(nullptr); }
};

}  // namespace

// The reasons read in English whatever the locale: a fixed table of the texts a user meets at a
// port, under a locale that translates the system's own messages when one can be had.
TEST(SerialDeviceText, SystemReasonsReadInEnglishInEveryLocale) {
  TForeignLocale foreign;
  if (foreign.Name().isEmpty())
    std::fprintf(stderr, "note: no locale with translated system messages here; the English table is checked alone\n");
  else
    std::fprintf(stderr, "note: checked under %s (strerror says \"%s\")\n", qPrintable(foreign.Name()),
                 std::strerror(EACCES));
  const std::pair<int, const char*> table[] = {
      {EACCES, "Permission denied"},
      {ENOENT, "No such file or directory"},
      {EBUSY, "Device or resource busy"},
      {EIO, "Input/output error"},
      {ENOTTY, "Inappropriate ioctl for device"},
  };
  for (const auto& [error, english] : table) {
    EXPECT_EQ(SystemErrorText(error), QString::fromLatin1(english)) << error;
    EXPECT_EQ(TSerialDevice::ErrorText(error), QString::fromLatin1(english)) << error;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("ttyX"));
  EXPECT_EQ(SerialOpenFailureReason(path, ENOENT), QStringLiteral("No such file or directory"));
}

// What a device that refuses the user shows: its owner, group and mode as ls shows them; and what
// something that opens but is no serial line is.
TEST(SerialDeviceText, OpenFailuresSayWhyForEachKindOfPath) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString plain = dir.filePath(QStringLiteral("plain-file"));
  {
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a line\n");
  }
  ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0640), 0);
  const QFileInfo info(plain);
  const QString owner = info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner();
  const QString group = info.group().isEmpty() ? QString::number(info.groupId()) : info.group();

  struct TCase {
    const char* name;
    QString path;
    int refused;  // an open(2) error put in place of the real one (0: the real open)
    int error;    // the reason Open gives
    QString reason;
  };
  const TCase cases[] = {
      {"a file the user may not open", plain, EACCES, EACCES,
       QStringLiteral("Permission denied (owner %1, group %2, mode -rw-r-----)").arg(owner, group)},
      {"a missing device", dir.filePath(QStringLiteral("ttyUSB9")), 0, ENOENT,
       QStringLiteral("No such file or directory")},
      {"/dev/null", QStringLiteral("/dev/null"), 0, ENOTTY, QStringLiteral("it is not a serial line")},
      {"a plain file", plain, 0, ENOTTY, QStringLiteral("it is a plain file, not a serial line")},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TRefusedOpen> refuse;
    if (c.refused) refuse = std::make_unique<TRefusedOpen>(c.path, c.refused);
    TSerialDevice d;
    EXPECT_FALSE(d.Open(c.path)) << c.name;
    EXPECT_EQ(d.LastError(), c.error) << c.name;
    EXPECT_EQ(SerialOpenFailureReason(c.path, d.LastError()), c.reason) << c.name;
  }
  // Without the stand-in, a file of mode 000 refuses an ordinary user for real (root may open it).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0), 0);
    TSerialDevice d;
    EXPECT_FALSE(d.Open(plain));
    EXPECT_EQ(d.LastError(), EACCES);
    EXPECT_EQ(SerialOpenFailureReason(plain, EACCES),
              QStringLiteral("Permission denied (owner %1, group %2, mode ----------)").arg(owner, group));
  }
}
