// Records of a run and curve arithmetic: the "#SAVE", "#WRITE", "#APPEND" and curve lines through
// the command sender, the records read back with the data-file reader and checked byte by byte.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "model/cells/osl.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/tl.h"
#include "model/cells/xrf.h"
#include "model/datafile/data_file.h"
#include "model/datafile/record_fields.h"
#include "model/sequence/user_info.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "runner/run_data.h"
#include "runner/run_state.h"
#include "support/test_support.h"


namespace {

// What a run keeps of its own is in its variables (runner/run_state.h), not on the link: each of
// these is a field of TRunVariables and none is one of TIn_Ctr.
#define RUN_VARIABLE_OFF_THE_LINK(field)                   \
  template <class L>                                       \
  concept LinkHolds_##field = requires(L& l) { l.field; }; \
  static_assert(!LinkHolds_##field<TIn_Ctr> && requires(TRunVariables& v) { v.field; }, #field)
RUN_VARIABLE_OFF_THE_LINK(coRun);
RUN_VARIABLE_OFF_THE_LINK(coSet);
RUN_VARIABLE_OFF_THE_LINK(bQNLL);
RUN_VARIABLE_OFF_THE_LINK(DataDir);
RUN_VARIABLE_OFF_THE_LINK(StrippedName);
RUN_VARIABLE_OFF_THE_LINK(SpikeRemoval);
RUN_VARIABLE_OFF_THE_LINK(nXCoordinate);
RUN_VARIABLE_OFF_THE_LINK(nYCoordinate);
RUN_VARIABLE_OFF_THE_LINK(AvXCentre);
RUN_VARIABLE_OFF_THE_LINK(AvYCentre);
RUN_VARIABLE_OFF_THE_LINK(AvAngle);
RUN_VARIABLE_OFF_THE_LINK(AvXDistortion);
RUN_VARIABLE_OFF_THE_LINK(AvYDistortion);
RUN_VARIABLE_OFF_THE_LINK(AvDDistortion);
RUN_VARIABLE_OFF_THE_LINK(NumberOfFinds);
RUN_VARIABLE_OFF_THE_LINK(strsSGDiscLocation);
RUN_VARIABLE_OFF_THE_LINK(fExtrStart);
RUN_VARIABLE_OFF_THE_LINK(fExtrEnd);
RUN_VARIABLE_OFF_THE_LINK(EMCCD_Capture_Ongoing);
RUN_VARIABLE_OFF_THE_LINK(nGraph);
#undef RUN_VARIABLE_OFF_THE_LINK

class RunDataTest : public ::testing::Test {
protected:
  RunDataTest() : scoped(&clock) {
    Config = TConfigRecord{};
    UserInfo.UserName = QStringLiteral("lab");
    file = std::make_unique<TDataFile>(Path(QStringLiteral("run.binx")));
    ctx.dtData = file.get();
    ctx.coSequenceName = QStringLiteral("SAR quartz");
    ctr.Owners.Register(data);
    ctr.nSystemID = 1234;
    ctr.Position.coPosition = 17;
    vars.coRun = 3;
    vars.coSet = 2;
    ctr.Measurement.coMeasurementDateTime = QDateTime(QDate(2026, 12, 14), QTime(14, 5, 9));
  }
  ~RunDataTest() override { Config = TConfigRecord{}; }

  QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }
  void SetCurveA(const std::vector<int>& v) {
    ctr.Curves.dimData[1] = int(v.size());
    for (size_t i = 0; i < v.size(); ++i) ctr.Curves.xData[1][i + 1] = v[i];
  }
  std::vector<int> CurveA() const {
    return std::vector<int>(ctr.Curves.xData[1].begin() + 1, ctr.Curves.xData[1].begin() + 1 + ctr.Curves.dimData[1]);
  }
  // An OSL measurement with every field the record takes from it.
  void UseOSL() {
    osl.Low = 0;
    osl.High = 40;
    osl.Rate = 5;
    osl.LType = 1;
    osl.LightSource = 4;
    osl.LightPower = 90;
    osl.PhTime = 15;
    osl.ChnOff = 12;
    osl.Delay = 8;
    osl.DUnit = 1;
    osl.Flt1 = 3;
    osl.Flt2 = 7;
    osl.ExNoiseF = 1.5f;
    osl.SampleName = QStringLiteral("Quartz A");
    osl.RunInfo->DType = 1;
    osl.RunInfo->Irr_Time = 12.5f;  // rounded half to even: 12
    osl.RunInfo->Irr_Type = 0;
    osl.RunInfo->Irr_DoseRate = 0.125f;
    osl.RunInfo->Irr_DoseRateErr = 0.25f;
    osl.RunInfo->An_Temp = 260.5f;  // 260
    osl.RunInfo->An_Time = 10;
    osl.RunInfo->Comment = QStringLiteral("after bleach");
    ctx.coCommand = &osl;
  }
  QString Field(const TDataFile& f, int rec, int number) const {
    const TDataRecord* r = f.Record(rec);
    return r ? GetRecordField(r->Header, number) : QStringLiteral("<none>");
  }

  QTemporaryDir dir;
  TTestClock clock{0};
  TScopedClock scoped;
  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TRunVariables vars;
  TRunContext ctx{vars};
  TRunData data{ctx};
  std::unique_ptr<TDataFile> file;
  TpxOSL osl;
};

// Little-endian reads from the file's bytes.
template <class T>
T At(const QByteArray& b, qsizetype offset) {
  return qFromLittleEndian<T>(b.constData() + offset);
}
QByteArray StringAt(const QByteArray& b, qsizetype offset) {
  return b.mid(offset + 1, quint8(b[offset]));
}

// The record's check value over its counts, computed here from the description of the digest: MD5
// over the counts, the key and the seed (all 32-bit little-endian); the digest's bytes in file
// order are h[6], the seed's high byte, h[11], the seed's low byte.
bool DigestFits(const QByteArray& digest, const std::vector<int32_t>& counts) {
  const quint32 seed = quint32(quint8(digest[1])) << 8 | quint8(digest[3]);
  QByteArray bytes;
  auto put = [&](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    bytes.append(b, 4);
  };
  for (int32_t c : counts) put(quint32(c));
  put(DigestKey());
  put(seed);
  const QByteArray h = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
  return digest[0] == h[6] && digest[2] == h[11];
}

TEST_F(RunDataTest, AMeasurementRecordWithBothSpikeVariantsWrittenAndReadBack) {
  UseOSL();
  Config.bDTCorrection = true;
  Config.fDeadTime[1] = 5e-8f;
  ctx.tLastDoseTime = ctr.Measurement.coMeasurementDateTime.addMSecs(-125400);
  vars.fExtrStart = 400;
  vars.fExtrEnd = 600;
  ctr.RunSettings.bSaveRD = true;
  vars.SpikeRemoval = 2;
  SetCurveA({10, 10, 100, 10, 10});
  ctr.Send(QStringLiteral("#SAVE UN"));
  // Curve A stays despiked.
  EXPECT_EQ(CurveA(), std::vector<int>({10, 10, 10, 10, 10}));
  EXPECT_EQ(vars.fExtrStart, 0);
  EXPECT_EQ(vars.fExtrEnd, 0);
  ctr.Send(QStringLiteral("#WRITE"));
  EXPECT_TRUE(prompter.Shown.isEmpty());
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty()) << ctr.strsMinorErrors.join('|').toStdString();

