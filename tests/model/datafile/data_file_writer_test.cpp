// The data file's writer: every file it writes is byte for byte the one the earlier writer wrote
// (their SHA-256 below were taken from that writer's output for the same records), and an append
// knows the file's end without reading the file again: a file that shrank, whose last record is
// not the one written, or that grew by bytes that are no records is refused and left as it is;
// records another program appended in between are kept and followed.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "model/datafile/data_file.h"
#include "model/datafile/data_file_fixtures.h"
#include "support/test_support.h"

namespace {

class DataFileWriter : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    nSeed = 0;
    SetDigestSeedSource([this] { return uint16_t(0x0100 + nSeed++); });
    SetDigestKey(kDefaultDigestKey);
  }
  void TearDown() override {
    SetDigestSeedSource({});
    SetDigestKey(kDefaultDigestKey);
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  static QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  static std::string Sha(const QString& path) {
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex().toStdString();
  }
  // A record of `n` counts whose header differs from the others by its run and sample.
  static void Add(TDataFile& df, int run, int n) {
    TFileRecord h = DistinctHeader();
    h.snRun = int16_t(run);
    h.sSample.SetText(QStringLiteral("s%1").arg(run));
    h.nNPoints = n;
    h.nLength = 507 + 4 * n;
    df.RecAdd(h, Ramp(n, 11 * run));
  }

  QTemporaryDir dir;
  TScriptedPrompter prompts;
  int nSeed = 0;
};

