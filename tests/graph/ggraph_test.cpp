// The graph's data store, its properties and the child-graph chain.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "graph/ggraph.h"

namespace {
// A fit result as the fitting leaves it, so that data changes can be seen to clear it.
void PretendFitted(TGGraph& g) {
  g.DataFitted = true;
  g.ChiSquared = 12.5;
  g.IRes[1] = 3.25;
}
}  // namespace

TEST(GGraphData, CreationValues) {
  TGGraph g;
  EXPECT_EQ(g.width(), 175);
  EXPECT_EQ(g.height(), 100);
  EXPECT_EQ(g.GraphType(), TGraphType::Scatter);
  EXPECT_EQ(g.LeftGap(), 45);
  EXPECT_EQ(g.RightGap(), 45);
  EXPECT_EQ(g.TopGap(), 40);
  EXPECT_EQ(g.BottomGap(), 40);
  EXPECT_TRUE(g.AutoScale());
  EXPECT_TRUE(g.ForceXToZero());
  EXPECT_TRUE(g.ForceYToZero());
  EXPECT_FALSE(g.ForceZToZero());
  EXPECT_EQ(g.NumTicks(), 4);
  EXPECT_EQ(g.NumYTicks(), 4);
  EXPECT_EQ(g.NumZTicks(), 3);
  EXPECT_EQ(g.XSeries(), 1);
  EXPECT_EQ(g.YSeries(), 2);
  EXPECT_EQ(g.XError(), 0);
  EXPECT_EQ(g.YError(), 0);
  EXPECT_EQ(g.SymbolType(), TSymbolType::Circle);
  EXPECT_EQ(g.SymbolSize(), 2);
  EXPECT_EQ(g.PrintScalePct(), 100);
  EXPECT_EQ(g.PrintXOffsetPct(), 0);
  EXPECT_EQ(g.PrintYOffsetPct(), 0);
  EXPECT_EQ(g.font().family(), "Arial");
  EXPECT_EQ(g.MinX(), 0);
  EXPECT_EQ(g.MaxX(), 1);
  for (int i = 1; i <= 7; ++i) EXPECT_TRUE(g.BVariable[i]);
  EXPECT_EQ(g.NPoints, 0);
  EXPECT_EQ(g.ReadData(1, 1), -99999.0f);
  EXPECT_EQ(g.XDrawAxisLines(), TAxes(axPrimary));
}

TEST(GGraphData, AddSelectsOnlyCellsThatWereMissing) {
  TGGraph g;
  g.AddData(1, 3, 2.5);
  EXPECT_EQ(g.NPoints, 3);
  EXPECT_TRUE(g.Selected(3));
  EXPECT_FALSE(g.Selected(2));  // rows below the written one stay empty and unselected
  EXPECT_EQ(g.ReadData(1, 3), 2.5f);
  EXPECT_EQ(g.ReadData(2, 3), -99999.0f);
  g.DeSelect(3);
  g.AddData(1, 3, 4.0);  // the cell held a value: the selection stays
  EXPECT_FALSE(g.Selected(3));
  g.AddData(2, 3, 1.0);  // another series' missing cell of the row selects it
  EXPECT_TRUE(g.Selected(3));
  g.AddData(1, 1, 1.0);
  EXPECT_EQ(g.NPoints, 3);  // a lower row does not lower NPoints
}

TEST(GGraphData, RefusedWritesChangeNothing) {
  TGGraph g;
  g.AddData(1, 1, 5.0);
  PretendFitted(g);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    int series, row;
    double value;
  } refused[] = {{0, 1, 1}, {5, 1, 1}, {1, 0, 1}, {1, 6001, 1}, {1, 2, nan},
                 {1, 2, inf}, {1, 2, -inf}, {1, 2, double(FLT_MAX) * 4}};
  for (const auto& r : refused) {
    g.AddData(r.series, r.row, r.value);
    EXPECT_EQ(g.NPoints, 1) << r.series << " " << r.row << " " << r.value;
    EXPECT_TRUE(g.DataFitted);
  }
  EXPECT_EQ(g.ReadData(1, 2), -99999.0f);
  EXPECT_FALSE(g.Selected(2));
  // Reads outside the ranges are 0; selection outside 1..NPoints is false and ignored.
  EXPECT_EQ(g.ReadData(0, 1), 0.0f);
  EXPECT_EQ(g.ReadData(5, 1), 0.0f);
  EXPECT_EQ(g.ReadData(1, 6001), 0.0f);
  g.Select(2);
  EXPECT_FALSE(g.Selected(2));
  EXPECT_FALSE(g.Selected(0));
  // The last row of the store is usable.
  g.AddData(4, 6000, -1.0);
  EXPECT_EQ(g.NPoints, 6000);
  EXPECT_EQ(g.ReadData(4, 6000), -1.0f);
}

