/*
 * Supplies the two passwords, each taken from an in-process override, else from the machine's
 * password file, else from a built-in default. The file is opened once per process, checked
 * through its descriptor, read with a size limit and parsed into a TPasswordFile; a refused file
 * yields no values, just a problem text. Throughout, a null QString means "not set" while an empty
 * one is a real, empty password.
 */
#include "link/passwords.h"

#include <QByteArray>
#include <QStringList>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const char* const kPrivilegedDefault = "KORVEDT";
const char* const kServiceDefault = "qorvintu";

QString& PrivilegedOverride() {
  static QString s;
  return s;
}
QString& ServiceOverride() {
  static QString s;
  return s;
}

// Falls back to the number when the user database has no entry for the id, so the message still
// names an owner.
QString PasswordFileOwner(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return QString::fromLocal8Bit(pw->pw_name);
  return QStringLiteral("uid %1").arg(uid);
}

// Both values go into one arg call, so a "%2" that happens to occur in the path is not replaced by
// the reason.
QString PasswordFileRefused(const QString& path, const QString& why) {
  return QStringLiteral("The password file %1 is not used: %2. The default passwords hold until "
                        "an administrator makes it a file of root's that only root may write "
                        "(as root: chown root:root %1; chmod 644 %1).")
      .arg(path, why);
}

// The machine's password file, read once.
const TPasswordFile& MachineSetting() {
  // Initialised on the first call; later edits of the file take effect after a restart.
  static const TPasswordFile f = ReadPasswordFile(QString::fromLatin1(kPasswordFile));
  return f;
}

QString FromSetting(const QString& override, const QString& fromFile, const char* def) {
  // Tests isNull, not isEmpty: a line "service=" gives an empty password and must not fall through
  // to the default.
  if (!override.isNull()) return override;
  if (!fromFile.isNull()) return fromFile;
  return QString::fromLatin1(def);
}

}  // namespace

TPasswordFile ReadPasswordFile(const QString& path) {
  TPasswordFile f;
  const QByteArray name = path.toLocal8Bit();
  // No link is followed and nothing blocks (a FIFO planted there is refused below).
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // A missing file is the normal case: bFound stays false and no problem is reported. Other
    // errors mean something is there, so they are reported.
    if (e == ENOENT || e == ENOTDIR) return f;
    f.bFound = true;
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
    f.sProblem = PasswordFileRefused(path, e == ELOOP ? QStringLiteral("it is a symbolic link")
                                          : QStringLiteral("it cannot be opened (%1)")
                                                .arg(QString::fromLocal8Bit(std::strerror(e))));
    return f;
  }
  f.bFound = true;
  struct stat st {};
  QString problem;
  // The status is taken from the open descriptor, not the path, so the file checked is the file
  // read even if the path is replaced meanwhile. The first failed test names the reason: mode 0664
  // is refused for its group write bit, 0644 passes.
  if (::fstat(fd, &st) != 0) problem = QStringLiteral("its status cannot be read");
  else if (!S_ISREG(st.st_mode)) problem = QStringLiteral("it is not a regular file");
  else if (st.st_uid != 0) problem = QStringLiteral("it belongs to %1, not to root").arg(PasswordFileOwner(st.st_uid));
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    problem = QStringLiteral("others than root may write it (mode %1)")
                  .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
  else if (st.st_size > kMaxPasswordFileBytes)
    problem = QStringLiteral("it is longer than %1 bytes").arg(kMaxPasswordFileBytes);
  QByteArray bytes;
  if (problem.isEmpty()) {
    // One byte more than the limit, so a file that grew after the status check is still noticed:
    // 4096 bytes pass, 4097 are refused.
    bytes.resize(kMaxPasswordFileBytes + 1);
    qsizetype got = 0;
    // A read may deliver less than asked for, so it repeats until the end of the file, a full
    // buffer or an error; an interrupted call is simply retried.
    while (got < bytes.size()) {
      const ssize_t r = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        problem = QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        break;
      }
      if (r == 0) break;
      got += r;
    }
    bytes.resize(got);
    if (problem.isEmpty() && got > kMaxPasswordFileBytes)
      problem = QStringLiteral("it is longer than %1 bytes").arg(kMaxPasswordFileBytes);
  }
  ::close(fd);
  if (!problem.isEmpty()) {
    f.sProblem = PasswordFileRefused(path, problem);
    return f;
  }
  // CR LF, LF or CR end a line.
  QString text = QString::fromUtf8(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1Char('#'))) continue;
    // The first "=" splits the line, so a value may contain more of them: "service=a=b" gives
    // "a=b". Blanks around the key are dropped, those in the value count.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1);
    // An empty value is stored as empty rather than null, which FromSetting would take for "no
    // value". If a key occurs twice, the later line wins.
    if (key == QLatin1String("privileged")) f.sPrivileged = value.isNull() ? QString(QLatin1String("")) : value;
    else if (key == QLatin1String("service")) f.sService = value.isNull() ? QString(QLatin1String("")) : value;
  }
  return f;
}

QString PrivilegedModePassword() {
  return FromSetting(PrivilegedOverride(), MachineSetting().sPrivileged, kPrivilegedDefault);
}

QString ServicePassword() {
  return FromSetting(ServiceOverride(), MachineSetting().sService, kServiceDefault);
}

QString PasswordSettingProblem() { return MachineSetting().sProblem; }

void SetPrivilegedModePassword(const QString& password) { PrivilegedOverride() = password; }
void SetServicePassword(const QString& password) { ServiceOverride() = password; }

bool PasswordsEqual(const QString& typed, const QString& setting) {
  const qsizetype n = std::max(typed.size(), setting.size());
  // A length difference counts from the start; without it, a missing character, compared as 0,
  // would equal a typed NUL. Differences are gathered with OR over the longer length, so the loop
  // count does not depend on where the texts differ. Two empty texts are equal.
  unsigned diff = unsigned(typed.size() != setting.size());
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned a = i < typed.size() ? typed.at(i).unicode() : 0u;
    const unsigned b = i < setting.size() ? setting.at(i).unicode() : 0u;
    diff |= a ^ b;
  }
  return diff == 0;
}
