// The configuration record: every field at its offset (little-endian numbers, booleans,
// strings, index ranges), a byte-identical load and save, missing, short, unreadable and special
// files refused with the reason, and a failed save or a full disk leaving the old file.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include "link/config_record.h"
#include "support/special_files.h"
#include "support/full_disk.h"
#include "support/test_support.h"

namespace {
// A record image with every byte different from its neighbours, as a file from another program.
QByteArray PatternImage() {
  QByteArray a(kConfigRecordSize, '\0');
  for (int i = 0; i < a.size(); ++i) a[i] = char((i * 7 + 3) & 0xFF);
  return a;
}

uint8_t At(const TConfigRecord& r, int offset) { return r.Raw()[offset]; }
}  // namespace

TEST(ConfigRecord, NumbersLandAtTheirOffsetsLittleEndian) {
  TConfigRecord r;
  r.nComPort = 3;
  r.nMaxTemp = 700;                  // 0x02BC
  r.nBaudRate = 57600;               // 0xE100
  r.nSystemType = -2;
  r.nPhotonTimer = 2;
  r.bRL = true;                      // the radioluminescence option, without its extra heater
  r.nHeadType = 1;
  r.fDeadTime[1] = 1.0f;             // 0x3F800000
  r.fDeadTime[3] = -2.0f;            // 0xC0000000
  r.BetaCal[9].dtCalDate = 1.0;      // 0x3FF0000000000000
  r.nBetaCal = 255;
  r.AlphaCal[0].fDoseRateErr = 0.5f; // 0x3F000000
  r.nDetID[3] = 9;
  r.fDetExNoiseF[2] = 1.0f;
  r.unFlt1ID[4] = 10005;             // 0x2715
  r.unFlt2ID[1] = 0xBEEF;
  r.bLSInstalled[29] = true;
  r.nValidComb = 50;
  r.ValidComb[50].snFlt2ID = -1;
  r.ValidComb[1].nLightSource = -1;
  r.nSafeFlt1Pos = 4;
  r.nSafeFlt2Pos = 2;
  r.bCoolerOnAtStart = true;

  struct { int offset; std::vector<uint8_t> bytes; } cases[] = {
      {0, {3}},
      {1, {0xBC, 0x02, 0, 0}},
      {9, {0x00, 0xE1, 0, 0}},
      {13, {0xFE, 0xFF, 0xFF, 0xFF}},
      {19, {2}},
      {20, {1, 0}},
      {24, {1}},
      {37, {0, 0, 0x80, 0x3F}},
      {45, {0, 0, 0, 0xC0}},
      {49 + 9 * 88 + 8, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {929, {255}},
      {930 + 4, {0, 0, 0, 0x3F}},
      {1813, {9}},
      {1896, {0, 0, 0x80, 0x3F}},
      {1910, {0x15, 0x27}},
      {2016, {0xEF, 0xBE}},
      {2157, {1}},
      {2158, {50}},
      {2159 + 49 * 7 + 3, {0xFF, 0xFF}},
      {2159, {0xFF}},
      {2509, {4, 2}},
      {2513, {1}},
  };
  int touched = 0;
  for (const auto& c : cases) {
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(At(r, c.offset + int(i)), c.bytes[i]) << c.offset + i;
    touched += int(c.bytes.size());
  }
  // Nothing else changed: the count of non-zero bytes is the count set above.
  int nonZero = 0;
  for (int i = 0; i < kConfigRecordSize; ++i) nonZero += At(r, i) != 0;
  EXPECT_EQ(nonZero, 33);
  EXPECT_GT(touched, nonZero);  // the cases include zero bytes of the values

  // And the accessors read back what the bytes hold.
  EXPECT_EQ(int(r.nMaxTemp), 700);
  EXPECT_EQ(int(r.nSystemType), -2);
  EXPECT_EQ(float(r.fDeadTime[3]), -2.0f);
  EXPECT_EQ(int(r.unFlt2ID[1]), 0xBEEF);
  EXPECT_EQ(int(r.ValidComb[50].snFlt2ID), -1);
}

TEST(ConfigRecord, BooleansStringsAndIndexRanges) {
  TConfigRecord r;
  QByteArray img = r.Image();
  img[17] = char(0x7F);     // any non-zero byte is true
  img[21] = 1;              // the extra heater of the radioluminescence option
  img[1814] = char(200);    // a length above the capacity of String[25]
  for (int i = 0; i < 25; ++i) img[1815 + i] = char('A' + i);
  img[1840] = 0;            // an empty name
  img[2024] = 3;
  img[2025] = char(0xB5);   // Windows-1252 micro sign
  img[2026] = 'm';
  img[2027] = char(0x80);   // euro sign
  ASSERT_TRUE(r.SetImage(img));
  EXPECT_TRUE(bool(r.bSingleGrain));
  EXPECT_FALSE(bool(r.bPulsing));
  EXPECT_TRUE(bool(r.bRLHeater));
  EXPECT_FALSE(bool(r.bRL));
  EXPECT_EQ(QString(r.sDetName[1]), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(QString(r.sDetName[2]), "");
  EXPECT_EQ(QString(r.sFlt2Name[1]), QString::fromUtf8("µm€"));

  r.bSingleGrain = true;    // written as 1
  EXPECT_EQ(At(r, 17), 1);
  r.sFlt1Name[4] = QString::fromUtf8("Schott BG3 €");
  EXPECT_EQ(At(r, 1990), 12);
  EXPECT_EQ(At(r, 1990 + 12), 0x80);
  r.sFlt1Name[1] = QString(40, 'x');  // cut to the capacity
  EXPECT_EQ(At(r, 1912), 25);
  EXPECT_EQ(At(r, 1938), 0);          // the next name is untouched

  EXPECT_THROW(r.fDeadTime[0], std::out_of_range);
  EXPECT_THROW(r.fDeadTime[4], std::out_of_range);
  EXPECT_THROW(r.ValidComb[0], std::out_of_range);
  EXPECT_THROW(r.BetaCal[10], std::out_of_range);
  EXPECT_NO_THROW(r.bLSInstalled[0]);

  TIrrCalibration cal = r.BetaCal[0];
  EXPECT_TRUE(cal.Missing());
  r.BetaCal[0].fDoseRate = 0.1f;
  r.BetaCal[0].dtCalDate = 45000.5;
  EXPECT_FALSE(r.BetaCal[0].Missing());
  EXPECT_FALSE(r.SetImage(QByteArray(100, 'x')));
}

TEST(ConfigRecord, LoadSaveRoundTripIsByteIdentical) {
  TTempMachine m;
  const QString path = ConfigPath();
  EXPECT_EQ(path, m.Maker() + "/Tovix.cfg");
  QByteArray original = PatternImage();
  TTempMachine::WriteFile(path, original + QByteArray("trailing bytes are ignored"));

  TConfigRecord r;
  QString error = "x";
  ASSERT_EQ(LoadConfigRecord(path, r, &error), TConfigLoad::clOk);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(r.Image(), original);
  ASSERT_TRUE(SaveConfigRecord(path, r, &error)) << error.toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(path), original);  // reserved bytes included; the tail is gone

  // Changing one field changes only its bytes.
  r.nComPort = 5;
  r.fDeadTime[2] = 2.5e-8f;
  ASSERT_TRUE(SaveConfigRecord(path, r));
  QByteArray after = TTempMachine::ReadFile(path);
  ASSERT_EQ(after.size(), kConfigRecordSize);
  for (int i = 0; i < kConfigRecordSize; ++i) {
    if (i == 0 || (i >= 41 && i < 45)) continue;
    ASSERT_EQ(after[i], original[i]) << i;
  }
  EXPECT_EQ(uint8_t(after[0]), 5);
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(m.Maker()).entryList(QDir::Files), QStringList{"Tovix.cfg"});
}

