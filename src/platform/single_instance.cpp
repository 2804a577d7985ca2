#include "platform/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kRequest = "activate\n";
const QByteArray kAnswer = "activated\n";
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

QString TSingleInstance::Folder() {
  // The runtime folder is the user's own (the session manager makes it, mode 700); one that is
  // not a folder of this user's is not used.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime.startsWith('/') && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid())
    return QDir::cleanPath(QString::fromLocal8Bit(runtime));
  return QDir::tempPath();
}

QString TSingleInstance::InstanceName() const {
  return ServerName(sTitle) + QStringLiteral("-%1").arg(::geteuid());
}

QString TSingleInstance::LockPath() const { return Folder() + "/" + InstanceName() + ".lock"; }

QString TSingleInstance::SocketPath() const { return Folder() + "/" + InstanceName(); }

TSingleInstance::TClaim TSingleInstance::Claim(int answerMs) {
  if (server_) return scFirst;
  lock_ = std::make_unique<QLockFile>(LockPath());
  lock_->setStaleLockTime(0);  // only a lock whose process has ended is stale
  if (lock_->tryLock(0)) {
    const QString name = SocketPath();
    QLocalServer::removeServer(name);  // a socket file left by an instance that ended
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);  // only this user may ask
    if (!server_->listen(name)) return scUnavailable;
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
    return scFirst;
  }
  if (lock_->error() != QLockFile::LockFailedError) {
    lock_.reset();
    return scUnavailable;
  }
  lock_.reset();
  // Another instance holds the lock. It may still be starting: retry until it listens.
  QDeadlineTimer deadline(answerMs);
  QLocalSocket socket;
  while (true) {
    socket.connectToServer(SocketPath());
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
