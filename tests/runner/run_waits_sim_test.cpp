// The run's "#" lines against the simulated controller: a sample cooling to the lift
// temperature, a status bit that comes, the thermal check, and a measurement downloaded and
// stored through the lines a command file gives.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "model/cells/osl.h"
#include "model/datafile/data_file.h"
#include "model/datafile/record_fields.h"
#include "quenta-sim/quenta_sim.h"
#include "runner/run_lines.h"
#include "runner/run_state.h"
#include "support/sim_fixture.h"
#include "support/test_support.h"

namespace {

class RunLayerSimTest : public TSimTest {
protected:
  // Model time is the test clock's own.
  RunLayerSimTest() { SimOptions.fTimeScale = 1.0; }
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    ctr = std::make_unique<TIn_Ctr>();
    ctr->pMemo = &memo;
    WatchPort([this] { return ctr ? ctr->Ser.get() : nullptr; });
    ASSERT_TRUE(ctr->Connect());
    lines = std::make_unique<TRunLines>(*ctr, vars);
    sim->ClearReceived();
  }
  void TearDown() override {
    lines.reset();
    ctr.reset();
    TSimTest::TearDown();
  }
  bool MemoHas(const QString& text) const {
    for (const QString& l : memo.Lines)
      if (l.contains(text)) return true;
    return false;
  }

  TStringsMemo memo;
  std::unique_ptr<TIn_Ctr> ctr;
  TRunVariables vars;
  std::unique_ptr<TRunLines> lines;
};

TEST_F(RunLayerSimTest, TheSampleCoolsToTheLiftTemperature) {
  sim->SetTemperature(1, 150);  // heater off: it cools at 5 degrees a second
  ctr->RunSettings.nRaiseLiftTemp = 100;
  const qint64 start = clock.NowMs();
  ctr->Send(QStringLiteral("#WLT"));
  EXPECT_FALSE(ctr->bBreak);
  EXPECT_LE(ctr->nQTemp, 100);
  EXPECT_LE(sim->Temperature(1), 100.5);
  // 50 degrees at 5 a second: about 10 s of polling.
  EXPECT_GE(clock.NowMs() - start, 9000);
  const QStringList heard = Heard();
  EXPECT_GE(heard.count(QStringLiteral("RT 1")), 6);
  EXPECT_EQ(heard.count(), heard.count(QStringLiteral("RT 1")));
  EXPECT_TRUE(MemoHas(QStringLiteral("Wait for Sample Temperature to be less than 100")));
}

TEST_F(RunLayerSimTest, AStatusBitAndTheThermalCheck) {
  sim->SetBusy(3000);  // bit 6 of byte 3 set for 3 s
  const qint64 start = clock.NowMs();
  ctr->Send(QStringLiteral("#RB 3 6"));
  EXPECT_GE(clock.NowMs() - start, 2900);
  EXPECT_FALSE(sim->Busy());
  ctr->Send(QStringLiteral("#TF"));
  EXPECT_FALSE(ctr->bFatalError);
  sim->SetValue(QStringLiteral("thermal"), 1);
  ctr->Send(QStringLiteral("#TF"));
  EXPECT_TRUE(ctr->bFatalError);
  EXPECT_EQ(ctr->FatalErrorString, QStringLiteral("Thermal failure detected: Byte 0, Bit 7"));
  EXPECT_TRUE(Heard().contains(QStringLiteral("RS 0")));
}

