// build/run-sequence as a program: its arguments, its refusals, and the questions it answers
// only the safe way unless told otherwise, against build/quenta-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include "run_machine.h"

namespace {

TEST(RunSequenceProgram, WrongArgumentsAndMissingFilesAreRefused) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  QString out;
  EXPECT_EQ(m.RunTool({"--help"}, out), 0);
  EXPECT_TRUE(out.contains("usage: run-sequence --port PATH")) << out.toStdString();
  EXPECT_EQ(m.RunTool({"a.SEQ", "b.binx"}, out), 2);
  EXPECT_TRUE(out.contains("--port PATH is missing")) << out.toStdString();
  EXPECT_EQ(m.RunTool({"--port", "/dev/null", "--answer", "x=Perhaps", "a.SEQ", "b.binx"}, out), 2);

  EXPECT_EQ(m.RunTool({"--port", "/dev/null", m.Path("none.SEQ"), m.Path("data/r.binx")}, out), 1);
  EXPECT_TRUE(out.contains("Sequence file " + m.Path("none.SEQ") + " not found.")) << out.toStdString();
  EXPECT_EQ(m.RunTool({"--port", "/dev/null", "--config", m.Path("none.cfg"), TRunMachine::SampleSequence(),
                       m.Path("data/r.binx")},
                      out),
            1);
  EXPECT_TRUE(out.contains("Configuration record " + m.Path("none.cfg"))) << out.toStdString();
  EXPECT_FALSE(QFile::exists(m.Path("data/r.binx")));
}

TEST(RunSequenceProgram, NoReaderOnThePortRefusesTheStart) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  QString out;
  EXPECT_EQ(m.RunTool({"--port", m.Path("no-such-port"), "--no-countdown", TRunMachine::SampleSequence(),
                       m.Path("data/r.binx")},
                      out),
            1);
  EXPECT_TRUE(out.contains("COM1: port not available on system")) << out.toStdString();
  EXPECT_TRUE(out.contains("The sequence was not started.")) << out.toStdString();
  EXPECT_FALSE(QFile::exists(m.Path("data/r.binx")));
}

// The carousel check with a 6 s step detects a 24-position carousel while the controller is set
// up for 48: without an answer the question gets Cancel and nothing is written to the controller;
// with --answer it is altered.
TEST(RunSequenceProgram, TheCarouselQuestionIsCancelledUnlessAnswered) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  ASSERT_TRUE(m.StartSim({"--carousel-step", "6", "--verbose"}));
  QString out;
  EXPECT_EQ(m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", TRunMachine::SampleSequence(),
                       m.Path("data/r.binx")},
                      out),
            1);
  EXPECT_TRUE(out.contains("Do you want to alter the")) << out.toStdString();
  EXPECT_TRUE(out.contains("[Cancel] (no answer given: the safe answer)")) << out.toStdString();
  EXPECT_TRUE(out.contains("The sequence was not started.")) << out.toStdString();
  m.StopSim();
  const QString heard = QString::fromLocal8Bit(m.Sim.readAllStandardError());
  EXPECT_TRUE(heard.contains(" NP")) << heard.toStdString();
  EXPECT_FALSE(heard.contains("SA 10")) << heard.toStdString();
  EXPECT_FALSE(heard.contains("EP ")) << heard.toStdString();
  EXPECT_FALSE(QFile::exists(m.Path("data/r.binx")));
}

}  // namespace