  TDataFile back(Path(QStringLiteral("run.binx")));
  ASSERT_EQ(back.nNoofRecords(), 2);
  struct F {
    int number;
    const char* text;
  } fields[] = {
      {1, "17"}, {3, "3"}, {4, "2"}, {2, "0"}, {25, "140509"}, {26, "141226"}, {28, "lab"},
      {29, "1234"}, {27, "SAR quartz"}, {5, "1"}, {6, "12"}, {53, "125"}, {30, "0"},
      {31, "0.125"}, {61, "0.25"}, {34, "260"}, {35, "15"}, {19, "after bleach"}, {101, "1"},
      {18, "Quartz A"}, {9, "0"}, {10, "40"}, {11, "5"}, {12, "0"}, {8, "1"}, {60, "1"},
      {62, "1"}, {63, "3"}, {64, "7"}, {65, "1.5"}, {66, "0"}, {71, "0"}, {20, "4"}, {72, "0"},
      {73, "400"}, {74, "600"}, {21, "90"}, {17, "12"}, {15, "8"}, {7, "5"},
  };
  for (int rec = 0; rec < 2; ++rec)
    for (const F& f : fields) EXPECT_EQ(Field(back, rec, f.number), QString::fromLatin1(f.text)) << rec << " field " << f.number;
  EXPECT_EQ(Field(back, 0, 45), QStringLiteral("1"));
  EXPECT_EQ(Field(back, 1, 45), QStringLiteral("11"));
  EXPECT_NEAR(Field(back, 0, 54).toDouble(), 5e-8, 1e-15);