// A file of every record version (3 to 8 and a newer one) with an ROI trailer, read and then
// written in every version there is a writer for, and appended to in versions 7 and 8.
TEST_F(DataFileWriter, EveryWriteIsByteForByteTheEarlierWritersOutput) {
  QByteArray mixed;
  int32_t previous = 0;
  const int versions[] = {3, 4, 5, 6, 7, 8, 5, 8};
  for (int i = 0; i < 8; ++i) {
    TFileRecord h = DistinctHeader();
    h.snRun = int16_t(20 + i);
    const QByteArray rec = RecordBytes(h, versions[i], Ramp(40 + 17 * i, i), previous);
    previous = int32_t(rec.size());
    mixed += rec;
  }
  QByteArray roi(kROISize, '\0');
  PutI32(roi, 0, 7);
  roi[4 + 2] = 1;
  roi[150] = 0x5A;
  TFileRecord trailer;
  TDataFile::RecHeaderInit(trailer);
  trailer.bRecType = 128;
  trailer.nNPoints = 2;
  trailer.nLength = 507;
  WriteAll(Path("mixed.binx"), mixed + EncodeHeader(trailer, 8) + roi + roi);

  struct TOut {
    const char* name;
    const char* sha;
  };
  std::vector<TOut> outs;
  {
    TDataFile df(Path("mixed.binx"));
    ASSERT_EQ(df.nNoofRecords(), 8);
    ASSERT_EQ(df.nNoOfROIs(), 2);
    Add(df, 40, 0);
    Add(df, 41, 250);
    for (int v : {1, 3, 4, 5, 6, 7, 8, 9}) {
      const QString name = QStringLiteral("save%1.binx").arg(v);
      ASSERT_TRUE(df.SaveFile(Path(name), v)) << v << prompts.LastText().toStdString();
    }
  }
  outs.push_back({"save1.DAT", "2344ef1bd35355328a089a0ab10ac7cb53d94615e189b8c75bc784d0818fac11"});
  outs.push_back({"save3.BIN", "b122de9e54caf2c6d9ecbf7711b2cbd6fdab870760261dc01b45a02e1afff041"});
  outs.push_back({"save4.BIN", "65effaaa551600ca0d7d964b7aeb43eeabcf2eaf686fb2c20ce067be2bd44bf7"});
  outs.push_back({"save5.binx", "0f65f35e418f1e2ac735e75c7a4ee0f75b2e2ad659e03d9efdb5e45c3e644705"});
  outs.push_back({"save6.binx", "fc47fb580efc41947e1eb441ba8e48806dbf01cf2d8f5e42e555e8d419a95ad8"});
  outs.push_back({"save7.binx", "40a56b4c1c07e06350c33cc954045dba05a8caa9f4dba8a73794c9be49f8f45c"});
  outs.push_back({"save8.binx", "fc47fb580efc41947e1eb441ba8e48806dbf01cf2d8f5e42e555e8d419a95ad8"});
  outs.push_back({"save9.binx", "fc47fb580efc41947e1eb441ba8e48806dbf01cf2d8f5e42e555e8d419a95ad8"});
  {
    // A run's file: new, appended record by record, in both versions, then saved over and
    // appended again.
    TDataFile df(Path("run.binx"));
    for (int i = 0; i < 5; ++i) {
      Add(df, 60 + i, 100 + 50 * i);
      ASSERT_TRUE(df.AppendUnwrittenRecords(Path("run.binx"), i == 2 ? 7 : 8));
    }
    Add(df, 70, 3);
    Add(df, 71, 0);
    ASSERT_TRUE(df.AppendUnwrittenRecords(Path("run.binx"), 8));
    ASSERT_TRUE(QFile::copy(Path("run.binx"), Path("run-appended.binx")));
    ASSERT_TRUE(df.SaveFile(Path("run.binx"), 8));
    Add(df, 72, 9);
    ASSERT_TRUE(df.AppendUnwrittenRecords(Path("run.binx"), 8));
  }
  outs.push_back({"run-appended.binx", "f056b598de62435d96fb85fc9934860cfd04bdca3ac7db9fc06d5b32270e075e"});
  outs.push_back({"run.binx", "0fdf511c0be52697c48303b8cee3a98a26a17adb7aa922178322398cc4e89759"});
  {
    // Appends to the file read from disk (older versions before them, the trailer after them).
    ASSERT_TRUE(QFile::copy(Path("mixed.binx"), Path("mixed-appended.binx")));
    TDataFile df(Path("mixed-appended.binx"));
    Add(df, 80, 12);
    ASSERT_TRUE(df.AppendUnwrittenRecords(Path("mixed-appended.binx"), 8));
    Add(df, 81, 13);
    ASSERT_TRUE(df.AppendUnwrittenRecords(Path("mixed-appended.binx"), 7));
    // And to a file it did not read.
    ASSERT_TRUE(QFile::copy(Path("save5.binx"), Path("other.binx")));
    Add(df, 82, 14);
    ASSERT_TRUE(df.AppendUnwrittenRecords(Path("other.binx"), 8));
  }
  // Both end in an ROI trailer, whose header the appends link to the last record appended.
  outs.push_back({"mixed-appended.binx", "197bdf0dd93a02d4b474cc2f537973c50047971b967a84ac48a17437a3c3a63e"});
  outs.push_back({"other.binx", "09a383c4497ae84b5429b6b52900f7c2e0196dfea3255a3c75f56b7f7c66791e"});
  for (const TOut& o : outs) EXPECT_EQ(Sha(Path(o.name)), o.sha) << o.name;
  EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.LastText().toStdString();
}

