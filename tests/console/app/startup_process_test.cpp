// Two real processes of the program: the second start activates the first and ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <unistd.h>

#include "link/config_record.h"
#include "platform/single_instance.h"
#include "support/special_files.h"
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
    env.insert("TMPDIR", tmp.path());
    env.insert("XDG_RUNTIME_DIR", tmp.path());  // the instance lock and socket live here
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HELMDECK_NO_BEEP", "1");
    for (int n = 1; n <= 8; ++n) env.insert(QString("HELMDECK_COM%1").arg(n), machine.Path("no-port"));
    lockPath = tmp.path() + "/" + InstanceName() + ".lock";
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
  // The lock's and the socket's name: the title's and the user's id.
  static QString InstanceName() {
    return TSingleInstance::ServerName("TL/OSL Helmdeck") + QStringLiteral("-%1").arg(::geteuid());
  }
  bool Answers(const QString& folder = QString()) const {
    QLocalSocket s;
    s.connectToServer((folder.isEmpty() ? tmp.path() : folder) + "/" + InstanceName());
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

namespace {
// Reads the process's standard error into `err` until it holds every text of `want` (or the
// process ends, or the limit passes: a guard against a hang only).
bool StandardErrorHolds(QProcess& p, QString& err, const QStringList& want, int limitMs = 60000) {
  QElapsedTimer t;
  t.start();
  const auto all = [&] {
    for (const QString& w : want)
      if (!err.contains(w)) return false;
    return true;
  };
  while (!all() && t.elapsed() < limitMs) {
    if (!p.waitForReadyRead(200) && p.state() == QProcess::NotRunning) break;
    err += QString::fromLocal8Bit(p.readAllStandardError());
  }
  err += QString::fromLocal8Bit(p.readAllStandardError());
  return all();
}
}  // namespace

// Offscreen nobody sees a box: the one that finds no port goes to standard error, naming each
// port's device and why, takes its only answer, and the console goes on to its message loop.
TEST_F(StartupProcessTest, OffscreenTheBoxThatFindsNoPortGoesToStandardErrorAndTheConsoleRuns) {
  Start(first);
  QString err;
  EXPECT_TRUE(StandardErrorHolds(first, err,
                                 {"No valid COM ports found on this system",
                                  "COM1: " + machine.Path("no-port") + ": No such file or directory.",
                                  "answered: OK (nobody can see the screen)"}))
      << err.toStdString();
  ASSERT_TRUE(WaitFor([&] { return Answers(); }, 30000)) << "the console never reached its message loop";
  EXPECT_EQ(first.state(), QProcess::Running);
}

// A screenshot run on a machine where no port opens ends by itself: every box it meets goes to
// standard error with the answer that changes nothing, and the pictures are written.
TEST_F(StartupProcessTest, AScreenshotRunWithoutAPortEndsWithItsPictures) {
  const QString shots = tmp.path() + "/shots";
  env.insert("HELMDECK_SCREENSHOTS", shots);
  Start(first);
  // A limit against a hang only.
  ASSERT_TRUE(first.waitForFinished(240000)) << "it waits on a box nobody sees";
  const QString err = QString::fromLocal8Bit(first.readAllStandardError());
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.contains("No valid COM ports found on this system")) << err.toStdString();
  EXPECT_TRUE(QFileInfo(shots + "/00-connection-offline.png").isFile()) << err.toStdString();
}

// A lock left empty (a console ended between making it and writing it) is no console: the next
// start takes it over. A lock held by a live process that does not answer refuses the start, and
// the refusal names the lock file.
TEST_F(StartupProcessTest, AnEmptyLockIsTakenOverAndARefusalNamesTheLockFile) {
  {
    QFile empty(lockPath);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    ASSERT_TRUE(empty.open(QIODevice::ReadWrite));
    ASSERT_TRUE(empty.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  }
  Start(first);
  ASSERT_TRUE(WaitFor([&] { return Answers() || first.state() != QProcess::Running; }, 30000));
  ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
  EXPECT_EQ(LockHolder(), first.processId());
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(10000));

  // This test holds the lock now, and answers nobody.
  QLockFile held(lockPath);
  ASSERT_TRUE(held.tryLock(0));
  Start(second);
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 2);
  const QString err = QString::fromLocal8Bit(second.readAllStandardError());
  EXPECT_TRUE(err.contains("another instance is running but did not answer")) << err.toStdString();
  EXPECT_TRUE(err.contains(lockPath)) << err.toStdString();
}

