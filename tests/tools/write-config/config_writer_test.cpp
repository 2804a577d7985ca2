// write-config: every field it writes reads back through the console's own record, what the
// record cannot hold is refused, the default and demo records, the command's edits and reports,
// and paths that hold something else or lack their folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <unistd.h>

#include "link/config_record.h"
#include "support/test_support.h"
#include "write-config/config_writer.h"

using configwriter::SetField;

namespace {
// EXPECT_TRUE does not return, so a refused image is reported here and the caller still gets a
// record. Checks that follow such a failure say nothing about the writer.
TConfigRecord FromImage(const QByteArray& image) {
  TConfigRecord r;
  EXPECT_TRUE(r.SetImage(image));
  return r;
}

// Applies the given settings in order to a record of zero bytes, not to DefaultRecord(), so that
// whatever is non-zero afterwards was put there by the settings. A refused setting is reported
// with its text and the writer's error, and the rest are still applied.
QByteArray With(std::initializer_list<const char*> fields) {
  QByteArray rec(configwriter::kRecordSize, '\0');
  for (const char* f : fields) {
    QString error;
    EXPECT_TRUE(SetField(rec, f, &error)) << f << ": " << error.toStdString();
  }
  return rec;
}
}  // namespace

// The writer's layout and the console's record agree on every field: each value written by name
// is read back by the console's accessor, and nothing else is written.
TEST(ConfigWriter, EveryFieldReadsBackThroughTheRecord) {
  // The last column counts the non-zero bytes of the stored value, not the width of the field. 600
  // is 0x0258 and gives 2; -2 as a float is 0xC0000000 and gives 1; 1 as a float is 0x3F800000 and
  // gives 2. The fractions are exact in binary, so they read back equal. Dates count days from
  // 1899-12-30, so noon on the day after is 1.5. A new field needs its own row, with a value whose
  // non-zero bytes have been worked out.
  struct { const char* field; std::function<double(const TConfigRecord&)> read; double value; int bytes; } cases[] = {
      {"nComPort=4", [](auto& r) { return double(r.nComPort); }, 4, 1},
      {"nMaxTemp=600", [](auto& r) { return double(r.nMaxTemp); }, 600, 2},
      {"nCarouselTiming=85", [](auto& r) { return double(r.nCarouselTiming); }, 85, 1},
      {"nBaudRate=9600", [](auto& r) { return double(r.nBaudRate); }, 9600, 2},
      {"nSystemType=2", [](auto& r) { return double(r.nSystemType); }, 2, 1},
      {"bSingleGrain=1", [](auto& r) { return double(bool(r.bSingleGrain)); }, 1, 1},
      {"bPulsing=true", [](auto& r) { return double(bool(r.bPulsing)); }, 1, 1},
      {"nPhotonTimer=2", [](auto& r) { return double(r.nPhotonTimer); }, 2, 1},
      {"bRL=1", [](auto& r) { return double(bool(r.bRL)); }, 1, 1},
      {"bRLHeater=1", [](auto& r) { return double(bool(r.bRLHeater)); }, 1, 1},
      {"bXRF=1", [](auto& r) { return double(bool(r.bXRF)); }, 1, 1},
      {"bCamera=1", [](auto& r) { return double(bool(r.bCamera)); }, 1, 1},
      {"nHeadType=1", [](auto& r) { return double(r.nHeadType); }, 1, 1},
      {"bDetChanger=1", [](auto& r) { return double(bool(r.bDetChanger)); }, 1, 1},
      {"bFltChanger=1", [](auto& r) { return double(bool(r.bFltChanger)); }, 1, 1},
      {"bEMCCD=1", [](auto& r) { return double(bool(r.bEMCCD)); }, 1, 1},
      {"bSpectrometer=1", [](auto& r) { return double(bool(r.bSpectrometer)); }, 1, 1},
      {"reserved29[5]=9", [](auto& r) { return double(r.Reserved29[5]); }, 9, 1},
      {"bBlueDisabled=1", [](auto& r) { return double(bool(r.bBlueDisabled)); }, 1, 1},
      {"bDTCorrection=1", [](auto& r) { return double(bool(r.bDTCorrection)); }, 1, 1},
      {"fDeadTime[1]=1", [](auto& r) { return double(r.fDeadTime[1]); }, 1, 2},
      {"fDeadTime[3]=-2", [](auto& r) { return double(r.fDeadTime[3]); }, -2, 1},
      {"BetaCal[0].fDoseRate=0.5", [](auto& r) { return double(r.BetaCal[0].fDoseRate); }, 0.5, 1},
      {"BetaCal[9].fDoseRateErr=2", [](auto& r) { return double(r.BetaCal[9].fDoseRateErr); }, 2, 1},
      {"BetaCal[4].dtCalDate=2", [](auto& r) { return double(r.BetaCal[4].dtCalDate); }, 2, 1},
      {"nBetaCal=255", [](auto& r) { return double(r.nBetaCal); }, 255, 1},
      {"AlphaCal[9].dtCalDate=1899-12-31T12:00:00", [](auto& r) { return double(r.AlphaCal[9].dtCalDate); }, 1.5, 2},
      {"AlphaCal[0].fDoseRate=4", [](auto& r) { return double(r.AlphaCal[0].fDoseRate); }, 4, 2},
      {"nAlphaCal=3", [](auto& r) { return double(r.nAlphaCal); }, 3, 1},
      {"nDetID[3]=7", [](auto& r) { return double(r.nDetID[3]); }, 7, 1},
      {"fDetExNoiseF[2]=1", [](auto& r) { return double(r.fDetExNoiseF[2]); }, 1, 2},
      {"unFlt1ID[4]=10005", [](auto& r) { return double(r.unFlt1ID[4]); }, 10005, 2},
      {"unFlt2ID[1]=65535", [](auto& r) { return double(r.unFlt2ID[1]); }, 65535, 2},
      {"bLSInstalled[29]=1", [](auto& r) { return double(bool(r.bLSInstalled[29])); }, 1, 1},
      {"bLSInstalled[0]=1", [](auto& r) { return double(bool(r.bLSInstalled[0])); }, 1, 1},
      {"nValidComb=50", [](auto& r) { return double(r.nValidComb); }, 50, 1},
      {"ValidComb[1].nLightSource=-1", [](auto& r) { return double(r.ValidComb[1].nLightSource); }, -1, 1},
      {"ValidComb[50].snFlt1ID=-1", [](auto& r) { return double(r.ValidComb[50].snFlt1ID); }, -1, 2},
      {"ValidComb[7].snFlt2ID=300", [](auto& r) { return double(r.ValidComb[7].snFlt2ID); }, 300, 2},
      {"ValidComb[2].nDetID=5", [](auto& r) { return double(r.ValidComb[2].nDetID); }, 5, 1},
      {"ValidComb[50].bChecked=1", [](auto& r) { return double(bool(r.ValidComb[50].bChecked)); }, 1, 1},
      {"nSafeFlt1Pos=4", [](auto& r) { return double(r.nSafeFlt1Pos); }, 4, 1},
      {"nSafeFlt2Pos=3", [](auto& r) { return double(r.nSafeFlt2Pos); }, 3, 1},
      {"reserved2511=8", [](auto& r) { return double(r.Reserved2511); }, 8, 1},
      {"reserved2512=6", [](auto& r) { return double(r.Reserved2512); }, 6, 1},
      {"bCoolerOnAtStart=1", [](auto& r) { return double(bool(r.bCoolerOnAtStart)); }, 1, 1},
  };
  // Each case gets its own blank record, so no case can lean on bytes left by an earlier one.
  for (const auto& c : cases) {
    QByteArray rec = With({c.field});
    TConfigRecord r = FromImage(rec);
    EXPECT_DOUBLE_EQ(c.read(r), c.value) << c.field;
    // Reading the value back would not notice a stray write into a neighbouring field. The count
    // does: nComPort=4 must leave exactly one non-zero byte in the whole record.
    int nonZero = 0;
    for (char b : rec) nonZero += b != 0;
    EXPECT_EQ(nonZero, c.bytes) << c.field;
  }
  // Text fields are checked together in one record. The values hold spaces and a hyphen, which
  // must survive the parsing of name=value.
  TConfigRecord r = FromImage(With({"sDetName[3]=EMI 9235QB", "sFlt1Name[1]=Hoya U-340",
                                    "sFlt2Name[4]=x", "BetaCal[2].sCalText=Sr-90 2025"}));
  EXPECT_EQ(QString(r.sDetName[3]), "EMI 9235QB");
  EXPECT_EQ(QString(r.sFlt1Name[1]), "Hoya U-340");
  EXPECT_EQ(QString(r.sFlt2Name[4]), "x");
  EXPECT_EQ(QString(r.BetaCal[2].sCalText), "Sr-90 2025");
  // The neighbour below sDetName[3] must still be blank; an index that is off by one would fill
  // it.
  EXPECT_EQ(QString(r.sDetName[2]), "");
}

