// Two real processes of the program: the second start activates the first and ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "link/config_record.h"
#include "platform/single_instance.h"
#include "support/test_support.h"

namespace {
class StartupProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    program = QCoreApplication::applicationDirPath() + "/helmdeck";
    if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "build the program first: " << program.toStdString();
    TConfigRecord rec;
    rec.nComPort = 1;
    ASSERT_TRUE(SaveConfigRecord(machine.Maker() + "/Tovix.cfg", rec));
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HELMDECK_COMMON_APPDATA", machine.AppData());
    env.insert("HELMDECK_PROGRAM_DIR", machine.ProgramDir());
    env.insert("TMPDIR", tmp.path());  // the instance lock and socket live here
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HELMDECK_NO_BEEP", "1");
    for (int n = 1; n <= 8; ++n) env.insert(QString("HELMDECK_COM%1").arg(n), machine.Path("no-port"));
    lockPath = tmp.path() + "/" + TSingleInstance::ServerName("TL/OSL Helmdeck") + ".lock";
  }
  void TearDown() override {
    for (QProcess* p : {&first, &second, &third, &fourth})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(10000);
      }
  }
  void Start(QProcess& p) {
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(tmp.path());
    p.start(program, {});
    ASSERT_TRUE(p.waitForStarted(10000));
  }
  // The running instance answers on its socket: a line that is not a request to activate is read
  // and the connection closed, which only an instance in its event loop does (it activates
  // nothing).
  bool Answers() const {
    QLocalSocket s;
    s.connectToServer(tmp.path() + "/" + TSingleInstance::ServerName("TL/OSL Helmdeck"));
    if (!s.waitForConnected(1000)) return false;
    s.write("probe\n");
    if (!s.waitForBytesWritten(1000)) return false;
    return s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(1000);
  }
  // The process id written in the instance lock (0: none).
  qint64 LockHolder() const {
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
  }
  TTempMachine machine;
  QTemporaryDir tmp;
  QProcessEnvironment env;
  QString program, lockPath;
  QProcess first, second, third, fourth;
};
}  // namespace

TEST_F(StartupProcessTest, SecondStartActivatesTheFirstAndEnds) {
  Start(first);
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(lockPath); }, 30000)) << "the first instance never took the lock";
  ASSERT_TRUE(WaitFor([&] { return Answers(); }, 30000)) << "the first instance never answered";
  Start(second);
  ASSERT_TRUE(second.waitForFinished(30000)) << "the second instance kept running";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(first.state(), QProcess::Running) << "the first instance must keep running";

  // An instance that died leaves a stale lock: the next start takes it over and is the running
  // instance from then on, which a later start activates.
  const qint64 dead = first.processId();
  first.kill();
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(LockHolder(), dead);
  Start(third);
  ASSERT_TRUE(WaitFor([&] { return LockHolder() == third.processId(); }, 30000))
      << "the stale lock was not taken over: " << third.readAllStandardError().toStdString();
  EXPECT_EQ(third.state(), QProcess::Running);
  Start(fourth);
  ASSERT_TRUE(fourth.waitForFinished(30000)) << "the fourth instance kept running";
  EXPECT_EQ(fourth.exitCode(), 0) << "the fourth start did not activate the third: "
                                  << fourth.readAllStandardError().toStdString();
  EXPECT_EQ(third.state(), QProcess::Running);
  third.terminate();
  third.waitForFinished(10000);
}

// Offscreen nobody can answer a box: without a usable record the program ends at once (exit 1)
// and says why on standard error, naming the file; it never waits on a box nobody sees.
TEST_F(StartupProcessTest, WithoutAUsableRecordOffscreenItSaysWhyOnStandardErrorAndEnds) {
  struct TCase {
    const char* name;
    std::function<void(const QString& cfg)> damage;
    QStringList said;  // lines of standard error
  };
  const TCase cases[] = {
      {"no record", [](const QString& cfg) { QFile::remove(cfg); },
       {"helmdeck: \"Tovix.cfg\" file does not exist", "helmdeck: Run Runwright to create cfg-file",
        "build/write-config"}},
      {"a short record",
       [](const QString& cfg) {
         QFile::remove(cfg);
         WriteAll(cfg, QByteArray(100, 'x'));
       },
       {"is too short"}},
      {"a folder in its place",
       [](const QString& cfg) {
         QFile::remove(cfg);
         QDir().mkpath(cfg);
       },
       {"cannot be read"}},
  };
  const QString cfg = machine.Maker() + "/Tovix.cfg";
  for (const TCase& c : cases) {
    c.damage(cfg);
    QProcess p;
    Start(p);
    // A limit against a hang only: the program ends as soon as it has read the record.
    ASSERT_TRUE(p.waitForFinished(60000)) << c.name << ": it waits on a box nobody sees";
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.name;
    EXPECT_EQ(p.exitCode(), 1) << c.name;
    for (const QString& s : c.said) EXPECT_TRUE(err.contains(s)) << c.name << ": " << err.toStdString();
    EXPECT_TRUE(err.contains(cfg)) << c.name << ": " << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(lockPath)) << c.name;  // it went no further than the record
    QDir(cfg).removeRecursively();
  }
}

// --help needs neither a display nor a record, and starts nothing; other arguments are refused.
TEST_F(StartupProcessTest, HelpIsAnsweredAndUnknownArgumentsRefused) {
  for (const char* h : {"--help", "-h"}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, {h});
    ASSERT_TRUE(p.waitForFinished(60000)) << h;
    EXPECT_EQ(p.exitCode(), 0) << h;
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith("usage: helmdeck")) << h;
    EXPECT_FALSE(QFileInfo::exists(lockPath)) << h;
  }
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, {"--bogus"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains("unknown argument --bogus"));
  EXPECT_FALSE(QFileInfo::exists(lockPath));
}
