// Ctrl+C stops a run of build/run-sequence against build/quenta-sim: the records taken are kept
// and the reader is left safe.
#include "model/cells/basic.h"
#include "model/sequence/seq_class.h"
#include "run_sim.h"

namespace {

// The beta source, the heater and the lights of the simulated reader, asked over its port.
void ExpectSafe(const QString& port) {
  EXPECT_EQ(Ask(port, "RS 0").toInt() & 64, 0);    // heater
  EXPECT_EQ(Ask(port, "RS 1").toInt() & 0xFC, 0);  // beta, diodes, calibration LED, lamp, shutter
  EXPECT_EQ(Ask(port, "RS 2").toInt() & 0xC0, 0);  // X-ray, beta
}

// Runs the sequence `seq` (the sample sequence when empty) with build/run-sequence into
// `dataFile` and sends it Ctrl+C once its output shows `at`; its output in `out`, its exit code
// returned (-1: it did not get there or did not end).
int InterruptSampleRun(TRunMachine& m, const QString& dataFile, const QString& at, QString& out,
                       const QString& seq = QString()) {
  QProcess p;
  p.setProcessEnvironment(m.Environment());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(HELMDECK_TOOL_PROGRAM), {"--port", m.Port, "--no-countdown", "--no-terminal",
                                                  seq.isEmpty() ? TRunMachine::SampleSequence() : seq, dataFile});
  if (!p.waitForStarted(5000)) return -1;
  while (!out.contains(at) && p.state() == QProcess::Running) {
    p.waitForReadyRead(1000);
    out += QString::fromLocal8Bit(p.readAll());
  }
  if (p.state() != QProcess::Running) return -1;
  ::kill(pid_t(p.processId()), SIGINT);
  const bool ended = p.waitForFinished(120000);
  out += QString::fromLocal8Bit(p.readAll());
  return ended ? p.exitCode() : -1;
}

TEST_F(RunSequenceSim, CtrlCStopsTheRunKeepsItsRecordsAndLeavesTheReaderSafe) {
  QString out;
  // The first OSL (step 5) has stored its record.
  EXPECT_EQ(InterruptSampleRun(m, m.Path("data/run2.binx"), "Progress: 5 of 24 steps", out), 3) << out.toStdString();
  EXPECT_TRUE(out.contains("Stop requested")) << out.toStdString();
  EXPECT_TRUE(out.contains("Sequence stopped by user")) << out.toStdString();
  const QJsonArray recs = Records(m.Path("data/run2.binx"));
  ASSERT_GE(recs.size(), 1);
  EXPECT_LT(recs.size(), 12);
  EXPECT_EQ(recs[0].toObject()["fields"].toObject()["snRun"].toInt(), 2);
  EXPECT_EQ(recs[0].toObject()["fields"].toObject()["snPosition"].toInt(), 1);
  // Heater off, no irradiator, no light.
  EXPECT_EQ(Ask(m.Port, "RS 0").toInt() & 64, 0);
  EXPECT_EQ(Ask(m.Port, "RS 1").toInt() & 0xFC, 0);
  EXPECT_EQ(Ask(m.Port, "RS 2").toInt() & 0xC0, 0);
}

// Ctrl+C during the first OSL measurement (the sample raised into the measurement position), then
// the sample sequence once more: the second run passes the checks and stores every record. Both
// runs are of the sample sequence over position 1 alone (every cell kind, a sixth of a whole
// run's time): the stop comes where it would in the whole sequence, in the OSL at position 1.
TEST_F(RunSequenceSim, AfterAStopDuringAMeasurementTheNextRunCompletesWithEveryRecord) {
  const QString seq = SampleSequenceOver(m, QStringLiteral("seq"), "1");
  ASSERT_FALSE(seq.isEmpty());
  QString out;
  ASSERT_EQ(InterruptSampleRun(m, m.Path("data/stopped.binx"), "Waiting for data...", out, seq), 3)
      << out.toStdString();
  EXPECT_TRUE(out.contains("Current operation:               OSL Lx  -  Set:  1  Run:  2  Sample:  1"))
      << out.toStdString();
  // The lift is down (status byte 0, bit 5), the heater off and no light or source on.
  EXPECT_NE(Ask(m.Port, "RS 0").toInt() & 32, 0);
  ExpectSafe(m.Port);

  QString next;
  const int rc =
      m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", seq, m.Path("data/next.binx")}, next);
  EXPECT_EQ(rc, 0) << next.toStdString();
  EXPECT_TRUE(next.contains("Progress: 6 of 6 steps (100 %)")) << next.toStdString();
  ExpectSampleRecords(Records(m.Path("data/next.binx")), {1});
  ExpectSafe(m.Port);
}

TEST_F(RunSequenceSim, ALoopThatStepsPastItsEndEndsByItselfWithTheBetaSourceOff) {
  WriteRawSequence(m.Path("loop.SEQ"), {"BI", "#LOOP 1 10 2", "#ENDLOOP"});
  QString out;
  const int code = m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", m.Path("loop.SEQ"),
                              m.Path("data/loop.binx")},
                             out, 120000);
  EXPECT_EQ(code, 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Ended at : ")) << out.toStdString();
  ExpectSafe(m.Port);
}

TEST_F(RunSequenceSim, CtrlCStopsALoopOfLinesThatNeverWait) {
  WriteRawSequence(m.Path("spin.SEQ"), {"BI", "HA", "LO", "#LOOP 1 2000000000", "#LF", "#ENDLOOP"});
  QProcess p;
  p.setProcessEnvironment(m.Environment());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(HELMDECK_TOOL_PROGRAM), {"--port", m.Port, "--no-countdown", "--no-terminal",
                                                  m.Path("spin.SEQ"), m.Path("data/spin.binx")});
  ASSERT_TRUE(p.waitForStarted(5000));
  QString out;
  // The lamp is on: the loop has begun.
  while (!out.contains("  LO\n") && p.state() == QProcess::Running) {
    p.waitForReadyRead(1000);
    out += QString::fromLocal8Bit(p.readAll());
  }
  ASSERT_EQ(p.state(), QProcess::Running) << out.toStdString();
  ::kill(pid_t(p.processId()), SIGINT);
  const bool ended = p.waitForFinished(60000);
  if (!ended) {
    p.kill();
    p.waitForFinished(5000);
  }
  out += QString::fromLocal8Bit(p.readAll());
  ASSERT_TRUE(ended) << "the tool did not end on SIGINT: " << out.toStdString();
  EXPECT_EQ(p.exitCode(), 3) << out.toStdString();
  EXPECT_TRUE(out.contains("Sequence stopped by user")) << out.toStdString();
  ExpectSafe(m.Port);
}

}  // namespace