// SetField must refuse as a whole: it returns false, gives a reason, and leaves the record byte
// for byte as it was.
TEST(ConfigWriter, RefusesWhatTheRecordCannotHold) {
  // In order: values outside a byte, a missing value or name, an unknown name, then wrong use of
  // indices and members. fDeadTime takes 1 to 3, so 0 and 4 both fail, and ValidComb starts at 1,
  // not 0. After these come 128, one above a signed byte's 127, a decimal comma, words that are
  // neither a truth value nor a date, a name of 26 characters, and 2147483648, one above the
  // largest signed 32-bit number.
  const char* bad[] = {"nComPort=256", "nComPort=-1", "nComPort", "=3", "nothing=1", "fDeadTime=1",
                       "fDeadTime[0]=1", "fDeadTime[4]=1", "nComPort[1]=1", "BetaCal[0]=1",
                       "BetaCal[0].fWhat=1", "ValidComb[0].bChecked=1", "ValidComb[1].nLightSource=128",
                       "fDeadTime[1]=1,5", "bRL=maybe", "BetaCal[0].dtCalDate=yesterday",
                       "sDetName[1]=12345678901234567890123456", "nMaxTemp=2147483648"};
  for (const char* b : bad) {
    // A filled record is used here rather than a blank one, so that a refused setting that cleared
    // a field would show in the comparison as well as one that wrote to it.
    QByteArray rec = configwriter::DefaultRecord();
    QByteArray before = rec;
    QString error;
    EXPECT_FALSE(SetField(rec, b, &error)) << b;
    EXPECT_FALSE(error.isEmpty()) << b;
    EXPECT_EQ(rec, before) << b;
  }
}

