// The luminescence data file: every version written and read back (checked against a reader of
// the format written apart), appends of the unwritten records, the region-of-interest trailer,
// damaged, refused and read-only files, a full disk, imports, the digest and the gauge.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>

#include "model/datafile/data_file.h"
#include "model/datafile/data_file_fixtures.h"
#include "support/full_disk.h"
#include "support/test_support.h"

namespace {

class DataFile : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    SetDigestSeedSource([] { return uint16_t(0x0102); });
    SetDigestKey(kDefaultDigestKey);
  }
  void TearDown() override {
    SetDigestSeedSource({});
    SetDigestKey(kDefaultDigestKey);
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Three records with distinct headers and counts.
  void Fill(TDataFile& df, int points = 5) {
    for (int i = 0; i < 3; ++i) {
      TFileRecord h = DistinctHeader();
      h.snRun = int16_t(10 + i);
      h.nNPoints = points + i;
      h.nLength = 507 + 4 * h.nNPoints;
      df.RecAdd(h, Ramp(points + i, 100 * i));
    }
  }

  QTemporaryDir dir;
  TScriptedPrompter prompts;
};

TEST_F(DataFile, MissingFileIsCreatedEmptyAndOtherExtensionsReadNothing) {
  TDataFile df(Path("new.binx"));
  EXPECT_TRUE(df.bFileOpenedOK);
  EXPECT_EQ(df.nNoofRecords(), 0);
  EXPECT_EQ(df.nCurentRec(), -1);
  EXPECT_TRUE(QFileInfo::exists(Path("new.binx")));
  EXPECT_EQ(QFileInfo(Path("new.binx")).size(), 0);

  TDataFile other(Path("notes.txt"));
  EXPECT_FALSE(other.bFileOpenedOK);
  EXPECT_FALSE(QFileInfo::exists(Path("notes.txt")));
  EXPECT_TRUE(prompts.Shown.isEmpty());

  TDataFile nowhere(Path("no/such/folder/x.binx"));
  EXPECT_FALSE(nowhere.bFileOpenedOK);
  EXPECT_EQ(prompts.LastText(),
            "Unable to open \"x.binx\". Check whether this file is \"Read Only\" or in use by another program");
}

