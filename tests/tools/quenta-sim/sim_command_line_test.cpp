// build/quenta-sim's command line: values it cannot use are refused before a port is opened, and
// its link never takes the place of a file it did not make.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include "quenta-sim/quenta_sim.h"
#include "support/test_support.h"

namespace {

QString SimProgram() { return QString::fromLocal8Bit(HELMDECK_TOOL_PROGRAM); }

struct TSimRun {
  int exit = -1;
  QString out, err;
};

// Runs the program to its end (it must end by itself: a refused value opens no port).
TSimRun RunSim(const QStringList& args, const QString& workDir) {
  QProcess p;
  p.setWorkingDirectory(workDir);
  p.start(SimProgram(), args);
  TSimRun r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    r.err = "(still running)";
    return r;
  }
  r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

TEST(QuentaSimCommandLine, ValuesItCannotUseAreRefused) {
  struct TCase {
    QStringList args;
    const char* said;  // in the error
  };
  const TCase cases[] = {
      {{"--time-scale", "abc"}, "--time-scale wants a number"},
      {{"--time-scale", "0"}, "--time-scale wants a number"},
      {{"--time-scale", "-0.5"}, "--time-scale wants a number"},
      {{"--time-scale", "nan"}, "--time-scale wants a number"},
      {{"--time-scale", "1e9"}, "--time-scale wants a number"},
      {{"--time-scale", "0.01x"}, "--time-scale wants a number"},
      {{"--system-id", "abc"}, "--system-id wants a whole number"},
      {{"--system-id", "-1"}, "--system-id wants a whole number"},
      {{"--system-id", "32768"}, "--system-id wants a whole number"},
      {{"--system-id", "12.5"}, "--system-id wants a whole number"},
      {{"--baud", "fast"}, "--baud wants 9600 or 57600"},
      {{"--revision", "four"}, "--revision wants M.mm"},
      {{"--time-scale"}, "--time-scale needs a value"},
      {{"--bogus"}, "unknown option --bogus"},
  };
  QTemporaryDir work;
  for (const TCase& c : cases) {
    const TSimRun r = RunSim(c.args, work.path());
    EXPECT_EQ(r.exit, 2) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.said)) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("/dev/pts/")) << c.args.join(' ').toStdString();  // no port was opened
  }
  // The values it takes still start it (and the edges of their ranges).
  QProcess p;
  p.start(SimProgram(), {"--time-scale", "0.0001", "--system-id", "32767"});
  ASSERT_TRUE(p.waitForReadyRead(30000));
  EXPECT_TRUE(QString::fromLocal8Bit(p.readLine()).startsWith("/dev/pts/"));
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
}

TEST(QuentaSimCommandLine, HelpGoesToStandardOutput) {
  QTemporaryDir work;
  for (const char* h : {"--help", "-h"}) {
    const TSimRun r = RunSim({h}, work.path());
    EXPECT_EQ(r.exit, 0) << h;
    EXPECT_TRUE(r.out.startsWith("usage: quenta-sim")) << h << ": " << r.out.toStdString();
    EXPECT_EQ(r.err, QString()) << h;
  }
}

// A file or folder at the link's path stays as it was, and the simulator does not start, so it
// never names a link it did not make.
TEST(QuentaSimCommandLine, TheLinkNeverReplacesAFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath("com3");
  WriteAll(file, "the user's notes\n");
  QDir().mkpath(dir.filePath("folder/inside"));
  for (const QString& at : {file, dir.filePath("folder")}) {
    const TSimRun r = RunSim({"--link", at}, dir.path());
    EXPECT_EQ(r.exit, 2) << at.toStdString();
    EXPECT_TRUE(r.err.contains("is not replaced")) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("/dev/pts/")) << r.out.toStdString();
  }
  EXPECT_EQ(ReadAll(file), QByteArray("the user's notes\n"));
  EXPECT_TRUE(QFileInfo(dir.filePath("folder/inside")).isDir());

  // The simulator itself refuses to start on such a path (the program's check aside).
  quenta::TQuentaSimOptions o;
  o.sLinkPath = file;
  quenta::TQuentaSim sim(o);
  QString error;
  EXPECT_FALSE(sim.Start(&error));
  EXPECT_TRUE(error.contains(file)) << error.toStdString();
  EXPECT_EQ(sim.PortPath(), QString());
  EXPECT_EQ(ReadAll(file), QByteArray("the user's notes\n"));

  // A link that cannot be made (its folder is missing) is no link either.
  quenta::TQuentaSimOptions missing;
  missing.sLinkPath = dir.filePath("no-such-folder/com3");
  quenta::TQuentaSim nowhere(missing);
  EXPECT_FALSE(nowhere.Start(&error));
  EXPECT_TRUE(error.contains("cannot make the link")) << error.toStdString();
}

// An earlier link (a simulator that crashed) is replaced; at the end only a link that still points
// at this simulator's port is removed.
TEST(QuentaSimCommandLine, AnEarlierLinkIsReplacedAndOnlyItsOwnRemoved) {
  QTemporaryDir dir;
  const QString link = dir.filePath("com3");
  ASSERT_EQ(::symlink("/dev/pts/stale", link.toLocal8Bit().constData()), 0);
  {
    quenta::TQuentaSimOptions o;
    o.sLinkPath = link;
    quenta::TQuentaSim sim(o);
    QString error;
    ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.SlavePath());
    sim.Stop();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
  }
  {
    quenta::TQuentaSimOptions o;
    o.sLinkPath = link;
    quenta::TQuentaSim sim(o);
    QString error;
    ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
    // Someone else points the link elsewhere meanwhile: it is theirs now.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_EQ(::symlink("/dev/pts/theirs", link.toLocal8Bit().constData()), 0);
    sim.Stop();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), "/dev/pts/theirs");
  }
}

}  // namespace