  // The bytes, from the file's own layout (version 8: a 507-byte header, then the counts).
  QFile raw(Path(QStringLiteral("run.binx")));
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray b = raw.readAll();
  ASSERT_EQ(b.size(), 2 * (507 + 5 * 4));
  const qsizetype r2 = 527;
  EXPECT_EQ(At<quint16>(b, 0), 8);
  EXPECT_EQ(At<qint32>(b, 2), 527);       // nLength
  EXPECT_EQ(At<qint32>(b, 6), 0);         // nPrevious
  EXPECT_EQ(At<qint32>(b, r2 + 6), 527);
  EXPECT_EQ(At<qint32>(b, 10), 5);        // nNPoints
  EXPECT_EQ(At<qint16>(b, 15), 3);        // run
  EXPECT_EQ(At<qint16>(b, 17), 2);        // set
  EXPECT_EQ(At<qint16>(b, 19), 17);       // position
  EXPECT_EQ(At<qint16>(b, 23), 1);        // curve number
  EXPECT_EQ(At<qint16>(b, r2 + 23), 11);
  EXPECT_EQ(StringAt(b, 29), QByteArray("Quartz A"));
  EXPECT_EQ(StringAt(b, 265), QByteArray("140509"));
  EXPECT_EQ(StringAt(b, 272), QByteArray("141226"));
  EXPECT_EQ(At<float>(b, 326), 90.0f);    // light power
  EXPECT_EQ(At<qint32>(b, 373), 125);     // seconds since the dose
  EXPECT_EQ(At<float>(b, 457), 400.0f);   // extraction start
  std::vector<int32_t> raw1, raw2;
  for (int i = 0; i < 5; ++i) {
    raw1.push_back(At<qint32>(b, 507 + 4 * i));
    raw2.push_back(At<qint32>(b, r2 + 507 + 4 * i));
  }
  EXPECT_EQ(raw1, std::vector<int32_t>({10, 10, 100, 10, 10}));
  EXPECT_EQ(raw2, std::vector<int32_t>({10, 10, 10, 10, 10}));
  // Each record's check value covers its own counts.
  EXPECT_TRUE(DigestFits(b.mid(499, 4), raw1));
  EXPECT_TRUE(DigestFits(b.mid(r2 + 499, 4), raw2));
  EXPECT_FALSE(DigestFits(b.mid(499, 4), raw2));
}

