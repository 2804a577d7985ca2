// The TimeHarp 260 photon timer against its simulated board, on the test clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "attachments/photon_timer/pt2_display.h"
#include "attachments/photon_timer/sim_th260.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

// The records of a stream file: 4 bytes each, little-endian.
std::vector<uint32_t> Records(const QString& path) {
  // A size that is no multiple of 4 is reported but does not stop the reading; the loop then
  // leaves out the incomplete last record.
  const QByteArray b = TTempMachine::ReadFile(path);
  EXPECT_EQ(b.size() % 4, 0) << path.toStdString();
  std::vector<uint32_t> r;
  // Each byte goes through uint8_t first, because a signed char from 0x80 up would spread its sign
  // into the higher bytes. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
  for (qsizetype i = 0; i + 3 < b.size(); i += 4)
    r.push_back(uint32_t(uint8_t(b[i])) | uint32_t(uint8_t(b[i + 1])) << 8 |
                uint32_t(uint8_t(b[i + 2])) << 16 | uint32_t(uint8_t(b[i + 3])) << 24);
  return r;
}

// The records run from `first` on without a gap or a duplicate.
::testing::AssertionResult Consecutive(const std::vector<uint32_t>& r, uint32_t first) {
  // Record i must equal first + i, so a gap, a repeat or a swap fails at the first place it shows.
  // An empty list passes, which is why the callers check the number of records as well.
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i] != first + uint32_t(i))
      return ::testing::AssertionFailure() << "record " << i << " is " << r[i] << ", not " << first + i;
  return ::testing::AssertionSuccess();
}

// Gives a test a simulated board, a clock that moves on request and the C locale. A TPT2Display
// declared in a test body is destroyed before the fixture, so the board and the clock are still
// there when its destructor stops the measurement and closes the devices.
class PT2Display : public testing::Test {
protected:
  PT2Display() : clock(0), scoped(&clock) {
    SetTH260Lib(&th);
    SetUserLocale(QLocale::c());
  }
  // Also withdraws the pointer to a simulator that a test installed from its own body and that is
  // gone by now.
  ~PT2Display() override { SetTH260Lib(nullptr); }

  // `ms` of program time in ticks of the 20 ms timer.
  void Run(TPT2Display& pt, int ms) {
    // One poll for each 20 ms step, so 1000 ms make 50 polls. A time that is no multiple of 20 is
    // rounded up to the next step.
    for (int t = 0; t < ms; t += 20) {
      clock.Tick(20);
      pt.Timer1.Poll();
    }
  }
  // A failed ASSERT leaves just this helper and not the test that called it; the test is marked as
  // failed but runs on.
  void Install(TPT2Display& pt) {
    QString serial;
    int res = 0;
    ASSERT_TRUE(pt.PTInstalled(serial, res));
  }

  TTempMachine machine;
  TScriptedPrompter prompter;
  TTestClock clock;
  TScopedClock scoped;
  TSimTH260 th;
};

TEST_F(PT2Display, InstalledConfiguresTheBoardInOrder) {
  // A fractional resolution shows the rounding: 249.6 must come out as 250, both in the result and
  // in the text.
  th.fBaseResolution = 249.6;
  TPT2Display pt;
  QString serial = "old";
  int res = 0;
  ASSERT_TRUE(pt.PTInstalled(serial, res));
  EXPECT_EQ(th.Calls, (QStringList{"TH260_OpenDevice(0)", "TH260_Initialize(0,2)", "TH260_SetSyncDiv(0,1)",
                                   "TH260_SetSyncEdgeTrg(0,500,0)", "TH260_SetInputEdgeTrg(0,0,500,0)",
                                   "TH260_SetSyncChannelOffset(0,0)", "TH260_SetInputChannelOffset(0,0,0)",
                                   "TH260_SetInputChannelEnable(0,0,1)", "TH260_SetMeasControl(0,1,1,0)",
                                   "TH260_GetBaseResolution(0)"}));
  EXPECT_EQ(serial, "01044771");
  EXPECT_EQ(res, 250);
  EXPECT_EQ(pt.sTimeRes, "Time resolution:    250 ps");
  EXPECT_TRUE(prompter.Shown.isEmpty());
}

