// Ctrl+C stops a run of build/run-sequence against build/quenta-sim: the records taken are kept
// and the reader is left safe.
#include "run_sim.h"

namespace {

TEST_F(RunSequenceSim, CtrlCStopsTheRunKeepsItsRecordsAndLeavesTheReaderSafe) {
  QProcess p;
  p.setProcessEnvironment(m.Environment());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(HELMDECK_TOOL_PROGRAM), {"--port", m.Port, "--no-countdown", "--no-terminal",
                                                  TRunMachine::SampleSequence(), m.Path("data/run2.binx")});
  ASSERT_TRUE(p.waitForStarted(5000));
  QString out;
  // The first OSL (step 5) has stored its record.
  while (!out.contains("Progress: 5 of 24 steps") && p.state() == QProcess::Running) {
    p.waitForReadyRead(1000);
    out += QString::fromLocal8Bit(p.readAll());
  }
  ASSERT_EQ(p.state(), QProcess::Running) << out.toStdString();
  ::kill(pid_t(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(120000));
  out += QString::fromLocal8Bit(p.readAll());
  EXPECT_EQ(p.exitCode(), 3) << out.toStdString();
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

}  // namespace