TEST_F(RunDataTest, SaveKindsAndSpikeRemovalVariants) {
  UseOSL();
  struct Case {
    const char* line;
    bool saveRD;
    int spikes;
    std::vector<QString> curveNos;  // field 45 of the records stored
    std::vector<int> points;        // field 7
  } cases[] = {
      {"#SAVE", false, 0, {"0"}, {5}},
      {"#SAVE HD", false, 2, {"0", "10"}, {0, 0}},
      {"#SAVE BK", true, 1, {"2"}, {5}},
      {"#SAVE BK", false, 0, {}, {}},  // not stored without bSaveRD
      {"#SAVE un", false, 0, {"0"}, {5}},  // the kind is compared exactly
  };
  for (const Case& c : cases) {
    const int before = file->nNoofRecords();
    ctr.RunSettings.bSaveRD = c.saveRD;
    vars.SpikeRemoval = c.spikes;
    SetCurveA({1, 2, 3, 4, 5});
    ctr.Send(QString::fromLatin1(c.line));
    ASSERT_EQ(file->nNoofRecords() - before, int(c.curveNos.size())) << c.line;
    for (size_t i = 0; i < c.curveNos.size(); ++i) {
      EXPECT_EQ(Field(*file, before + int(i), 45), c.curveNos[i]) << c.line;
      EXPECT_EQ(Field(*file, before + int(i), 7), QString::number(c.points[i])) << c.line;
      EXPECT_EQ(int(file->Record(before + int(i))->Data.size()), c.points[i]);
    }
  }
  // While silent nothing is stored.
  ctr.bSilent = true;
  const int n = file->nNoofRecords();
  ctr.Send(QStringLiteral("#SAVE"));
  EXPECT_EQ(file->nNoofRecords(), n);
}

TEST_F(RunDataTest, NoDoseYetAndPulseTimesInTicks) {
  TpxPOSL posl;
  posl.OnTime = 50e-6f;
  posl.OffTime = 200e-6f;
  posl.LightPower = 45.6f;
  posl.PTenabled = true;
  ctx.coCommand = &posl;
  SetCurveA({1});
  ctr.Send(QStringLiteral("#SAVE"));
  posl.GateEnabled = true;
  posl.OnGateDelay = 5e-6f;
  posl.OffGateDelay = 10e-6f;
  ctr.Send(QStringLiteral("#SAVE"));
  ASSERT_EQ(file->nNoofRecords(), 2);
  EXPECT_EQ(Field(*file, 0, 53), QStringLiteral("-1"));
  struct F {
    int number;
    const char* r0;
    const char* r1;
  } fields[] = {
      {47, "500", "500"},    // 50e-6 s / 1e-7 s
      {48, "2500", "2500"},  // (50 + 200) e-6 s
      {49, "0", "550"},      // (50 + 5) e-6 s
      {50, "0", "2400"},     // (250 - 10) e-6 s
      {51, "1", "1"},
      {52, "0", "1"},
      {21, "46", "46"},      // fixed, no decimals, two significant digits
  };
  for (const F& f : fields) {
    EXPECT_EQ(Field(*file, 0, f.number), QString::fromLatin1(f.r0)) << f.number;
    EXPECT_EQ(Field(*file, 1, f.number), QString::fromLatin1(f.r1)) << f.number;
  }
  EXPECT_NEAR(Field(*file, 0, 46).toDouble(), 1e-7, 1e-14);
  EXPECT_EQ(TRunData::PowerText(9.6), QStringLiteral("10"));
}

