// Damaged data files: whatever the bytes, reading neither crashes nor hangs nor allocates beyond
// the file, and every record before the damage stays.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "model/datafile/data_file.h"
#include "model/datafile/data_file_fixtures.h"
#include "support/special_files.h"
#include "support/test_support.h"

namespace {

// Builds data files with known or random damage and loads each through the TDataFile constructor.
// Write puts the bytes into a temporary directory, the scripted prompter collects the messages,
// and Aborts counts those that report a stopped read. Such a stop still leaves bFileOpenedOK true
// and keeps the records read so far, whereas a path that is not a regular file leaves it false.
// Records are chained: RecordBytes takes the size of the record before as its last argument.
const QString kAborted = QStringLiteral("File read aborted due to exception message = ");

// Messages pile up in prompts.Shown, so a test that loads several files clears it before each
// load; otherwise Aborts would count earlier ones too.
class BadDataFile : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  // The file closes when f goes out of scope, so the bytes are complete before a reader opens the
  // path. Opening for writing empties an existing file, which lets loops reuse a name. The
  // extension matters, as it selects the import format.
  QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("bad.binx")) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  int Aborts() const {
    int n = 0;
    for (const auto& m : prompts.Shown) n += m.sText.startsWith(kAborted);
    return n;
  }

  QTemporaryDir dir;
  TScriptedPrompter prompts;
};

// In a record of type 128 the point count holds the number of ROI blocks, each kROISize bytes
// long, that follow the header. RecHeaderInit comes first so that the remaining header fields have
// defined values.
QByteArray Trailer(int blocks) {
  TFileRecord t;
  TDataFile::RecHeaderInit(t);
  t.bRecType = 128;
  t.nNPoints = blocks;
  return EncodeHeader(t, 8) + QByteArray(blocks * kROISize, '\x11');
}

// The three records use versions 8, 5 and 4, so the cuts fall inside three header layouts as well
// as inside data and the ROI trailer.
TEST_F(BadDataFile, TruncatedAtEveryOffsetKeepsTheWholeRecordsBefore) {
  const QByteArray r1 = RecordBytes(DistinctHeader(), 8, Ramp(3));
  const QByteArray r2 = RecordBytes(DistinctHeader(), 5, Ramp(2), r1.size());
  const QByteArray r3 = RecordBytes(DistinctHeader(), 4, Ramp(1), r2.size());
  const QByteArray full = r1 + r2 + r3 + Trailer(1);
  // End offset of each record, counted from the start of the file.
  const std::vector<int> ends = {int(r1.size()), int(r1.size() + r2.size()), int(r1.size() + r2.size() + r3.size())};
  for (int cut = 0; cut <= full.size(); ++cut) {
    prompts.Shown.clear();
    TDataFile df(Write(full.left(cut)));
    ASSERT_TRUE(df.bFileOpenedOK);
    int whole = 0;
    // A record counts as whole once its end is within the cut; the comparison adds 0 or 1.
    for (int e : ends) whole += e <= cut;
    ASSERT_EQ(df.nNoofRecords(), whole) << "cut at " << cut;
    // A file that ends exactly between records is complete, even with no trailer or no bytes at
    // all, so no message is due. Any other cut must give exactly one.
    const bool atBoundary = cut == 0 || cut == full.size() || std::find(ends.begin(), ends.end(), cut) != ends.end();
    EXPECT_EQ(Aborts(), atBoundary ? 0 : 1) << "cut at " << cut;
    EXPECT_EQ(df.nNoOfROIs(), cut == full.size() ? 1 : 0);
    if (whole > 0) {
      // The records hold 3, 2 and 1 points, so the last whole one has 4 - whole: with two whole
      // records, 2 points.
      EXPECT_EQ(df.Record(whole - 1)->Data.size(), size_t(4 - whole));
    }
  }
}

