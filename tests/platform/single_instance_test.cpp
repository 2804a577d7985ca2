#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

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
  const QString title = QString("Helmdeck test %1").arg(QCoreApplication::applicationPid());
  TSingleInstance first(title);
  int activations = 0;
  QObject::connect(&first, &TSingleInstance::ActivateRequested, [&] { ++activations; });
  ASSERT_EQ(first.Claim(), TSingleInstance::scFirst);
  EXPECT_TRUE(QFileInfo::exists(first.LockPath()));
  EXPECT_TRUE(first.LockPath().startsWith(tmp.path()));

  auto ask = [&](const QByteArray& request) {
    QLocalSocket s;
    s.connectToServer(TSingleInstance::ServerName(title));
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
}
