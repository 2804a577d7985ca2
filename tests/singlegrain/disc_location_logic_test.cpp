// The disc-location window's rules against a reader played by the test: Find Disc and Find Grain
// on a disc at a known place, the repetitions, Stop and Close, the refused actions while an
// operation runs, the activation, and the operations the program asks of the window object; a
// stop during the preparation and the lift, the hole distances from the centre step on, the guides
// on a caller's graph, and another tool's operation keeping the window's own actions out.
#include <gtest/gtest.h>

#include <cmath>

#include "graph/ggraph.h"
#include "graph/graph_canvas.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "link/status_line.h"
#include "platform/numfmt.h"
#include "singlegrain/disc_location_logic.h"
#include "singlegrain/sg_link_use.h"
#include "singlegrain/sysinfo.h"
#include "support/sg_busy_text.h"
#include "support/sg_reader_fixture.h"
#include "support/test_support.h"

namespace {

class TRecordingBar : public THeaderBar {
public:
  void ClearSections() override { Sections_.clear(); }
  void AddSection(const QString& text) override {
    Sections_ << text;
    History << text;
  }
  QStringList Sections() const override { return Sections_; }
  QStringList Sections_, History;
};

class DiscLocationTest : public TSGReaderTest {
protected:
  DiscLocationTest() : TSGReaderTest(CommaLocale()) {
    // The table's estimate of disc 1: near the disc, angle 0.
    DiscTable[1].XCentreDistance = 6040;
    DiscTable[1].YCentreDistance = 5970;
    DiscTable[1].FlagA = DiscTable[1].FlagB = true;
    w.Reconnect = [this](TIn_Ctr&) { return bReconnects; };
    w.OnChanged = [this] {
      if (w.Running()) {
        seenRunning = true;
        if (w.LinkActionsEnabled() || !w.StopEnabled() || w.OptionGroupsEnabled() ||
            w.LowerLiftEnabled() || TSGLinkUse::Active() == 0 || ctr.nToolBusy == 0)
          enabledWhileRunning = true;
      }
    };
  }
  // Shows and activates the window (reads the carousel).
  void Open() {
    w.Show();
    w.Activate();
    ctl.Sent.clear();
  }
  // Lines taken so far (without a tick of the clock).
  int SentCount(const QString& prefix) const {
    int n = 0;
    for (const QString& s : ctl.Sent)
      if (s.startsWith(prefix)) ++n;
    return n;
  }

  TDiscLocationLogic w;
  bool bReconnects = true;
  bool seenRunning = false, enabledWhileRunning = false;
};

}  // namespace