TEST_F(PT2Display, RefusedConfigurationClosesTheBoard) {
  // The refused open has its own test below. The input channel offset is missing here because its
  // failure is tolerated, as the end of this test checks.
  const char* calls[] = {"TH260_Initialize",        "TH260_SetSyncDiv",         "TH260_SetSyncEdgeTrg",
                         "TH260_SetInputEdgeTrg",   "TH260_SetSyncChannelOffset", "TH260_SetInputChannelEnable",
                         "TH260_SetMeasControl",    "TH260_GetBaseResolution"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    // The simulator is declared before the display, so that it outlives it and can still take the
    // calls of its destructor.
    TSimTH260 sim;
    SetTH260Lib(&sim);
    sim.Fail(call, -5);
    TPT2Display pt;
    QString serial = "old";
    int res = 7;
    EXPECT_FALSE(pt.PTInstalled(serial, res));
    EXPECT_TRUE(serial.isEmpty());
    EXPECT_EQ(pt.sLastError, QString("%1: -5").arg(call));
    EXPECT_TRUE(sim.OpenDevices.isEmpty());
    // The close comes last and the refused call just before it. With TH260_Initialize refused the
    // calls are open, initialize, close: index 1 of 3.
    EXPECT_EQ(sim.Calls.last(), "TH260_CloseDevice(0)");
    // The calls after the refused one were not made.
    EXPECT_EQ(sim.CallNames().indexOf(call), sim.Calls.size() - 2);
  }
  // The input channel offset's result does not count.
  TSimTH260 sim;
  SetTH260Lib(&sim);
  sim.Fail("TH260_SetInputChannelOffset", -5);
  TPT2Display pt;
  QString serial;
  int res = 0;
  EXPECT_TRUE(pt.PTInstalled(serial, res));
}

TEST_F(PT2Display, RefusedOpenTellsTheUser) {
  // With no device in the simulator the open itself is refused. Nothing was opened, so no close
  // may follow, unlike after a refused configuration.
  th.Devices.clear();
  TPT2Display pt;
  QString serial = "old";
  int res = 0;
  EXPECT_FALSE(pt.PTInstalled(serial, res));
  EXPECT_TRUE(serial.isEmpty());
  EXPECT_EQ(prompter.Texts(), QStringList{" iRetCode <> TH260_ERROR_NONE"});
  EXPECT_EQ(th.Calls, QStringList{"TH260_OpenDevice(0)"});
}

TEST_F(PT2Display, StreamHoldsEveryRecordOnceAfterTheStop) {
  TPT2Display pt;
  Install(pt);
  const QString file = machine.Path("run1_030201.PQF");
  ASSERT_TRUE(pt.StartPT(file));
  EXPECT_EQ(pt.sPTacq, "Acquisition in progress...");
  EXPECT_TRUE(pt.bRatesVisible);
  // The board is given 60,000 ms; a measurement that runs longer is ended by the board, which a
  // later test checks.
  EXPECT_EQ(th.nTacq, 60000);
  // 50,000 records a second: 1,000 in one 20 ms tick.
  clock.Advance(20);
  ASSERT_TRUE(pt.Timer1.Poll());
  EXPECT_EQ(pt.sBytesRead, "4000");
  Run(pt, 1000);
  // Records that arrive after the last tick: 300,000 in 6 s, more than two FIFO blocks.
  clock.Advance(6000);
  EXPECT_FALSE(QFile::exists(file));  // the stream takes its name when it is complete
  // No tick follows the six seconds, so the stop has to fetch the rest. Two blocks of 131,072 hold
  // 262,144 records, fewer than the 300,000 waiting, so a single last read would lose some.
  ASSERT_TRUE(pt.StopPT());
  EXPECT_EQ(pt.sPTacq, "");
  EXPECT_FALSE(pt.bAcquiring);
  EXPECT_FALSE(pt.bRatesVisible);
  const std::vector<uint32_t> r = Records(file);
  // The clock ran for 20 + 1000 + 6000 ms = 7.02 s, which at 50,000 a second makes 351,000
  // records.
  EXPECT_EQ(r.size(), size_t(50000 * 7.02));
  EXPECT_EQ(uint64_t(r.size()), th.Produced());
  EXPECT_TRUE(Consecutive(r, 0));
  EXPECT_EQ(QFileInfo(file).size(), qint64(r.size()) * 4);

  // The next measurement's file starts where this one ended, with nothing of it.
  const QString second = machine.Path("run1_030202.PQF");
  ASSERT_TRUE(pt.StartPT(second));
  Run(pt, 500);
  ASSERT_TRUE(pt.StopPT());
  const std::vector<uint32_t> r2 = Records(second);
  EXPECT_EQ(r2.size(), 25000u);
  // The simulated board numbers its records on across measurements, so the first record here
  // carries the count of the first file. A lower number would be a leftover of the first
  // measurement.
  EXPECT_TRUE(Consecutive(r2, uint32_t(r.size())));
  // The pattern ends in a star so that a file with a longer ending, such as an unfinished stream,
  // would be listed too.
  EXPECT_EQ(QDir(machine.Path("")).entryList({"*.PQF*"}, QDir::Files),
            (QStringList{"run1_030201.PQF", "run1_030202.PQF"}));
}