// The status-bit waits against a reader that gives no reply end as every query does, within the
// link's time-out and as a lost link; a reader that answers keeps them waiting for the bit.
TEST_F(RunLayerSimTest, StatusBitWaitsEndAsALostLinkWhenTheReaderFallsSilent) {
  const struct {
    const char* line;
    bool silent;
  } cases[] = {{"#RB 3 6 1", true}, {"#CB 3 6 1", true}, {"#RB 3 6 1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.silent ? ", silent" : ", answering"));
    sim->SetSilent(c.silent);
    // The bit (command running) never comes; the answering reader's wait is stopped at 30 s.
    const qint64 start = clock.NowMs();
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
      if (clock.NowMs() - start >= 30000) ctr->Stop.Break();
    });
    stop.start(0);
    ctr->Send(QString::fromLatin1(c.line));
    stop.stop();
    const qint64 took = clock.NowMs() - start;
    EXPECT_TRUE(ctr->bBreak);
    EXPECT_EQ(ctr->bNoAnswer, c.silent);
    EXPECT_EQ(ctr->bFatalError, c.silent);
    if (c.silent) {
      EXPECT_EQ(ctr->FatalErrorString, "No response from Quenta to RS 3 within 10 s");
      EXPECT_GE(took, 10000);
      EXPECT_LE(took, 10500);
    } else {
      EXPECT_GE(took, 30000);
    }
    EXPECT_EQ(ctr->nCrtState, int(psIdle));
    sim->SetSilent(false);
    ctr->Recover();
  }
}

// A measurement line the controller refuses sends no data: the data wait asks for the error code
// and ends, with the error's text, long before its time-out. A stream whose first line is
// seconds away is waited for as before.
TEST_F(RunLayerSimTest, ARefusedMeasurementLineEndsTheDataWaitWithItsError) {
  // The light "$1" (a placeholder left in the line) is refused with code 112.
  const qint64 start = clock.NowMs();
  ctr->Send(QStringLiteral("OS $1 10.0 1"));
  ctr->Send(QStringLiteral("#DATA"));
  EXPECT_TRUE(ctr->bFatalError);
  EXPECT_TRUE(ctr->bBreak);
  EXPECT_EQ(ctr->FatalErrorString, "Byte 4 - Error #112 :Invalid command parameter value");
  EXPECT_TRUE(MemoHas("Waiting for data... (Timeout: 40 seconds)"));
  EXPECT_LT(clock.NowMs() - start, 3000);
  ctr->Recover();
  ctr->strsMinorErrors.clear();

  // 3 s a channel: the error code is read (none) before the first line, and every line is kept.
  sim->SetDataValues({11, 12, 13, 14});
  ctr->Send(QStringLiteral("OS B 12 4"));
  ctr->Send(QStringLiteral("#DATA"));
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(ctr->strsMinorErrors.isEmpty()) << ctr->strsMinorErrors.join('|').toStdString();
  EXPECT_EQ(ctr->Curves.dimData[1], 4);
  EXPECT_EQ(std::vector<qint32>(ctr->Curves.xData[1].begin() + 1, ctr->Curves.xData[1].begin() + 5),
            (std::vector<qint32>{11, 12, 13, 14}));
  EXPECT_GE(Heard().count("RS 4"), 1);
}

TEST_F(RunLayerSimTest, AMeasurementIsDownloadedStoredAndWritten) {
  QTemporaryDir dir;
  TDataFile file(QDir(dir.path()).filePath(QStringLiteral("run.binx")));
  TpxOSL osl;
  osl.High = 10;
  lines->Context.dtData = &file;
  lines->Context.coCommand = &osl;
  sim->SetDataValues({5, 6, 7, 8});
  for (const char* line : {"OS B 10 100", "#DATA", "#SAVE", "#WRITE"})
    EXPECT_TRUE(ctr->Send(QString::fromLatin1(line))) << line;
  EXPECT_TRUE(ctr->strsMinorErrors.isEmpty()) << ctr->strsMinorErrors.join('|').toStdString();
  TDataFile back(QDir(dir.path()).filePath(QStringLiteral("run.binx")));
  ASSERT_EQ(back.nNoofRecords(), 1);
  const TDataRecord* r = back.Record(0);
  ASSERT_EQ(r->Data.size(), 100u);
  EXPECT_EQ(r->Data[0], 5);
  EXPECT_EQ(r->Data[99], 8);
  EXPECT_EQ(GetRecordField(r->Header, 10), QStringLiteral("10"));
}

}  // namespace
