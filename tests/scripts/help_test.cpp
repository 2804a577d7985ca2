// Every script and every program built answers --help and -h with its usage on standard output
// and exit status 0, and does nothing else: it builds, installs, starts, creates and writes
// nothing (the scripts run from a copy in a sandbox whose build tools are stand-ins that log).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

// Every program refuses a wrong argument with the reason (exit 2) before anything starts: no
// benchmark runs, no file is made, and without a display none aborts on its way to the refusal.
TEST(CommandLineHelp, ProgramsRefuseWrongArgumentsBeforeAnythingStartsDisplayOrNot) {
  TScriptSandbox box;
  ASSERT_TRUE(box.bOk);
  const QDir build(QStringLiteral(HELMDECK_BUILD_DIR));
  struct TCase {
    QString program;
    QStringList args;
    QString said;
  };
  QList<TCase> cases;
  for (const char* p : {"helmdeck", "write-config", "quenta-sim", "run-sequence"})
    cases.append({QString::fromLatin1(p), {"--bogus-option"}, "--bogus-option"});
  cases.append({"helmdeck", {"-platform"}, "-platform"});  // Qt's option without its value
  cases.append({"helmdeck", {"stray"}, "stray"});
  const QStringList benches = build.entryList({QStringLiteral("bench_*")}, QDir::Files | QDir::Executable);
  // The plain build makes the eleven benchmarks (a sanitizer build none).
  if (!benches.isEmpty()) {
    EXPECT_GE(benches.size(), 11) << benches.join(' ').toStdString();
  }
  for (const QString& b : benches) cases.append({b, {"--bogus-option"}, "--bogus-option"});
  // Options with a value of the wrong kind, or none.
  const QList<TCase> values = {
      {"bench_data_file", {"--records", "many"}, "--records"},
      {"bench_data_file", {"--dir"}, "--dir"},
      {"bench_emccd_tiff", {"--frames", "0"}, "--frames"},
      {"bench_sequence_run", {"--time-scale", "fast"}, "--time-scale"},
      {"bench_sequence_run", {"--positions", "-3"}, "--positions"},
      {"bench_link_wait_cpu", {"ten"}, "ten"},
      {"bench_serial_port_cpu", {"100", "200"}, "200"},
  };
  for (const TCase& c : values)
    if (benches.contains(c.program)) cases.append(c);
  for (const TCase& c : cases) {
    const QString what = c.program + QLatin1Char(' ') + c.args.join(' ');
    const QStringList before = box.Snapshot();
    // No display and no platform chosen: a program that made its application first aborts here.
    const TSandboxRun r = box.Run(build.filePath(c.program), c.args, {"QT_QPA_PLATFORM="}, 60000);
    EXPECT_TRUE(r.bFinished) << what.toStdString() << " did not end (it ran)";
    EXPECT_EQ(r.nExit, 2) << what.toStdString() << "\n" << r.sErr.toStdString();
    EXPECT_TRUE(r.sErr.contains(c.said)) << what.toStdString() << " said:\n" << r.sErr.toStdString();
    EXPECT_EQ(box.Calls(), QStringList()) << what.toStdString();
    EXPECT_EQ(box.Snapshot(), before) << what.toStdString() << " created, changed or removed files";
    QFile::remove(box.StubLog());
  }
}

// scripts/deps without root and without sudo says that it needs one of them and which packages
// are missing, and installs nothing.
TEST(CommandLineHelp, DepsWithoutRootOrSudoListsTheMissingPackages) {
  TScriptSandbox box;
  ASSERT_TRUE(box.bOk);
  // A PATH with only what the script needs: no sudo, an ordinary user's id, nothing installed.
  const QString bin = box.Path("bin");
  ASSERT_TRUE(QDir().mkpath(bin));
  for (const char* tool : {"bash", "sh", "grep", "basename", "env"}) {
    const QString real = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    ASSERT_FALSE(real.isEmpty()) << tool;
    ASSERT_TRUE(QFile::link(real, bin + "/" + tool)) << tool;
  }
  box.AddProgram("bin/id", "if [ \"$1\" = -u ]; then echo 1000; else echo 'uid=1000(someone)'; fi\n");
  box.AddProgram("bin/dpkg-query", "exit 1\n");
  box.AddProgram("bin/apt-get", "");
  const QStringList before = box.Snapshot();
  const TSandboxRun r = box.Run(box.Path("bin/bash"), {box.Script("deps")}, {"PATH=" + bin});
  EXPECT_EQ(r.nExit, 1) << r.sErr.toStdString();
  EXPECT_TRUE(r.sErr.contains("needs root or sudo")) << r.sErr.toStdString();
  EXPECT_TRUE(r.sErr.contains("Missing packages: cmake ninja-build")) << r.sErr.toStdString();
  EXPECT_FALSE(r.sErr.contains("command not found")) << r.sErr.toStdString();
  for (const QString& call : box.Calls()) EXPECT_FALSE(call.startsWith("apt-get")) << call.toStdString();
  EXPECT_EQ(box.Snapshot(), before);
}

}  // namespace