TEST(GGraphData, EveryDataChangeClearsTheFitButKeepsTheParameters) {
  TGGraph g;
  g.AddData(1, 1, 1);
  g.AddData(1, 2, 2);
  std::function<void(TGGraph&)> changes[] = {
      [](TGGraph& h) { h.AddData(2, 1, 7); },
      [](TGGraph& h) { h.DeleteData(1); },
      [](TGGraph& h) { h.ClearData(); },
  };
  for (auto& change : changes) {
    PretendFitted(g);
    change(g);
    EXPECT_FALSE(g.DataFitted);
    EXPECT_EQ(g.ChiSquared, 0);
    EXPECT_EQ(g.IRes[1], 3.25);
  }
}

TEST(GGraphData, DeleteMovesRowsUpAndLeavesTheSelectionFlagsAtTheirRows) {
  TGGraph g;
  for (int r = 1; r <= 4; ++r) {
    g.AddData(1, r, r);
    g.AddData(2, r, 10 * r);
  }
  g.DeSelect(3);
  g.DeleteData(2);
  EXPECT_EQ(g.NPoints, 3);
  EXPECT_EQ(g.ReadData(1, 2), 3.0f);
  EXPECT_EQ(g.ReadData(2, 3), 40.0f);
  EXPECT_EQ(g.ReadData(1, 4), -99999.0f);
  // The flags keep their row numbers: row 3 stays deselected (it now holds the old row 4) and
  // row 2 (the old row 3) stays selected.
  EXPECT_TRUE(g.Selected(1));
  EXPECT_TRUE(g.Selected(2));
  EXPECT_FALSE(g.Selected(3));
  // Writing the emptied last row (a missing cell) selects it.
  g.AddData(1, 4, 9);
  EXPECT_TRUE(g.Selected(4));
  // Outside 1..NPoints: nothing.
  g.DeleteData(0);
  g.DeleteData(5);
  EXPECT_EQ(g.NPoints, 4);
  g.DeleteData(4);
  EXPECT_EQ(g.NPoints, 3);
}

TEST(GGraphData, ClearEmptiesEveryCellAndTheOffset) {
  TGGraph g;
  g.AddData(3, 10, 1);
  g.ZOffset = 0.7f;
  g.ClearData();
  EXPECT_EQ(g.NPoints, 0);
  EXPECT_EQ(g.ZOffset, 0);
  EXPECT_EQ(g.ReadData(3, 10), -99999.0f);
  g.AddData(3, 10, 2);
  EXPECT_TRUE(g.Selected(10));
  EXPECT_FALSE(g.Selected(9));
}

TEST(GGraphProperties, WritesOutsideTheirRangesAreIgnored) {
  TGGraph g;
  struct {
    const char* name;
    std::function<void(int)> set;
    std::function<int()> get;
    int lo, hi;
  } props[] = {
      {"NumTicks", [&](int v) { g.SetNumTicks(v); }, [&] { return g.NumTicks(); }, 2, 9},
      {"NumYTicks", [&](int v) { g.SetNumYTicks(v); }, [&] { return g.NumYTicks(); }, 2, 9},
      {"NumZTicks", [&](int v) { g.SetNumZTicks(v); }, [&] { return g.NumZTicks(); }, 2, 9},
      {"XLabelPrecision", [&](int v) { g.SetXLabelPrecision(v); }, [&] { return g.XLabelPrecision(); }, 0, 4},
      {"YLabelPrecision", [&](int v) { g.SetYLabelPrecision(v); }, [&] { return g.YLabelPrecision(); }, 0, 4},
      {"ZLabelPrecision", [&](int v) { g.SetZLabelPrecision(v); }, [&] { return g.ZLabelPrecision(); }, 0, 4},
      {"XSeries", [&](int v) { g.SetXSeries(v); }, [&] { return g.XSeries(); }, 0, 4},
      {"YSeries", [&](int v) { g.SetYSeries(v); }, [&] { return g.YSeries(); }, 0, 4},
      {"XError", [&](int v) { g.SetXError(v); }, [&] { return g.XError(); }, 0, 4},
      {"YError", [&](int v) { g.SetYError(v); }, [&] { return g.YError(); }, 0, 4},
  };
  for (auto& p : props) {
    p.set(p.lo);
    EXPECT_EQ(p.get(), p.lo) << p.name;
    p.set(p.hi);
    EXPECT_EQ(p.get(), p.hi) << p.name;
    p.set(p.lo - 1);
    EXPECT_EQ(p.get(), p.hi) << p.name;
    p.set(p.hi + 1);
    EXPECT_EQ(p.get(), p.hi) << p.name;
  }
  g.SetAxisLineWidth(3);
  EXPECT_EQ(g.Gsettings.YAxis.IAxisLineWidth, 3);
  EXPECT_EQ(g.Gsettings.ZAxis.IAxisLineWidth, 3);
  g.SetAxisLineWidth(-1);
  EXPECT_EQ(g.AxisLineWidth(), 3);
}

