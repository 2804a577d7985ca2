// build/run-sequence runs the sample sequence against build/quenta-sim (its times shrunk): the
// data file holds the records an independent reader finds (count, kinds, positions, points,
// curves); a controller restart during a cell stops the run as a failure.
#include "run_sim.h"

namespace {

// The sample sequence in two halves of its positions, each a run of its own (a whole run over
// all four would take a minute and a half of the host's ticks): every cell as shipped, and each
// half's records in the walk's order.
struct TSampleHalf {
  const char* name;
  const char* interval;
  QList<int> positions;
};
void PrintTo(const TSampleHalf& half, std::ostream* os) { *os << "positions " << half.interval; }

class SampleSequenceRecords : public RunSequenceSim, public ::testing::WithParamInterface<TSampleHalf> {};

TEST_P(SampleSequenceRecords, TheSampleSequenceWritesItsRecords) {
  const TSampleHalf& half = GetParam();
  const QString seq = SampleSequenceOver(m, QStringLiteral("seq"), half.interval);
  ASSERT_FALSE(seq.isEmpty());
  QString out;
  const int rc = m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", seq, m.Path("data/run1")}, out);
  EXPECT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Sequence Name: sample-sar.SEQ")) << out.toStdString();
  EXPECT_TRUE(out.contains("Datafile Name: run1.binx")) << out.toStdString();
  // Six cells over two positions.
  EXPECT_TRUE(out.contains("Progress: 12 of 12 steps (100 %)")) << out.toStdString();
  ExpectSampleRecords(Records(m.Path("data/run1.binx")), half.positions);
}

INSTANTIATE_TEST_SUITE_P(Halves, SampleSequenceRecords,
                         ::testing::Values(TSampleHalf{"Positions1And2", "1-2", {1, 2}},
                                           TSampleHalf{"Positions3And4", "3-4", {3, 4}}),
                         [](const ::testing::TestParamInfo<TSampleHalf>& info) { return std::string(info.param.name); });

// The controller restarts as it is sent the sample's OSL at position 2 (a brown-out: it comes
// back at the session's rate, its start-up text where the reply would be). The run stops as a
// failure, exit status 4, saying that the controller restarted during that cell at that position;
// the record measured before (the OSL at position 1) stays in the data file and nothing of
// position 2 is stored.
class RunSequenceRestart : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(m.bOk);
    // "PS 2" comes first for the preheat at position 2, then for the OSL there.
    ASSERT_TRUE(m.StartSim({"--time-scale", "0.01", "--restart-on", "PS 2", "2"}));
  }
  TRunMachine m;
};

TEST_F(RunSequenceRestart, TheRunStopsAsAFailureNamingTheCellAndPosition) {
  QString out;
  const int rc = m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", TRunMachine::SampleSequence(),
                            m.Path("data/run1")},
                           out);
  EXPECT_EQ(rc, 4) << out.toStdString();
  EXPECT_TRUE(out.contains("Sequence stopped due to a run time failure")) << out.toStdString();
  EXPECT_TRUE(out.contains("The Quenta restarted or lost its state during \"OSL Lx\" (Run 2, Set 1) at position 2: "
                           "the Quenta restarted (its start-up text \"QUENTA CONTROLLER READY\" came where a "
                           "reply was expected)"))
      << out.toStdString();
  const QJsonArray recs = Records(m.Path("data/run1.binx"));
  ASSERT_EQ(recs.size(), 1);
  const QJsonObject f = recs[0].toObject()["fields"].toObject();
  EXPECT_EQ(f["snRun"].toInt(), 2);
  EXPECT_EQ(f["snPosition"].toInt(), 1);
  EXPECT_EQ(f["nNPoints"].toInt(), 200);
}

}  // namespace