TEST_F(PT2Display, CloseWithoutStopCompletesTheStream) {
  const QString file = machine.Path("broken.PQF");
  {
    TPT2Display pt;
    Install(pt);
    ASSERT_TRUE(pt.StartPT(file));
    Run(pt, 400);
    // These 15 ms pass without a tick, so their 750 records reach the file only if the close reads
    // the board once more: 20,000 + 750 = 20,750.
    clock.Advance(15);
    pt.ClosePT();
    EXPECT_FALSE(th.Measuring());
    EXPECT_TRUE(th.OpenDevices.isEmpty());
    const std::vector<uint32_t> r = Records(file);
    EXPECT_EQ(r.size(), size_t(50000 * 0.415));
    EXPECT_TRUE(Consecutive(r, 0));
    const int closes = th.CallNames().count("TH260_CloseDevice");
    // All four device numbers are closed, although one board was opened.
    EXPECT_EQ(closes, 4);
    EXPECT_EQ(th.Calls.mid(th.Calls.size() - 4),
              (QStringList{"TH260_CloseDevice(0)", "TH260_CloseDevice(1)", "TH260_CloseDevice(2)",
                           "TH260_CloseDevice(3)"}));
  }
  // The end of the program does the same for a measurement still running.
  const QString atExit = machine.Path("at_exit.PQF");
  {
    // The inner block ends the life of the display with the measurement still running, so the
    // destructor has to finish the file before it is read below. The 200 ms give 10,000 records,
    // numbered on from the 20,750 of the first block.
    TPT2Display pt;
    Install(pt);
    ASSERT_TRUE(pt.StartPT(atExit));
    Run(pt, 200);
  }
  const std::vector<uint32_t> r = Records(atExit);
  EXPECT_EQ(r.size(), 10000u);
  EXPECT_TRUE(Consecutive(r, uint32_t(50000 * 0.415)));
  EXPECT_FALSE(th.Measuring());
  EXPECT_TRUE(th.OpenDevices.isEmpty());
}

TEST_F(PT2Display, FifoFullAtAnyTickShowsTheRedLampAfterTheStop) {
  // An early, a middle and a late call, because an overflow must be kept until the stop whichever
  // tick reports it. The 40 ticks below leave room for the latest one.
  for (int at : {1, 7, 30}) {
    SCOPED_TRACE(at);
    TSimTH260 sim;
    SetTH260Lib(&sim);
    sim.FifoFullAtCall = at;
    TPT2Display pt;
    Install(pt);
    ASSERT_TRUE(pt.StartPT(machine.Path("full.PQF")));
    Run(pt, 40 * 20);
    ASSERT_TRUE(pt.StopPT());
    EXPECT_TRUE(pt.bFifoOverflow);
    EXPECT_TRUE(pt.bRedVisible);
    EXPECT_FALSE(pt.bGreenVisible);
    EXPECT_EQ(pt.sFIFOWarning, "FIFO overflow during last aquisition");
    // The next measurement starts without it.
    ASSERT_TRUE(pt.StartPT(machine.Path("next.PQF")));
    Run(pt, 200);
    ASSERT_TRUE(pt.StopPT());
    EXPECT_FALSE(pt.bRedVisible);
    EXPECT_TRUE(pt.bGreenVisible);
    EXPECT_EQ(pt.sFIFOWarning, "No overflow during last aquisition");
  }
}

TEST_F(PT2Display, RatesShowWithThousandsSeparatorsEverySecond) {
  th.nSyncRate = 12345678;
  th.nCountRate = 999;
  // Replaces the C locale of the fixture, so the expected separator is the German point.
  TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
  TPT2Display pt;
  Install(pt);
  ASSERT_TRUE(pt.StartPT(machine.Path("rates.PQF")));
  Run(pt, 20);
  EXPECT_EQ(pt.sStartRate, "12.345.678");
  EXPECT_EQ(pt.sStopRate, "999");
  th.nSyncRate = 5;
  // The first tick has read the rates. These 49 ticks reach 980 ms after it, less than a second,
  // so the new rate must not show yet; the next tick completes the second.
  Run(pt, 49 * 20);
  EXPECT_EQ(pt.sStartRate, "12.345.678");
  // The two rates are read apart: when the count rate fails, the sync rate is still brought up to
  // date.
  th.Fail("TH260_GetCountRate", -1);
  Run(pt, 20);
  EXPECT_EQ(pt.sStartRate, "5");
  EXPECT_EQ(pt.sStopRate, "Read Error");
  EXPECT_EQ(th.CallNames().count("TH260_GetSyncRate"), 2);
  ASSERT_TRUE(pt.StopPT());
  EXPECT_EQ(pt.sStartRate, "");
  EXPECT_EQ(pt.sStopRate, "");
}