// Pins the values that other tests rely on: a field that was not given must read as it does here,
// for example nMaxTemp 700. The calibration numbers are 255, outside the indices 0..9 of BetaCal
// and AlphaCal.
TEST(ConfigWriter, DefaultRecordIsAUsableInstallation) {
  TConfigRecord r = FromImage(configwriter::DefaultRecord());
  EXPECT_EQ(int(r.nComPort), 1);
  EXPECT_EQ(int(r.nMaxTemp), 700);
  EXPECT_EQ(int(r.nBaudRate), 57600);
  EXPECT_EQ(int(r.nSystemType), 0);
  EXPECT_EQ(int(r.nBetaCal), 255);
  EXPECT_EQ(int(r.nAlphaCal), 255);
  EXPECT_EQ(float(r.fDetExNoiseF[3]), 1.0f);
}

// The steps share one file and build on each other, so their order matters: each run starts from
// what the run before it left at the path.
TEST(ConfigWriter, CommandWritesEditsAndReports) {
  TTempMachine m;
  const QString path = m.Maker() + "/Tovix.cfg";
  QString out, err;
  EXPECT_EQ(configwriter::Run({path, "nComPort=3", "sDetName[1]=PMT"}, out, err), 0) << err.toStdString();
  TConfigRecord r;
  // nMaxTemp was not given on the command line, so its 700 shows that the fields were laid over
  // the default record.
  ASSERT_EQ(LoadConfigRecord(path, r), TConfigLoad::clOk);
  EXPECT_EQ(int(r.nComPort), 3);
  EXPECT_EQ(int(r.nMaxTemp), 700);

  // With --edit the file itself is the starting point. The port tells the two apart: it stays 3
  // from the first run, where a fresh default record would have 1.
  EXPECT_EQ(configwriter::Run({path, "--edit", "nHeadType=1"}, out, err), 0);
  ASSERT_EQ(LoadConfigRecord(path, r), TConfigLoad::clOk);
  EXPECT_EQ(int(r.nComPort), 3);      // kept from the file
  EXPECT_EQ(int(r.nHeadType), 1);

  // The whole file is compared, so nothing of the earlier runs may remain. The expected length
  // comes from the console's constant, not the writer's, which also holds the two sizes together.
  EXPECT_EQ(configwriter::Run({path, "--zero"}, out, err), 0);
  EXPECT_EQ(TTempMachine::ReadFile(path), QByteArray(kConfigRecordSize, '\0'));

  // 300 does not fit the byte of nComPort. The exit code is 2, the message names the allowed
  // range, and the file must still hold the zeros of the step before.
  QByteArray before = TTempMachine::ReadFile(path);
  EXPECT_EQ(configwriter::Run({path, "nComPort=300"}, out, err), 2);
  EXPECT_TRUE(err.contains("0..255")) << err.toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(path), before);  // a refused field writes nothing

  // --edit needs an existing record to start from, so a missing file is an error and not a reason
  // to create one. The exact exit code is left open here.
  EXPECT_NE(configwriter::Run({m.Maker() + "/none.cfg", "--edit"}, out, err), 0);
  EXPECT_NE(configwriter::Run({}, out, err), 0);
  // --list works without a path. The line checked here gives ValidComb the range 1..50, in
  // agreement with SetField, which refuses index 0.
  EXPECT_EQ(configwriter::Run({"--list"}, out, err), 0);
  EXPECT_TRUE(out.contains("2159 Shortint   ValidComb[1..50].nLightSource")) << out.toStdString();
}

