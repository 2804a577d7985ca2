// build/run-sequence runs the sample sequence against build/quenta-sim (its times shrunk): the
// data file holds the records an independent reader finds (count, kinds, positions, points).
#include "run_sim.h"

#include <algorithm>

namespace {

TEST_F(RunSequenceSim, TheSampleSequenceWritesItsRecords) {
  QString out;
  const int rc = m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", TRunMachine::SampleSequence(),
                            m.Path("data/run1")},
                           out);
  EXPECT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Sequence Name: sample-sar.SEQ")) << out.toStdString();
  EXPECT_TRUE(out.contains("Datafile Name: run1.binx")) << out.toStdString();
  EXPECT_TRUE(out.contains("Progress: 24 of 24 steps (100 %)")) << out.toStdString();
  const QJsonArray recs = Records(m.Path("data/run1.binx"));
  // OSL at run 2, TL at run 4, OSL at run 5, each over positions 1..4, in the walk's order.
  ASSERT_EQ(recs.size(), 12);
  const struct {
    int run, points, ltype;
  } cells[] = {{2, 200, 1}, {4, 110, 0}, {5, 200, 1}};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject r = recs[i].toObject();
    const QJsonObject f = r["fields"].toObject();
    const auto& c = cells[i / 4];
    const int position = i % 4 + 1;
    EXPECT_EQ(r["version"].toInt(), 8);
    EXPECT_EQ(f["snRun"].toInt(), c.run);
    EXPECT_EQ(f["snSet"].toInt(), 1);
    EXPECT_EQ(f["snPosition"].toInt(), position);
    EXPECT_EQ(f["nNPoints"].toInt(), c.points);
    EXPECT_EQ(f["bLType"].toInt(), c.ltype);
    EXPECT_EQ(f["sSample"].toString(), QStringLiteral("Quartz %1").arg(position));
    const QJsonArray counts = r["counts"].toArray();
    ASSERT_EQ(counts.size(), c.points);
    if (c.ltype == 1) {
      // A decaying OSL curve.
      EXPECT_GT(counts[0].toInt(), 10 * counts[c.points - 1].toInt());
    } else {
      // The cut heat from 50 to 160 degrees at 5 K/s (the stream lasts 160 / 5 s, the heater
      // rests at 160 for its last 10 s): the test dose's glow at about 110 degrees, far above
      // both ends.
      int top = 0, at = 0;
      for (int k = 0; k < c.points; ++k)
        if (counts[k].toInt() > top) top = counts[k].toInt(), at = k;
      const double celsius = std::min(160.0, 50 + 5.0 * (at + 0.5) * 32.0 / c.points);
      EXPECT_NEAR(celsius, 110, 15);
      EXPECT_GT(top, 10 * counts[0].toInt());
      EXPECT_GT(top, 10 * counts[c.points - 1].toInt());
    }
  }
}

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
