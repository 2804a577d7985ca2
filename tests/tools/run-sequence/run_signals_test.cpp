// build/run-sequence and what a terminal or a pipe does to it: a closed terminal (SIGHUP) stops
// the run as Ctrl+C does, through its end steps; a display that goes away (its pager ended)
// stops the display, not the run. And the privileged-mode password is the machine's: the
// user's environment does not change it.
#include "model/cells/basic.h"
#include "model/sequence/seq_class.h"
#include "run_sim.h"

namespace {

// The lift down, the heater off, no source or light on: asked over the simulated reader's port.
void ExpectReaderSafe(const QString& port) {
  const int byte0 = Ask(port, "RS 0").toInt();
  EXPECT_NE(byte0 & 32, 0) << "lift not down";
  EXPECT_EQ(byte0 & 64, 0) << "heater on";
  EXPECT_EQ(Ask(port, "RS 1").toInt() & 0xFC, 0) << "a source or light on";
  EXPECT_EQ(Ask(port, "RS 2").toInt() & 0xC0, 0) << "beta or X-ray on";
}

// Starts the tool on `sequence`; reads its output into `out` until it shows `at`.
bool StartUntil(QProcess& p, TRunMachine& m, const QString& sequence, const QString& data, const QString& at,
                QString& out) {
  p.setProcessEnvironment(m.Environment());
  p.start(QStringLiteral(HELMDECK_TOOL_PROGRAM), {"--port", m.Port, "--no-countdown", "--no-terminal", sequence, data});
  if (!p.waitForStarted(5000)) return false;
  while (!out.contains(at) && p.state() == QProcess::Running) {
    p.waitForReadyRead(1000);
    out += QString::fromLocal8Bit(p.readAllStandardOutput());
  }
  return p.state() == QProcess::Running;
}

// The beta source open, the lift up and the heater on: the terminal closes.
TEST_F(RunSequenceSim, AClosedTerminalStopsTheRunThroughItsEndSteps) {
  WriteRawSequence(m.Path("hup.SEQ"), {"LU", "HA", "BI", "WT 10000", "LD"});
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  QString out;
  ASSERT_TRUE(StartUntil(p, m, m.Path("hup.SEQ"), m.Path("data/hup.binx"), "  WT 10000", out)) << out.toStdString();
  ::kill(pid_t(p.processId()), SIGHUP);
  const bool ended = p.waitForFinished(60000);
  out += QString::fromLocal8Bit(p.readAll());
  if (!ended) p.kill();
  ASSERT_TRUE(ended) << out.toStdString();
  ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself: " << out.toStdString();
  EXPECT_EQ(p.exitCode(), 3) << out.toStdString();
  EXPECT_TRUE(out.contains("Stop requested")) << out.toStdString();
  EXPECT_TRUE(out.contains("Sequence stopped by user")) << out.toStdString();
  ExpectReaderSafe(m.Port);
}

// The display is piped into a pager that ends early (`head`): the run goes on to its end, and
// its last lines reach the reader.
TEST_F(RunSequenceSim, ADisplayThatGoesAwayStopsTheDisplayNotTheRun) {
  WriteRawSequence(m.Path("pipe.SEQ"), {"LU", "HA", "BI", "WT 30", "BC", "WT 30", "HD", "LD"});
  QProcess p;
  p.setProcessEnvironment(m.Environment());
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(QStringLiteral("/bin/bash"),
          {"-c", "\"$0\" \"$@\" | head -n 2 > /dev/null; echo \"tool exit ${PIPESTATUS[0]}\" >&2",
           QStringLiteral(HELMDECK_TOOL_PROGRAM), "--port", m.Port, "--no-countdown", "--no-terminal",
           m.Path("pipe.SEQ"), m.Path("data/pipe.binx")});
  ASSERT_TRUE(p.waitForStarted(5000));
  p.closeWriteChannel();
  const bool ended = p.waitForFinished(120000);
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  if (!ended) p.kill();
  ASSERT_TRUE(ended) << err.toStdString();
  // 141: ended by SIGPIPE.
  EXPECT_TRUE(err.contains("tool exit 0")) << err.toStdString();
  ExpectReaderSafe(m.Port);
}

// The user's environment names a password of its own: the tool still sends the machine's (here
// the default), which this controller, set to the user's, refuses.
TEST(RunSequencePasswords, ThePasswordFromTheEnvironmentIsIgnored) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  ASSERT_TRUE(m.StartSim({"--carousel-step", "6", "--password", "mine"}));
  m.ExtraEnv = {"HELMDECK_PRIVILEGED_PASSWORD=mine"};
  WriteRawSequence(m.Path("carousel.SEQ"), {"WT 1"});
  QString out;
  EXPECT_EQ(m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", "--answer", "alter the Quenta=Yes",
                       m.Path("carousel.SEQ"), m.Path("data/c.binx")},
                      out, 120000),
            1)
      << out.toStdString();
  EXPECT_TRUE(out.contains("Do you want to alter the")) << out.toStdString();
  EXPECT_TRUE(out.contains("The Quenta did not take the new carousel size: it reports 48 positions."))
      << out.toStdString();
  EXPECT_FALSE(out.contains("mine")) << out.toStdString();
}

}  // namespace