TEST_F(DiscLocationTest, FindDiscLocatesTheDiscAndListsIt) {
  Open();
  ctr.bTrapErrors = false;
  w.CheckLocation();
  ASSERT_EQ(w.Rows.size(), 1u) << w.Status.toStdString();
  const QStringList& r = w.Rows[0];
  EXPECT_EQ(r[0], "1");
  EXPECT_EQ(r[1], "Green");
  EXPECT_EQ(r[2], "1");
  // The centre within 10 um of the placed disc, the angle within 0.2 degrees (scan steps of 2 um).
  EXPECT_NEAR(r[3].toInt(), 6000, 10);
  EXPECT_NEAR(r[4].toInt(), 6000, 10);
  double angle = 0;
  ASSERT_TRUE(TryStrToFloat(r[5], angle, CommaLocale())) << r[5].toStdString();
  EXPECT_NEAR(angle, 3.0, 0.2);
  EXPECT_TRUE(r[5].contains(QLatin1Char(',')));  // shown in the user's locale
  // Hole 1 of the placed disc: (6000 + 4000 sin 3, 6000 - 4000 cos 3) = (6209.3, 2005.5).
  EXPECT_NEAR(r[6].toInt(), 6209, 10);
  EXPECT_NEAR(r[7].toInt(), 2005, 10);
  // Each hole lies the marker distance from the centre.
  for (int k = 1; k <= 3; ++k)
    EXPECT_NEAR(w.Labels[QStringLiteral("Distance %1:").arg(k)].toInt(), 4000, 10) << k;
  EXPECT_EQ(w.Labels["Hole 1:"], QStringLiteral("(%1,%2)").arg(r[6], r[7]));
  // The disc table holds the result with both flags.
  EXPECT_EQ(DiscTable[1].XCentreDistance, r[3].toInt());
  EXPECT_TRUE(DiscTable[1].FlagA && DiscTable[1].FlagB);
  // Scan power sent with a point whatever the locale; the lift raised, then lowered at the end.
  EXPECT_TRUE(ctl.Sent.contains("LA SET   5.0"));
  EXPECT_EQ(SentCount("LU"), 1);
  EXPECT_EQ(SentCount("LD"), 1);
  EXPECT_FALSE(w.LiftUp);
  // The flags as they were; nothing else could talk to the controller meanwhile.
  EXPECT_FALSE(ctr.bTrapErrors);
  EXPECT_FALSE(ctr.bSilent);
  EXPECT_FALSE(ctr.bBreak);
  EXPECT_TRUE(seenRunning);
  EXPECT_FALSE(enabledWhileRunning);
  EXPECT_EQ(TSGLinkUse::Active(), 0);
  EXPECT_EQ(ctr.nToolBusy, 0);
  EXPECT_TRUE(w.LinkActionsEnabled());
  EXPECT_FALSE(w.StopEnabled());
  EXPECT_TRUE(w.Status.isEmpty());
  EXPECT_TRUE(w.ScanMarks.empty());  // marks are kept only for the window's own graph
  EXPECT_TRUE(prompter.Shown.isEmpty());

  // The clipboard text: the heading row and the result, TAB between cells, CR LF after rows.
  const QString clip = w.ClipboardText();
  const QStringList lines = clip.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[2].isEmpty());
  EXPECT_EQ(lines[0].split('\t').size(), 15);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("#\tLaser\tDisc\tX (µm)")));
  EXPECT_EQ(lines[1], r.join('\t'));
}

TEST_F(DiscLocationTest, AnEmptyPositionIsNotFoundAndTheTableIsKept) {
  reader.bDisc = false;
  Open();
  w.CheckLocation();
  ASSERT_EQ(w.Rows.size(), 1u);
  EXPECT_TRUE(w.Rows[0].join(QString()).isEmpty());
  EXPECT_EQ(w.Status, "Failed to find hole 1");
  EXPECT_EQ(DiscTable[1].XCentreDistance, 6040);
  EXPECT_EQ(DiscTable[1].YCentreDistance, 5970);
  EXPECT_TRUE(prompter.Shown.isEmpty());
  EXPECT_EQ(SentCount("LD"), 1);
}

TEST_F(DiscLocationTest, RepeatZeroRunsUntilStopAndCloseMeansStop) {
  Open();
  w.DiscRepeat = 0;
  int stopAt = -1;
  OnTick = [&](qint64 tick) {
    if (w.Rows.size() == 2 && !w.Rows[1][0].isEmpty() && stopAt < 0) {
      stopAt = int(tick);
      w.StopFunction();
    }
  };
  w.CheckLocation();
  ASSERT_GE(stopAt, 0);
  EXPECT_EQ(w.Rows.size(), 2u);
  EXPECT_EQ(w.Rows[1][0], "2");
  EXPECT_FALSE(ctr.bBreak);
  EXPECT_FALSE(w.Running());

  // Closing during a find stops it; the lift goes down once it has unwound.
  ctl.Sent.clear();
  reader.nScans = 0;
  w.DiscRepeat = 1;
  w.DiscLowerLift = false;
  bool closed = false;
  OnTick = [&](qint64) {
    if (!closed && reader.nScans > 0) {
      closed = true;
      w.FormClose();
    }
  };
  w.CheckLocation();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w.Running());
  EXPECT_FALSE(w.LiftUp);
  ASSERT_FALSE(ctl.Sent.isEmpty());
  EXPECT_EQ(SentCount("LD"), 1);
  EXPECT_FALSE(ctr.bBreak);
  EXPECT_FALSE(ctr.bSilent);
}

