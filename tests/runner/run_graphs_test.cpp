// Run graphs through their lines, and the log transfers.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <memory>
#include <vector>

#include "link/in_ctr.h"
#include "link/pri_graph.h"
#include "model/cells/basic.h"
#include "model/cells/osl.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/tl.h"
#include "model/cells/userdef.h"
#include "model/cells/xrf.h"
#include "runner/run_data.h"
#include "runner/run_graphs.h"
#include "runner/run_state.h"
#include "support/test_support.h"


namespace {

// Drives TRunGraphs the way a run does: a test sets the command in the context, sends
// "#INITGRAPH", "#GRAPH" or "#ENDGRAPH" through the controller, and reads the result off the graph
// that Curves.nn pointed at. The fixture wires the controller, the run variables and four graphs
// on off-screen images together, so axis, unit, caption and scale can be checked without a window.
// Curves.nn is shared state: "#INITGRAPH" works on the current graph, and "#GRAPH" and "#ENDGRAPH"
// move it on. The last test calls the log transfers directly, with and without a memo on the
// controller.
class RunGraphsTest : public ::testing::Test {
protected:
  RunGraphsTest() : scoped(&clock) {
    for (int i = 1; i <= 4; ++i) {
      images[i] = QImage(300, 200, QImage::Format_RGB32);
      // Graph numbers run from 1 to 4, as in Curves.Graph. The controller gets raw pointers, which
      // stay valid as the vector grows because only the unique_ptrs move.
      graphs.emplace_back(std::make_unique<TPriGraph>(&images[i], 250, 200));
      ctr.Curves.Graph[size_t(i)] = graphs.back().get();
    }
    ctr.Owners.Register(runGraphs);
    vars.coSet = 2;
    vars.coRun = 3;
    ctr.Position.coPosition = 17;
  }
  ~RunGraphsTest() override {
    // The controller is declared before the graphs and so destroyed after them; clearing its
    // pointers here keeps it from holding dead graphs.
    for (int i = 1; i <= 4; ++i) ctr.Curves.Graph[size_t(i)] = nullptr;
  }
  TPriGraph& G(int i) { return *graphs[size_t(i - 1)]; }

