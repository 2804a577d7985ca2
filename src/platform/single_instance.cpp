#include "platform/single_instance.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace {
const QByteArray kRequest = "activate\n";
const QByteArray kAnswer = "activated\n";
// A lock that names no process is taken over once it is this old: a console writes its lock in
// the same moment it makes it, so only one that ended in between leaves it empty for longer.
constexpr qint64 kUnwrittenLockMs = 1000;

// Whether `path` is a folder of this user's that is open to nobody else; made (mode 700) when
// missing. `why` says what is wrong otherwise.
bool OwnFolder(const QString& path, QString& why) {
  const QByteArray p = QFile::encodeName(path);
  if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
    why = QStringLiteral("%1 cannot be made (%2)").arg(path, SystemErrorText(errno));
    return false;
  }
  struct stat st {};
  if (::lstat(p.constData(), &st) != 0) {
    why = QStringLiteral("%1 cannot be read (%2)").arg(path, SystemErrorText(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) why = QStringLiteral("%1 is not a folder").arg(path);
  else if (st.st_uid != ::geteuid()) why = QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(st.st_uid);
  else if (st.st_mode & 077) why = QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
  else return true;
  return false;
}

// A folder of this user's, given as an absolute name.
bool UsersFolder(const QByteArray& path) {
  struct stat st {};
  return path.startsWith('/') && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The user's home: $HOME when it is a folder of the user's, else the one the user database names.
QString HomeFolder() {
  const QByteArray home = qgetenv("HOME");
  if (UsersFolder(home)) return QDir::cleanPath(QFile::decodeName(home));
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && UsersFolder(pw->pw_dir))
    return QDir::cleanPath(QFile::decodeName(pw->pw_dir));
  return QString();
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& title, QObject* parent) : QObject(parent), sTitle(title) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
}

QString TSingleInstance::ServerName(const QString& title) {
  QString n;
  for (QChar c : title)
    n += (c.isLetterOrNumber() && c.unicode() < 128) || c == '.' || c == '-' ? c : QChar('_');
  return n;
}

QString TSingleInstance::Folder(QString* why) {
  // The runtime folder is the user's own (the session manager makes it, mode 700); one that is
  // not a folder of this user's is not used.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (UsersFolder(runtime)) return QDir::cleanPath(QString::fromLocal8Bit(runtime));
  // Else a folder of the user's own: in the temporary folder, a name another user could take
  // first (an empty file is enough), so only where the user has no home.
  QStringList refused;
  QString reason;
  if (const QString home = HomeFolder(); !home.isEmpty()) {
    const QByteArray cacheVar = qgetenv("XDG_CACHE_HOME");
    const QString cache = cacheVar.startsWith('/') ? QDir::cleanPath(QFile::decodeName(cacheVar)) : home + "/.cache";
    ::mkdir(QFile::encodeName(cache).constData(), 0700);
    const QString own = cache + "/helmdeck-" + ServerName(QSysInfo::machineHostName());
    if (OwnFolder(own, reason)) return own;
    refused << reason;
  }
  const QString temp = QDir::tempPath() + QStringLiteral("/helmdeck-%1").arg(::geteuid());
  if (OwnFolder(temp, reason)) return temp;
  refused << reason;
  if (why) *why = refused.join(QStringLiteral("; "));
  return QString();
}

QString TSingleInstance::InstanceName() const {
  return ServerName(sTitle) + QStringLiteral("-%1").arg(::geteuid());
}

QString TSingleInstance::LockPath() const {
  const QString folder = Folder();
  return folder.isEmpty() ? QString() : folder + "/" + InstanceName() + ".lock";
}

QString TSingleInstance::SocketPath() const {
  const QString folder = Folder();
  return folder.isEmpty() ? QString() : folder + "/" + InstanceName();
}

TSingleInstance::TClaim TSingleInstance::Claim(int answerMs) {
  if (server_) return scFirst;
  sReason.clear();
  QString why;
  const QString folder = Folder(&why);
  if (folder.isEmpty()) {
    sReason = QStringLiteral("there is no folder of this user's for the single-instance lock: ") + why;
    return scUnavailable;
  }
  const QString lockPath = folder + "/" + InstanceName() + ".lock";
  const QDeadlineTimer lockDeadline(answerMs);
  lock_ = std::make_unique<QLockFile>(lockPath);
  lock_->setStaleLockTime(0);  // only a lock whose process has ended is stale (QLockFile's test)
  while (true) {
    if (lock_->tryLock(0)) {
      const QString name = folder + "/" + InstanceName();
      QLocalServer::removeServer(name);  // a socket file left by an instance that ended
      server_ = new QLocalServer(this);
      server_->setSocketOptions(QLocalServer::UserAccessOption);  // only this user may ask
      if (!server_->listen(name)) {
        sReason = QStringLiteral("the socket %1 cannot be made: %2").arg(name, server_->errorString());
        return scUnavailable;
      }
      connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
      return scFirst;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
      sReason = QStringLiteral("the lock file %1 cannot be made or read").arg(lockPath);
      lock_.reset();
      return scUnavailable;
    }
    qint64 pid = 0;
    QString host, app;
    if (lock_->getLockInfo(&pid, &host, &app)) break;  // a console that runs (or on another host)
    // A lock that names no process: taken over once it is older than a console takes to write it.
    const QDateTime made = QFileInfo(lockPath).lastModified();
    const qint64 age = made.isValid() ? std::abs(made.msecsTo(QDateTime::currentDateTime())) : kUnwrittenLockMs;
    if (age >= kUnwrittenLockMs) {
      if (!lock_->removeStaleLockFile() && QFileInfo::exists(lockPath)) {
        sReason = QStringLiteral("the lock file %1 names no console and cannot be removed").arg(lockPath);
        lock_.reset();
        return scUnavailable;
      }
      continue;
    }
    if (lockDeadline.hasExpired()) break;
    QThread::msleep(20);
  }
  sReason = QStringLiteral("its lock file is %1").arg(lockPath);
  lock_.reset();
  // Another instance holds the lock. It may still be starting: retry until it listens.
  QDeadlineTimer deadline(answerMs);
  QLocalSocket socket;
  while (true) {
    socket.connectToServer(folder + "/" + InstanceName());
    if (socket.waitForConnected(int(std::max<qint64>(1, std::min<qint64>(250, deadline.remainingTime())))))
      break;
    socket.abort();
    if (deadline.hasExpired()) return scOtherNoAnswer;
    QThread::msleep(50);
  }
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) return scOtherNoAnswer;
  QByteArray answer;
  while (!answer.contains('\n') && !deadline.hasExpired()) {
    if (socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) answer += socket.readAll();
    else if (socket.state() != QLocalSocket::ConnectedState) break;
  }
  answer += socket.readAll();
  return answer.startsWith(kAnswer) ? scActivatedOther : scOtherNoAnswer;
}

void TSingleInstance::OnConnection() {
  while (QLocalSocket* s = server_->nextPendingConnection()) {
    auto buffer = std::make_shared<QByteArray>();
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, this, [this, s, buffer] {
      *buffer += s->read(64);
      if (buffer->size() > 64) {  // not one of ours
        s->abort();
        return;
      }
      if (!buffer->contains('\n')) return;
      if (*buffer == kRequest) {
        emit ActivateRequested();
        s->write(kAnswer);
        s->flush();
      }
      s->disconnectFromServer();
    });
  }
}
