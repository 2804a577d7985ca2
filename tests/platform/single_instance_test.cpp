#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include "platform/single_instance.h"

TEST(SingleInstance, NamesTheSocketAfterTheTitle) {
  EXPECT_EQ(TSingleInstance::ServerName("TL/OSL Helmdeck"), "TL_OSL_Helmdeck");
}

// The first claim listens; a client that sends the request gets the answer after the signal.
TEST(SingleInstance, FirstInstanceAnswersActivationRequests) {
  QTemporaryDir tmp;
  const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", tmp.path().toLocal8Bit());
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("XDG_RUNTIME_DIR");
  const QString title = QString("Helmdeck test %1").arg(QCoreApplication::applicationPid());
  TSingleInstance first(title);
  int activations = 0;
  QObject::connect(&first, &TSingleInstance::ActivateRequested, [&] { ++activations; });
  ASSERT_EQ(first.Claim(), TSingleInstance::scFirst);
  EXPECT_TRUE(QFileInfo::exists(first.LockPath()));
  EXPECT_TRUE(first.LockPath().startsWith(tmp.path()));

  auto ask = [&](const QByteArray& request) {
    QLocalSocket s;
    s.connectToServer(first.SocketPath());
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    bool sent = false;
    while (t.elapsed() < 5000 && !answer.contains('\n')) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (s.state() == QLocalSocket::ConnectedState && !sent) {
        s.write(request);
        sent = true;
      }
      s.waitForReadyRead(5);
      answer += s.readAll();
      if (sent && s.state() == QLocalSocket::UnconnectedState) break;
    }
    return answer;
  };
  EXPECT_EQ(ask("activate\n"), "activated\n");
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(ask("something else\n"), "");  // refused without effect
  EXPECT_EQ(activations, 1);
  if (hadTmp) qputenv("TMPDIR", oldTmp);
  else qunsetenv("TMPDIR");
  qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// The lock and the socket are the user's own: named with the user's id, in the user's runtime
// folder when there is one of this user's, else in the temporary folder.
TEST(SingleInstance, TheLockAndTheSocketAreTheUsersOwn) {
  QTemporaryDir runtime, tmp;
  const QString file = tmp.filePath("not-a-folder");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", tmp.path().toLocal8Bit());
  const QString name = QStringLiteral("TL_OSL_Helmdeck-%1").arg(::geteuid());
  struct TCase {
    const char* runtime;  // nullptr: unset
    QString folder;
  };
  const QByteArray own = runtime.path().toLocal8Bit(), notFolder = file.toLocal8Bit();
  const TCase cases[] = {
      {own.constData(), runtime.path()},
      {nullptr, tmp.path()},
      {"", tmp.path()},
      {"relative/folder", tmp.path()},
      {notFolder.constData(), tmp.path()},
  };
  for (const TCase& c : cases) {
    if (c.runtime) qputenv("XDG_RUNTIME_DIR", c.runtime);
    else qunsetenv("XDG_RUNTIME_DIR");
    const TSingleInstance i("TL/OSL Helmdeck");
    EXPECT_EQ(TSingleInstance::Folder(), c.folder) << (c.runtime ? c.runtime : "(unset)");
    EXPECT_EQ(i.LockPath(), c.folder + "/" + name + ".lock") << (c.runtime ? c.runtime : "(unset)");
    EXPECT_EQ(i.SocketPath(), c.folder + "/" + name) << (c.runtime ? c.runtime : "(unset)");
  }
  qputenv("XDG_RUNTIME_DIR", oldRuntime);
  qputenv("TMPDIR", oldTmp);
}