// The demo reader that the demo machine, the sequence-run harness's tests and its benchmark share.
TEST(ConfigWriter, DemoRecordIsTheDemoReader) {
  const QByteArray demo = configwriter::DemoRecord();
  // A wrong size stops the test here, since FromImage would report the refused image and let the
  // checks below run on regardless.
  ASSERT_EQ(demo.size(), configwriter::kRecordSize);
  TConfigRecord r = FromImage(demo);
  EXPECT_EQ(int(r.nComPort), 1);
  EXPECT_EQ(int(r.nMaxTemp), 700);
  EXPECT_EQ(int(r.nCarouselTiming), 25);
  EXPECT_EQ(int(r.nHeadType), 0);
  EXPECT_TRUE(bool(r.bDetChanger));
  EXPECT_TRUE(bool(r.bFltChanger));
  EXPECT_TRUE(bool(r.bDTCorrection));
  // 3e-8 has no exact binary form, so it is compared within float tolerance; whole numbers such as
  // 1.0 are compared exactly.
  EXPECT_FLOAT_EQ(float(r.fDeadTime[1]), 3e-8f);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(int(r.nDetID[i]), i);
  // The arrays count from 0 and the record's positions from 1, hence i - 1. Position 2, for
  // example, must hold 2 in unFlt1ID and 4 in unFlt2ID, while position 4 is 0 in both.
  const int lower[] = {1, 2, 3, 0}, upper[] = {0, 4, 5, 0};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(int(r.unFlt1ID[i]), lower[i - 1]) << i;
    EXPECT_EQ(int(r.unFlt2ID[i]), upper[i - 1]) << i;
  }
  // All 30 entries are compared, so a light source too many fails just as a missing one does.
  for (int ls = 0; ls <= 29; ++ls)
    EXPECT_EQ(bool(r.bLSInstalled[ls]), ls == 1 || ls == 2 || ls == 3 || ls == 4 || ls == 11) << ls;
  EXPECT_EQ(int(r.nSafeFlt1Pos), 3);
  EXPECT_EQ(int(r.nSafeFlt2Pos), 4);
  // The demo points nBetaCal at entry 0 and fills that entry, so the two belong together.
  // nAlphaCal keeps the 255 of the default record.
  EXPECT_EQ(int(r.nBetaCal), 0);
  EXPECT_FLOAT_EQ(float(r.BetaCal[0].fDoseRate), 0.1f);
  EXPECT_EQ(int(r.nAlphaCal), 255);
  EXPECT_EQ(float(r.fDetExNoiseF[2]), 1.0f);  // the fresh installation's, below the demo fields

  // The command starts from it with --demo; fields given after it go on top.
  TTempMachine m;
  const QString path = m.Maker() + "/Tovix.cfg";
  QString out, err;
  ASSERT_EQ(configwriter::Run({path, "--demo"}, out, err), 0) << err.toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(path), demo);
  // The second run replaces the demo record written by the first. bFltChanger must still be set,
  // so the added field changes its own place and leaves the demo's fields alone.
  ASSERT_EQ(configwriter::Run({path, "--demo", "bPulsing=1"}, out, err), 0) << err.toStdString();
  TConfigRecord p;
  ASSERT_EQ(LoadConfigRecord(path, p), TConfigLoad::clOk);
  EXPECT_TRUE(bool(p.bPulsing));
  EXPECT_TRUE(bool(p.bFltChanger));
}

