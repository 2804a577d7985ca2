#pragma once
// Another user of the machine, for tests of what one user can do to another's files: a command run
// under the uid and gid 65534 ("nobody") through setpriv. Needs root (and setpriv); elsewhere
// `Ready` is false and `Why` says why, for the skip message.
//
//   TOtherUser other;
//   if (!other.Ready()) GTEST_SKIP() << other.Why();
//   ASSERT_TRUE(other.Run({"ln", "-s", victim, planted}));   // the link is the other user's
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

class TOtherUser {
public:
  static constexpr unsigned kUid = 65534;

  TOtherUser() {
    if (::geteuid() != 0) sWhy = "another user's files need root (setpriv to another uid)";
    else if (sSetpriv = QStandardPaths::findExecutable("setpriv"); sSetpriv.isEmpty()) sWhy = "setpriv is not installed";
  }
  bool Ready() const { return sWhy.isEmpty(); }
  std::string Why() const { return "no other user on this machine (" + sWhy.toStdString() + ")"; }

  // Runs `command` (program and arguments) as the other user; true when it exited with 0.
  // `output` (when given) receives what it wrote to standard output and error.
  bool Run(const QStringList& command, QString* output = nullptr) const {
    if (!Ready() || command.isEmpty()) return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(sSetpriv, QStringList{QStringLiteral("--reuid=%1").arg(kUid), QStringLiteral("--regid=%1").arg(kUid),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                          command);
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished();
      return false;
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

private:
  QString sSetpriv;
  QString sWhy;
};
