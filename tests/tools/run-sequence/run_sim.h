#pragma once
// The sample sequence run by build/run-sequence against build/quenta-sim with its times shrunk:
// the independent reader of data files and a query to the simulated reader after the run.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "run_machine.h"

// The records of a data file as the independent reader of tests/model/datafile sees them.
inline QJsonArray Records(const QString& file) {
  const QString python = QStandardPaths::findExecutable("python3");
  const QString script = QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/tests/model/datafile/binx_dump.py");
  QProcess p;
  p.start(python, {script, file});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << p.readAllStandardError().toStdString();
    return {};
  }
  const QJsonObject out = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  EXPECT_TRUE(out["error"].isNull()) << out["error"].toString().toStdString();
  return out["records"].toArray();
}

// Asks the simulated reader a query over its port (after the tool has let go of it).
inline QString Ask(const QString& port, const QByteArray& line) {
  const int fd = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  if (fd < 0) return QStringLiteral("no port");
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B57600);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 50;  // 5 s without a byte ends the read
  tcsetattr(fd, TCSANOW, &t);
  QThread::msleep(50);  // the simulator sees the line open again
  const QByteArray out = line + "\r\n";
  QByteArray reply;
  if (::write(fd, out.constData(), size_t(out.size())) == out.size()) {
    char buf[64];
    while (!reply.contains("\r\n")) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, int(n));
    }
  }
  ::close(fd);
  return QString::fromLatin1(reply).trimmed();
}

class RunSequenceSim : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(m.bOk);
    ASSERT_TRUE(m.StartSim({"--time-scale", "0.01"}));
  }
  TRunMachine m;
};

