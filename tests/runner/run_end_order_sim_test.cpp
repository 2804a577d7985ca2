// The order of a run's end against the simulated reader: every box the end shows (the run-time
// failure, the default disc position, the minor errors) comes after the reader was left safe and
// the link closed, and after an EMCCD acquisition still running was aborted. A box waits for the
// user, who may be away for hours: until it is answered nothing else of the end happens, so the
// reader must not sit there with the sample held hot at the lift's top or a source open.
//
// The prompter looks at the simulated reader at the moment each box is asked.
#include <gtest/gtest.h>

#include <vector>

#include "runner_sim.h"
#include "support/reader_safe.h"
#include "singlegrain/sysinfo.h"
#include "runner/run_state.h"

namespace {

// What was so while a box was shown.
struct TAtTheBox {
  QString sText;
  bool bConnected = true;
  int nAborts = 0;
  QStringList Unsafe;  // the reader's switches and the lift that were not off (down)
};

class RunEndOrder : public RunnerRunSimTest {};

TEST_F(RunEndOrder, EveryEndBoxComesAfterTheReaderIsSafeTheLinkClosedAndTheEMCCDAborted) {
  seq.ClearGrid();
  seq.SEQFile = QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/data/sample-sar.SEQ");
  ASSERT_TRUE(seq.ReadFromFile());
  // The preheat and the first OSL on position 1.
  for (int run = 3; run <= 6; ++run) seq.SetCell(run, 1, nullptr);
  seq.SetSetOptions(1, Set("1"));

  int aborts = 0;
  engine->Devices.AbortEMCCD = [&] { ++aborts; };
  bool inTheRun = false;
  std::vector<TAtTheBox> boxes;
  prompter.OnMessage = [&](const TShownMessage& m) -> TModalResult {
    if (m.sText.contains("carousel")) return mbCancel;
    if (!inTheRun) return mrNone;
    TAtTheBox b;
    b.sText = m.sText;
    b.bConnected = ctr->bConnected;
    b.nAborts = aborts;
    b.Unsafe = ReaderSwitchesOn(*sim);
    boxes.push_back(b);
    return mrNone;
  };

  // The OSL's sample is up and held at 125 degrees when the reader refuses the line after its
  // preheat: the run stops there on the error the trapping reads. Before that, the run has an
  // EMCCD acquisition going, a disc find far from the default position and a minor error.
  bool refused = false;
  const int farX = DiscTable[0].XCentreDistance + 1000;
  RunIt(600, [&] {
    inTheRun = true;
    const QString last = display.Shown().last();
    if (!refused && engine->Vars().coRun == 2 && last.contains("  ST ")) {
      refused = true;
      engine->Vars().EMCCD_Capture_Ongoing = true;
      engine->Vars().NumberOfFinds = 1;
      engine->Vars().AvXCentre = float(farX);
      engine->Vars().AvYCentre = float(DiscTable[0].YCentreDistance);
      engine->Vars().AvAngle = DiscTable[0].ScannerAngle;
      ctr->RecordMinorError("A minor error of the run");
      sim->SetErrorCode(100);
    }
  });
  ASSERT_TRUE(refused);
  ASSERT_TRUE(ctr->bFatalError);

  // The three boxes, in the end's order, and at each the reader safe, the link closed, the
  // acquisition aborted.
  ASSERT_EQ(boxes.size(), 3u) << prompter.Texts().join("\n---\n").toStdString();
  EXPECT_EQ(boxes[0].sText, ctr->FatalErrorString);
  EXPECT_TRUE(boxes[1].sText.startsWith("There is some discrepancy between the default\r\ndisc position"))
      << boxes[1].sText.toStdString();
  EXPECT_TRUE(boxes[2].sText.startsWith("The Runwright detected errors in this run.")) << boxes[2].sText.toStdString();
  for (const TAtTheBox& b : boxes) {
    SCOPED_TRACE(b.sText.left(60).toStdString());
    EXPECT_FALSE(b.bConnected);
    EXPECT_EQ(b.nAborts, 1);
    EXPECT_TRUE(b.Unsafe.isEmpty()) << b.Unsafe.join(", ").toStdString();
  }
}

}  // namespace
