// Changing keys of an ini file in place: only the keys changed, the file found without regard to
// case, several keys in one rewrite, an unwritable folder or a full disk leaving the old file,
// and the key written being the one the profile reader reads.
#include "model/store/ini_key_writer.h"
#include "model/store/profile_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/full_disk.h"
#include "support/test_support.h"

namespace {
QByteArray Rewrite(const QByteArray& before) {
  QTemporaryDir dir;
  const QString path = dir.filePath("TLQNLL.CMD");
  if (!before.isNull()) TTempMachine::WriteFile(path, before);
  QString error;
  EXPECT_TRUE(WriteIniKey(path, "Settings", "Lamp", "0", &error)) << error.toStdString();
  return TTempMachine::ReadFile(path);
}
}  // namespace

TEST(IniKeyWriter, ChangesOnlyTheOneKey) {
  struct Case {
    const char* name;
    QByteArray before, after;
  } cases[] = {
      {"key replaced, everything else kept",
       "; command file\r\n[TL]\r\nLamp=keep me\r\n\r\n[settings]\r\nVersion = 3\r\n  lamp = 1234 "
       "\r\nOther=\xe9t\xe9\r\n\r\n[OSL]\r\nX=1",
       "; command file\r\n[TL]\r\nLamp=keep me\r\n\r\n[settings]\r\nVersion = 3\r\nLamp=0\r\nOther="
       "\xe9t\xe9\r\n\r\n[OSL]\r\nX=1"},
      {"key added after the section's last line",
       "[Settings]\r\nA=1\r\n\r\n[Next]\r\nB=2\r\n", "[Settings]\r\nA=1\r\nLamp=0\r\n\r\n[Next]\r\nB=2\r\n"},
      {"section appended, line feeds kept", "[Other]\nA=1", "[Other]\nA=1\n[Settings]\nLamp=0\n"},
      {"commented key is not the key", "[Settings]\r\n;Lamp=5\r\n", "[Settings]\r\n;Lamp=5\r\nLamp=0\r\n"},
      {"missing file created", QByteArray(), "[Settings]\r\nLamp=0\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rewrite(c.before), c.after) << c.name;
}

TEST(IniKeyWriter, UnwritableFolderLeavesTheFileAndReports) {
  QTemporaryDir dir;
  QString error;
  EXPECT_FALSE(WriteIniKey(dir.filePath("missing/TLQNLL.CMD"), "Settings", "Lamp", "0", &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(IniKeyWriter, FindsTheFileWithoutRegardToCase) {
  QTemporaryDir dir;
  TTempMachine::WriteFile(dir.filePath("TLQNLL.CMD"), "x");
  EXPECT_EQ(FindFileNoCase(dir.path(), "tlqnll.cmd"), dir.filePath("TLQNLL.CMD"));
  EXPECT_EQ(FindFileNoCase(dir.path(), "userqnll.cmd"), dir.filePath("userqnll.cmd"));
}

TEST(IniKeyWriter, SeveralKeysGoInOneRewrite) {
  QTemporaryDir dir;
  const QString path = dir.filePath("USERS.INI");
  TTempMachine::WriteFile(path, "[User:ann]\r\nFocWL=340\r\n[User:bob]\r\nFocWL=1\r\n");
  QString error;
  ASSERT_TRUE(WriteIniKeys(path, "User:bob", {{"DefaultRun1", "1"}, {"FocWL", "420"}, {"LampWarmup", "120"}},
                           &error))
      << error.toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(path),
            QByteArray("[User:ann]\r\nFocWL=340\r\n[User:bob]\r\nFocWL=420\r\nDefaultRun1=1\r\nLampWarmup=120\r\n"));
}

// On a full disk neither one key nor several reach the file, the old file stays byte for byte and
// the reason is the system's.
TEST(IniKeyWriter, FullDiskLeavesTheOldFile) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  const QString path = disk.Path("USERS.INI");
  QByteArray old;
  for (int u = 0; u < 60; ++u)
    old += "[User:user" + QByteArray::number(u) + "]\r\nDefaultDetector=1\r\nFocWL=340\r\nFocHeight=0\r\n";
  TTempMachine::WriteFile(path, old);
  disk.Fill();
  QString error;
  EXPECT_FALSE(WriteIniKey(path, "User:user7", "FocWL", "420", &error));
  EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
  EXPECT_FALSE(WriteIniKeys(path, "User:new", {{"A", "1"}, {"B", "2"}}, &error));
  EXPECT_EQ(TTempMachine::ReadFile(path), old);
  EXPECT_EQ(QDir(disk.Root()).entryList(QDir::Files | QDir::Hidden), (QStringList{".filler", "USERS.INI"}));
}

// The writer ends lines where the profile reader ends them (at LF): a stray CR is a character of
// its line. A CR left on a settings file's first line once made every key the writer appended end
// in a lone CR, which the reader took for one line: at the next start every one of them read as
// its default.
TEST(IniKeyWriter, AStrayCarriageReturnIsPartOfItsLineForTheWriterAsForTheReader) {
  struct Case {
    const char* name;
    QByteArray before, after;
  } cases[] = {
      {"a CR at the end of the first line",
       "[Single Grain System]\r\r\nScanRes1=20\r\n",
       "[Single Grain System]\r\r\nScanRes1=5\r\nScanRes2=3\r\nDiscDiameter=9000\r\n"},
      {"a lone CR as the first line's end",
       "[Single Grain System]\rScanRes1=20\r\n[Disc 0]\r\nX=1\r\n",
       "[Single Grain System]\rScanRes1=20\r\nScanRes1=5\r\nScanRes2=3\r\nDiscDiameter=9000\r\n[Disc 0]\r\nX=1\r\n"},
      {"a key behind a lone CR is no key of its own",
       "[Single Grain System]\nNRows=7\rScanRes2=9\n",
       "[Single Grain System]\nNRows=7\rScanRes2=9\nScanRes1=5\nScanRes2=3\nDiscDiameter=9000\n"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("SGSETUP.INI");
    TTempMachine::WriteFile(path, c.before);
    QString error;
    ASSERT_TRUE(WriteIniKeys(path, "Single Grain System", {{"ScanRes1", "5"}, {"ScanRes2", "3"}, {"DiscDiameter", "9000"}},
                             &error))
        << c.name << ": " << error.toStdString();
    EXPECT_EQ(TTempMachine::ReadFile(path), c.after) << c.name;
    // What was written is what the reader reads back.
    const TProfileFile read(path);
    EXPECT_EQ(read.ReadString("Single Grain System", "ScanRes1", "-"), "5") << c.name;
    EXPECT_EQ(read.ReadString("Single Grain System", "ScanRes2", "-"), "3") << c.name;
    EXPECT_EQ(read.ReadString("Single Grain System", "DiscDiameter", "-"), "9000") << c.name;
  }
}

// The writer finds a section and a key where the profile reader finds them, so the key it sets
// is the one read back: a header without its "]", control characters before a name.
TEST(IniKeyWriter, TheKeySetIsTheKeyTheReaderReads) {
  struct Case {
    const char* name;
    QByteArray before, after;
  } cases[] = {
      {"a header without its ]", "[Settings\r\nLamp=5\r\n", "[Settings\r\nLamp=0\r\n"},
      {"a control character before the key", "[Settings]\r\n\x01Lamp=5\r\n", "[Settings]\r\nLamp=0\r\n"},
      {"a control character before the header", "\x02[settings]\r\nLamp = 5\r\n", "\x02[settings]\r\nLamp=0\r\n"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("TLQNLL.CMD");
    TTempMachine::WriteFile(path, c.before);
    QString error;
    ASSERT_TRUE(WriteIniKey(path, "Settings", "Lamp", "0", &error)) << error.toStdString();
    EXPECT_EQ(TTempMachine::ReadFile(path), c.after) << c.name;
    EXPECT_EQ(TProfileFile(path).ReadString("Settings", "Lamp", "-"), "0") << c.name;
  }
  // A value holding a line break cannot forge a key of its own.
  QTemporaryDir dir;
  const QString path = dir.filePath("SGSETUP.INI");
  ASSERT_TRUE(WriteIniKey(path, "Disc 0", "LaserType", "G\r\nXCentreDistance=1"));
  EXPECT_EQ(TTempMachine::ReadFile(path), "[Disc 0]\r\nLaserType=G  XCentreDistance=1\r\n");
  EXPECT_EQ(TProfileFile(path).ReadString("Disc 0", "XCentreDistance", "-"), "-");
}