  // Declaration order matters from here on: scoped takes the clock's address, ctx is built on
  // vars, and runGraphs on ctx.
  TTestClock clock{0};
  TScopedClock scoped;
  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TRunVariables vars;
  TRunContext ctx{vars};
  TRunGraphs runGraphs{ctx};
  QImage images[5];
  std::vector<std::unique_ptr<TPriGraph>> graphs;
};

TEST_F(RunGraphsTest, InitGraphSetsCaptionAndTheXAxisOfTheCell) {
  TpxRampOSL ramp;
  ramp.Rate = 100;
  TpxTL tlPause, tl;
  tlPause.bDuringPause = true;
  tl.Low = 20;
  tl.High = 450;
  TpxTOL tol;
  tol.Low = 30;
  tol.High = 300;
  TpxXRF xrf;
  TpxUserDef user;
  TpxOSL osl;
  osl.Low = 0;
  osl.High = 40;
  TpxPOSL posl;
  posl.Low = 1;
  posl.High = 2;
  TpxRL rl;
  rl.Low = 5;
  rl.High = 6;
  TpxPause pause;
  struct Case {
    const TpxCO* cell;
    double low, high;
    const char* unit;  // nullptr: unchanged
  } cases[] = {
      {&ramp, 0, 100, "Time [s]"},   {&tlPause, 0, 120, "Channel"}, {&tl, 20, 450, "Temp [C]"},
      {&tol, 30, 300, "Temp [C]"},   {&xrf, 0, 120, "Channel"},     {&user, 0, 120, "Channel"},
      {&osl, 0, 40, "Time [s]"},     {&posl, 1, 2, "Time [s]"},     {&rl, 5, 6, "Time [s]"},
  };
  for (const Case& c : cases) {
    ctx.coCommand = c.cell;
    ctr.Curves.nn = 1;
    // A leftover offset and unit are planted, so the checks below pass only if "#INITGRAPH" really
    // replaces them.
    ctr.Curves.noffSet = 50;
    G(1).XUnit = QStringLiteral("old");
    ctr.Send(QStringLiteral("#INITGRAPH 120"));
    EXPECT_EQ(ctr.Curves.noffSet, 0);
    EXPECT_EQ(G(1).XMax(), 120);
    EXPECT_EQ(G(1).YMax(), 200);
    EXPECT_EQ(G(1).nLow, c.low);
    EXPECT_EQ(G(1).nHigh, c.high);
    EXPECT_EQ(G(1).XUnit, QString::fromLatin1(c.unit));
    EXPECT_EQ(G(1).Caption, QStringLiteral("Set= 2 Run= 3 Pos= 17"));
  }
  // Raw lines: 1 to the number of points, the unit as it was; the default is 250 points.
  vars.bQNLL = true;
  // The command is still the RL cell with its range 5 to 6, so getting 1 to 250 shows that bQNLL
  // goes before the cell's type.
  ctr.Send(QStringLiteral("#INITGRAPH"));
  EXPECT_EQ(G(1).nLow, 1);
  EXPECT_EQ(G(1).nHigh, 250);
  EXPECT_EQ(G(1).XUnit, QStringLiteral("Time [s]"));
  // Any other cell: the axis stays.
  vars.bQNLL = false;
  ctx.coCommand = &pause;
  G(1).nLow = 7;
  ctr.Send(QStringLiteral("#INITGRAPH 10"));
  EXPECT_EQ(G(1).nLow, 7);
}

TEST_F(RunGraphsTest, CaptionHasTheGrainWhenThereIsOne) {
  ctr.Position.coGrain = 0;
  EXPECT_EQ(TRunGraphs::Caption(ctr, vars), QStringLiteral("Set= 2 Run= 3 Pos= 17"));
  ctr.Position.coGrain = 7;
  EXPECT_EQ(TRunGraphs::Caption(ctr, vars), QStringLiteral("Set= 2 Run= 3 Pos= 17 Grain= 7"));
}

TEST_F(RunGraphsTest, EndGraphMovesOnAndTheFifthUsesTheFirstAgain) {
  TpxOSL osl;
  ctx.coCommand = &osl;
  // LivePlotOn is global: it is saved here and put back at the end, so that later tests see it
  // unchanged.
  const bool live = LivePlotOn;
  LivePlotOn = true;
  std::vector<int> used;
  for (int m = 0; m < 5; ++m) {
    used.push_back(ctr.Curves.nn);
    ctr.Send(QStringLiteral("#INITGRAPH 10"));
    // Each round has its own peak: 50, 51, 52, 53, then 54 on graph 1 again. Graph 2 therefore
    // ends with a scale of 51.
    G(ctr.Curves.nn).SetDPoint(1, 50 + m);
    ctr.Send(QStringLiteral("#ENDGRAPH"));
  }
  EXPECT_EQ(used, std::vector<int>({1, 2, 3, 4, 1}));
  EXPECT_EQ(G(2).YMax(), 51);  // drawn: the scale fits the largest value
  // Silent: the next image, nothing drawn.
  ctr.bSilent = true;
  // After five rounds this is 2. The 70 set below would change the scale if the graph were drawn;
  // it stays at the 200 of "#INITGRAPH".
  const int before = ctr.Curves.nn;
  ctr.Send(QStringLiteral("#INITGRAPH 10"));
  G(before).SetDPoint(1, 70);
  ctr.Send(QStringLiteral("#ENDGRAPH"));
  EXPECT_EQ(ctr.Curves.nn, before + 1);
  EXPECT_EQ(G(before).YMax(), 200);
  // Fewer graphs in turn.
  ctr.bSilent = false;
  // With two graphs in turn, the one after graph 2 is graph 1, not 3.
  vars.nGraph = 2;
  ctr.Curves.nn = 2;
  ctr.Send(QStringLiteral("#ENDGRAPH"));
  EXPECT_EQ(ctr.Curves.nn, 1);
  LivePlotOn = live;
}

TEST_F(RunGraphsTest, GraphDrawsCurveAWithTheCommandRange) {
  TpxOSL osl;
  osl.Low = 0;
  osl.High = 40;
  TpxTL tlPause;
  tlPause.bDuringPause = true;
  tlPause.Low = 20;
  tlPause.High = 300;
  TpxRampOSL ramp;
  // The ramp's Low is set only to show that it is ignored: its axis runs from 0 to Rate, here 0 to
  // 80.
  ramp.Low = 5;
  ramp.Rate = 80;
  // Three points, counted from 1, with the peak in the middle: a drawn graph must have last index
  // 3 and a scale of 400.
  ctr.Curves.dimData[1] = 3;
  ctr.Curves.xData[1][1] = 10;
  ctr.Curves.xData[1][2] = 400;
  ctr.Curves.xData[1][3] = 30;
  struct Case {
    const TpxCO* cell;
    bool raw;
    double low, high;
  } cases[] = {
      {&osl, false, 0, 40},
      {&tlPause, false, 20, 300},  // the command's range, not the pause's channels
      {&ramp, false, 0, 80},
      {&osl, true, 1, 3},          // raw lines: the points, never the command's fields
  };
  for (const Case& c : cases) {
    ctx.coCommand = c.cell;
    vars.bQNLL = c.raw;
    ctr.Curves.nn = 3;
    G(3).XUnit = QStringLiteral("kept");
    ctr.Send(QStringLiteral("#GRAPH"));
    EXPECT_EQ(ctr.Curves.nn, 4);
    EXPECT_EQ(G(3).LastIndex(), 3);
    EXPECT_EQ(G(3).GetDPoint(2), 400);
    EXPECT_EQ(G(3).XMax(), 3);
    EXPECT_EQ(G(3).YMax(), 400);  // drawn
    EXPECT_EQ(G(3).nLow, c.low);
    EXPECT_EQ(G(3).nHigh, c.high);
    EXPECT_EQ(G(3).XUnit, QStringLiteral("kept"));
    EXPECT_EQ(G(3).Caption, QStringLiteral("Set= 2 Run= 3 Pos= 17"));
  }
  // "#ENDGRAPH" while live plotting is off draws curve A too.
  const bool live = LivePlotOn;
  // No point is set on graph 1 in this test, so a last index of 3 can only come from curve A.
  LivePlotOn = false;
  ctr.Curves.nn = 1;
  vars.bQNLL = false;
  ctx.coCommand = &osl;
  ctr.Send(QStringLiteral("#ENDGRAPH"));
  EXPECT_EQ(G(1).LastIndex(), 3);
  EXPECT_EQ(ctr.Curves.nn, 2);
  LivePlotOn = live;
}

TEST_F(RunGraphsTest, TransfersWriteIntoTheLogAndEmptyTheList) {
  // Without a memo: nothing written, the list emptied.
  ctr.strsMinorErrors = {QStringLiteral("a"), QStringLiteral("b")};
  TRunGraphs::TransferMinorErrors(ctr);
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty());
  // With a memo of 21 lines, ten more leave the last 21.
  TStringsMemo memo;
  // 21 old lines and 10 new make 31; the oldest ten go, which leaves "old 11" first.
  for (int i = 1; i <= 21; ++i) memo.Lines << QStringLiteral("old %1").arg(i);
  ctr.pMemo = &memo;
  for (int i = 1; i <= 10; ++i) ctr.strsMinorErrors << QStringLiteral("minor %1").arg(i);
  TRunGraphs::TransferMinorErrors(ctr);
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty());
  ASSERT_EQ(memo.Lines.size(), 21);
  EXPECT_EQ(memo.Lines.first(), QStringLiteral("old 11"));
  EXPECT_EQ(memo.Lines.last(), QStringLiteral("minor 10"));
  vars.strsSGDiscLocation = {QStringLiteral("disc 1"), QStringLiteral("disc 2")};
  TRunGraphs::TransferDiscFinds(ctr, vars);
  EXPECT_TRUE(vars.strsSGDiscLocation.isEmpty());
  // Taking everything from index 19 and finding exactly two lines also shows that the memo still
  // holds 21.
  EXPECT_EQ(memo.Lines.mid(19), QStringList({"disc 1", "disc 2"}));
  // The memo is local and dies before the fixture's controller, which must not keep its address.
  ctr.pMemo = nullptr;
}

}  // namespace