TEST_F(DiscLocationTest, WhileAnOperationRunsOtherControllerActionsAreRefused) {
  Open();
  int tried = 0;
  QStringList sentBefore;
  OnTick = [&](qint64) {
    if (tried || reader.nScans == 0) return;
    tried = 1;
    sentBefore = ctl.Sent;
    const int before = int(ctl.Sent.size());
    w.CheckGrain();
    w.CheckLocation();
    w.ResetEncodersClick();
    EXPECT_FALSE(w.MoveXYTo(1000, 1000));
    EXPECT_FALSE(w.DiscPositionConfirmed(1, 'G', nullptr, nullptr));
    EXPECT_EQ(int(ctl.Sent.size()), before);
    // Exit asks; No keeps the operation going.
    prompter.Answers.push_back(mbNo);
    EXPECT_FALSE(w.ExitWindow());
    EXPECT_FALSE(ctr.bBreak);
    // Anything but No stops.
    prompter.Answers.push_back(mbYes);
    EXPECT_FALSE(w.ExitWindow());
    EXPECT_TRUE(ctr.bBreak);
  };
  w.CheckLocation();
  EXPECT_EQ(tried, 1);
  ASSERT_EQ(prompter.Shown.size(), 2);
  EXPECT_EQ(prompter.Shown[0].sText,
            "Do you want to stop the current measurement?\r\nYou must do this before you can exit.");
  EXPECT_TRUE(w.ExitWindow());  // nothing runs: the window may close
  EXPECT_EQ(prompter.Shown.size(), 2);
}

TEST_F(DiscLocationTest, RefusedDiscNumbersAndMissingLink) {
  Open();
  for (int disc : {0, -1, 25, 49}) {
    w.DiscNumber = disc;
    w.CheckLocation();
    EXPECT_TRUE(w.Status.startsWith(QStringLiteral("Disc number %1 is outside").arg(disc)));
    w.CheckGrain();
    EXPECT_TRUE(ctl.Sent.isEmpty()) << disc;
    EXPECT_FALSE(w.DiscPositionConfirmed(disc < 1 || disc > 48 ? disc : 0, 'G', nullptr, nullptr));
  }
  EXPECT_TRUE(ctl.Sent.isEmpty());
  EXPECT_EQ(DiscTable[0].XCentreDistance, 0);
  // Reconnection failure.
  w.DiscNumber = 1;
  bReconnects = false;
  w.CheckLocation();
  EXPECT_EQ(w.Status, "Error reconnecting");
  EXPECT_TRUE(ctl.Sent.isEmpty());
  // No link at all: said, nothing sent.
  ClearSharedLink(&ctr);
  w.CheckLocation();
  EXPECT_EQ(w.Status, "No connection to the controller");
  EXPECT_FALSE(w.MoveXYTo(100, 100));
  w.LowerLift();
  EXPECT_TRUE(ctl.Sent.isEmpty());
}

TEST_F(DiscLocationTest, FirstActivationReadsTheCarouselOnce) {
  reader.Position = 0;
  reader.CarouselSize = 48;
  w.Show();
  EXPECT_FALSE(w.OptionGroupsEnabled());
  w.Activate();
  EXPECT_TRUE(ctl.Sent.contains("TR"));
  EXPECT_EQ(w.DiscNumber, 1);
  EXPECT_EQ(w.DiscMax, 48);
  EXPECT_TRUE(w.OptionGroupsEnabled());
  ctl.Sent.clear();
  w.Activate();
  EXPECT_TRUE(ctl.Sent.isEmpty());
  // A carousel size the table cannot hold keeps the limit.
  reader.Position = 7;
  reader.CarouselSize = 60;
  w.Show();
  w.Activate();
  EXPECT_EQ(w.DiscMax, 48);
  EXPECT_EQ(w.DiscNumber, 7);
}