TEST_F(RunDataTest, TLAndXRFFieldsByKind) {
  TpxTL tl;
  tl.Delay = 4;
  tl.ChnOn = 20;
  tl.ChnOff = 230;
  tl.PhTemp = 160;
  tl.PhTime = 10;
  tl.RunInfo->An_Temp = 500;  // replaced by the preheat temperature
  ctx.coCommand = &tl;
  SetCurveA({1, 2});
  ctr.Send(QStringLiteral("#SAVE"));
  TpxXRF xrf;
  xrf.XrayCurrent = 99;
  xrf.HighVoltage = 40;
  xrf.AcqTime = 60;
  ctx.coCommand = &xrf;
  ctr.Send(QStringLiteral("#SAVE"));
  EXPECT_EQ(Field(*file, 0, 15), QStringLiteral("4"));
  EXPECT_EQ(Field(*file, 0, 16), QStringLiteral("20"));
  EXPECT_EQ(Field(*file, 0, 17), QStringLiteral("230"));
  EXPECT_EQ(Field(*file, 0, 34), QStringLiteral("160"));
  EXPECT_EQ(Field(*file, 0, 35), QStringLiteral("10"));
  EXPECT_EQ(Field(*file, 1, 58), QStringLiteral("99"));
  EXPECT_EQ(Field(*file, 1, 57), QStringLiteral("40"));
  EXPECT_EQ(Field(*file, 1, 56), QStringLiteral("60"));
  // The dead time comes from the run's XRF device (tests/runner/run_sequence_sim_test.cpp); the
  // data layer alone has none.
  EXPECT_EQ(Field(*file, 1, 59), QStringLiteral("0"));
}

TEST_F(RunDataTest, RawLinesAndOtherCellsHavePositionRunSetAndTheMomentOnly) {
  TpxPause pause;
  clock.SetNow(QDateTime(QDate(2026, 3, 9), QTime(9, 3, 0)));
  ctr.Position.coGrain = 5;
  SetCurveA({7, 8});
  UseOSL();
  vars.bQNLL = true;  // raw lines: the measurement command is not read
  ctr.Send(QStringLiteral("#SAVE"));
  vars.bQNLL = false;
  ctx.coCommand = &pause;
  ctr.Send(QStringLiteral("#SAVE"));
  ASSERT_EQ(file->nNoofRecords(), 2);
  for (int rec = 0; rec < 2; ++rec) {
    EXPECT_EQ(Field(*file, rec, 1), QStringLiteral("17"));
    EXPECT_EQ(Field(*file, rec, 3), QStringLiteral("3"));
    EXPECT_EQ(Field(*file, rec, 4), QStringLiteral("2"));
    EXPECT_EQ(Field(*file, rec, 2), QStringLiteral("5"));
    EXPECT_EQ(Field(*file, rec, 25), QStringLiteral("090300"));
    EXPECT_EQ(Field(*file, rec, 26), QStringLiteral("090326"));
    EXPECT_EQ(Field(*file, rec, 18), QStringLiteral("untitled"));  // the default, not the command's
    EXPECT_EQ(Field(*file, rec, 7), QStringLiteral("2"));
  }
  ASSERT_EQ(ctr.strsMinorErrors.size(), 1);
  EXPECT_TRUE(ctr.strsMinorErrors[0].contains(QStringLiteral("#SAVE in a cell that is not a measurement command")));
}