TEST_F(BadDataFile, ImpossibleValuesStopTheReadAfterTheGoodRecords) {
  const QByteArray good = RecordBytes(DistinctHeader(), 8, Ramp(3));
  const QByteArray good2 = RecordBytes(DistinctHeader(), 7, Ramp(2), good.size());
  struct TCase {
    const char* sName;
    std::function<QByteArray()> Bad;
    const char* sWhy;
    bool bAtEnd = false;  // only the end of a file can cut a record short
  };
  // Starts from a valid version 8 record of 4 points and damages only the fields named. The
  // version is at byte 0, the length at 2, the count at 10 and the record type at 14.
  auto v8 = [&](auto change) {
    QByteArray b = RecordBytes(DistinctHeader(), 8, Ramp(4));
    change(b);
    return b;
  };
  // The length must cover the header and 4 bytes a point: 4 points need 507 + 16 = 523, so 507 is
  // too short. For 0x7FFFFFFF points this sum does not fit 32 bits; wrapped, it would come to 503
  // and the length would seem sufficient.
  const std::vector<TCase> cases = {
      {"negative point count", [&] { return v8([](QByteArray& b) { PutI32(b, 10, -1); }); }, "point count -1 is impossible"},
      {"huge point count", [&] { return v8([](QByteArray& b) { PutI32(b, 10, 0x7FFFFFFF); PutI32(b, 2, 0x7FFFFFFF); }); },
       "length 2147483647 is too short for 2147483647 points"},
      {"huge point count with its length", [&] {
         // Length and count agree, 507 + 4 * 500000000 = 2000000507, so only the comparison with
         // the end of the file can stop this one before memory is taken.
         return v8([](QByteArray& b) { PutI32(b, 10, 500000000); PutI32(b, 2, 2000000507); });
       }, "length 2000000507 runs past the end"},
      {"length shorter than the counts", [&] { return v8([](QByteArray& b) { PutI32(b, 2, 507); }); }, "is too short for 4 points"},
      {"zero length", [&] { return v8([](QByteArray& b) { PutI32(b, 2, 0); }); }, "length 0 is too short"},
      {"negative length", [&] { return v8([](QByteArray& b) { PutI32(b, 2, -20); }); }, "is too short"},
      {"length past the end", [&] { return v8([](QByteArray& b) { PutI32(b, 2, 5000); }); }, "length 5000 runs past the end"},
      {"version 0", [&] { return QByteArray(600, '\0'); }, "version 0 is not a data record version"},
      {"version 2", [&] { return v8([](QByteArray& b) { PutU16(b, 0, 2); }); }, "version 2 is not"},
      {"newer version too short", [&] { return v8([](QByteArray& b) { PutU16(b, 0, 65535); PutI32(b, 2, 100); }); }, "too short"},
      {"negative ROI count", [&] { return v8([](QByteArray& b) { b[14] = char(0x80); PutI32(b, 10, -5); }); }, "ROI count -5"},
      {"huge ROI count", [&] { return v8([](QByteArray& b) { b[14] = char(0xFF); PutI32(b, 10, 100000000); }); },
       "100000000 ROI blocks run past the end"},
      {"version 3 negative length", [&] {
         QByteArray b = RecordBytes(DistinctHeader(), 3, Ramp(2));
         // Version 3 has a signed 16-bit length. Read as unsigned, -1 would be 65535 and the
         // complaint would be about the end of the file instead.
         PutI16(b, 2, -1);
         return b;
       }, "is too short"},
      {"version 4 point count beyond the file", [&] {
         QByteArray b = RecordBytes(DistinctHeader(), 4, Ramp(2));
         PutU16(b, 6, 65535);
         PutU16(b, 2, 65535);
         return b;
       }, "length 65535 is too short for 65535 points"},
      {"version 4 length beyond the file", [&] {
         QByteArray b = RecordBytes(DistinctHeader(), 4, Ramp(2));
         // Version 4 has an unsigned 16-bit length, so 60000 stays positive and is ample for 2
         // points; the end of the file is what rules it out.
         PutU16(b, 2, 60000);
         return b;
       }, "length 60000 runs past the end"},
      {"header cut off", [&] { return RecordBytes(DistinctHeader(), 8, {}).left(300); }, "ends inside the version 8 header", true},
      {"one byte", [&] { return QByteArray(1, '\x08'); }, "ends inside the record's version", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.sName);
    prompts.Shown.clear();
    // The good records, the bad one and a good record after it (which is not reached).
    TDataFile df(Write(good + good2 + c.Bad() + (c.bAtEnd ? QByteArray() : good)));
    EXPECT_EQ(df.nNoofRecords(), 2);
    EXPECT_EQ(df.nNoOfROIs(), 0);
    ASSERT_EQ(Aborts(), 1);
    // The message must name the damaged record, counted from 1, and the byte where it starts,
    // which is the combined size of the two good ones.
    EXPECT_TRUE(prompts.LastText().contains(QStringLiteral("record 3 at byte %1").arg(good.size() + good2.size())))
        << prompts.LastText().toStdString();
    EXPECT_TRUE(prompts.LastText().contains(QString::fromLatin1(c.sWhy))) << prompts.LastText().toStdString();
    EXPECT_EQ(df.npRecsWritten, 2);
    // This is the version of the second good record, the last one kept; the damaged record must
    // not alter it.
    EXPECT_EQ(df.nFFVersion, 7);
  }
}