TEST_F(DiscLocationTest, FindGrainOnAnUnlocatedDiscScansNothing) {
  Open();
  DiscTable[1].FlagA = false;
  w.AllGrains = true;
  w.GrainRepeat = 0;
  w.CheckGrain();
  EXPECT_EQ(reader.nScans, 0);
  ASSERT_EQ(w.Rows.size(), 1u);
  EXPECT_EQ(w.Rows[0][2], "1");
  EXPECT_EQ(w.Rows[0][3], "?");
  EXPECT_EQ(w.Rows[0][4], "?");
  EXPECT_EQ(w.Rows[0][6], "?");
  EXPECT_EQ(w.Rows[0][7], "?");
  EXPECT_EQ(w.Status, "Disc 1 has not been located: no grain positions");
  EXPECT_FALSE(w.Running());

  // The least-squares algorithm refuses Find Grain with its box, before anything is sent.
  ctl.Sent.clear();
  SysInfo->ReflCurveFitAlgorithm = 2;
  w.CheckGrain();
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_TRUE(prompter.Shown[0].sText.startsWith("Check grain does not work with the least-squares algorithm."));
  EXPECT_TRUE(ctl.Sent.isEmpty());
}

TEST_F(DiscLocationTest, FindGrainFindsTheGrainNearItsExpectedPlace) {
  Open();
  // The table holds the true placement: grain 1 is expected where it is (within rounding).
  DiscTable[1].XCentreDistance = 6000;
  DiscTable[1].YCentreDistance = 6000;
  DiscTable[1].ScannerAngle = 3;
  w.GrainNumber = 1;
  w.GrainRepeat = 2;
  w.CheckGrain();
  ASSERT_EQ(w.Rows.size(), 2u);
  double gx, gy;
  reader.Grain(1, gx, gy);
  for (int pass = 0; pass < 2; ++pass) {
    const QStringList& r = w.Rows[size_t(pass)];
    EXPECT_EQ(r[0], QString::number(pass));
    EXPECT_EQ(r[2], "1");
    EXPECT_NEAR(r[3].toInt(), gx, 2);
    EXPECT_TRUE(r[5].isEmpty());
    EXPECT_NEAR(r[6].toInt(), gx, 10);
    EXPECT_NEAR(r[7].toInt(), gy, 10);
    EXPECT_EQ(r[8].toInt(), r[6].toInt() - r[3].toInt());
    EXPECT_EQ(r[9].toInt(), r[7].toInt() - r[4].toInt());
  }
  EXPECT_EQ(w.Spots.size(), 2u);
  // The grain group keeps the lift up by default.
  EXPECT_TRUE(w.LiftUp);
  EXPECT_EQ(SentCount("LD"), 0);
}

TEST_F(DiscLocationTest, DiscPositionConfirmedUsesTheCallersGraphAndStatusBar) {
  TGGraph graph;
  TRecordingBar bar;
  SetDiscLaserType(1, 'G');
  EXPECT_TRUE(w.DiscPositionConfirmed(1, 'G', &graph, &bar));
  EXPECT_TRUE(ctl.Sent.contains("LA SET   5.0"));
  EXPECT_GT(graph.NPoints, 0);
  EXPECT_TRUE(bar.History.contains("Searching for hole 1 at specified location"));
  EXPECT_TRUE(w.Status.isEmpty());  // the window's own status bar untouched
  EXPECT_NEAR(DiscTable[1].XCentreDistance, 6000, 10);
  EXPECT_NEAR(DiscTable[1].ScannerAngle, 3, 0.2);
  EXPECT_TRUE(DiscTable[1].FlagA && DiscTable[1].FlagB);
  EXPECT_EQ(w.Locator.ScanGraph, nullptr);  // this window has no own graph here

  // A failure clears both flags; infrared sends its own power line.
  reader.bDisc = false;
  ctl.Sent.clear();
  bar.History.clear();
  EXPECT_FALSE(w.DiscPositionConfirmed(1, 'A', &graph, &bar));
  EXPECT_TRUE(ctl.Sent.contains("LI SET   1.0"));
  EXPECT_FALSE(DiscTable[1].FlagA || DiscTable[1].FlagB);
  EXPECT_TRUE(bar.History.contains("Failed to find hole 1"));
}