TEST_F(RunDataTest, CurveArithmetic) {
  // Lengths 5,000 and 4,999 are too long together; 5,000 and 4,998 just fit.
  ctr.Curves.dimData[1] = 5000;
  ctr.Curves.dimData[2] = 4999;
  ctr.Curves.xData[2][1] = 77;
  ctr.Send(QStringLiteral("#CONCAT"));
  EXPECT_EQ(ctr.Curves.dimData[1], 5000);
  EXPECT_EQ(ctr.Curves.xData[1][5001], 0);
  ctr.Curves.dimData[2] = 4998;
  ctr.Curves.xData[2][4998] = 88;
  ctr.Send(QStringLiteral("#CONCAT"));
  EXPECT_EQ(ctr.Curves.dimData[1], 9998);
  EXPECT_EQ(ctr.Curves.xData[1][5001], 77);
  EXPECT_EQ(ctr.Curves.xData[1][9998], 88);
  EXPECT_EQ(ctr.Curves.dimData[2], 4998);

  // Swaps run over the longer length and exchange the lengths.
  auto set = [&](int c, const std::vector<int>& v) {
    ctr.Curves.dimData[size_t(c)] = int(v.size());
    for (size_t i = 0; i < v.size(); ++i) ctr.Curves.xData[size_t(c)][i + 1] = v[i];
  };
  auto get = [&](int c, int n) {
    return std::vector<int>(ctr.Curves.xData[size_t(c)].begin() + 1, ctr.Curves.xData[size_t(c)].begin() + 1 + n);
  };
  set(1, {1, 2, 3, 0, 0});
  ctr.Curves.dimData[1] = 3;
  set(2, {5, 6, 7, 8, 9});
  ctr.Send(QStringLiteral("#SWAP"));
  EXPECT_EQ(ctr.Curves.dimData[1], 5);
  EXPECT_EQ(ctr.Curves.dimData[2], 3);
  EXPECT_EQ(get(1, 5), std::vector<int>({5, 6, 7, 8, 9}));
  EXPECT_EQ(get(2, 5), std::vector<int>({1, 2, 3, 0, 0}));
  set(3, {4});
  ctr.Send(QStringLiteral("#SWAP_AC"));
  EXPECT_EQ(ctr.Curves.dimData[1], 1);
  EXPECT_EQ(ctr.Curves.dimData[3], 5);
  EXPECT_EQ(get(3, 5), std::vector<int>({5, 6, 7, 8, 9}));
  ctr.Send(QStringLiteral("#SWAP_BC"));
  EXPECT_EQ(ctr.Curves.dimData[2], 5);
  EXPECT_EQ(get(2, 5), std::vector<int>({5, 6, 7, 8, 9}));

  // Subtraction needs equal lengths.
  set(1, {10, 20, 30});
  set(2, {1, 2, 3});
  ctr.Send(QStringLiteral("#SUB_AB"));
  EXPECT_EQ(get(1, 3), std::vector<int>({9, 18, 27}));
  ctr.Send(QStringLiteral("#SUB_BA"));
  EXPECT_EQ(get(1, 3), std::vector<int>({-8, -16, -24}));
  TStringsMemo memo;
  ctr.pMemo = &memo;
  ctr.Curves.dimData[2] = 4;
  ctr.Send(QStringLiteral("#SUB_AB"));
  EXPECT_EQ(get(1, 3), std::vector<int>({-8, -16, -24}));
  ASSERT_FALSE(memo.Lines.isEmpty());
  EXPECT_TRUE(memo.Lines.last().endsWith(QStringLiteral("Cannot add data of different length 3 <> 4")));
  ctr.Curves.dimData[1] = 5000;
  ctr.Curves.dimData[2] = 4999;
  ctr.Send(QStringLiteral("#CONCAT"));
  EXPECT_TRUE(memo.Lines.last().endsWith(QStringLiteral("Concat out of range")));
  ctr.pMemo = nullptr;
}

