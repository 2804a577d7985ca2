// Every script and every program built answers --help and -h with its usage on standard output
// and exit status 0, and does nothing else: it builds, installs, starts, creates and writes
// nothing (the scripts run from a copy in a sandbox whose build tools are stand-ins that log).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "support/script_sandbox.h"
#include "support/test_support.h"

namespace {

struct THelpCase {
  QString sName;     // as the usage names it
  QString sProgram;  // the file run
};

QList<THelpCase> ProgramsAndScripts(const TScriptSandbox& box) {
  QList<THelpCase> l;
  for (const char* s : {"bench", "build", "demo-machine", "deps", "fuzz", "run", "screenshots", "test"})
    l.append({QStringLiteral("scripts/") + s, box.Script(s)});
  const QDir build(QStringLiteral(HELMDECK_BUILD_DIR));
  for (const char* p : {"helmdeck", "write-config", "quenta-sim", "run-sequence"})
    l.append({QString::fromLatin1(p), build.filePath(p)});
  // The benchmarks (the plain build makes them; they take options).
  for (const QString& b : build.entryList({QStringLiteral("bench_*")}, QDir::Files | QDir::Executable))
    l.append({b, build.filePath(b)});
  return l;
}

TEST(CommandLineHelp, EveryScriptAndProgramAnswersHelpAndDoesNothingElse) {
  TScriptSandbox box;
  ASSERT_TRUE(box.bOk);
  const QList<THelpCase> cases = ProgramsAndScripts(box);
  ASSERT_GE(cases.size(), 12);
  for (const THelpCase& c : cases) {
    ASSERT_TRUE(QFileInfo(c.sProgram).isExecutable()) << c.sProgram.toStdString();
    for (const char* help : {"--help", "-h"}) {
      const QString what = c.sName + QLatin1Char(' ') + QLatin1String(help);
      const QStringList before = box.Snapshot();
      const TSandboxRun r = box.Run(c.sProgram, {help});
      EXPECT_TRUE(r.bFinished) << what.toStdString() << " did not end";
      EXPECT_EQ(r.nExit, 0) << what.toStdString() << "\n" << r.sErr.toStdString();
      // The usage names the script or program (and goes to standard output).
      EXPECT_TRUE(r.sOut.contains(c.sName)) << what.toStdString() << " printed:\n" << r.sOut.toStdString();
      EXPECT_GE(r.sOut.count(QLatin1Char('\n')), 1) << what.toStdString();
      EXPECT_EQ(box.Calls(), QStringList()) << what.toStdString() << " built, installed or started something";
      EXPECT_EQ(box.Snapshot(), before) << what.toStdString() << " created, changed or removed files";
      QFile::remove(box.StubLog());
    }
  }
}

// Wrong arguments of the scripts are refused with a reason (exit 2), before anything is done.
TEST(CommandLineHelp, ScriptsRefuseWrongArgumentsBeforeDoingAnything) {
  TScriptSandbox box;
  ASSERT_TRUE(box.bOk);
  struct TCase {
    const char* script;
    QStringList args;
    const char* said;
  };
  const TCase cases[] = {
      {"build", {"--bogus"}, "unknown option --bogus"},
      {"bench", {"--bogus"}, "unknown option --bogus"},
      {"bench", {"a", "b"}, "one build folder at most"},
      {"screenshots", {"--bogus"}, "unknown option --bogus"},
      {"screenshots", {"a", "b"}, "one folder at most"},
      {"test", {"--bogus"}, "unknown argument --bogus"},
      {"deps", {"--bogus"}, "unknown argument --bogus"},
      {"fuzz", {"ten"}, "SECONDS is a whole number"},
      {"fuzz", {"0", "no_such_target"}, "no fuzz target no_such_target"},
      {"run", {"--bogus"}, "unknown argument --bogus"},
      {"demo-machine", {"only-one"}, "a folder and a build folder are needed"},
  };
  for (const TCase& c : cases) {
    const QString what = QStringLiteral("scripts/%1 %2").arg(c.script, c.args.join(' '));
    const QStringList before = box.Snapshot();
    const TSandboxRun r = box.Run(box.Script(c.script), c.args);
    EXPECT_EQ(r.nExit, 2) << what.toStdString() << "\n" << r.sErr.toStdString();
    EXPECT_TRUE(r.sErr.contains(c.said)) << what.toStdString() << " said:\n" << r.sErr.toStdString();
    EXPECT_EQ(box.Calls(), QStringList()) << what.toStdString();
    EXPECT_EQ(box.Snapshot(), before) << what.toStdString();
    QFile::remove(box.StubLog());
  }
}

// scripts/demo-machine with a build folder that holds no write-config says so and creates
// nothing (it used to make the folders first and fail with the shell's bare "No such file").
TEST(CommandLineHelp, DemoMachineWithoutItsBuildFolderSaysSoAndCreatesNothing) {
  TScriptSandbox box;
  ASSERT_TRUE(box.bOk);
  const QStringList before = box.Snapshot();
  const TSandboxRun r = box.Run(box.Script("demo-machine"), {"demo", "no-build"});
  EXPECT_EQ(r.nExit, 1) << r.sErr.toStdString();
  EXPECT_TRUE(r.sErr.contains(box.Path("work/no-build") + "/write-config is missing")) << r.sErr.toStdString();
  EXPECT_TRUE(r.sErr.contains("scripts/build")) << r.sErr.toStdString();
  EXPECT_FALSE(r.sErr.contains("No such file or directory")) << r.sErr.toStdString();
  EXPECT_EQ(box.Snapshot(), before);
}

}  // namespace