TEST_F(DiscLocationTest, AFailedMoveIsShownInTheStatusBar) {
  reader.bStalled = true;
  TRecordingBar bar;
  EXPECT_FALSE(w.MoveXYTo(5000, 5000, &bar));
  EXPECT_EQ(bar.Sections(), QStringList({"Move to 5000, 5000 failed"}));
  // Ten commands in the approach phase, then the move gives up.
  EXPECT_EQ(SentCount("DM 4800 4800 5000 100"), 10);
  EXPECT_EQ(SentCount("DM 5000 5000"), 0);
  reader.bStalled = false;
  EXPECT_TRUE(w.MoveXYTo(5000, 5000));
  EXPECT_EQ(reader.X, 5000);
  EXPECT_TRUE(w.Status.isEmpty());
  // Outside the travel: refused without a command.
  ctl.Sent.clear();
  EXPECT_FALSE(w.MoveXYTo(-701, 5000));
  EXPECT_EQ(w.Status, "Move to -701, 5000 failed");
  EXPECT_EQ(SentCount("DM"), 0);
}

TEST_F(DiscLocationTest, LiftAndEncoders) {
  Open();
  w.RaiseLift();
  EXPECT_TRUE(w.LiftUp);
  EXPECT_TRUE(w.LowerLiftEnabled());
  EXPECT_FALSE(w.DiscNumberEnabled());
  w.LowerLift();
  EXPECT_FALSE(w.LiftUp);
  EXPECT_TRUE(w.DiscNumberEnabled());
  w.ResetEncodersClick();
  TRecordingBar bar;
  w.ResetEncoders(&bar);
  EXPECT_EQ(ctl.Sent, QStringList({"LU", "RS 3", "LD", "RS 3", "EM 0", "RS 3", "EM 1", "RS 3", "EM 0",
                                   "RS 3", "EM 1", "RS 3"}));
  EXPECT_EQ(bar.History, QStringList({"Resetting scanner", ""}));
  // Close lowers a raised lift.
  w.RaiseLift();
  w.FormClose();
  EXPECT_FALSE(w.LiftUp);
  EXPECT_EQ(ctl.Sent.last(), "RS 3");
  EXPECT_EQ(ctl.Sent[ctl.Sent.size() - 2], "LD");
}