// A data file that cannot take the records: a minor error and a line on the run display each
// time, no box, and the records go to the rescue file at once (the data file's folder is gone: in
// the user's data folder); once the file can be written again the next records go to it, and it
// says it was made anew.
TEST_F(RunDataTest, AFailedWriteIsAMinorErrorAndTheRecordsGoToTheRescueFileAtOnce) {
  TStringsMemo memo;
  ctr.pMemo = &memo;
  UseOSL();
  SetCurveA({1, 2, 3});
  ctr.Send(QStringLiteral("#SAVE"));
  SetCurveA({4, 5, 6});
  ctr.Send(QStringLiteral("#SAVE"));
  // The data file's folder is gone.
  file->sDataName = Path(QStringLiteral("gone/run.binx"));
  ctr.Send(QStringLiteral("#APPEND"));
  const QString rescue = UserDataFolder() + "/run.rescue.binx";
  EXPECT_TRUE(prompter.Shown.isEmpty());  // no box stops the run
  ASSERT_EQ(ctr.strsMinorErrors.size(), 1) << ctr.strsMinorErrors.join("\n").toStdString();
  EXPECT_TRUE(ctr.strsMinorErrors[0].contains(QStringLiteral("Records not appended to ")));
  EXPECT_TRUE(memo.Lines.join("\n").contains("The data file " + Path("gone/run.binx") + " cannot take the records: "))
      << memo.Lines.join("\n").toStdString();
  EXPECT_TRUE(memo.Lines.last().endsWith("2 record(s) that the data file does not hold were saved in " + rescue + "."))
      << memo.Lines.join("\n").toStdString();
  {
    TDataFile saved(rescue);
    ASSERT_EQ(saved.nNoofRecords(), 2);
    EXPECT_EQ(saved.Record(0)->Data, std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(saved.Record(1)->Data, std::vector<int32_t>({4, 5, 6}));
    // Each with the check value it was measured with.
    EXPECT_EQ(saved.Record(0)->Header.Digest, file->Record(0)->Header.Digest);
    EXPECT_EQ(saved.Record(1)->Header.Digest, file->Record(1)->Header.Digest);
  }
  EXPECT_FALSE(file->Record(0)->bInFile);
  EXPECT_TRUE(file->Record(0)->bKeptElsewhere);
  ctr.Send(QStringLiteral("#WRITE"));
  ASSERT_EQ(ctr.strsMinorErrors.size(), 2);
  EXPECT_TRUE(ctr.strsMinorErrors[1].contains(QStringLiteral("not written")));
  // The folder is back: the next append writes the next record there, and says the file was made
  // anew; the rescued ones stay where they are.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("gone")));
  SetCurveA({7, 8, 9});
  ctr.Send(QStringLiteral("#SAVE"));
  ctr.Send(QStringLiteral("#APPEND"));
  ASSERT_EQ(ctr.strsMinorErrors.size(), 3);
  EXPECT_TRUE(ctr.strsMinorErrors[2].endsWith(" The data file \"run.binx\" was not there any more: it was made anew"))
      << ctr.strsMinorErrors[2].toStdString();
  TDataFile back(Path(QStringLiteral("gone/run.binx")));
  ASSERT_EQ(back.nNoofRecords(), 1);
  EXPECT_EQ(back.Record(0)->Data, std::vector<int32_t>({7, 8, 9}));
  EXPECT_EQ(TDataFile(rescue).nNoofRecords(), 2);
  QFile::remove(rescue);
  ctr.pMemo = nullptr;
}

TEST_F(RunDataTest, WriteAndAppendReachOneFileWhateverTheCaseOfItsExtension) {
  UseOSL();
  file->sDataName = Path(QStringLiteral("Run.BINX"));
  SetCurveA({1, 2, 3});
  ctr.Send(QStringLiteral("#SAVE"));
  ctr.Send(QStringLiteral("#WRITE"));
  ctr.Send(QStringLiteral("#SAVE"));
  ctr.Send(QStringLiteral("#APPEND"));
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty()) << ctr.strsMinorErrors.join('|').toStdString();
  EXPECT_EQ(TDataFile(Path(QStringLiteral("Run.binx"))).nNoofRecords(), 2);
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Run.BINX"))));
  EXPECT_EQ(TRunData::DataFileName(QStringLiteral("/d/x.BIN")), QStringLiteral("/d/x.binx"));
  EXPECT_EQ(TRunData::DataFileName(QStringLiteral("/d/x")), QStringLiteral("/d/x.binx"));
}

TEST_F(RunDataTest, DownloadLinesFillTheCurves) {
  // "#DATB" with no data command before it: nothing to wait for, an empty curve B.
  ctr.Curves.dimData[2] = 4;
  ctr.Measurement.nCrtData = 0;
  EXPECT_TRUE(ctr.Send(QStringLiteral("#DATB")));
  EXPECT_EQ(ctr.Curves.dimData[2], 0);
}

}  // namespace