TEST(GGraphChild, ChainsThatLeadBackAreRefusedAndAGoneChildIsForgotten) {
  TGGraph a, b, c;
  EXPECT_FALSE(a.SetChildGraph(&a));
  EXPECT_EQ(a.ChildGraph(), nullptr);
  EXPECT_TRUE(a.SetChildGraph(&b));
  EXPECT_TRUE(b.SetChildGraph(&c));
  ASSERT_FALSE(c.SetChildGraph(&a));  // c -> a -> b -> c
  ASSERT_FALSE(b.SetChildGraph(&a));
  EXPECT_EQ(c.ChildGraph(), nullptr);
  EXPECT_EQ(b.ChildGraph(), &c);
  {
    auto d = std::make_unique<TGGraph>();
    EXPECT_TRUE(c.SetChildGraph(d.get()));
  }
  EXPECT_EQ(c.ChildGraph(), nullptr);
  // Painting and copying follow the chain without the gone graph.
  TRecordingCanvas canvas;
  a.Paint(canvas);
  a.CopyDataClick();
  EXPECT_TRUE(a.SetChildGraph(nullptr));
}

TEST(GGraphChild, PaintHandsTheLinkedRangesOfThePreviousPaint) {
  TGGraph parent, child;
  child.SetAutoScale(false);
  parent.SetChildGraph(&child);
  parent.AddData(1, 1, 10);
  parent.AddData(2, 1, 20);
  struct {
    TLinkAxes link;
    bool x, y;
  } cases[] = {{alXYNone, false, false}, {alXAxis, true, false}, {alYAxis, false, true},
               {alBothAxes, true, true}};
  for (const auto& c : cases) {
    parent.SetLinkAxes(c.link);
    parent.SetMinX(-1);
    parent.SetMaxX(2);
    parent.SetMinY(-3);
    parent.SetMaxY(4);
    child.SetMinX(100);
    child.SetMaxX(200);
    child.SetMinY(300);
    child.SetMaxY(400);
    TRecordingCanvas canvas;
    parent.Paint(canvas);
    // The child got the ranges held before this paint, not those this paint computed: row 1
    // alone gives equal extremes 10, raised to 11, plus a tenth: 0..11.1.
    EXPECT_EQ(child.MinX(), c.x ? -1.0f : 100.0f);
    EXPECT_EQ(child.MaxX(), c.x ? 2.0f : 200.0f);
    EXPECT_EQ(child.MinY(), c.y ? -3.0f : 300.0f);
    EXPECT_EQ(child.MaxY(), c.y ? 4.0f : 400.0f);
    EXPECT_FLOAT_EQ(parent.MaxX(), 11.1f);
  }
}

// The graph hands its selected rows to the fit: X from XSeries, Y from YSeries, errors from
// YError; unselected rows and rows with a missing cell are not fitted. A line through the origin
// has the closed form a = sum(x y/s^2)/sum(x^2/s^2), error 1/sqrt(sum(x^2/s^2)) (python3 on the
// single-precision cells: 2.0955555492, 0.1490711985, chi-square 0.1191112993).
TEST(GGraphFit, FitsTheSelectedCompleteRows) {
  TGGraph g;
  g.SetYError(3);
  const double rows[][3] = {{1, 2.0, 0.5}, {2, 4.3, 0.5}, {3, 6.1, 1.0}, {4, 8.4, 1.0}};
  for (int r = 0; r < 4; ++r)
    for (int s = 0; s < 3; ++s) g.AddData(s + 1, r + 1, rows[r][s]);
  g.AddData(1, 5, 5);  // unselected
  g.AddData(2, 5, 100);
  g.AddData(3, 5, 1);
  g.DeSelect(5);
  g.AddData(1, 6, 6);  // no Y
  g.AddData(3, 6, 1);
  g.AddData(1, 7, 7);  // no error
  g.AddData(2, 7, -50);
  g.OnFitting = TCurveFit::FitLinOrigin;
  g.SetNParameters(1);
  g.IRes[1] = 1;
  ASSERT_TRUE(g.FitData()) << g.FitMessage.toStdString();
  EXPECT_TRUE(g.DataFitted);
  EXPECT_NEAR(g.IRes[1], 2.0955555492, 1e-6);
  EXPECT_NEAR(g.IResErrors[1], 0.1490711985, 1e-6);
  EXPECT_NEAR(g.ChiSquared, 0.1191112993, 1e-5);
  // The fitted curve is drawn over the data.
  TRecordingCanvas c;
  g.SetPlotLineWidth(3);
  g.SetSymbolType(TSymbolType::None);
  g.Paint(c);
  int curve = 0;
  for (const auto& op : c.OfKind(TRecordingCanvas::opLine))
    if (op.PenWidth == 3) ++curve;
  EXPECT_GT(curve, 50);
  // Without an error series the weights come from Y itself (python3: 2.0788273161).
  g.SetYError(0);
  g.DeSelect(7);
  ASSERT_TRUE(g.FitData()) << g.FitMessage.toStdString();
  EXPECT_NEAR(g.IRes[1], 2.0788273161, 1e-6);
  // A series of 0 is no fit; the parameters stay.
  g.SetXSeries(0);
  EXPECT_FALSE(g.FitData());
  EXPECT_FALSE(g.DataFitted);
  EXPECT_NEAR(g.IRes[1], 2.0788273161, 1e-6);
}