// A mistyped option is no file name: it is refused with the usage and nothing is written, not
// even in the working folder.
TEST(ConfigWriter, AnOptionInPlaceOfThePathIsRefused) {
  // The working folder belongs to the whole process. It is moved into an empty folder so that a
  // file written under an option's name would be found, and it must be moved back before that
  // folder is removed at the end of the test.
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  // The list mixes unknown options with real ones, which are just as wrong in the place of the
  // path. Each is tried alone and with a valid field, since the field would give the command
  // something to write.
  for (const char* a : {"--bogus", "-x", "--zero", "--edit", "--demo"}) {
    QString out, err;
    EXPECT_EQ(configwriter::Run({a}, out, err), 2) << a;
    EXPECT_EQ(configwriter::Run({a, "nComPort=2"}, out, err), 2) << a;
    EXPECT_TRUE(err.contains("usage: write-config PATH")) << a << ": " << err.toStdString();
  }
  // Hidden entries are listed too, so a leftover whose name starts with a dot also fails. The
  // checks up to here are EXPECTs: an ASSERT would return before the working folder is restored.
  EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  QDir::setCurrent(before);
}

// Without --edit, PATH is replaced only when it holds a record (or nothing): any other file or a
// folder stays as it was, and the command says why.
TEST(ConfigWriter, APathHoldingSomethingElseIsNotOverwritten) {
  // One state of PATH before the command runs, with the outcome expected for it. Refusals exit
  // with 1 here, unlike the 2 for a bad argument.
  struct TCase {
    const char* name;
    std::function<void(const QString& path)> place;  // what lies at PATH before
    int exit;
    const char* said;  // in the error (refusals only)
  };
  // The length decides, not the content: 2514 bytes of 0x07 pass as a record, while one byte more
  // is refused. The photograph's 13 bytes are 4 marker bytes, 8 characters and the literal's
  // closing zero.
  const TCase cases[] = {
      {"nothing", [](const QString&) {}, 0, ""},
      {"an empty file", [](const QString& p) { WriteAll(p, QByteArray()); }, 0, ""},
      {"a record", [](const QString& p) { WriteAll(p, QByteArray(2514, '\x07')); }, 0, ""},
      {"a photograph", [](const QString& p) { WriteAll(p, QByteArray("\xff\xd8\xff\xe0 holiday", 13)); }, 1,
       "holds 13 bytes, a record has 2514"},
      {"a record and one byte more", [](const QString& p) { WriteAll(p, QByteArray(2515, 'r')); }, 1,
       "holds 2515 bytes"},
      {"a folder", [](const QString& p) { QDir().mkpath(p + "/inside"); }, 1, "is a folder"},
  };
  for (const TCase& c : cases) {
    // A new folder for each case, so that the listing at the end of the loop sees this case's
    // entries alone.
    QTemporaryDir dir;
    const QString path = dir.filePath("Tovix.cfg");
    c.place(path);
    // Stays empty when PATH is absent or a folder; the folder case is judged by its inner folder
    // instead.
    const QByteArray before = QFileInfo(path).isFile() ? ReadAll(path) : QByteArray();
    QString out, err;
    EXPECT_EQ(configwriter::Run({path, "nComPort=2"}, out, err), c.exit) << c.name << ": " << err.toStdString();
    if (c.exit == 0) {
      TConfigRecord r;
      EXPECT_EQ(LoadConfigRecord(path, r), TConfigLoad::clOk) << c.name;
      EXPECT_EQ(int(r.nComPort), 2) << c.name;
      EXPECT_EQ(int(r.nMaxTemp), 700) << c.name;  // from a fresh record, not from what was there
    } else {
      EXPECT_TRUE(err.contains(c.said)) << c.name << ": " << err.toStdString();
      EXPECT_TRUE(err.contains(path)) << c.name << ": " << err.toStdString();
      if (QFileInfo(path).isDir()) EXPECT_TRUE(QFileInfo::exists(path + "/inside")) << c.name;
      else EXPECT_EQ(ReadAll(path), before) << c.name;
    }
    // Only what was asked for lies in the folder: no temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Tovix.cfg"})
        << c.name;
  }
  // --edit changes the record where it is: a file too short to hold one is refused, and the bytes
  // of a longer file behind its record stay.
  QTemporaryDir dir;
  // 2000 bytes are fewer than the 2514 of a record, so there is nothing to edit.
  const QString photo = dir.filePath("holiday.jpg");
  WriteAll(photo, QByteArray(2000, 'j'));
  QString out, err;
  EXPECT_EQ(configwriter::Run({photo, "--edit", "nComPort=2"}, out, err), 1);
  EXPECT_EQ(ReadAll(photo), QByteArray(2000, 'j'));
  // --edit accepts a longer file, which a run without it refuses. nComPort is the first byte, so
  // the result is 0x02, the other 2513 zeros, and the 6 bytes of "behind" untouched.
  const QString longer = dir.filePath("Tovix.cfg");
  WriteAll(longer, QByteArray(2514, '\0') + "behind");
  EXPECT_EQ(configwriter::Run({longer, "--edit", "nComPort=2"}, out, err), 0) << err.toStdString();
  EXPECT_EQ(ReadAll(longer), QByteArray(1, '\x02') + QByteArray(2513, '\0') + "behind");
}