TEST_F(DataFile, RecNewGivesTheDefaultHeaderAndZeroCounts) {
  TDataFile df(Path("a.binx"));
  df.RecNew(100);
  ASSERT_EQ(df.RecRead(df.nNoofRecords() - 1), 0);
  EXPECT_EQ(df.frCurent.nLength, 907);
  EXPECT_EQ(df.frCurent.nNPoints, 100);
  EXPECT_EQ(df.frCurent.unVersion, 8);
  EXPECT_EQ(df.frCurent.sSample.Text(), "untitled");
  EXPECT_EQ(df.frCurent.sTime.Text(), "000000");
  EXPECT_EQ(df.frCurent.sDate.Text(), "000000");
  EXPECT_EQ(df.frCurent.fTimeTick, 1.0e-7f);
  EXPECT_EQ(df.frCurent.bDtID, 255);
  EXPECT_EQ(df.frCurent.unFlt1ID, 65535);
  EXPECT_EQ(df.frCurent.unFlt2ID, 65535);
  EXPECT_EQ(df.frCurent.fExNoiseF, 0.0f);
  ASSERT_NE(df.lstData, nullptr);
  EXPECT_EQ(df.lstData->size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(df.GetData(i), 0);
  EXPECT_EQ(df.npRecsWritten, 0);
}

// Fields that a version holds must come back; the rest get the old-header defaults.
void ExpectSameFields(const TFileRecord& want, const TFileRecord& got, int version) {
  for (const TFieldDef& d : RecordLayout()) {
    const std::string name = d.sName;
    if (d.Kind == TFieldKind::Zero || name == "ProtectionCode" || name == "unVersion" || name == "nLength" ||
        name == "nPrevious" || name == "nNPoints")
      continue;
    if (!d.Slot(version).Present()) continue;
    if (d.Kind == TFieldKind::Str) {
      const int room = d.Slot(version).nWidth - 1;
      const uint8_t* a = static_cast<const uint8_t*>(d.CRef(want));
      const uint8_t* b = static_cast<const uint8_t*>(d.CRef(got));
      const int len = std::min<int>(a[0], room);
      EXPECT_EQ(b[0], len) << name << " v" << version;
      EXPECT_EQ(0, std::memcmp(a + 1, b + 1, size_t(len))) << name << " v" << version;
    } else {
      EXPECT_EQ(0, std::memcmp(d.CRef(want), d.CRef(got), d.nWidth)) << name << " v" << version;
    }
  }
}

TEST_F(DataFile, EveryWrittenVersionRoundTrips) {
  struct TCase {
    int nVersion;
    const char* sExt;
    int nLayout;
  };
  for (const TCase& c : {TCase{3, "BIN", 3}, TCase{4, "BIN", 4}, TCase{5, "binx", 5}, TCase{6, "binx", 8},
                         TCase{7, "binx", 7}, TCase{8, "binx", 8}, TCase{9, "binx", 8}}) {
    SCOPED_TRACE(c.nVersion);
    TDataFile df(Path(QStringLiteral("rt%1.binx").arg(c.nVersion)));
    Fill(df);
    ASSERT_TRUE(df.SaveFile(Path(QStringLiteral("rt%1.binx").arg(c.nVersion)), c.nVersion));
    const QString written = Path(QStringLiteral("rt%1.%2").arg(c.nVersion).arg(c.sExt));
    EXPECT_EQ(df.sDataName, written);
    EXPECT_EQ(df.npRecsWritten, 3);
    const int hsize = HeaderSize(c.nLayout);
    EXPECT_EQ(QFileInfo(written).size(), 3 * hsize + 4 * (5 + 6 + 7));

    TDataFile back(written);
    ASSERT_EQ(back.nNoofRecords(), 3);
    EXPECT_EQ(back.nFFVersion, c.nLayout);
    EXPECT_EQ(back.npRecsWritten, 3);
    int previous = 0;
    for (int i = 0; i < 3; ++i) {
      const TDataRecord* w = df.Record(i);
      const TDataRecord* r = back.Record(i);
      EXPECT_EQ(r->Header.unVersion, c.nLayout);
      EXPECT_EQ(r->Header.nNPoints, 5 + i);
      EXPECT_EQ(r->Header.nLength, hsize + 4 * (5 + i));
      EXPECT_EQ(r->Header.nPrevious, previous);
      previous = r->Header.nLength;
      EXPECT_EQ(r->Data, w->Data);
      ExpectSameFields(w->Header, r->Header, c.nLayout);
    }
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.LastText().toStdString();
  }
}

// The independent reader under tests/ decodes what the program wrote.
TEST_F(DataFile, IndependentReaderAgreesWithTheWrittenBytes) {
  const QString python = QStandardPaths::findExecutable("python3");
  if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
  const QString script = QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/tests/model/datafile/binx_dump.py");
  ASSERT_TRUE(QFileInfo::exists(script)) << script.toStdString();
  for (int v : {3, 4, 5, 7, 8}) {
    SCOPED_TRACE(v);
    TDataFile df(Path(QStringLiteral("ind%1.binx").arg(v)));
    Fill(df, 3);
    ASSERT_TRUE(df.SaveFile(df.sDataName, v));
    QProcess p;
    p.start(python, {script, df.sDataName});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject out = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_TRUE(out["error"].isNull()) << out["error"].toString().toStdString();
    const QJsonArray recs = out["records"].toArray();
    ASSERT_EQ(recs.size(), 3);
    for (int i = 0; i < 3; ++i) {
      const QJsonObject r = recs[i].toObject();
      const QJsonObject f = r["fields"].toObject();
      const TFileRecord& h = df.Record(i)->Header;
      EXPECT_EQ(r["version"].toInt(), v);
      EXPECT_TRUE(r["nonzero_unassigned"].toArray().isEmpty());
      EXPECT_EQ(f["nNPoints"].toInt(), 3 + i);
      EXPECT_EQ(f["nLength"].toInt(), HeaderSize(v) + 4 * (3 + i));
      EXPECT_EQ(f["snRun"].toInt(), h.snRun);
      EXPECT_EQ(f["snSet"].toInt(), 202);
      EXPECT_EQ(f["snPosition"].toInt(), 203);
      EXPECT_EQ(f["snGrainNumber"].toInt(), 1004);
      EXPECT_EQ(f["sSample"].toString(), "sample-abcdefghijklm");
      EXPECT_EQ(f["sComment"].toString(), "a comment that says what was measured");
      EXPECT_EQ(f["sFName"].toString(), v <= 4 ? "seqfile1" : "seqfile1.SEQ");
      EXPECT_EQ(f["sTime"].toString(), "140509");
      EXPECT_EQ(f["sDate"].toString(), "141226");
      EXPECT_EQ(f["bDType"].toInt(), 6);
      EXPECT_EQ(f["fBl_Time"].toDouble(), 11.5);
      EXPECT_EQ(f["bBl_Unit"].toInt(), 3);
      EXPECT_EQ(f["fBg"].toDouble(), 15.5);
      EXPECT_EQ(f["snShift"].toInt(), -16);
      EXPECT_EQ(f["bTag"].toInt(), 17);
      EXPECT_EQ(f["snNextInGroup"].toInt(), -1019);
      EXPECT_EQ(f["lnIntegral2"].toInt(), -100021);
      EXPECT_EQ(f["lnIntegral4"].toInt(), 100023);
      EXPECT_EQ(f["bLType"].toInt(), 10);
      EXPECT_EQ(f["bLightSource"].toInt(), 11);
      EXPECT_EQ(f["fLightPower"].toDouble(), 24.25);
      EXPECT_EQ(f["fHigh"].toDouble(), 26.25);
      EXPECT_EQ(f["snTemperature"].toInt(), 1028);
      EXPECT_EQ(f["fAn_Time"].toDouble(), 31.75);
      EXPECT_EQ(f["snOff"].toInt(), 1034);
      EXPECT_EQ(f["fIRR_Time"].toDouble(), 35.125);
      EXPECT_EQ(f["bIRR_Type"].toInt(), 4);
      if (v >= 4) {
        EXPECT_EQ(f["snCurveNo"].toInt(), 1005);
        EXPECT_EQ(f["nTimeSinceIrr"].toInt(), 100038);
        EXPECT_EQ(f["bGateEnabled"].toInt(), 42);
        EXPECT_EQ(f["nGateEnd"].toInt(), 100044);
        EXPECT_EQ(f["bPTenabled"].toInt(), 45);
      }
      if (v >= 5) {
        EXPECT_EQ(f["snMeasTemp"].toInt(), 1029);
        EXPECT_EQ(f["fIRR_DoseRate"].toDouble(), 0.0625);
        EXPECT_EQ(f["fXrfDTfraction"].toDouble(), 0.25);
        EXPECT_EQ(f["nXrfCurr"].toInt(), 100051);
      }
      if (v >= 7) {
        EXPECT_EQ(f["fDoseRateErr"].toDouble(), 0.125);
        EXPECT_EQ(f["bDtID"].toInt(), 53);
        EXPECT_EQ(f["unFlt1ID"].toInt(), 10054);
        EXPECT_EQ(f["fExNoiseF"].toDouble(), 1.5);
        EXPECT_EQ(f["ProtectionCode"].toInt(), 0);
      }
      if (v == 8) {
        EXPECT_EQ(f["bRecType"].toInt(), 3);
        EXPECT_EQ(f["mMrk3Y"].toDouble(), -62.5);
        EXPECT_EQ(f["fExtrEnd"].toDouble(), 64.5);
        EXPECT_EQ(qint64(f["Digest"].toDouble()), qint64(h.Digest));
      }
      const QJsonArray counts = r["counts"].toArray();
      ASSERT_EQ(size_t(counts.size()), df.Record(i)->Data.size());
      for (int k = 0; k < counts.size(); ++k) EXPECT_EQ(counts[k].toInt(), df.Record(i)->Data[size_t(k)]);
    }
  }
}

TEST_F(DataFile, LengthsConvertBetweenVersions) {
  // A version 5 record of 250 points followed by another: saved as version 8.
  QByteArray bytes = RecordBytes(DistinctHeader(), 5, Ramp(250));
  ASSERT_EQ(GetI32(bytes, 2), 1423);
  bytes += RecordBytes(DistinctHeader(), 5, Ramp(250), 1423);
  WriteAll(Path("old.binx"), bytes);
  TDataFile df(Path("old.binx"));
  ASSERT_EQ(df.nNoofRecords(), 2);
  EXPECT_EQ(df.Record(1)->Header.nPrevious, 1423);
  ASSERT_TRUE(df.SaveFile(Path("old.binx"), 8));
  TDataFile back(Path("old.binx"));
  ASSERT_EQ(back.nNoofRecords(), 2);
  EXPECT_EQ(back.Record(0)->Header.nLength, 1507);
  EXPECT_EQ(back.Record(1)->Header.nPrevious, 1507);
  ExpectSameFields(df.Record(0)->Header, back.Record(0)->Header, 5);

  // 1,000 channels: 4507, 4447, 4423 and 4272 bytes.
  TDataFile big(Path("big.binx"));
  TFileRecord h = DistinctHeader();
  h.nNPoints = 1000;
  big.RecAdd(h, Ramp(1000));
  for (auto [v, len] : {std::pair{8, 4507}, {7, 4447}, {5, 4423}, {4, 4272}}) {
    ASSERT_TRUE(big.SaveFile(Path("big.binx"), v));
    TDataFile r(big.sDataName);
    ASSERT_EQ(r.nNoofRecords(), 1);
    EXPECT_EQ(r.Record(0)->Header.nLength, len) << v;
  }
  // The in-memory conversion to a version 7 header.
  TDataFile conv(Path("conv.binx"));
  TFileRecord h5 = DistinctHeader();
  h5.unVersion = 5;
  h5.nNPoints = 250;
  h5.nLength = 1423;
  h5.nPrevious = 1423;
  conv.frCurent = h5;
  TFileRecord h7;
  conv.CastToHeader7(h7);
  EXPECT_EQ(h7.unVersion, 7);
  EXPECT_EQ(h7.nLength, 1447);
  EXPECT_EQ(h7.nPrevious, 1447);
  EXPECT_EQ(h7.bRecType, 0);
  EXPECT_EQ(h7.fExtrEnd, 0.0f);
  EXPECT_EQ(h7.Digest, 0u);
  EXPECT_EQ(h7.fExNoiseF, 1.5f);
  EXPECT_EQ(h7.snRun, 201);
}

TEST_F(DataFile, MixedVersionsInOneFile) {
  QByteArray bytes;
  int previous = 0;
  for (int v : {3, 4, 5, 6, 7, 5, 8}) {
    const QByteArray rec = RecordBytes(DistinctHeader(), v, Ramp(4 + v), previous);
    previous = rec.size();
    bytes += rec;
  }
  WriteAll(Path("mixed.binx"), bytes);
  TDataFile df(Path("mixed.binx"));
  ASSERT_EQ(df.nNoofRecords(), 7);
  EXPECT_EQ(df.nFFVersion, 8);
  int i = 0;
  for (int v : {3, 4, 5, 6, 7, 5, 8}) {
    const TDataRecord* r = df.Record(i++);
    EXPECT_EQ(r->Header.unVersion, v);
    EXPECT_EQ(r->Data, Ramp(4 + v));
    EXPECT_EQ(r->lpMax, *std::max_element(r->Data.begin(), r->Data.end()));
    EXPECT_EQ(r->lpMin, *std::min_element(r->Data.begin(), r->Data.end()));
    ExpectSameFields(DistinctHeader(), r->Header, v);
    // What the older versions lack.
    if (v <= 6) {
      EXPECT_EQ(r->Header.unFlt1ID, 65535);
      EXPECT_EQ(r->Header.fExNoiseF, 1.0f);
      EXPECT_EQ(r->Header.bDtID, 0);
    }
    if (v <= 5) {
      EXPECT_EQ(r->Header.fDoseRateErr, 0.0f);
    }
    if (v == 3) {
      EXPECT_EQ(r->Header.snCurveNo, 0);
    }
  }
  EXPECT_TRUE(prompts.Shown.isEmpty());

  // A version 5 file then read to its end: the file version is that of the last header.
  WriteAll(Path("v58.binx"), RecordBytes(DistinctHeader(), 8, Ramp(3)) + RecordBytes(DistinctHeader(), 5, Ramp(3), 519));
  TDataFile v58(Path("v58.binx"));
  EXPECT_EQ(v58.nNoofRecords(), 2);
  EXPECT_EQ(v58.nFFVersion, 5);
}

QByteArray RoiTrailer(int blocks) {
  TFileRecord t;
  TDataFile::RecHeaderInit(t);
  t.bRecType = 128;
  t.nNPoints = blocks;
  QByteArray b = EncodeHeader(t, 8);
  for (int k = 0; k < blocks; ++k) {
    QByteArray roi(kROISize, '\0');
    PutI32(roi, 0, 10 + k);
    roi[4 + 4] = 1;                 // used for position 5
    if (k == 1) roi[4 + 47] = 1;    // and the second one for position 48
    roi[104 + k] = char(0x40 + k);  // a byte of the outline
    b += roi;
  }
  return b;
}

TEST_F(DataFile, RoiTrailerIsReadSavedAndKeptByAppends) {
  const QByteArray rec = RecordBytes(DistinctHeader(), 8, Ramp(6));
  WriteAll(Path("roi.binx"), rec + RoiTrailer(3));
  TDataFile df(Path("roi.binx"));
  ASSERT_EQ(df.nNoofRecords(), 1);
  ASSERT_EQ(df.nNoOfROIs(), 3);
  EXPECT_EQ(df.GetROI(2).NofPoints, 12);
  EXPECT_EQ(df.GetROI(7).NofPoints, 10);  // outside: block 0
  EXPECT_EQ(df.GetNoofROIsForPosition(5), 3);
  EXPECT_EQ(df.GetNoofROIsForPosition(48), 1);
  EXPECT_EQ(df.GetNoofROIsForPosition(1), 0);
  EXPECT_EQ(df.GetNoofROIsForPosition(49), 0);
  EXPECT_EQ(df.GetNoofROIsForPosition(0), 0);

  // Saving writes the records, then the trailer header and the blocks unchanged.
  df.RecRead(0);
  ASSERT_TRUE(df.SaveFile(Path("roi2.binx"), 8));
  const QByteArray saved = ReadAll(Path("roi2.binx"));
  EXPECT_EQ(saved.size(), rec.size() + 507 + 3 * 504);
  EXPECT_EQ(saved.right(3 * 504), RoiTrailer(3).right(3 * 504));
  EXPECT_EQ(df.frCurent.bRecType, 128);
  EXPECT_EQ(df.nCurentRec(), -1);  // the trailer header cannot be stored into a record
  df.RecWriteHeader();
  EXPECT_EQ(df.Record(0)->Header.bRecType, 3);

  // Appending keeps the trailer at the end and the new records readable.
  TFileRecord h = DistinctHeader();
  h.nNPoints = 4;
  df.RecAdd(h, Ramp(4, 50));
  df.RecAdd(h, Ramp(4, 60));
  ASSERT_TRUE(df.AppendUnwrittenRecords(Path("roi2.binx"), 8));
  TDataFile back(Path("roi2.binx"));
  ASSERT_EQ(back.nNoofRecords(), 3);
  EXPECT_EQ(back.nNoOfROIs(), 3);
  EXPECT_EQ(back.Record(2)->Data, Ramp(4, 60));
  EXPECT_EQ(back.Record(1)->Header.nPrevious, rec.size());
  EXPECT_EQ(back.Record(2)->Header.nPrevious, 507 + 16);
  EXPECT_EQ(ReadAll(Path("roi2.binx")).right(3 * 504), RoiTrailer(3).right(3 * 504));
  EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.LastText().toStdString();
}

// A reader of record-based data files written from the file format alone (none of the program's
// own decoding): record after record by its length, each header's size by its version, the ROI
// trailer where a version-8 header has bit 7 of its record type set.
struct TRoiFileRecord {
  int version = 0, length = 0, previous = 0, points = 0;
  std::vector<int32_t> counts;
};
struct TRoiFile {
  std::vector<TRoiFileRecord> records;
  bool trailer = false;
  int trailerPrevious = -1, blocks = 0;
  QByteArray blockBytes;
  QString error;  // empty when the file is whole
};

TRoiFile ReadRoiFileApart(const QByteArray& b) {
  TRoiFile f;
  const auto i32 = [&](qint64 at) { return qint32(quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
                                                  quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24); };
  const auto u16 = [&](qint64 at) { return int(quint8(b[at])) | int(quint8(b[at + 1])) << 8; };
  qint64 at = 0;
  while (at < b.size()) {
    if (b.size() - at < 2) return f.error = QStringLiteral("a version cut at %1").arg(at), f;
    const int v = u16(at);
    const int header = v == 8 ? 507 : v == 7 || v == 6 ? 447 : v == 5 ? 423 : v == 4 || v == 3 ? 272 : 0;
    if (header == 0) return f.error = QStringLiteral("version %1 at %2").arg(v).arg(at), f;
    if (b.size() - at < header) return f.error = QStringLiteral("a header cut at %1").arg(at), f;
    const bool narrow = v <= 4;
    const int length = narrow ? (v == 4 ? u16(at + 2) : qint16(u16(at + 2))) : i32(at + 2);
    const int previous = narrow ? (v == 4 ? u16(at + 4) : qint16(u16(at + 4))) : i32(at + 6);
    const int points = narrow ? (v == 4 ? u16(at + 6) : qint16(u16(at + 6))) : i32(at + 10);
    if (v == 8 && (quint8(b[at + 14]) & 0x80)) {
      f.trailer = true;
      f.trailerPrevious = previous;
      f.blocks = points;
      if (b.size() - at - header != qint64(points) * 504)
        return f.error = QStringLiteral("%1 bytes after a trailer of %2 blocks").arg(b.size() - at - header).arg(points), f;
      f.blockBytes = b.mid(at + header);
      return f;
    }
    if (points < 0 || length != header + 4 * points || b.size() - at < length)
      return f.error = QStringLiteral("record at %1: length %2, %3 points").arg(at).arg(length).arg(points), f;
    TRoiFileRecord r{v, length, previous, points, {}};
    for (int k = 0; k < points; ++k) r.counts.push_back(i32(at + header + 4 * k));
    f.records.push_back(r);
    at += length;
  }
  return f;
}

// Records appended to a file that ends in an ROI trailer go before the trailer, and the trailer
// header's link to the record before it (`nPrevious`, that record's length) follows: a reader
// that walks the file by the format finds the chain of lengths whole, the trailer last and its
// blocks as they were. The file was written by another program (its trailer linked to its last
// record) or saved by this one.
TEST_F(DataFile, AnAppendBeforeTheRoiTrailerLinksTheTrailerToTheNewLastRecord) {
  const QByteArray first = RecordBytes(DistinctHeader(), 8, Ramp(6));
  const QByteArray second = RecordBytes(DistinctHeader(), 5, Ramp(9, 40), int32_t(first.size()));
  const QByteArray blocks = RoiTrailer(2).mid(507);
  struct TCase {
    const char* name;
    bool savedHere;
    int version;  // of the appended records
  };
  const TCase cases[] = {
      {"another program's file, appended as version 8", false, 8},
      {"another program's file, appended as version 7", false, 7},
      {"a file saved here, appended as version 8", true, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(QStringLiteral("roi-%1-%2.binx").arg(c.savedHere).arg(c.version));
    QByteArray trailer(507, '\0');
    PutU16(trailer, 0, 8);
    PutI32(trailer, 6, int32_t(second.size()));
    PutI32(trailer, 10, 2);
    trailer[14] = char(128);
    WriteAll(path, first + second + trailer + blocks);
    TDataFile df(path);
    ASSERT_EQ(df.nNoofRecords(), 2);
    ASSERT_EQ(df.nNoOfROIs(), 2);
    if (c.savedHere) {
      ASSERT_TRUE(df.SaveFile(path, 8));
    }
    TFileRecord h = DistinctHeader();
    h.nNPoints = 3;
    df.RecAdd(h, Ramp(3, 500));
    h.nNPoints = 5;
    df.RecAdd(h, Ramp(5, 600));
    ASSERT_TRUE(df.AppendUnwrittenRecords(path, c.version)) << prompts.LastText().toStdString();

    const TRoiFile f = ReadRoiFileApart(ReadAll(path));
    ASSERT_TRUE(f.error.isEmpty()) << f.error.toStdString();
    ASSERT_EQ(f.records.size(), 4u);
    const int header = c.version == 7 ? 447 : 507;
    const int written = c.savedHere ? 8 : 5;  // the second record's version in the file
    EXPECT_EQ(f.records[1].version, written);
    EXPECT_EQ(f.records[2].version, c.version);
    EXPECT_EQ(f.records[3].version, c.version);
    EXPECT_EQ(f.records[2].length, header + 4 * 3);
    EXPECT_EQ(f.records[3].length, header + 4 * 5);
    EXPECT_EQ(f.records[2].counts, Ramp(3, 500));
    EXPECT_EQ(f.records[3].counts, Ramp(5, 600));
    EXPECT_EQ(f.records[0].previous, 0);
    for (size_t k = 1; k < f.records.size(); ++k) EXPECT_EQ(f.records[k].previous, f.records[k - 1].length) << "record " << k;
    ASSERT_TRUE(f.trailer);
    EXPECT_EQ(f.trailerPrevious, f.records.back().length);
    EXPECT_EQ(f.blocks, 2);
    EXPECT_EQ(f.blockBytes, blocks);

    // And once more: the link follows the next append as well.
    h.nNPoints = 1;
    df.RecAdd(h, Ramp(1, 700));
    ASSERT_TRUE(df.AppendUnwrittenRecords(path, 8));
    const TRoiFile again = ReadRoiFileApart(ReadAll(path));
    ASSERT_TRUE(again.error.isEmpty()) << again.error.toStdString();
    ASSERT_EQ(again.records.size(), 5u);
    EXPECT_EQ(again.records[4].previous, again.records[3].length);
    EXPECT_EQ(again.trailerPrevious, 507 + 4);
    EXPECT_EQ(again.blockBytes, blocks);
  }
  EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.LastText().toStdString();
}

TEST_F(DataFile, AppendWritesOnlyTheUnwrittenRecords) {
  TDataFile df(Path("run.binx"));
  Fill(df);
  ASSERT_TRUE(df.AppendUnwrittenRecords(Path("run.binx"), 8));
  EXPECT_EQ(df.npRecsWritten, 3);
  const QByteArray first = ReadAll(Path("run.binx"));
  EXPECT_EQ(first.size(), 3 * 507 + 4 * 18);
  ASSERT_TRUE(df.AppendUnwrittenRecords(Path("run.binx"), 8));  // nothing new
  EXPECT_EQ(ReadAll(Path("run.binx")), first);

  df.RecNew(2);
  ASSERT_TRUE(df.AppendUnwrittenRecords(Path("run.binx"), 7));
  const QByteArray second = ReadAll(Path("run.binx"));
  EXPECT_EQ(second.left(first.size()), first);  // the records already there stay byte for byte
  EXPECT_EQ(second.size(), first.size() + 447 + 8);
  EXPECT_EQ(GetU16(second, first.size()), 7);

  TDataFile back(Path("run.binx"));
  ASSERT_EQ(back.nNoofRecords(), 4);
  EXPECT_EQ(back.Record(3)->Header.unVersion, 7);
  EXPECT_EQ(back.Record(3)->Header.nPrevious, 507 + 4 * 7);
  EXPECT_EQ(back.Record(3)->Header.sSample.Text(), "untitled");

  // A deleted record no longer counts as written: the next new one is still appended.
  back.RecDel(0);
  EXPECT_EQ(back.npRecsWritten, 3);
  back.RecNew(1);
  EXPECT_EQ(back.npRecsWritten, 3);
  ASSERT_TRUE(back.AppendUnwrittenRecords(Path("run.binx"), 8));
  TDataFile again(Path("run.binx"));
  EXPECT_EQ(again.nNoofRecords(), 5);
}

TEST_F(DataFile, AppendRefusesADamagedFileAndLeavesItAsItWas) {
  QByteArray bytes = RecordBytes(DistinctHeader(), 8, Ramp(3));
  bytes += QByteArray("\x05\x00garbage", 9);
  WriteAll(Path("bad.binx"), bytes);
  TDataFile df(Path("other.binx"));
  df.RecNew(3);
  EXPECT_FALSE(df.AppendUnwrittenRecords(Path("bad.binx"), 8));
  EXPECT_TRUE(prompts.LastText().startsWith("No records were appended to \"bad.binx\": the file is damaged"));
  EXPECT_EQ(ReadAll(Path("bad.binx")), bytes);
  EXPECT_EQ(df.npRecsWritten, 0);
}

TEST_F(DataFile, RefusedSavesLeaveTheOldFile) {
  TDataFile df(Path("keep.binx"));
  Fill(df);
  ASSERT_TRUE(df.SaveFile(Path("keep.binx"), 8));
  const QByteArray before = ReadAll(Path("keep.binx"));
  for (int v : {0, 2, -1}) {
    EXPECT_FALSE(df.SaveFile(Path("keep.binx"), v)) << v;
    EXPECT_EQ(prompts.LastText(), QStringLiteral("The data file was not saved: version %1 cannot be written").arg(v));
  }
  EXPECT_FALSE(QFileInfo::exists(Path("keep.DAT")));

  // A run that one byte cannot hold: version 3 refuses the whole save up front.
  WriteAll(Path("keep.BIN"), "old contents");
  df.RecRead(1);
  df.frCurent.snRun = 300;
  df.RecWriteHeader();
  EXPECT_FALSE(df.SaveFile(Path("keep.binx"), 3));
  EXPECT_EQ(prompts.LastText(),
            "The data file \"keep.BIN\" was not saved: record 2 cannot be written as version 3: "
            "snRun = 300 does not fit a version 3 header (it holds 0..255)");
  EXPECT_EQ(ReadAll(Path("keep.BIN")), QByteArray("old contents"));
  EXPECT_EQ(df.sDataName, Path("keep.binx"));
  ASSERT_TRUE(df.SaveFile(Path("keep.binx"), 5));  // version 5 holds it

  // More than 250 counts do not fit version 1.
  TDataFile wide(Path("wide.binx"));
  wide.RecNew(251);
  EXPECT_FALSE(wide.SaveFile(Path("wide.binx"), 1));
  EXPECT_FALSE(QFileInfo::exists(Path("wide.DAT")));

  // No temporary file is left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"keep.BIN", "keep.binx", "wide.binx"}));
  EXPECT_EQ(ReadAll(Path("keep.binx")).size(), 3 * 423 + 4 * 18);
  EXPECT_NE(ReadAll(Path("keep.binx")), before);
}

// A full disk: a save, a plain append and an append that rewrites the file past its ROI trailer
// each report the system's reason and leave the file byte for byte; the records stay unwritten,
// and once there is room the same append succeeds.
TEST_F(DataFile, FullDiskLeavesTheFileAndAppendsLater) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
  struct TCase {
    const char* name;
    bool trailer;
    int records;   // new records of 1000 counts
    qint64 leave;  // room left on the disk
  };
  const TCase cases[] = {
      {"plain, a few records, no room", false, 2, 0},
      {"plain, many records, some room", false, 12, 8192},
      {"with an ROI trailer, a few records, no room", true, 2, 0},
      {"with an ROI trailer, many records, some room", true, 12, 8192},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool trailer = c.trailer;
    const QString path = disk.Path("run.binx");
    const QByteArray old = RecordBytes(DistinctHeader(), 8, Ramp(600)) + (trailer ? RoiTrailer(2) : QByteArray());
    WriteAll(path, old);
    TDataFile df(path);
    ASSERT_EQ(df.nNoofRecords(), 1);
    TFileRecord h = DistinctHeader();
    h.nNPoints = 1000;
    for (int i = 0; i < c.records; ++i) df.RecAdd(h, Ramp(1000, i));
    disk.Fill(c.leave);

    EXPECT_FALSE(df.AppendUnwrittenRecords(path, 8));
    EXPECT_EQ(prompts.LastText(), "No records were appended to \"run.binx\": " + noSpace);
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(df.npRecsWritten, 1);
    EXPECT_FALSE(df.SaveFile(path, 8));
    EXPECT_EQ(prompts.LastText(), "The data file \"run.binx\" was not saved: " + noSpace);
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(QDir(disk.Root()).entryList(QDir::Files | QDir::Hidden), (QStringList{".filler", "run.binx"}));

    disk.Free();
    ASSERT_TRUE(df.AppendUnwrittenRecords(path, 8)) << prompts.LastText().toStdString();
    TDataFile back(path);
    ASSERT_EQ(back.nNoofRecords(), 1 + c.records);
    EXPECT_EQ(back.Record(c.records)->Data, Ramp(1000, c.records - 1));
    EXPECT_EQ(back.nNoOfROIs(), trailer ? 2 : 0);
    QFile::remove(path);
  }
}

// The reader goes through the file in large blocks: records that cross a block's end, a record
// larger than a block, and mixed versions all come back as written, with the minimum and maximum
// of their counts (starting from 0 and the largest 32-bit value); a file cut inside a record past
// the first blocks keeps every record before the cut.
TEST_F(DataFile, LargeFilesReadBackAcrossTheReadBuffer) {
  std::vector<std::vector<int32_t>> written;
  QByteArray bytes;
  int32_t previous = 0;
  for (int i = 0; i < 700; ++i) {
    const int n = i == 350 ? 400000 : 1 + (i * 37) % 700;  // record 350: 1.6 MB of counts
    std::vector<int32_t> counts(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) counts[size_t(k)] = int32_t((int64_t(i) * 7919 + int64_t(k) * 104729) % 2000001 - 1000000);
    if (i % 5 == 1) counts[size_t(n / 2)] = std::numeric_limits<int32_t>::min();
    if (i % 7 == 2) counts[size_t(n - 1)] = std::numeric_limits<int32_t>::max();
    const int version = i % 3 == 0 ? 5 : 8;
    TFileRecord h = DistinctHeader();
    h.snRun = int16_t(i);
    const QByteArray rec = RecordBytes(h, version, counts, previous);
    previous = int32_t(rec.size());
    bytes += rec;
    written.push_back(counts);
  }
  ASSERT_GT(bytes.size(), 2 << 20);
  WriteAll(Path("big.binx"), bytes);
  TDataFile df(Path("big.binx"));
  ASSERT_EQ(df.nNoofRecords(), 700);
  EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.LastText().toStdString();
  for (int i = 0; i < 700; ++i) {
    const TDataRecord* r = df.Record(i);
    ASSERT_EQ(r->Data, written[size_t(i)]) << i;
    EXPECT_EQ(r->Header.snRun, i);
    EXPECT_EQ(r->Header.unVersion, i % 3 == 0 ? 5 : 8);
    int32_t hi = 0, lo = std::numeric_limits<int32_t>::max();
    for (int32_t c : written[size_t(i)]) {
      if (c > hi) hi = c;
      if (c < lo) lo = c;
    }
    EXPECT_EQ(r->lpMax, hi) << i;
    EXPECT_EQ(r->lpMin, lo) << i;
  }

  // Cut 100 bytes into the last record: the 699 before it stay.
  const qsizetype lastStart = bytes.size() - qsizetype(RecordBytes(DistinctHeader(), 699 % 3 == 0 ? 5 : 8, written[699]).size());
  WriteAll(Path("cut.binx"), bytes.left(lastStart + 100));
  TDataFile cut(Path("cut.binx"));
  EXPECT_EQ(cut.nNoofRecords(), 699);
  EXPECT_EQ(cut.Record(698)->Data, written[698]);
  EXPECT_TRUE(prompts.LastText().startsWith("File read aborted due to exception message = record 700 at byte"))
      << prompts.LastText().toStdString();
}

// The minimum and maximum of short and odd-length count lists, with the extremes in every place.
TEST_F(DataFile, MinimumAndMaximumOfEveryLength) {
  TDataFile df(Path("mm.binx"));
  for (int n = 0; n <= 19; ++n)
    for (int at = 0; at < std::max(n, 1); ++at) {
      std::vector<int32_t> counts(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) counts[size_t(k)] = 100 + k;
      if (n > 0) counts[size_t(at)] = (at % 2) ? std::numeric_limits<int32_t>::min() : 5000000;
      TFileRecord h;
      TDataFile::RecHeaderInit(h);
      h.nNPoints = n;
      h.nLength = 507 + 4 * n;
      df.RecAdd(h, counts);
      const TDataRecord* r = df.Record(df.nNoofRecords() - 1);
      int32_t hi = 0, lo = std::numeric_limits<int32_t>::max();
      for (int32_t c : counts) {
        hi = std::max(hi, c);
        lo = std::min(lo, c);
      }
      EXPECT_EQ(r->lpMax, hi) << n << " " << at;
      EXPECT_EQ(r->lpMin, lo) << n << " " << at;
    }
  ASSERT_TRUE(df.SaveFile(Path("mm.binx"), 8));
  TDataFile back(Path("mm.binx"));
  ASSERT_EQ(back.nNoofRecords(), df.nNoofRecords());
  for (int i = 0; i < back.nNoofRecords(); ++i) {
    EXPECT_EQ(back.Record(i)->lpMax, df.Record(i)->lpMax) << i;
    EXPECT_EQ(back.Record(i)->lpMin, df.Record(i)->lpMin) << i;
  }
}

TEST_F(DataFile, ReadOnlyFileIsStillRead) {
  WriteAll(Path("ro.binx"), RecordBytes(DistinctHeader(), 8, Ramp(3)));
  QFile::setPermissions(Path("ro.binx"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  TDataFile df(Path("ro.binx"));
  EXPECT_TRUE(df.bFileOpenedOK);
  EXPECT_EQ(df.nNoofRecords(), 1);
  QFile::setPermissions(Path("ro.binx"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(DataFile, DigestMatchesAnIndependentMd5) {
  // MD5 of the counts 1, 2, 3, -1, the key 0x48444B31 and the seed 0x1234, all 32-bit
  // little-endian, is 1d5cd6f094f3150c2fca5f59a0840871: h[6] = 0x15, h[11] = 0x59.
  SetDigestSeedSource([] { return uint16_t(0x1234); });
  EXPECT_EQ(TDataFile::CalcDigest({1, 2, 3, -1}), 0x34591215u);
  // No counts: MD5 of key and seed 0 only (d9fbedcdd0f44368c7313e00c34ec16d).
  SetDigestSeedSource([] { return uint16_t(0); });
  EXPECT_EQ(TDataFile::CalcDigest({}), 0x00000043u);
  // The key is a setting.
  SetDigestKey(0x01020304u);
  EXPECT_NE(TDataFile::CalcDigest({}), 0x00000043u);
  SetDigestKey(kDefaultDigestKey);

  // Random seeds: digests of the same counts usually differ; bytes 1 and 3 hold the seed.
  SetDigestSeedSource({});
  std::set<uint32_t> seen;
  for (int i = 0; i < 20; ++i) {
    const uint32_t d = TDataFile::CalcDigest({5, 6, 7});
    seen.insert(d);
    const uint32_t seed = ((d >> 8) & 0xFF) << 8 | (d >> 24);
    EXPECT_LT(seed, 65535u);
  }
  EXPECT_GT(seen.size(), 10u);

  // Every added record carries the digest of the counts it was added with.
  SetDigestSeedSource([] { return uint16_t(0x1234); });
  TDataFile df(Path("d.binx"));
  TFileRecord h = DistinctHeader();
  h.nNPoints = 4;
  df.RecAdd(h, {1, 2, 3, -1});
  EXPECT_EQ(df.Record(0)->Header.Digest, 0x34591215u);
  ASSERT_TRUE(df.SaveFile(Path("d.binx"), 8));
  EXPECT_EQ(qFromLittleEndian<quint32>(ReadAll(Path("d.binx")).constData() + 499), 0x34591215u);
}

TEST_F(DataFile, CurrentRecordAndListOperations) {
  TDataFile df(Path("ops.binx"));
  Fill(df);
  EXPECT_EQ(df.Record(1)->Header.nPrevious, 507 + 4 * 5);
  EXPECT_EQ(df.RecRead(3), -1);
  EXPECT_EQ(df.lstData, nullptr);
  EXPECT_EQ(df.GetData(0), 0);
  df.SetData(0, 5);  // no current record: nothing happens
  ASSERT_EQ(df.RecRead(1), 1);
  EXPECT_EQ(df.GetData(5), Ramp(6, 100)[5]);
  EXPECT_EQ(df.GetData(6), 0);
  EXPECT_EQ(df.GetData(-1), 0);
  df.SetData(6, 99);  // beyond the counts
  EXPECT_EQ(df.Record(1)->Data.size(), 6u);
  df.SetData(2, 99);
  EXPECT_EQ(df.Record(1)->Data[2], 99);
  // A header that claims more points than there are counts reads no further than the counts.
  df.frCurent.nNPoints = 1000;
  EXPECT_EQ(df.GetData(500), 0);
  df.frCurent.nNPoints = 6;

  EXPECT_EQ(df.ReadDField(3), "11");
  EXPECT_TRUE(df.WriteDfield(3, "42"));
  EXPECT_EQ(df.Record(1)->Header.snRun, 11);  // only the working copy so far
  df.RecWriteHeader();
  EXPECT_EQ(df.Record(1)->Header.snRun, 42);
  EXPECT_FALSE(df.WriteDfield(5, "8"));

  // The list writer takes the first nNPoints entries; min and max grow to include them (they are
  // not reset: the old counts held -900).
  df.frCurent.nNPoints = 3;
  df.RecWriteList({-50, 7000, 3, 4, 5});
  EXPECT_EQ(df.Record(1)->Data, (std::vector<int32_t>{-50, 7000, 3}));
  EXPECT_EQ(df.MinData(), -900);
  EXPECT_EQ(df.MaxData(), 7000);
  df.frCurent.nNPoints = 10;
  df.RecWriteList({1, 2});
  EXPECT_EQ(df.Record(1)->Data.size(), 2u);
  EXPECT_EQ(df.Record(1)->Header.nNPoints, 2);

  // Deleting record 1 of three: the follower takes its nPrevious.
  const int32_t prevOf1 = df.Record(1)->Header.nPrevious;
  df.RecDel(1);
  EXPECT_EQ(df.nNoofRecords(), 2);
  EXPECT_EQ(df.Record(1)->Header.nPrevious, prevOf1);
  EXPECT_EQ(df.nCurentRec(), -1);
  df.RecDel(5);
  EXPECT_EQ(df.nNoofRecords(), 2);

  // Moving keeps the current record current at its new place.
  df.RecNew(1);
  ASSERT_EQ(df.nCurentRec(), 2);
  EXPECT_FALSE(df.RecMove(0, 3));
  EXPECT_FALSE(df.RecMove(-1, 0));
  ASSERT_TRUE(df.RecMove(2, 0));
  EXPECT_EQ(df.nCurentRec(), 0);
  EXPECT_EQ(df.Record(0)->Data.size(), 1u);
  EXPECT_EQ(df.Record(1)->Header.snRun, 10);
}

TEST_F(DataFile, RecordDescriptions) {
  TDataFile df(Path("desc.binx"));
  EXPECT_EQ(df.GetRecHeader(0), "");
  TFileRecord h;
  TDataFile::RecHeaderInit(h);
  h.bLType = 1;
  h.snRun = 3;
  h.snSet = 2;
  h.snPosition = 17;
  h.snGrainNumber = 25;
  h.snCurveNo = 2;
  df.RecAdd(h, {});
  h.bLType = 0;
  h.snRun = 1;
  h.snSet = 1;
  h.snPosition = 5;
  h.snGrainNumber = 0;
  h.snCurveNo = 0;
  df.RecAdd(h, {});
  h.bLType = 99;
  h.unVersion = 3;
  h.snCurveNo = 4;
  df.RecAdd(h, {});
  EXPECT_EQ(df.GetRecHeader(0), "OSL (3, 2, 17/25, 2)");
  EXPECT_EQ(df.GetRecHeader(1), "TL (1, 1, 5)");
  EXPECT_EQ(df.GetRecHeader(2), "unknown (1, 1, 5)");
  EXPECT_EQ(df.GetRecHeader(9), "OSL (3, 2, 17/25, 2)");
}

// ---- the fixed-size imports ----

QByteArray DatRecord(int format, int run, int pos, int code, int low, int high, const char* comment, double base) {
  const int size = format == 0 ? 2016 : format == 1 ? 2095 : 2097;
  QByteArray b(size, '\0');
  int at = 0;
  if (format > 0) {
    QByteArray c = QByteArray(comment).leftJustified(79, ' ', true);
    b.replace(0, 79, c);
    at = 79;
  }
  PutI16(b, at, qint16(run));
  PutI16(b, at + 2, qint16(pos));
  PutI16(b, at + 4, qint16(code));
  if (format == 2) {
    PutI16(b, at + 6, qint16(low));
    PutI16(b, at + 8, qint16(high));
  } else {
    PutI16(b, at + 6, qint16(high));
  }
  const int data = format == 0 ? 16 : format == 1 ? 95 : 97;
  for (int k = 0; k < 250; ++k) PutF64(b, data + 8 * k, base + k + 0.5);
  return b;
}

TEST_F(DataFile, FixedSizeImportsByFileSize) {
  // Format 1: two records, OSL code 6 with ten times the high value.
  WriteAll(Path("f1.DAT"), DatRecord(1, 4, 9, 6, 0, 125, "first", 0) + DatRecord(1, 5, 10, 8, 0, 7, "second", 10));
  TDataFile f1(Path("f1.DAT"));
  EXPECT_EQ(f1.nFFVersion, 1);
  ASSERT_EQ(f1.nNoofRecords(), 2);
  const TFileRecord& a = f1.Record(0)->Header;
  EXPECT_EQ(a.snRun, 4);
  EXPECT_EQ(a.snPosition, 9);
  EXPECT_EQ(a.bLType, 1);
  EXPECT_EQ(a.fHigh, 12.5f);
  EXPECT_EQ(a.nNPoints, 250);
  EXPECT_EQ(a.nLength, 1507);
  EXPECT_EQ(a.nPrevious, 0);
  EXPECT_EQ(a.sComment.Length(), 79);
  EXPECT_TRUE(a.sComment.Text().startsWith("first "));
  EXPECT_EQ(f1.Record(1)->Header.bLType, 3);
  EXPECT_EQ(f1.Record(1)->Header.nPrevious, 1507);
  // Channel values rounded halves to even: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
  EXPECT_EQ(f1.Record(0)->Data[0], 0);
  EXPECT_EQ(f1.Record(0)->Data[1], 2);
  EXPECT_EQ(f1.Record(0)->Data[2], 2);
  EXPECT_EQ(f1.Record(1)->Data[0], 10);
  EXPECT_NE(f1.Record(0)->Header.Digest, 0u);

  // Format 2 with its low value; format 0 by its letter.
  WriteAll(Path("f2.dsu"), DatRecord(2, 1, 2, 2, 60, 300, "x", 0) + DatRecord(2, 1, 2, 7, 0, 5, "y", 0));
  TDataFile f2(Path("f2.dsu"));
  EXPECT_EQ(f2.nFFVersion, 2);
  ASSERT_EQ(f2.nNoofRecords(), 2);
  EXPECT_EQ(f2.Record(0)->Header.bLType, 2);
  EXPECT_EQ(f2.Record(0)->Header.fLow, 60.0f);
  EXPECT_EQ(f2.Record(0)->Header.fHigh, 30.0f);
  EXPECT_EQ(f2.Record(1)->Header.bLType, 4);
  QByteArray f0 = DatRecord(0, 3, 4, 'O', 0, 80, "", 0);
  WriteAll(Path("f0.DAT"), f0);
  TDataFile d0(Path("f0.DAT"));
  EXPECT_EQ(d0.nFFVersion, 0);
  ASSERT_EQ(d0.nNoofRecords(), 1);
  EXPECT_EQ(d0.Record(0)->Header.bLType, 2);
  EXPECT_EQ(d0.Record(0)->Header.fHigh, 80.0f);
  EXPECT_EQ(d0.Record(0)->Header.sComment.Length(), 0);

  // 4190 + 1 bytes fit no format.
  WriteAll(Path("odd.DAT"), DatRecord(1, 1, 1, 1, 0, 1, "", 0) + DatRecord(1, 1, 1, 1, 0, 1, "", 0) + "x");
  TDataFile odd(Path("odd.DAT"));
  EXPECT_TRUE(odd.bFileOpenedOK);
  EXPECT_EQ(odd.nNoofRecords(), 0);

  // A channel value that is no count stops the import, the records before it stay.
  QByteArray bad = DatRecord(1, 1, 1, 1, 0, 1, "", 0);
  QByteArray nan = DatRecord(1, 1, 1, 1, 0, 1, "", 0);
  PutF64(nan, 95 + 8 * 3, std::nan(""));
  WriteAll(Path("nan.DAT"), bad + nan);
  TDataFile n(Path("nan.DAT"));
  EXPECT_EQ(n.nNoofRecords(), 1);
  EXPECT_TRUE(prompts.LastText().startsWith("File read aborted due to exception message = "));
}

TEST_F(DataFile, VersionOneWriteAndImportAgain) {
  TDataFile df(Path("v1.binx"));
  TFileRecord h;
  TDataFile::RecHeaderInit(h);
  h.sComment.SetText("comment text");
  h.snRun = 7;
  h.snPosition = 12;
  h.bLType = 1;  // OSL: code 6, ten times the high value
  h.fHigh = 12.5f;
  h.nNPoints = 100;
  df.RecAdd(h, Ramp(100));
  ASSERT_TRUE(df.SaveFile(Path("v1.binx"), 1));
  EXPECT_EQ(df.sDataName, Path("v1.DAT"));
  const QByteArray b = ReadAll(Path("v1.DAT"));
  ASSERT_EQ(b.size(), 2095);
  EXPECT_EQ(uint8_t(b[0]), 78);
  EXPECT_EQ(b.mid(1, 78), QByteArray("comment text").leftJustified(78, ' '));
  EXPECT_EQ(GetI16(b, 79), 7);
  EXPECT_EQ(GetI16(b, 81), 12);
  EXPECT_EQ(GetI16(b, 83), 6);
  EXPECT_EQ(GetI16(b, 85), 125);
  EXPECT_EQ(b.mid(87, 8), QByteArray(8, '\0'));
  EXPECT_EQ(qFromLittleEndian<double>(b.constData() + 95 + 8 * 99), double(Ramp(100)[99]));
  EXPECT_EQ(qFromLittleEndian<double>(b.constData() + 95 + 8 * 100), 0.0);

  TDataFile back(Path("v1.DAT"));
  ASSERT_EQ(back.nNoofRecords(), 1);
  EXPECT_EQ(back.Record(0)->Header.bLType, 1);
  EXPECT_EQ(back.Record(0)->Header.fHigh, 12.5f);
  // The import takes the length byte as the comment's first character.
  EXPECT_EQ(back.Record(0)->Header.sComment.Text().mid(1, 12), "comment text");
  std::vector<int32_t> want = Ramp(100);
  want.resize(250, 0);
  EXPECT_EQ(back.Record(0)->Data, want);
}

// The 16-bit value of a version-1 record is checked after rounding halves to even: 32767.5
// rounds to 32768, which would be stored as -32768. Expected values by hand (float first, then
// ten times it for OSL and IRSL, then rounded halves to even).
TEST_F(DataFile, VersionOneHighValueIsCheckedAfterRounding) {
  struct TCase {
    uint8_t type;  // 0 TL (the value itself), 1 OSL and 2 IRSL (ten times the value)
    float high;
    bool fits;
    int16_t stored;
  };
  const TCase cases[] = {
      {0, 32767.0f, true, 32767},    {0, 32767.5f, false, 0},       {0, 32766.5f, true, 32766},
      {0, 32767.49f, true, 32767},   {0, -32768.5f, true, -32768},  {0, -32769.5f, false, 0},
      {0, -32768.51f, false, 0},     {1, 3276.75f, false, 0},       {1, 3276.7f, true, 32767},
      {1, -3276.85f, false, 0},      {1, -3276.8f, true, -32768},   {2, 3276.75f, false, 0},
      {2, 3276.74f, true, 32767},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", High " << c.high);
    QFile::remove(Path("v1.DAT"));
    WriteAll(Path("v1.DAT"), "old");
    TDataFile df(Path("v1.binx"));
    TFileRecord h;
    TDataFile::RecHeaderInit(h);
    h.bLType = c.type;
    h.fHigh = c.high;
    h.nNPoints = 3;
    df.RecAdd(h, Ramp(3));
    prompts.Shown.clear();
    EXPECT_EQ(df.SaveFile(Path("v1.binx"), 1), c.fits);
    if (c.fits) {
      EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.LastText().toStdString();
      EXPECT_EQ(GetI16(ReadAll(Path("v1.DAT")), 85), c.stored);
    } else {
      EXPECT_TRUE(prompts.LastText().contains("does not fit a version 1 record")) << prompts.LastText().toStdString();
      EXPECT_EQ(ReadAll(Path("v1.DAT")), QByteArray("old"));
    }
  }
}

QByteArray TLRecord(int pos, int n, int lcode, int dcode, float high, int tag) {
  QByteArray b(1086, '\0');
  for (int k = 0; k < 250; ++k) PutI32(b, 4 * k, k < n ? 1000 + k : 77);
  PutI16(b, 1000, qint16(pos));
  PutI16(b, 1002, qint16(n));
  PutF32(b, 1004, 1.5f);
  PutF32(b, 1008, high);
  PutI16(b, 1012, -3);
  PutF32(b, 1014, 2.5f);
  PutF32(b, 1018, 3.5f);
  PutF32(b, 1022, 4.5f);
  PutF32(b, 1026, 5.5f);
  PutF32(b, 1030, 6.5f);
  PutI16(b, 1034, qint16(tag));
  PutI16(b, 1036, qint16(lcode));
  PutI16(b, 1038, qint16(dcode));
  PutF32(b, 1040, 7.5f);
  b[1044] = 41;
  b.replace(1045, 41, QByteArray("tl comment").leftJustified(41, '.'));
  return b;
}

TEST_F(DataFile, TLImport) {
  WriteAll(Path("a.TL"), TLRecord(3, 200, 2, 4, 50, 1) + TLRecord(4, 250, 9, 8, 20, 0) + TLRecord(5, 0, 6, 3, 1, 0));
  TDataFile df(Path("a.TL"));
  EXPECT_EQ(df.nFFVersion, 2);
  ASSERT_EQ(df.nNoofRecords(), 3);
  const TFileRecord& h = df.Record(0)->Header;
  EXPECT_EQ(h.nNPoints, 200);
  EXPECT_EQ(h.nLength, 507 + 800);
  EXPECT_EQ(df.Record(0)->Data.size(), 200u);
  EXPECT_EQ(df.Record(0)->Data[199], 1199);
  EXPECT_EQ(h.snRun, 1);
  EXPECT_EQ(h.snPosition, 3);
  EXPECT_EQ(h.bLType, 1);
  EXPECT_EQ(h.fHigh, 5.0f);
  EXPECT_EQ(h.fLow, 1.5f);
  EXPECT_EQ(h.snShift, -3);
  EXPECT_EQ(h.fNorm3, 4.5f);
  EXPECT_EQ(h.fBl_Time, 5.5f);
  EXPECT_EQ(h.fIRR_Time, 6.5f);
  EXPECT_EQ(h.fBg, 7.5f);
  EXPECT_EQ(h.bTag, 1);
  EXPECT_EQ(h.bDType, 5);
  EXPECT_EQ(h.sComment.Length(), 79);
  EXPECT_EQ(h.sComment.Text(), QString("tl comment").leftJustified(41, '.') + QString(38, ' '));
  // Unknown luminescence code: the type of the record before.
  EXPECT_EQ(df.Record(1)->Header.bLType, 1);
  EXPECT_EQ(df.Record(1)->Header.fHigh, 20.0f);
  EXPECT_EQ(df.Record(1)->Header.bDType, 7);
  EXPECT_EQ(df.Record(1)->Header.bTag, 0);
  EXPECT_EQ(df.Record(2)->Header.bLType, 4);
  EXPECT_EQ(df.Record(2)->Header.nNPoints, 0);

  WriteAll(Path("short.TL"), TLRecord(1, 10, 1, 1, 1, 0).left(1085));
  TDataFile bad(Path("short.TL"));
  EXPECT_EQ(bad.nNoofRecords(), 0);
  EXPECT_EQ(prompts.LastText(), "TL file appears to be the wrong length");
  EXPECT_EQ(prompts.Shown.last().Type, TMsgDlgType::mtError);

  // A channel count beyond 250 stops the import after the good records.
  WriteAll(Path("over.TL"), TLRecord(1, 10, 1, 1, 1, 0) + TLRecord(1, 251, 1, 1, 1, 0));
  TDataFile over(Path("over.TL"));
  EXPECT_EQ(over.nNoofRecords(), 1);
  EXPECT_TRUE(prompts.LastText().startsWith("File read aborted due to exception message = "));
}

TEST_F(DataFile, NewerVersionIsReadWithAMessageOnce) {
  // A version 9 record of 700 bytes: a 507-byte version 8 part, more header, then the counts.
  auto v9 = [](int n, int previous) {
    TFileRecord h = DistinctHeader();
    QByteArray b = EncodeHeader(h, 8);
    PutU16(b, 0, 9);
    const int len = 600 + 4 * n;
    PutI32(b, 2, len);
    PutI32(b, 6, previous);
    PutI32(b, 10, n);
    b += QByteArray(600 - 507, 'z');
    for (int k = 0; k < n; ++k) b += QByteArray::fromRawData("\x09\x00\x00\x00", 4);
    return b;
  };
  WriteAll(Path("new.binx"), v9(3, 0) + v9(2, 612));
  TDataFile df(Path("new.binx"));
  ASSERT_EQ(df.nNoofRecords(), 2);
  EXPECT_EQ(df.nFFVersion, 9);
  EXPECT_EQ(df.Record(1)->Data, (std::vector<int32_t>{9, 9}));
  EXPECT_EQ(df.Record(0)->Header.snRun, 201);
  EXPECT_EQ(prompts.Texts(),
            QStringList{"The bin file is of a non-supported newer version. Some header information may be lost "});
  // A newer record whose record type has bit 7 set stays a curve when written as version 8.
  df.RecRead(0);
  df.frCurent.bRecType = 0x85;
  df.RecWriteHeader();
  // Written again, it is a version 8 file whose lengths match its counts.
  ASSERT_TRUE(df.SaveFile(Path("new.binx"), 8));
  TDataFile back(Path("new.binx"));
  ASSERT_EQ(back.nNoofRecords(), 2);
  EXPECT_EQ(back.Record(0)->Header.nLength, 507 + 12);
  EXPECT_EQ(back.Record(0)->Header.bRecType, 0x05);
  EXPECT_EQ(back.Record(1)->Header.nPrevious, 507 + 12);
  EXPECT_EQ(back.nNoOfROIs(), 0);
}

class TRecordingGauge : public TDataFileGauge {
public:
  void SetRange(qint64 min, qint64 max) override { nMin = min, nMax = max; }
  void SetPosition(qint64 position) override { Positions.push_back(position); }
  bool Visible() const override { return bVisible; }
  void SetVisible(bool visible) override {
    bVisible = visible;
    ++nVisibilityChanges;
  }
  qint64 nMin = -1, nMax = -1;
  std::vector<qint64> Positions;
  bool bVisible = false;
  int nVisibilityChanges = 0;
};

TEST_F(DataFile, GaugeFollowsTheReadAndKeepsItsVisibility) {
  const QByteArray a = RecordBytes(DistinctHeader(), 8, Ramp(3));
  const QByteArray b = RecordBytes(DistinctHeader(), 5, Ramp(4), a.size());
  WriteAll(Path("g.binx"), a + b);
  TRecordingGauge gauge;
  TDataFile df(Path("g.binx"), &gauge);
  EXPECT_EQ(df.nNoofRecords(), 2);
  EXPECT_EQ(gauge.nMin, 0);
  EXPECT_EQ(gauge.nMax, a.size() + b.size());
  EXPECT_EQ(gauge.Positions, (std::vector<qint64>{0, a.size(), a.size() + b.size()}));
  EXPECT_FALSE(gauge.bVisible);  // shown while reading, then as it was
  EXPECT_EQ(gauge.nVisibilityChanges, 2);
}

}  // namespace