TEST_F(PT2Display, ReadCountIsClampedToTheFifoBlock) {
  // The simulator claims more records than a block can hold. Taking its word would read past the
  // 131,072 records of the buffer, so the count has to be cut to 524,288 bytes.
  th.ForcedReadCount = 200000;
  TPT2Display pt;
  Install(pt);
  ASSERT_TRUE(pt.StartPT(machine.Path("clamp.PQF")));
  clock.Advance(20);
  ASSERT_TRUE(pt.Timer1.Poll());
  EXPECT_EQ(pt.sBytesRead, QString::number(131072 * 4));
  // Without the forced count the stop adds nothing more, so the file holds just the one clamped
  // block.
  th.ForcedReadCount.reset();
  pt.StopPT();
  EXPECT_EQ(QFileInfo(machine.Path("clamp.PQF")).size(), 131072 * 4);
}

TEST_F(PT2Display, MeasurementEndedByTheBoardIsReported) {
  TPT2Display pt;
  Install(pt);
  ASSERT_TRUE(pt.StartPT(machine.Path("long.PQF")));
  // One second beyond the 60,000 ms given to the board. The records end at 60 * 50,000 =
  // 3,000,000, so the last second adds none.
  Run(pt, 61000);
  EXPECT_TRUE(pt.bMeasEnded);
  EXPECT_FALSE(pt.StopPT() == false);  // every record is in the file...
  EXPECT_EQ(pt.sPTacq, "The measurement ended by itself before the stop");  // ...but it is short
  EXPECT_EQ(Records(machine.Path("long.PQF")).size(), 3000000u);
}

TEST_F(PT2Display, FileThatCannotBeCreatedStartsNothing) {
  TPT2Display pt;
  Install(pt);
  // The stream file is opened before the board is told to start, so a bad path leaves the board
  // and the timer untouched.
  EXPECT_FALSE(pt.StartPT(machine.Path("missing/folder/x.PQF")));
  EXPECT_TRUE(pt.sPTacq.startsWith("Photon records cannot be written to ")) << pt.sPTacq.toStdString();
  EXPECT_FALSE(th.CallNames().contains("TH260_StartMeas"));
  EXPECT_FALSE(pt.bAcquiring);
  EXPECT_FALSE(pt.Timer1.Enabled());
}

TEST_F(PT2Display, RefusedCallsShowTheirTexts) {
  TPT2Display pt;
  Install(pt);
  // A refused start is a failure: nothing runs and no stream file is made (an older one stays),
  // and the stop after it does not report records it never had.
  const QString old = machine.Path("a.PQF");
  TTempMachine::WriteFile(old, "older");
  th.Fail("TH260_StartMeas", -1);
  // The file of this name must survive a start that fails, so the new stream may not replace it
  // before there is a complete one.
  EXPECT_FALSE(pt.StartPT(old));
  EXPECT_EQ(pt.sPTacq, "Measurement start failed");
  EXPECT_EQ(pt.sLastError, "TH260_StartMeas: -1");
  EXPECT_FALSE(pt.bAcquiring);
  EXPECT_FALSE(pt.Timer1.Enabled());
  EXPECT_EQ(TTempMachine::ReadFile(old), "older");
  EXPECT_FALSE(pt.StopPT());
  EXPECT_EQ(TTempMachine::ReadFile(old), "older");
  // A start the board accepts clears the reason.
  th.Heal("TH260_StartMeas");
  ASSERT_TRUE(pt.StartPT(machine.Path("b.PQF")));
  EXPECT_TRUE(pt.sLastError.isEmpty());
  th.Fail("TH260_GetFlags", -1);
  Run(pt, 20);
  EXPECT_EQ(pt.sPTacq, "Read flag error");
  // The flags are still failing at this point; when both calls fail in one tick, the text of the
  // FIFO read is the one that stays.
  th.Fail("TH260_ReadFiFo", -1);
  Run(pt, 20);
  EXPECT_EQ(pt.sPTacq, "Read fifo error");
  th.Fail("TH260_StopMeas", -1);
  EXPECT_FALSE(pt.StopPT());
  EXPECT_TRUE(pt.sPTacq.startsWith("Stop Error")) << pt.sPTacq.toStdString();
}

}  // namespace