// An append checks the end of the file as its last read, save or append left it, and reads no
// more of the file than that end (a change before it is not seen, which shows that the file is
// not read again). A file whose end changed otherwise is read whole: a valid data file takes the
// new record, and the records it no longer holds are named (`LostRecords`); one that is gone is
// made anew, and says so; only a file that is not a valid data file is refused, with its reason,
// and left as it is.
TEST_F(DataFileWriter, AppendChecksTheEndOfTheFileItLeft) {
  enum TBy { kAppended, kRead, kSaved };
  struct TChange {
    const char* name;
    std::function<void(const QString& path, QByteArray& bytes)> change;
    bool accepted;
    std::vector<int> lost;  // the records of the list the file no longer holds
    QString text;           // the refusal's reason, or the note of an accepted append
  };
  const qint64 kLast = 507 + 4 * 30;  // the last record written: 30 counts
  const auto cut = [](qint64 n) {
    return [n](const QString&, QByteArray& b) { b.chop(qsizetype(n)); };
  };
  const TChange changes[] = {
      {"unchanged", [](const QString&, QByteArray&) {}, true, {}, {}},
      {"a count of its first record changed (not read again)",
       [](const QString&, QByteArray& b) { b[507 + 2] = char(b[507 + 2] ^ 0x55); }, true, {}, {}},
      {"replaced by a copy of itself", [](const QString&, QByteArray&) {}, true, {}, {}},
      {"another program appended a record",
       [kLast](const QString&, QByteArray& b) { b += RecordBytes(DistinctHeader(), 8, Ramp(5, 900), int32_t(kLast)); },
       true, {}, {}},
      {"cut by its last record", cut(kLast), true, {3}, "no longer holds 1 record(s)"},
      {"emptied", [](const QString&, QByteArray& b) { b.clear(); }, true, {0, 1, 2, 3}, "no longer holds 4 record(s)"},
      {"a count of its last record changed",
       [](const QString&, QByteArray& b) { b[b.size() - 5] = char(b[b.size() - 5] ^ 0x01); }, true, {3},
       "no longer holds 1 record(s)"},
      // Saved again by another program with its last record's run (or comment) changed: the
      // record is still the one measured.
      {"its last record's run changed",
       [kLast](const QString&, QByteArray& b) { b[qsizetype(b.size() - kLast + 15)] ^= 0x02; }, true, {}, {}},
      {"removed", [](const QString& p, QByteArray& b) { b = "<gone>"; QFile::remove(p); }, true, {0, 1, 2, 3},
       "The data file \"run.binx\" was not there any more: it was made anew"},
      {"cut inside its last record", cut(10), false, {},
       "the file is damaged (record 4 at byte 1773: length 627 runs past the end of the file)"},
      {"grown by bytes that are no record", [](const QString&, QByteArray& b) { b += QByteArray("\x05\x00junk", 6); },
       false, {}, "the file is damaged (record 5 at byte 2400: the file ends inside the version 5 header)"},
      {"made a folder", [](const QString& p, QByteArray& b) { b = "<folder>"; QFile::remove(p); QDir().mkdir(p); },
       false, {}, "it is a folder, not a data file"},
  };
  for (TBy by : {kAppended, kRead, kSaved}) {
    for (const TChange& c : changes) {
      SCOPED_TRACE(std::string(c.name) + (by == kAppended ? ", after an append" : by == kRead ? ", after a read" : ", after a save"));
      const QString path = Path("run.binx");
      QDir(path).removeRecursively();
      QFile::remove(path);
      std::unique_ptr<TDataFile> df = std::make_unique<TDataFile>(path);
      for (int i = 0; i < 3; ++i) Add(*df, 10 + i, 20 + i);
      ASSERT_TRUE(df->AppendUnwrittenRecords(path, 8));
      Add(*df, 13, 30);
      if (by == kSaved) {
        ASSERT_TRUE(df->SaveFile(path, 8));
      } else {
        ASSERT_TRUE(df->AppendUnwrittenRecords(path, 8));
        if (by == kRead) df = std::make_unique<TDataFile>(path);
      }
      ASSERT_EQ(df->nNoofRecords(), 4);
      const qint64 oldSize = QFileInfo(path).size();
      ASSERT_EQ(oldSize, 4 * 507 + 4 * (20 + 21 + 22 + 30));
      QByteArray bytes = ReadAll(path);
      c.change(path, bytes);
      if (QByteArray(c.name) == "replaced by a copy of itself") {
        ASSERT_TRUE(QFile::copy(path, Path("copy.binx")));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(Path("copy.binx"), path));
      } else if (bytes != "<gone>" && bytes != "<folder>") {
        WriteAll(path, bytes);
      }
      prompts.Shown.clear();
      Add(*df, 14, 7);
      const bool ok = df->AppendUnwrittenRecords(path, 8);
      ASSERT_EQ(ok, c.accepted) << prompts.LastText().toStdString();
      EXPECT_EQ(df->LostRecords(), c.lost);
      if (!ok) {
        EXPECT_TRUE(prompts.LastText().startsWith("No records were appended to \"run.binx\": " + c.text))
            << prompts.LastText().toStdString();
        if (bytes == "<folder>") {
          EXPECT_TRUE(QFileInfo(path).isDir());
        } else {
          EXPECT_EQ(ReadAll(path), bytes);
        }
        EXPECT_EQ(df->npRecsWritten, 4);
        EXPECT_FALSE(df->Record(4)->bInFile);
        continue;
      }
      if (bytes == "<gone>") bytes.clear();
      EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.LastText().toStdString();
      if (c.text.isEmpty()) {
        EXPECT_EQ(df->AppendNote(), QString());
      } else {
        EXPECT_TRUE(df->AppendNote().contains(c.text)) << df->AppendNote().toStdString();
      }
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(df->Record(i)->bInFile, std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end()) << i;
      EXPECT_EQ(df->npRecsWritten, 5 - int(c.lost.size()));
      const QByteArray now = ReadAll(path);
      EXPECT_EQ(now.left(bytes.size()), bytes);
      EXPECT_EQ(now.size(), bytes.size() + 507 + 4 * 7);
      TDataFile back(path);
      // The records the file held, and the new one after them.
      const int records = int(bytes.size() > oldSize ? 6 : bytes.isEmpty() ? 1 : bytes.size() == oldSize ? 5 : 4);
      ASSERT_EQ(back.nNoofRecords(), records);
      EXPECT_EQ(back.Record(records - 1)->Data, Ramp(7, 11 * 14));
      const int32_t previous = bytes.size() > oldSize   ? 507 + 4 * 5
                               : bytes.isEmpty()        ? 0
                               : bytes.size() == oldSize ? int32_t(kLast)
                                                         : 507 + 4 * 22;
      EXPECT_EQ(back.Record(records - 1)->Header.nPrevious, previous);
      // The next append follows the one before.
      Add(*df, 15, 2);
      ASSERT_TRUE(df->AppendUnwrittenRecords(path, 8)) << prompts.LastText().toStdString();
      EXPECT_EQ(df->LostRecords(), std::vector<int>{});
      EXPECT_EQ(TDataFile(path).Record(records)->Header.nPrevious, 507 + 4 * 7);
    }
  }
}