// The record's folders are made (a new machine has no maker folder); a folder that cannot be
// made is refused with the reason and nothing is written.
TEST(ConfigWriter, MakesTheRecordsFoldersOrSaysWhyNot) {
  TTempMachine m;
  QString out, err;
  const QString path = m.Path("fresh/appdata/Velmar/Tovix.cfg");
  ASSERT_EQ(configwriter::Run({path, "--demo"}, out, err), 0) << err.toStdString();
  EXPECT_EQ(QFileInfo(path).size(), 2514);
  // A plain file stands where a folder is needed. The error must name both the folder that was
  // wanted and the part of the path that is in the way.
  TTempMachine::WriteFile(m.Path("blocker"), "a file, not a folder");
  EXPECT_EQ(configwriter::Run({m.Path("blocker/Velmar/Tovix.cfg"), "--demo"}, out, err), 1);
  EXPECT_TRUE(err.contains("cannot make the folder \"" + m.Path("blocker/Velmar") + "\"")) << err.toStdString();
  EXPECT_TRUE(err.contains("\"" + m.Path("blocker") + "\" is not a folder")) << err.toStdString();
  if (::geteuid() != 0) {  // root may write any folder
    ASSERT_TRUE(QDir().mkpath(m.Path("locked")));
    // Read and execute without write: the folder can be entered, but no folder can be made in it.
    ASSERT_TRUE(QFile::setPermissions(m.Path("locked"), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(configwriter::Run({m.Path("locked/Velmar/Tovix.cfg"), "--demo"}, out, err), 1);
    EXPECT_TRUE(err.contains("Permission denied")) << err.toStdString();
    EXPECT_TRUE(err.contains("the default folders need root")) << err.toStdString();
    // Gives the owner write access back. The two checks after the locked run are EXPECTs, so a
    // failure there still reaches this line.
    QFile::setPermissions(m.Path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}
