// The scripts delete only files they wrote: scripts/screenshots replaces an earlier run's
// pictures and refuses a folder that holds anything else; scripts/run --fresh writes the demo
// machine's set-up anew and keeps every other file of the demo folder (the sample run's data).
// They run in a sandbox against a build folder of stand-in programs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "support/script_sandbox.h"
#include "support/test_support.h"

namespace {

void PutFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

// A build folder of stand-ins: write-config writes a marked record, quenta-sim writes its path
// file and waits to be stopped, helmdeck writes the pictures named in FAKE_PICTURES into
// HELMDECK_SCREENSHOTS (with HELMDECK_SCREENSHOTS_PREFIX).
void AddStandInBuild(TScriptSandbox& box) {
  box.AddProgram("fakebuild/write-config", "printf 'record by the stand-in\\n' >\"$1\"\n");
  box.AddProgram("fakebuild/quenta-sim",
                 "while [ $# -gt 0 ]; do [ \"$1\" = --path-file ] && echo /dev/null >\"$2\"; shift; done\n"
                 "exec sleep 600\n");
  box.AddProgram("fakebuild/helmdeck",
                 "for n in $FAKE_PICTURES; do printf png >\"$HELMDECK_SCREENSHOTS/$HELMDECK_SCREENSHOTS_PREFIX$n\"; done\n");
  PutFile(box.Path("fakebuild/build.ninja"), "");
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(ScriptFiles, ScreenshotsReplaceOnlyTheirOwnPictures) {
  TScriptSandbox box;
  ASSERT_TRUE(box.bOk);
  AddStandInBuild(box);
  const QStringList env = {"HELMDECK_BUILD_DIR=" + box.Path("fakebuild")};
  const QString out = box.Path("work/pictures");

  // A new folder: the pictures and their list.
  TSandboxRun r = box.Run(box.Script("screenshots"), {"pictures"}, env + QStringList{"FAKE_PICTURES=00-a.png 01-b.png"});
  ASSERT_EQ(r.nExit, 0) << r.sErr.toStdString();
  EXPECT_EQ(Entries(out), (QStringList{".screenshots", "00-a.png", "01-b.png", "automated-00-a.png",
                                       "automated-01-b.png"}));

  // A file of the user's beside them: the folder is refused before anything is built or written.
  PutFile(out + "/holiday.jpg", "a photograph");
  QFile::remove(box.StubLog());
  const QStringList before = box.Snapshot();
  r = box.Run(box.Script("screenshots"), {"pictures"}, env + QStringList{"FAKE_PICTURES=00-a.png"});
  EXPECT_EQ(r.nExit, 2);
  EXPECT_TRUE(r.sErr.contains("holiday.jpg")) << r.sErr.toStdString();
  EXPECT_EQ(box.Calls(), QStringList());
  EXPECT_EQ(box.Snapshot(), before);
  EXPECT_EQ(FileBytes(out + "/holiday.jpg"), "a photograph");

  // Without it, the earlier run's pictures go and the new ones come (01-b.png is no more made).
  QFile::remove(out + "/holiday.jpg");
  r = box.Run(box.Script("screenshots"), {"pictures"}, env + QStringList{"FAKE_PICTURES=00-a.png 02-c.png"});
  ASSERT_EQ(r.nExit, 0) << r.sErr.toStdString();
  EXPECT_EQ(Entries(out), (QStringList{".screenshots", "00-a.png", "02-c.png", "automated-00-a.png",
                                       "automated-02-c.png"}));
  EXPECT_EQ(FileBytes(out + "/.screenshots"), "00-a.png\n02-c.png\nautomated-00-a.png\nautomated-02-c.png\n");

  // A folder of another kind (a user's folder of pictures with no list) is refused too.
  PutFile(box.Path("work/holidays/beach.png"), "sand");
  r = box.Run(box.Script("screenshots"), {"holidays"}, env + QStringList{"FAKE_PICTURES=00-a.png"});
  EXPECT_EQ(r.nExit, 2);
  EXPECT_EQ(Entries(box.Path("work/holidays")), QStringList{"beach.png"});
}

TEST(ScriptFiles, FreshDemoMachineKeepsTheSampleRunsData) {
  TScriptSandbox box;
  ASSERT_TRUE(box.bOk);
  AddStandInBuild(box);
  const QString demo = box.Path("repo/demo");
  const QStringList env = {"HELMDECK_BUILD_DIR=" + box.Path("fakebuild")};
  TSandboxRun r = box.Run(box.Script("run"), {"--build-only"}, env);
  ASSERT_EQ(r.nExit, 0) << r.sErr.toStdString();
  ASSERT_EQ(FileBytes(demo + "/appdata/Velmar/Tovix.cfg"), "record by the stand-in\n");

  // What the README's sample block leaves there, and the console's changes to the set-up.
  PutFile(demo + "/sar-run.binx", "records");
  PutFile(demo + "/sar-run.bak1.binx", "older records");
  PutFile(demo + "/appdata/Velmar/Tovix.cfg", "changed by the console");
  PutFile(demo + "/appdata/Velmar/DeadTime.txt", "3\r\n1\r\n2\r\n3\r\n");

  r = box.Run(box.Script("run"), {"--fresh", "--build-only"}, env);
  ASSERT_EQ(r.nExit, 0) << r.sErr.toStdString();
  EXPECT_EQ(FileBytes(demo + "/sar-run.binx"), "records");
  EXPECT_EQ(FileBytes(demo + "/sar-run.bak1.binx"), "older records");
  // The set-up is written anew.
  EXPECT_EQ(FileBytes(demo + "/appdata/Velmar/Tovix.cfg"), "record by the stand-in\n");
  EXPECT_TRUE(FileBytes(demo + "/appdata/Velmar/DeadTime.txt").startsWith("50\r\n"));
  EXPECT_TRUE(QFileInfo::exists(demo + "/program/TLQNLL.CMD"));
}

// Without a login session's runtime folder (or with one that is not the user's own, mode 0700)
// the demo runs with a runtime folder of its own, mode 0700, so Qt has nothing to say about it;
// a good one is kept.
TEST(ScriptFiles, DemoRunsWithARuntimeFolderOfItsOwn) {
  TScriptSandbox box;
  ASSERT_TRUE(box.bOk);
  AddStandInBuild(box);
  // The console's stand-in says which runtime folder it got, and its mode.
  box.AddProgram("fakebuild/helmdeck",
                 "printf '%s %s\\n' \"$XDG_RUNTIME_DIR\" \"$(stat -c %a \"$XDG_RUNTIME_DIR\")\" >\"$HELMDECK_COMMON_APPDATA/../runtime.txt\"\n");
  box.AddProgram("stubs/xvfb-run",
                 "while [ $# -gt 0 ]; do case \"$1\" in -a) shift;; -s) shift 2;; *) break;; esac; done\nexec \"$@\"\n");
  const QString demo = box.Path("repo/demo");
  const QString open = box.Path("open-runtime");
  QDir().mkpath(open);
  QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
  const QString good = box.Path("good-runtime");
  QDir().mkpath(good);
  QFile::setPermissions(good, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  struct Case {
    QString sGiven;
    bool bOwn;  // the demo's own folder is used
  } cases[] = {{"", true}, {box.Path("missing"), true}, {open, true}, {good, false}};
  for (const Case& c : cases) {
    const QStringList env = {"HELMDECK_BUILD_DIR=" + box.Path("fakebuild"), "XDG_RUNTIME_DIR=" + c.sGiven};
    TSandboxRun r = box.Run(box.Script("run"), {}, env);
    ASSERT_EQ(r.nExit, 0) << r.sErr.toStdString();
    const QString got = QString::fromLocal8Bit(FileBytes(demo + "/runtime.txt")).trimmed();
    const QString dir = got.section(' ', 0, 0);
    EXPECT_EQ(got.section(' ', 1), "700") << c.sGiven.toStdString() << ": " << got.toStdString();
    if (c.bOwn)
      EXPECT_TRUE(dir.startsWith(demo + "/")) << c.sGiven.toStdString() << ": " << got.toStdString();
    else
      EXPECT_EQ(dir, c.sGiven);
    EXPECT_FALSE(r.sErr.contains("XDG_RUNTIME_DIR")) << r.sErr.toStdString();
  }
}

}  // namespace