TEST(ConfigRecord, MissingShortAndUnreadableFilesSayWhy) {
  TTempMachine m;
  TConfigRecord r;
  r.nComPort = 7;
  QString error;
  EXPECT_EQ(LoadConfigRecord(m.Maker() + "/Tovix.cfg", r, &error), TConfigLoad::clMissing);
  EXPECT_EQ(error, " \"Tovix.cfg\" file does not exist\n\rRun Runwright to create cfg-file");

  const QString shortPath = m.Maker() + "/short.cfg";
  TTempMachine::WriteFile(shortPath, PatternImage().left(kConfigRecordSize - 1));
  EXPECT_EQ(LoadConfigRecord(shortPath, r, &error), TConfigLoad::clShort);
  EXPECT_TRUE(error.contains("too short")) << error.toStdString();
  EXPECT_TRUE(error.contains("2513 bytes")) << error.toStdString();
  EXPECT_TRUE(error.contains(shortPath));

  TTempMachine::WriteFile(m.Maker() + "/empty.cfg", QByteArray());
  EXPECT_EQ(LoadConfigRecord(m.Maker() + "/empty.cfg", r, &error), TConfigLoad::clShort);

  EXPECT_EQ(LoadConfigRecord(m.Maker(), r, &error), TConfigLoad::clUnreadable);  // a folder
  EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
  EXPECT_EQ(int(r.nComPort), 7);  // a failed load leaves the record as it was
}