// One console per user: a start in another user's session (its own runtime folder) is not taken
// for a second start of the first, and in the temporary folder the lock's name is the user's
// own: another user's lock there, or one of the name all users once shared, is not in the way.
TEST_F(StartupProcessTest, EveryUserHasAConsoleOfTheirOwn) {
  const QString a = tmp.path() + "/a", b = tmp.path() + "/b", c = tmp.path() + "/c";
  for (const QString& d : {a, b, c}) {
    ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  env.insert("XDG_RUNTIME_DIR", a);
  Start(first);
  ASSERT_TRUE(WaitFor([&] { return Answers(a); }, 30000)) << "the first console never answered";
  EXPECT_TRUE(QFileInfo::exists(a + "/" + InstanceName() + ".lock"));

  env.insert("XDG_RUNTIME_DIR", b);
  Start(second);
  ASSERT_TRUE(WaitFor([&] { return Answers(b) || second.state() != QProcess::Running; }, 30000));
  EXPECT_EQ(second.state(), QProcess::Running)
      << "the other session's start ended: " << second.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(b + "/" + InstanceName() + ".lock"));

  // No runtime folder: a folder of the user's own in the home; the temporary folder, where others'
  // locks lie (and once this user's lock did), is not in the way.
  env.remove("XDG_RUNTIME_DIR");
  env.remove("XDG_CACHE_HOME");
  env.insert("TMPDIR", c);
  const QString home = tmp.path() + "/home";
  ASSERT_TRUE(QDir().mkpath(home));
  env.insert("HOME", home);
  const QString own = home + "/.cache/helmdeck-" + TSingleInstance::ServerName(QSysInfo::machineHostName());
  QLockFile shared(c + "/" + TSingleInstance::ServerName("TL/OSL Helmdeck") + ".lock");
  QLockFile others(c + "/" + TSingleInstance::ServerName("TL/OSL Helmdeck") + QStringLiteral("-%1.lock").arg(::geteuid() + 1));
  ASSERT_TRUE(shared.tryLock(0));
  ASSERT_TRUE(others.tryLock(0));
  {
    QFile mine(c + "/" + InstanceName() + ".lock");  // an empty file of this user's old name
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
  }
  Start(third);
  ASSERT_TRUE(WaitFor([&] { return Answers(own) || third.state() != QProcess::Running; }, 30000));
  EXPECT_EQ(third.state(), QProcess::Running) << third.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(own + "/" + InstanceName() + ".lock"));
  // The same user's next start in that session raises that console.
  Start(fourth);
  ASSERT_TRUE(fourth.waitForFinished(30000));
  EXPECT_EQ(fourth.exitCode(), 0) << fourth.readAllStandardError().toStdString();
  for (QProcess* p : {&first, &second, &third}) {
    p->terminate();
    p->waitForFinished(10000);
  }
}

// A FIFO, a sparse file of 64 GB or a link to /dev/zero as "DeadTime.txt" or "SGSETUP.INI": the
// console starts all the same (once a FIFO held it before any window, the others ended it out of
// memory), says which file it left alone, and reaches its message loop.
TEST_F(StartupProcessTest, PlantedFilesInTheMakerFolderAreLeftAloneAndTheConsoleStarts) {
  const QString deadTime = machine.Maker() + "/DeadTime.txt", setup = machine.Maker() + "/SGSETUP.INI";
  // Each start plants two kinds, so that every kind stands under each name once.
  const std::pair<TSpecialFile, TSpecialFile> starts[] = {
      {TSpecialFile::sfFifo, TSpecialFile::sfSparse},
      {TSpecialFile::sfSparse, TSpecialFile::sfDevZero},
      {TSpecialFile::sfDevZero, TSpecialFile::sfFifo},
  };
  for (const auto& [dt, sg] : starts) {
    const std::string what = std::string("DeadTime.txt ") + SpecialFileName(dt) + ", SGSETUP.INI " + SpecialFileName(sg);
    ASSERT_TRUE(PlantSpecialFile(deadTime, dt)) << what;
    ASSERT_TRUE(PlantSpecialFile(setup, sg)) << what;
    // A writer for a FIFO that the console waits on: it then goes on, and the test fails.
    TFifoRelease release({deadTime, setup}, 30000);
    QProcess p;
    Start(p);
    QString err;
    EXPECT_TRUE(StandardErrorHolds(p, err,
                                   {"The dead-time file " + deadTime + " is not read",
                                    "The single-grain settings file " + setup + " is not read"}))
        << what << ": " << err.toStdString();
    EXPECT_TRUE(WaitFor([&] { return Answers(); }, 30000)) << what << ": no message loop; " << err.toStdString();
    EXPECT_EQ(p.state(), QProcess::Running) << what << ": " << err.toStdString();
    EXPECT_FALSE(release.Fired()) << what << ": the console waited for a writer";
    p.kill();
    p.waitForFinished(10000);
  }
}