// The fixed seed makes a failing round repeatable. One round in three uses random bytes, the
// others a damaged copy of a valid file with six records and a trailer.
TEST_F(BadDataFile, RandomAndMutatedBytesNeverCrash) {
  std::mt19937 rng(12345);
  QByteArray valid;
  int previous = 0;
  for (int v : {8, 5, 3, 7, 4, 8}) {
    const QByteArray r = RecordBytes(DistinctHeader(), v, Ramp(5 + v), previous);
    previous = r.size();
    valid += r;
  }
  valid += Trailer(2);
  for (int round = 0; round < 300; ++round) {
    QByteArray b;
    if (round % 3 == 0) {
      // Random bytes, often starting with a plausible version.
      b.resize(int(rng() % 3000));
      for (auto& c : b) c = char(rng());
      // Versions 3 to 9 get past the version check more often than pure noise would, so the length
      // and count checks are reached too. The size test keeps the two-byte write inside the array.
      if (b.size() >= 2 && rng() % 2) PutU16(b, 0, quint16(3 + rng() % 7));
    } else {
      // A valid file with a few bytes changed and perhaps cut short.
      b = valid;
      const int flips = 1 + int(rng() % 6);
      for (int k = 0; k < flips; ++k) b[int(rng() % b.size())] = char(rng());
      // The remainder is below the current size, so this cut removes at least one byte and may
      // leave none.
      if (rng() % 2) b.truncate(int(rng() % b.size()));
    }
    prompts.Shown.clear();
    TDataFile df(Write(b, QStringLiteral("r%1.binx").arg(round % 7)));
    ASSERT_TRUE(df.bFileOpenedOK);
    // Whatever was read fits in the file.
    qint64 bytes = 0;
    // Each value takes 4 bytes. The sum leaves out the headers, so it must stay within the file
    // size; a reader that trusted a false count would exceed it.
    for (int i = 0; i < df.nNoofRecords(); ++i) bytes += 4 * qint64(df.Record(i)->Data.size());
    EXPECT_LE(bytes + qint64(df.nNoOfROIs()) * kROISize, b.size());
    EXPECT_LE(prompts.Shown.size(), 2);
  }
}

TEST_F(BadDataFile, DamagedImportsKeepTheRecordsBefore) {
  // A ".DAT" of random bytes in a size of format 1: channel values that are no counts stop it.
  std::mt19937 rng(7);
  QByteArray b(3 * 2095, '\0');
  for (auto& c : b) c = char(rng());
  TDataFile dat(Write(b, "x.DAT"));
  // How many records survive depends on the random bytes, so only the upper limit is fixed: 3
  // records of 2095 bytes.
  EXPECT_LE(dat.nNoofRecords(), 3);
  // A ".TL" with a negative channel count after a good record.
  QByteArray tl(2 * 1086, '\0');
  // Records here are 1086 bytes long with a 16-bit channel count at offset 1002. The first holds 5
  // channels and is kept; the second claims -2 and ends the read.
  PutI16(tl, 1002, 5);
  PutI16(tl, 1086 + 1002, -2);
  TDataFile t(Write(tl, "x.TL"));
  EXPECT_EQ(t.nNoofRecords(), 1);
  EXPECT_TRUE(prompts.LastText().contains("channel count -2 is impossible"));
}

}  // namespace

// A FIFO or a link to /dev/zero under a data file's name, of each kind: refused at once (no wait
// for a writer, nothing read), naming the file; a sparse file of 64 GB is a damaged one.
TEST_F(BadDataFile, AFifoOrADeviceInADataFilesPlaceIsRefusedAtOnce) {
  for (const char* name : {"planted.binx", "planted.DAT", "planted.TL"})
    for (TSpecialFile kind : {TSpecialFile::sfFifo, TSpecialFile::sfDevZero, TSpecialFile::sfSparse}) {
      const QString path = dir.filePath(name);
      ASSERT_TRUE(PlantSpecialFile(path, kind));
      // Set up before the load: if the reader blocks on the FIFO, this releases it after 10000 ms,
      // so the test fails through Fired instead of hanging.
      TFifoRelease release({path}, 10000);
      prompts.Shown.clear();
      TDataFile f(path);
      EXPECT_FALSE(release.Fired()) << name << ", " << SpecialFileName(kind) << ": the read waited for a writer";
      EXPECT_EQ(f.nNoofRecords(), 0) << name << ", " << SpecialFileName(kind);
      // A sparse file is a regular file, so the refusal does not apply to it; it merely has to
      // yield no records.
      if (kind != TSpecialFile::sfSparse) {
        EXPECT_FALSE(f.bFileOpenedOK) << name << ", " << SpecialFileName(kind);
        EXPECT_TRUE(prompts.LastText().contains(path) && prompts.LastText().contains("not a regular file"))
            << name << ", " << SpecialFileName(kind) << ": " << prompts.LastText().toStdString();
      }
    }
}