// A FIFO or a link to /dev/zero in the record's place is refused at once, naming the file (no
// wait for a writer); a sparse file of 64 GB gives its first record, as any longer file does.
TEST(ConfigRecord, AFifoOrADeviceInTheRecordsPlaceIsRefusedAtOnce) {
  TTempMachine m;
  const QString path = m.Maker() + "/Tovix.cfg";
  for (TSpecialFile kind : {TSpecialFile::sfFifo, TSpecialFile::sfDevZero}) {
    ASSERT_TRUE(PlantSpecialFile(path, kind));
    TFifoRelease release({path}, 10000);
    TConfigRecord r;
    r.nComPort = 7;
    QString error;
    EXPECT_EQ(LoadConfigRecord(path, r, &error), TConfigLoad::clUnreadable) << SpecialFileName(kind);
    EXPECT_FALSE(release.Fired()) << SpecialFileName(kind) << ": the load waited for a writer";
    EXPECT_TRUE(error.contains(path) && error.contains("not a regular file")) << error.toStdString();
    EXPECT_EQ(int(r.nComPort), 7);
  }
  ASSERT_TRUE(PlantSpecialFile(path, TSpecialFile::sfSparse));
  TConfigRecord r;
  r.nComPort = 7;
  EXPECT_EQ(LoadConfigRecord(path, r, nullptr), TConfigLoad::clOk);
  EXPECT_EQ(r.Image(), QByteArray(kConfigRecordSize, '\0'));
}

TEST(ConfigRecord, FailedSaveLeavesTheOldFile) {
  TTempMachine m;
  const QString path = m.Maker() + "/Tovix.cfg";
  QByteArray original = PatternImage();
  TTempMachine::WriteFile(path, original);
  TConfigRecord r;
  r.nComPort = 2;

  // Writes beyond 1000 bytes fail (works for every user, root included).
  QString error;
  bool saved = true;
  {
    TFileSizeLimit limit(1000);
    ASSERT_TRUE(limit.bOk);
    saved = SaveConfigRecord(path, r, &error);
  }

  EXPECT_FALSE(saved);
  EXPECT_TRUE(error.contains("could not be saved")) << error.toStdString();
  EXPECT_TRUE(error.contains("unchanged")) << error.toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(path), original);
  EXPECT_EQ(QDir(m.Maker()).entryList(QDir::Files), QStringList{"Tovix.cfg"});

  // A folder that does not exist: nothing is created.
  EXPECT_FALSE(SaveConfigRecord(m.Path("nowhere/Tovix.cfg"), r, &error));
  EXPECT_FALSE(QFileInfo::exists(m.Path("nowhere")));
}

TEST(ConfigRecord, FullDiskLeavesTheOldFile) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  const QString path = disk.Path("Tovix.cfg");
  const QByteArray original = PatternImage();
  TTempMachine::WriteFile(path, original);
  disk.Fill();
  TConfigRecord r;
  r.nComPort = 2;
  QString error;
  EXPECT_FALSE(SaveConfigRecord(path, r, &error));
  EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(path), original);
  EXPECT_EQ(QDir(disk.Root()).entryList(QDir::Files | QDir::Hidden), (QStringList{".filler", "Tovix.cfg"}));
}
