// Single-grain settings and the disc table on "SGSETUP.INI".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "link/log.h"
#include "model/errors.h"
#include "platform/numfmt.h"
#include "singlegrain/sysinfo.h"
#include "support/log_capture.h"
#include "support/special_files.h"
#include "support/test_support.h"

namespace {

// Writes small INI texts to a temporary "SGSETUP.INI" and checks what the settings object and the
// disc table make of them: defaults, warnings, rounding, key order and the text after a save. Some
// tests build a TSysInfo directly, which keeps its values to itself. Others go through
// LoadSingleGrainSetup, which fills the process-wide SysInfo, the working corrections and the disc
// entries. Those globals outlive a test, so a test has to load or set what it checks. Decimals are
// read and written in the user's locale, so tests that depend on the separator set one first.
class SysInfoTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so no test finds a file at Path() that another
  // one wrote.
  QTemporaryDir dir;
  QString Path() const { return dir.filePath("SGSETUP.INI"); }
};

}  // namespace

TEST_F(SysInfoTest, AFileWithoutTheSectionGivesTheDefaults) {
  // The same key stands in a foreign section: NColumns must still come out as 10, not 3, because
  // keys count only within their own section.
  WriteAll(Path(), "[Other]\r\nNColumns=3\r\n");
  TSysInfo s(Path());
  // The table copies the values out of s when it is initialised, so s has to be loaded before it.
  // The names serve the failure text only.
  struct {
    const char* name;
    int value, expected;
  } ints[] = {
      {"ScanResolution1", s.ScanResolution1, 20}, {"ScanResolution2", s.ScanResolution2, 2},
      {"MaxXMicrons", s.MaxXMicrons, 25000},      {"MaxYMicrons", s.MaxYMicrons, 25000},
      {"DiscDiameter", s.DiscDiameter, 9700},     {"MarkerDistance", s.MarkerDistance, 4000},
      {"NColumns", s.NColumns, 10},               {"NRows", s.NRows, 10},
      {"ColumnSpacing", s.ColumnSpacing, 600},    {"RowSpacing", s.RowSpacing, 600},
      {"SampleHoleDiameter", s.SampleHoleDiameter, 300}, {"MarkerDiameter", s.MarkerDiameter, 500},
      {"Pos1X", s.Pos1X, 2700},                   {"Pos1Y", s.Pos1Y, 2700},
      {"IRXOffset", s.IRXOffset, 0},              {"IRYOffset", s.IRYOffset, 0},
      {"HoleChecks", s.HoleChecks, 2},            {"GrainChecks", s.GrainChecks, 2},
      {"LocationScanL", s.LocationScanL, 1150},   {"GrainScanL", s.GrainScanL, 800},
      {"FirstSearchL", s.FirstSearchL, 3000},     {"HoleThreshold", s.HoleThreshold, 5700},
      {"ScanSpeed", s.ScanSpeed, 3500},           {"RGain", s.RGain, 4},
      {"GreenFSD", s.GreenFSD, 3000},             {"IRFSD", s.IRFSD, 100},
      {"ReflCurveFitAlgorithm", s.ReflCurveFitAlgorithm, 0},
  };
  for (const auto& c : ints) EXPECT_EQ(c.value, c.expected) << c.name;
  // Exact comparison is fine for these floats, since 0, 1 and 5 have exact binary forms.
  EXPECT_EQ(s.GridAngle, 0.0f);
  EXPECT_EQ(s.DiagDistortion, 0.0f);
  EXPECT_EQ(s.XDistortionValue, 1.0f);
  EXPECT_EQ(s.YDistortionValue, 1.0f);
  EXPECT_EQ(s.GreenScanPower, 5.0f);
  EXPECT_EQ(s.IRScanPower, 1.0f);
  // A missing key is no error: the default is taken without a warning, unlike a key with a bad
  // value.
  EXPECT_TRUE(s.Warnings().isEmpty());
}