// A record kept in another file (a rescue file) is left out of the appends that follow; a check
// of a file that was emptied names every record the list counted as in it.
TEST_F(DataFileWriter, AppendLeavesOutWhatIsKeptElsewhereAndACheckNamesWhatTheFileLost) {
  const QString path = Path("run.binx");
  TDataFile df(path);
  Add(df, 1, 3);
  Add(df, 2, 4);
  ASSERT_TRUE(df.AppendUnwrittenRecords(path, 8));
  Add(df, 3, 5);
  Add(df, 4, 6);
  const_cast<TDataRecord*>(df.Record(2))->bKeptElsewhere = true;
  ASSERT_TRUE(df.AppendUnwrittenRecords(path, 8));
  TDataFile back(path);
  ASSERT_EQ(back.nNoofRecords(), 3);
  EXPECT_EQ(back.Record(2)->Data, Ramp(6, 44));
  EXPECT_FALSE(df.Record(2)->bInFile);
  EXPECT_EQ(df.CheckRecordsInFile(path), QString());
  EXPECT_EQ(df.LostRecords(), std::vector<int>{});
  WriteAll(path, ReadAll(path).left(507 + 12));
  EXPECT_EQ(df.CheckRecordsInFile(path), QString());
  EXPECT_EQ(df.LostRecords(), (std::vector<int>{1, 3}));
  EXPECT_EQ(df.npRecsWritten, 1);
  WriteAll(path, "not a data file");
  EXPECT_TRUE(df.CheckRecordsInFile(path).startsWith("the file is damaged (record 1 at byte 0:"));
}

}  // namespace