TEST_F(DiscLocationTest, AStopDuringThePreparationLeavesTheLiftAsTheReaderHasIt) {
  struct TCase {
    const char* name;
    bool grain;      // Find Grain, else Find Disc
    bool liftUp;     // raised before the operation
    bool lowerLift;  // "Lower lift on completion:"
  } cases[] = {
      {"disc, down before, kept", false, false, false},
      {"disc, up before, lowered", false, true, true},
      {"grain, down before, kept", true, false, false},
      {"grain, up before, lowered", true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    if (c.liftUp) w.RaiseLift();
    ASSERT_EQ(reader.bLiftUp, c.liftUp);
    ctl.Sent.clear();
    w.DiscLowerLift = w.GrainLowerLift = c.lowerLift;
    // Stop while the scan power is being set, before the lift would go up.
    bool stopped = false;
    OnTick = [&](qint64) {
      if (!stopped && !ctl.Sent.filter(QStringLiteral("LA SET")).isEmpty()) {
        stopped = true;
        w.StopFunction();
      }
    };
    if (c.grain)
      w.CheckGrain();
    else
      w.CheckLocation();
    OnTick = nullptr;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(SentCount("LU"), 0);
    EXPECT_EQ(reader.nScans, 0);
    // The window agrees with the reader; a lift raised before goes down on completion.
    EXPECT_FALSE(reader.bLiftUp);
    EXPECT_EQ(w.LiftUp, reader.bLiftUp);
    EXPECT_EQ(SentCount("LD"), c.liftUp ? 1 : 0);
    EXPECT_FALSE(ctr.bBreak);
    EXPECT_FALSE(ctr.bSilent);
    EXPECT_FALSE(w.Running());
  }
}

TEST_F(DiscLocationTest, TheHoleDistancesShowFromTheCentreStepOn) {
  Open();
  w.CheckLocation();
  ASSERT_EQ(w.Rows.size(), 1u) << w.Status.toStdString();
  EXPECT_NEAR(w.Labels["Distance 3:"].toInt(), 4000, 10);
  // Without hole 3 the location fails; holes 1 and 2 lie the marker distance from the centre
  // between them, hole 3's distance is cleared.
  reader.bMarker[2] = false;
  w.CheckLocation();
  EXPECT_EQ(w.Status, "Failed to find hole 3");
  EXPECT_EQ(w.Rows.size(), 1u);
  EXPECT_NEAR(w.Labels["Distance 1:"].toInt(), 4000, 10);
  EXPECT_NEAR(w.Labels["Distance 2:"].toInt(), 4000, 10);
  EXPECT_TRUE(w.Labels["Distance 3:"].isEmpty()) << w.Labels["Distance 3:"].toStdString();
}

TEST_F(DiscLocationTest, TheCallersGraphShowsTheGuidesOfEachScan) {
  TGGraph graph;
  graph.resize(400, 300);
  ASSERT_TRUE(w.DiscPositionConfirmed(1, 'G', &graph, nullptr));
  ASSERT_TRUE(graph.OnAfterPaint);
  auto dotted = [&graph] {
    TRecordingCanvas c;
    graph.Paint(c);
    int n = 0;
    for (const auto& op : c.OfKind(TRecordingCanvas::opLine))
      n += op.PenStyle == TPenStyle::psDot && op.Points[0].x() == op.Points[1].x() ? 1 : 0;
    return n;
  };
  const int marked = dotted();
  graph.OnAfterPaint = nullptr;
  EXPECT_EQ(marked - dotted(), 3);  // the middle of the scan and half the hole width around it
}

TEST_F(DiscLocationTest, AnotherToolsOperationKeepsTheWindowsOwnActionsOut) {
  Open();
  {
    TSGLinkUse other(&ctr);
    w.CheckLocation();
    EXPECT_EQ(w.Status, SGBusyText());
    w.CheckGrain();
    w.RaiseLift();
    w.LowerLift();
    w.ResetEncodersClick();
    EXPECT_TRUE(ctl.Sent.isEmpty()) << ctl.Sent.join(' ').toStdString();
    EXPECT_FALSE(w.LiftUp);
    // The first activation waits for a later one.
    w.Show();
    w.Activate();
    EXPECT_TRUE(ctl.Sent.isEmpty());
    EXPECT_TRUE(w.FirstActivationPending);
    // What another tool asks of the window object runs (the centring window's moves).
    EXPECT_TRUE(w.MoveXYTo(5000, 5000));
    EXPECT_EQ(reader.X, 5000);
  }
  ctl.Sent.clear();
  w.Activate();
  EXPECT_FALSE(w.FirstActivationPending);
  EXPECT_TRUE(ctl.Sent.contains("RP"));
  w.RaiseLift();
  EXPECT_TRUE(w.LiftUp);
}