TEST_F(SysInfoTest, SaveWritesEveryKeyInItsFormKeepsOtherLinesAndReadsBack) {
  // Runs once with a point and once with a comma as decimal separator, since both the saved text
  // and the reading back depend on it.
  for (const char* name : {"C", "de_DE"}) {
    TScopedUserLocale guard{QLocale(QString::fromLatin1(name))};
    // The QByteArray makes this a comparison of contents; a bare name == "C" would compare two
    // pointers.
    const QString sep = QString::fromLatin1(QByteArray(name) == "C" ? "." : ",");
    // The section starts with one known and one unknown key and has another section after it, so
    // the save must add the remaining keys in the middle of the file, not at its end.
    WriteAll(Path(),
             "; kept comment\r\n[Disc 3]\r\nXCentreDistance=123\r\n\r\n[Single Grain System]\r\n"
             "ScanRes1=15\r\nUnknownKey=stays\r\n[Tail]\r\nA=1\r\n");
    TSysInfo s(Path());
    EXPECT_EQ(s.ScanResolution1, 15);
    // Saved with three decimals, so 12.34567 becomes 12.346 and the rest is lost on reading back.
    s.GridAngle = 12.34567f;
    // Saved with four decimals: -0.123456 becomes -0.1235.
    s.DiagDistortion = -0.123456f;
    s.XDistortionValue = 1.00006f;  // four decimals
    s.GreenScanPower = 7.25f;       // one decimal, half to even in the picture form
    s.NColumns = 7;
    s.MaxXMicrons = 1234;  // never written
    ASSERT_TRUE(s.Save()) << s.LastError().toStdString();
    const QString text = QString::fromLatin1(ReadAll(Path()));
    // ScanRes1 keeps its line and UnknownKey stays behind it; the first key that was missing,
    // ScanRes2, follows directly after them.
    EXPECT_TRUE(text.startsWith("; kept comment\r\n[Disc 3]\r\nXCentreDistance=123\r\n\r\n"
                                "[Single Grain System]\r\nScanRes1=15\r\nUnknownKey=stays\r\nScanRes2=2\r\n"))
        << text.toStdString();
    // CurveFitAlg is the last key added, and [Tail] follows it with no blank line between.
    EXPECT_TRUE(text.endsWith("CurveFitAlg=0\r\n[Tail]\r\nA=1\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("GridAngle=12" + sep + "346\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("DiagDistortion=-0" + sep + "1235\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("GreenScanPower=7" + sep + "2\r\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("MaxX")) << text.toStdString();
    // The write order of the file.
    EXPECT_LT(text.indexOf("MarkerDiameter="), text.indexOf("GridAngle="));
    EXPECT_LT(text.indexOf("IRFSD="), text.indexOf("CurveFitAlg="));

    // Read under the same locale as the save, so in the second pass "12,346" has to parse with its
    // comma. The floats are compared with their rounded forms, not with the values set above.
    TSysInfo back(Path());
    EXPECT_EQ(back.NColumns, 7);
    EXPECT_FLOAT_EQ(back.GridAngle, 12.346f);
    EXPECT_FLOAT_EQ(back.DiagDistortion, -0.1235f);
    EXPECT_FLOAT_EQ(back.XDistortionValue, 1.0001f);
    // The 1234 set above never reached the file, so a new object has the default again.
    EXPECT_EQ(back.MaxXMicrons, 25000);
    EXPECT_TRUE(back.Warnings().isEmpty()) << back.Warnings().join('\n').toStdString();
  }
}

TEST_F(SysInfoTest, UnusableValuesReadAsTheirDefaultsWithAWarning) {
  // One bad line per case: zero where a positive number is needed, a number above the range, text
  // that is no number, a fraction for an integer, and 1e39, which is beyond the largest float
  // (about 3.4e38).
  struct {
    const char* line;
    const char* field;
  } cases[] = {
      {"ScanRes1=0", "ScanRes1"},        {"ScanRes2=101", "ScanRes2"},
      {"ScanSpeed=0", "ScanSpeed"},      {"GreenFSD=0", "GreenFSD"},
      {"IRFSD=70000", "IRFSD"},          {"NColumns=0", "NColumns"},
      {"NRows=abc", "NRows"},            {"GridAngle=1x", "GridAngle"},
      {"XDistortion=1e39", "XDistortion"}, {"DiscDiameter=9.5", "DiscDiameter"},
  };
  for (const auto& c : cases) {
    // The QByteArray is needed for the +, as two plain character pointers cannot be added.
    WriteAll(Path(), QByteArray("[Single Grain System]\r\n") + c.line + "\r\n");
    TSysInfo s(Path());
    // Stops here when the count is wrong, because the next line reads the first warning.
    ASSERT_EQ(s.Warnings().size(), 1) << c.line;
    EXPECT_TRUE(s.Warnings()[0].contains(c.field)) << s.Warnings()[0].toStdString();
    // The same ten checks fit every case: the bad key falls back to its default, and the other
    // nine are absent from the file and have theirs anyway.
    EXPECT_EQ(s.ScanResolution1, 20);
    EXPECT_EQ(s.ScanResolution2, 2);
    EXPECT_EQ(s.ScanSpeed, 3500);
    EXPECT_EQ(s.GreenFSD, 3000);
    EXPECT_EQ(s.IRFSD, 100);
    EXPECT_EQ(s.NColumns, 10);
    EXPECT_EQ(s.NRows, 10);
    EXPECT_EQ(s.GridAngle, 0.0f);
    EXPECT_EQ(s.XDistortionValue, 1.0f);
    EXPECT_EQ(s.DiscDiameter, 9700);
  }
}

TEST_F(SysInfoTest, DiscEntriesLoadWithDefaultsAndWriteTheirKeys) {
  TScopedUserLocale guard{QLocale(QStringLiteral("de_DE"))};
  WriteAll(Path(), "[Disc 1]\r\nXCentreDistance=7000\r\nScannerAngle=1,5\r\nLaserType=\r\n"
                   "[Disc 2]\r\nLaserType=Ax\r\n");
  // Entry 1 has a partial section, entry 2 only a laser type, and entry 48, the highest valid
  // number, has no section.
  for (int n : {1, 2, 48}) {
    // The table is process-wide and may hold flags from earlier; with flag A cleared, the check
    // below depends on the read setting it.
    SetDiscFlagA(n, false);
    ReadDiscInfo(n, Path());
    EXPECT_TRUE(DiscFlagsSet(n)) << n;
  }
  EXPECT_EQ(GetDiscXCentreDistance(1), 7000);
  // The section exists but lacks this key, so the default applies key by key and not only to whole
  // missing sections.
  EXPECT_EQ(GetDiscYCentreDistance(1), 6000);
  EXPECT_EQ(GetDiscScannerAngle(1), 1.5f);
  EXPECT_EQ(GetDiscLaserType(1), QChar('G'));  // empty
  EXPECT_EQ(GetDiscLaserType(2), QChar('A'));  // first character
  EXPECT_EQ(GetDiscXCentreDistance(48), 6000);  // no section at all
  EXPECT_EQ(GetDiscScannerAngle(48), 0.0f);

  // Entry 0 is a valid slot too and is written under its own section, [Disc 0].
  SetDiscScannerAngle(0, 12.3f);
  SetDiscXCentreDistance(0, 5000);
  SetDiscYCentreDistance(0, 6000);
  SetDiscLaserType(0, 'A');
  ASSERT_TRUE(WriteDiscInfo(0, nullptr, Path()));
  const QByteArray text = ReadAll(Path());
  // A section not yet in the file goes to its end. The angle is written as "12,3": the locale's
  // comma, and no digits from the float's binary error.
  EXPECT_TRUE(text.endsWith("[Disc 0]\r\nXCentreDistance=5000\r\nYCentreDistance=6000\r\n"
                            "ScannerAngle=12,3\r\nLaserType=A\r\n"))
      << text.toStdString();

  // The numbers just outside the valid range 0..48. Reading, querying and setting must each throw
  // rather than reach past the table.
  for (int n : {-1, 49}) {
    EXPECT_THROW(ReadDiscInfo(n, Path()), ERangeError);
    EXPECT_THROW(DiscFlagsSet(n), ERangeError);
    EXPECT_THROW(SetDiscFlagB(n, true), ERangeError);
  }
}

TEST_F(SysInfoTest, ShortestSingleTextReadsBackAsTheSameSingle) {
  TScopedUserLocale guard{QLocale::c()};
  // The text has as many digits as the single needs and no more: 12.3f gives "12.3", while a third
  // needs eight digits, since 0.3333333 would read back as a neighbouring float.
  struct {
    float v;
    const char* text;
  } cases[] = {{0.0f, "0"}, {12.3f, "12.3"}, {-0.1f, "-0.1"}, {1.0f / 3.0f, "0.33333334"}, {359.99f, "359.99"}};
  for (const auto& c : cases) EXPECT_EQ(ShortestSingleText(c.v), QString::fromLatin1(c.text)) << c.text;
}

TEST_F(SysInfoTest, ReloadingKeepsTheObjectAndSetsTheWorkingDistortions) {
  WriteAll(Path(), "[Single Grain System]\r\nXDistortion=1.0500\r\nYDistortion=0.9500\r\n"
                   "DiagDistortion=0.2500\r\n[Disc 5]\r\nXCentreDistance=100\r\n");
  LoadSingleGrainSetup(Path());
  // Kept to show that a second load refills this object instead of replacing it, so pointers held
  // elsewhere stay valid.
  TSysInfo* first = SysInfo;
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(CurrentXCorrection, 1.05f);
  EXPECT_FLOAT_EQ(CurrentYCorrection, 0.95f);
  EXPECT_FLOAT_EQ(CurrentDiagDistortion, 0.25f);
  EXPECT_EQ(GetDiscXCentreDistance(5), 100);
  // The second file has neither distortions nor [Disc 5]. Both must return to their defaults;
  // values left from the first load would show up below as 1.05 and 100.
  WriteAll(Path(), "[Single Grain System]\r\nNColumns=4\r\n");
  LoadSingleGrainSetup(Path());
  EXPECT_EQ(SysInfo, first);
  EXPECT_EQ(SysInfo->NColumns, 4);
  EXPECT_EQ(SysInfo->FileName(), Path());
  EXPECT_FLOAT_EQ(CurrentXCorrection, 1.0f);
  EXPECT_EQ(GetDiscXCentreDistance(5), 6000);
}

TEST_F(SysInfoTest, MissingKeysTakeTheirDefaultsSilentlyInACommaLocale) {
  TScopedUserLocale guard{QLocale(QLocale::German, QLocale::Germany)};
  // The pattern puts the level name before each message, so a line logged as a warning contains
  // the word searched for below.
  TLogCapture log("%l %v\n");
  WriteAll(Path(), "[Single Grain System]\r\nNColumns=3\r\n[Disc 4]\r\nXCentreDistance=100\r\n");
  LoadSingleGrainSetup(Path());
  log.Stop();
  ASSERT_NE(SysInfo, nullptr);
  EXPECT_TRUE(SysInfo->Warnings().isEmpty()) << SysInfo->Warnings().join('\n').toStdString();
  EXPECT_EQ(log.Text().find("warning"), std::string::npos) << log.Text();
  EXPECT_EQ(SysInfo->NColumns, 3);
  EXPECT_EQ(SysInfo->GridAngle, 0.0f);
  EXPECT_EQ(SysInfo->DiagDistortion, 0.0f);
  EXPECT_EQ(SysInfo->XDistortionValue, 1.0f);
  EXPECT_EQ(SysInfo->YDistortionValue, 1.0f);
  EXPECT_EQ(SysInfo->GreenScanPower, 5.0f);
  EXPECT_EQ(SysInfo->IRScanPower, 1.0f);
  // Entry 4 has a section without an angle, 0 and 48 have no section; neither case may warn or
  // give anything but zero.
  for (int n : {0, 4, 48}) EXPECT_EQ(GetDiscScannerAngle(n), 0.0f) << n;
  EXPECT_EQ(GetDiscXCentreDistance(4), 100);
  // A value that is there is still read in the user's locale, and a bad one still warned about.
  WriteAll(Path(), "[Single Grain System]\r\nXDistortion=1,25\r\nYDistortion=1.25.0\r\n");
  // "1,25" is read as 1.25 in the German locale, whereas "1.25.0" is no number, so it gives the
  // default and the only warning.
  TSysInfo s(Path());
  EXPECT_EQ(s.XDistortionValue, 1.25f);
  EXPECT_EQ(s.YDistortionValue, 1.0f);
  ASSERT_EQ(s.Warnings().size(), 1) << s.Warnings().join('\n').toStdString();
  EXPECT_TRUE(s.Warnings()[0].contains("YDistortion"));
}

TEST_F(SysInfoTest, UnusableValuesAreShownWhenLoadedBeforeAnythingIsWrittenBack) {
  const QByteArray text = "[Single Grain System]\r\nScanSpeed=6000\r\nNColumns=7\r\n"
                          "[Disc 3]\r\nXCentreDistance=7x00\r\n";
  WriteAll(Path(), text);
  TScriptedPrompter prompter;
  QByteArray onDisk;
  // Reads the file at the moment the message is shown. Had the load written anything before that,
  // onDisk would differ from the text planted above.
  prompter.OnMessage = [&](const TShownMessage&) {
    onDisk = ReadAll(Path());
    return TModalResult(mrNone);
  };
  const QStringList warnings = LoadSingleGrainSetup(Path());
  ASSERT_EQ(prompter.Shown.size(), 1) << prompter.Texts().join('\n').toStdString();
  const TShownMessage& m = prompter.Shown[0];
  EXPECT_EQ(m.Type, TMsgDlgType::mtWarning);
  EXPECT_EQ(m.Buttons, TMsgDlgButtons(mbOK));
  // The file, each bad value with the default that replaces it, the disc entry's too.
  EXPECT_TRUE(m.sText.contains(QDir::toNativeSeparators(Path()))) << m.sText.toStdString();
  EXPECT_TRUE(m.sText.contains("ScanSpeed=\"6000\"")) << m.sText.toStdString();
  EXPECT_TRUE(m.sText.contains("3500"));
  EXPECT_TRUE(m.sText.contains("[Disc 3] XCentreDistance=\"7x00\"")) << m.sText.toStdString();
  // Two bad values give two entries in the returned list but only one message, which names them
  // both.
  EXPECT_EQ(warnings.size(), 2);
  EXPECT_EQ(onDisk, text);  // nothing written before the user was told
  EXPECT_EQ(SysInfo->ScanSpeed, 3500);
  EXPECT_EQ(SysInfo->NColumns, 7);
  EXPECT_EQ(GetDiscXCentreDistance(3), 6000);
  // A clean file loads without a word.
  WriteAll(Path(), "[Single Grain System]\r\nScanSpeed=5000\r\n");
  // A speed of 5000 is accepted where 6000 was refused. Shown keeps counting over both loads, so a
  // count still at 1 means no second message.
  EXPECT_TRUE(LoadSingleGrainSetup(Path()).isEmpty());
  EXPECT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(SysInfo->ScanSpeed, 5000);
}

// A stray CR on the file's first line: what a save appends reads back at the next load, every
// key with the value saved (once they all came back as their defaults).
TEST_F(SysInfoTest, AStrayCarriageReturnOnTheFirstLineSurvivesASaveAndTheNextLoad) {
  // The stray CR stands once before a normal line end, and once alone between the section header
  // and the first key.
  for (const QByteArray& first : {QByteArray("[Single Grain System]\r\r\n"), QByteArray("[Single Grain System]\r")}) {
    WriteAll(Path(), first + "NColumns=4\r\n");
    TSysInfo s(Path());
    // The values set here differ from their defaults, so a key that was lost on reloading would be
    // noticed.
    s.ScanResolution1 = 17;
    s.DiscDiameter = 9100;
    s.NRows = 12;
    s.GridAngle = 1.25f;
    s.ScanSpeed = 4000;
    s.ReflCurveFitAlgorithm = 2;
    ASSERT_TRUE(s.Save()) << s.LastError().toStdString();
    const TSysInfo again(Path());
    EXPECT_TRUE(again.Warnings().isEmpty()) << again.Warnings().join('\n').toStdString();
    EXPECT_EQ(again.ScanResolution1, 17);
    EXPECT_EQ(again.DiscDiameter, 9100);
    EXPECT_EQ(again.NRows, 12);
    EXPECT_EQ(again.GridAngle, 1.25f);
    EXPECT_EQ(again.ScanSpeed, 4000);
    EXPECT_EQ(again.ReflCurveFitAlgorithm, 2);
    EXPECT_EQ(again.IRFSD, 100);
    // Compared with what the first load made of the damaged line, not with 4: the save must
    // preserve the value that was in memory.
    EXPECT_EQ(again.NColumns, s.NColumns);
  }
}

// A FIFO, a sparse file of 64 GB or a link to /dev/zero in the settings' place: the load ends
// at once (no wait for a writer, nothing read into memory), the user is told which file it is,
// every value is its default, and a save leaves the file alone.
TEST_F(SysInfoTest, AFileThatIsNoSettingsFileIsNotReadAndTheUserIsTold) {
  for (TSpecialFile kind : {TSpecialFile::sfFifo, TSpecialFile::sfSparse, TSpecialFile::sfDevZero}) {
    const char* what = SpecialFileName(kind);
    ASSERT_TRUE(PlantSpecialFile(Path(), kind)) << what;
    // Made anew in each pass, so the message count starts from zero for each kind of file.
    TScriptedPrompter prompter;
    // Opening a FIFO for reading normally blocks until a writer opens it. Fired() tells whether
    // the load or the save got caught in such a wait.
    TFifoRelease release({Path()}, 10000);
    LoadSingleGrainSetup(Path());
    EXPECT_FALSE(release.Fired()) << what << ": the load waited for a writer";
    ASSERT_EQ(prompter.Shown.size(), 1) << what << ": " << prompter.Texts().join('\n').toStdString();
    EXPECT_TRUE(prompter.Shown[0].sText.contains(QDir::toNativeSeparators(Path()))) << prompter.Shown[0].sText.toStdString();
    EXPECT_EQ(SysInfo->NColumns, 10) << what;
    EXPECT_EQ(SysInfo->ScanSpeed, 3500) << what;
    EXPECT_EQ(GetDiscXCentreDistance(7), 6000) << what;
    EXPECT_FALSE(SysInfo->ReadError().isEmpty()) << what;
    // The failed read is remembered in the object, and saving is refused; otherwise the defaults
    // would be written over something that was never read.
    EXPECT_FALSE(SysInfo->Save()) << what;
    EXPECT_TRUE(SysInfo->LastError().contains(Path())) << SysInfo->LastError().toStdString();
    EXPECT_FALSE(release.Fired()) << what << ": the save waited for a writer";
    const QFileInfo after(Path());
    // A replaced file would be a small regular one. None of the planted kinds matches that: the
    // FIFO is not a regular file, the device is reached through a link, and the sparse file is far
    // larger than 1000 bytes.
    EXPECT_FALSE(after.isFile() && !after.isSymLink() && after.size() < 1000) << what << ": the file was replaced";
  }
}
