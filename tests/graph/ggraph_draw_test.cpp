// What a paint of scatter and line graphs draws: automatic ranges, frame, ticks, labels,
// captions, symbols, error bars and the fitted curve, through the recording canvas (6 pixels
// per character, 12 pixels per line), and a few pixels of a real rendering.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <stdexcept>

#include "graph/ggraph.h"
#include "platform/numfmt.h"

namespace {

using Op = TRecordingCanvas::TOp;

// 245 x 180 with the default gaps: plot area (45, 40)-(200, 140), Wp 155, Hp 100.
struct TDrawFixture : ::testing::Test {
  TGGraph g;
  TRecordingCanvas c;
  void SetUp() override {
    SetUserLocale(QLocale::c());
    g.resize(245, 180);
  }
  void Paint() {
    c.Clear();
    g.Paint(c);
  }
  bool HasLine(QPoint a, QPoint b) const {
    for (const Op& op : c.OfKind(TRecordingCanvas::opLine))
      if (op.Points[0] == a && op.Points[1] == b) return true;
    return false;
  }
  const Op* LineOp(QPoint a, QPoint b) const {
    for (const Op& op : c.Ops)
      if (op.Kind == TRecordingCanvas::opLine && op.Points[0] == a && op.Points[1] == b) return &op;
    return nullptr;
  }
  QList<Op> Symbols() const { return c.OfKind(TRecordingCanvas::opEllipse); }
};

}  // namespace

TEST_F(TDrawFixture, EmptyGraphRangesFromTheStartingExtremes) {
  g.SetForceXToZero(false);
  Paint();
  EXPECT_FLOAT_EQ(g.MinX(), -0.01f);
  EXPECT_FLOAT_EQ(g.MaxX(), 0.11f);
  EXPECT_FLOAT_EQ(g.MinY(), 0.0f);  // forced
  EXPECT_FLOAT_EQ(g.MaxY(), 0.11f);
  g.SetForceXToZero(true);
  Paint();
  EXPECT_FLOAT_EQ(g.MinX(), 0.0f);
  EXPECT_FLOAT_EQ(g.MaxX(), 0.11f);
}

TEST_F(TDrawFixture, RowOneDecidesWhetherTheStartingExtremesStay) {
  g.SetForceXToZero(false);
  g.SetForceYToZero(false);
  for (int r = 2; r <= 3; ++r) {
    g.AddData(1, r, 100 * (r - 1));  // x 100, 200
    g.AddData(2, r, 50 + r);         // y 52, 53
  }
  struct {
    const char* what;
    std::function<void()> row1;
    float minX, maxX, minY, maxY;
  } cases[] = {
      // Row 1 missing: 0 and 0.1 stay among the extremes (0..200 and 0..53).
      {"missing", [] {}, -20, 220, -5.3f, 58.3f},
      // Row 1 unselected: the same.
      {"unselected", [&] { g.AddData(1, 1, 150); g.AddData(2, 1, 52.5); g.DeSelect(1); }, -20, 220, -5.3f, 58.3f},
      // Row 1 usable: the data alone (100..200, 52..53).
      {"usable", [&] { g.Select(1); }, 90, 210, 51.9f, 53.1f},
  };
  for (const auto& cs : cases) {
    cs.row1();
    Paint();
    EXPECT_FLOAT_EQ(g.MinX(), cs.minX) << cs.what;
    EXPECT_FLOAT_EQ(g.MaxX(), cs.maxX) << cs.what;
    EXPECT_FLOAT_EQ(g.MinY(), cs.minY) << cs.what;
    EXPECT_FLOAT_EQ(g.MaxY(), cs.maxY) << cs.what;
  }
}

TEST_F(TDrawFixture, ForceToZeroKeepsZeroInTheRangeOfNegativeData) {
  for (int r = 1; r <= 3; ++r) {
    g.AddData(1, r, -r);
    g.AddData(2, r, -2.0 * r);  // -2..-6
  }
  Paint();
  EXPECT_FLOAT_EQ(g.MaxX(), 0.0f);
  EXPECT_FLOAT_EQ(g.MinX(), -3.2f);
  EXPECT_FLOAT_EQ(g.MaxY(), 0.0f);
  EXPECT_FLOAT_EQ(g.MinY(), -6.4f);
  // Every drawn point lies inside the plot area.
  for (const Op& op : Symbols()) {
    QPoint centre = (op.Points[0] + op.Points[1]) / 2;
    EXPECT_GE(centre.x(), 45);
    EXPECT_LE(centre.x(), 200);
    EXPECT_GE(centre.y(), 40);
    EXPECT_LE(centre.y(), 140);
  }
}

TEST_F(TDrawFixture, FixedRangesStayAndAnEmptyRangeBecomesOneUnit) {
  g.SetAutoScale(false);
  g.SetMinX(5);
  g.SetMaxX(5);
  g.SetMinY(2);
  g.SetMaxY(1);
  Paint();
  EXPECT_EQ(g.MinX(), 5.0f);
  EXPECT_EQ(g.MaxX(), 6.0f);
  EXPECT_EQ(g.MaxY(), 3.0f);
}

TEST_F(TDrawFixture, FrameLinesTicksAndLabels) {
  g.SetNumTicks(5);
  g.SetAxisLineWidth(1);
  g.Gsettings.YAxis.IAxisLineWidth = 2;
  g.SetYDrawAxisLines(axPrimary | axSecondary);
  Paint();  // empty: X and Y from 0 to 0.11
  // Axis lines with their pens.
  ASSERT_NE(LineOp({45, 40}, {45, 140}), nullptr);
  EXPECT_EQ(LineOp({45, 40}, {45, 140})->PenWidth, 2);
  ASSERT_NE(LineOp({200, 40}, {200, 140}), nullptr);
  ASSERT_NE(LineOp({45, 140}, {200, 140}), nullptr);
  EXPECT_EQ(LineOp({45, 140}, {200, 140})->PenWidth, 1);
  EXPECT_FALSE(HasLine({45, 40}, {200, 40}));  // no secondary X line
  // X: NiceStep(5, 0.11) = 0.1, so 0.0 and 0.1 only; 0.1 at 45 + round(0.1/0.11 x 155) = 186.
  EXPECT_TRUE(HasLine({45, 140}, {45, 144}));
  EXPECT_TRUE(HasLine({186, 140}, {186, 144}));
  const Op* x1 = nullptr;
  for (const Op& op : c.Ops)
    if (op.Kind == TRecordingCanvas::opText && op.Text == "0.1" && op.Points[0].y() == 145) x1 = &op;
  ASSERT_NE(x1, nullptr);
  EXPECT_EQ(x1->Points[0], QPoint(186 - 9, 145));  // centred: 3 characters of 6 pixels
  // Y: 0.1 at 40 + round((1 - 0.1/0.11) x 100) = 49; tick 4 to the left, label ending 6 left.
  EXPECT_TRUE(HasLine({45, 49}, {41, 49}));
  EXPECT_TRUE(HasLine({45, 140}, {41, 140}));
  const Op* y1 = nullptr;
  for (const Op& op : c.Ops)
    if (op.Kind == TRecordingCanvas::opText && op.Text == "0.1" && op.Points[0].x() == 39 - 18) y1 = &op;
  ASSERT_NE(y1, nullptr);
  EXPECT_EQ(y1->Points[0].y(), 49 - 6);
  EXPECT_EQ(c.Texts().count("0.0"), 2);
  EXPECT_EQ(c.Texts().count("0.1"), 2);
  EXPECT_EQ(c.Texts().size(), 4);
}

TEST_F(TDrawFixture, SecondaryTicksAndLabels) {
  g.SetAutoScale(false);
  g.SetMinX(0);
  g.SetMaxX(3);  // NiceStep(4, 3) = 1: 0, 1, 2, 3
  g.SetMinY(0);
  g.SetMaxY(3);
  g.SetXDrawAxisTicks(axSecondary);
  g.SetXDrawAxisLabels(axSecondary);
  g.SetYDrawAxisTicks(axSecondary);
  g.SetYDrawAxisLabels(axSecondary);
  g.SetXLabelPrecision(0);
  Paint();
  // X value 1 at 45 + round(155/3) = 97: tick up from the top line, label above it.
  EXPECT_TRUE(HasLine({97, 40}, {97, 36}));
  const Op* one = c.FindText("1");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Points[0], QPoint(97 - 3, 40 - 4 - 12));
  // Y value 1 at 40 + round(100 x 2/3) = 107: tick right of the right line, label 6 right.
  EXPECT_TRUE(HasLine({200, 107}, {204, 107}));
  const Op* y1 = c.FindText("1.0");
  ASSERT_NE(y1, nullptr);
  EXPECT_EQ(y1->Points[0], QPoint(206, 107 - 6));
  EXPECT_FALSE(HasLine({97, 140}, {97, 144}));
}

TEST_F(TDrawFixture, CaptionsAndTitleAreCentredAndTurned) {
  g.SetXLabel("Dose");      // 24 x 12
  g.SetYLabel("Counts");    // 36 x 12
  g.SetTitle("Curve 7");    // 42 x 12
  g.SetYDrawAxisCaption(axPrimary | axSecondary);
  Paint();
  const Op* x = c.FindText("Dose");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Angle, 0);
  EXPECT_EQ(x->Points[0], QPoint(122 - 12, 168 - 6));  // centred on (245/2, 180 - 12)
  const Op* t = c.FindText("Curve 7");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Points[0], QPoint(122 - 21, 12 - 6));  // centred on (245/2, 12)
  QList<Op> ys;
  for (const Op& op : c.OfKind(TRecordingCanvas::opText))
    if (op.Text == "Counts") ys.append(op);
  ASSERT_EQ(ys.size(), 2);
  // Reading upward, centred on (6, 40 + 50): origin (6 - 6, 90 + 18).
  EXPECT_EQ(ys[0].Angle, 90);
  EXPECT_EQ(ys[0].Points[0], QPoint(0, 108));
  // Reading downward on the right, centred on (245 - 6, 90): origin (239 + 6, 90 - 18).
  EXPECT_EQ(ys[1].Angle, 270);
  EXPECT_EQ(ys[1].Points[0], QPoint(245, 72));
}

TEST_F(TDrawFixture, TurnedTextKeepsAStyleOnlyWhenItIsTheOnlyOne) {
  g.SetTitle("T");
  QFont f = g.font();
  f.setBold(true);
  g.setFont(f);
  Paint();
  EXPECT_TRUE(c.FindText("T")->Font.Bold);
  f.setItalic(true);
  g.setFont(f);
  Paint();
  EXPECT_FALSE(c.FindText("T")->Font.Bold);
  EXPECT_FALSE(c.FindText("T")->Font.Italic);
}

TEST_F(TDrawFixture, SymbolsAtThePixelsOfTheData) {
  g.SetAutoScale(false);
  g.SetMinX(0);
  g.SetMaxX(155);  // one pixel per unit
  g.SetMinY(0);
  g.SetMaxY(100);
  g.SetColor(QColor(255, 255, 0));
  g.AddData(1, 1, 10);
  g.AddData(2, 1, 20);
  g.AddData(1, 2, 30);
  g.AddData(2, 2, 40);
  g.DeSelect(2);
  g.SetSymbolSize(3);
  struct {
    TSymbolType type;
    TRecordingCanvas::TOpKind kind;
    int count;  // per point
  } cases[] = {
      {TSymbolType::None, TRecordingCanvas::opEllipse, 0},
      {TSymbolType::Box, TRecordingCanvas::opRectangle, 1},
      {TSymbolType::SolidBox, TRecordingCanvas::opRectangle, 1},
      {TSymbolType::Circle, TRecordingCanvas::opEllipse, 1},
      {TSymbolType::SolidCircle, TRecordingCanvas::opEllipse, 1},
      {TSymbolType::Dot, TRecordingCanvas::opPixel, 1},
  };
  for (const auto& cs : cases) {
    g.SetSymbolType(cs.type);
    Paint();
    QList<Op> ops = c.OfKind(cs.kind);
    ASSERT_EQ(ops.size(), 2 * cs.count) << int(cs.type);
    if (cs.count == 0) continue;
    // Row 1 at (45 + 10, 40 + 80); row 2 at (75, 100).
    if (cs.kind == TRecordingCanvas::opPixel) {
      EXPECT_EQ(ops[0].Points[0], QPoint(55, 120));
      EXPECT_EQ(ops[0].PenColor, QColor(Qt::black));
      continue;
    }
    EXPECT_EQ(ops[0].Points[0], QPoint(52, 117));
    EXPECT_EQ(ops[0].Points[1], QPoint(58, 123));
    EXPECT_EQ(ops[1].Points[0], QPoint(72, 97));
    if (cs.type == TSymbolType::SolidCircle) {
      EXPECT_EQ(ops[0].BrushColor, QColor(Qt::black));
      EXPECT_EQ(ops[1].BrushColor, QColor(Qt::black));
    } else {
      EXPECT_EQ(ops[0].BrushColor, QColor(255, 255, 0));  // selected: the graph's colour
      EXPECT_EQ(ops[1].BrushColor, QColor(Qt::blue));      // unselected
    }
  }
  g.SetSymbolType(TSymbolType::Cross);
  Paint();
  EXPECT_TRUE(HasLine({52, 117}, {58, 123}));
  EXPECT_TRUE(HasLine({58, 117}, {52, 123}));
  g.SetSymbolType(TSymbolType::Plus);
  Paint();
  EXPECT_TRUE(HasLine({52, 120}, {58, 120}));
  EXPECT_TRUE(HasLine({55, 117}, {55, 123}));
  // PixelX/PixelY give the pixels of this paint.
  EXPECT_EQ(g.PixelX(10), 55);
  EXPECT_EQ(g.PixelY(20), 120);
}

TEST_F(TDrawFixture, LineBreaksAtAMissingRowAndErrorBarsFollowTheRange) {
  g.SetGraphType(TGraphType::Line);
  g.SetAutoScale(false);
  g.SetMinX(0);
  g.SetMaxX(15.5);  // 10 pixels per unit
  g.SetMinY(0);
  g.SetMaxY(10);   // 10 pixels per unit
  g.SetXError(3);
  g.SetYError(4);
  for (int r = 1; r <= 4; ++r) {
    if (r == 3) continue;  // row 3 missing
    g.AddData(1, r, r);
    g.AddData(2, r, r);
    g.AddData(3, r, 0.25 * r);  // half-widths 2.5 -> 2, 5, -, 10 pixels
    g.AddData(4, r, 0.04 * r);  // half-heights 0.4 -> 0 (none), 0.8 -> 1, -, 1.6 -> 2
  }
  Paint();
  // Points: (55, 130), (65, 120), (85, 100). One segment 1 -> 2, none across the gap.
  EXPECT_TRUE(HasLine({55, 130}, {65, 120}));
  EXPECT_FALSE(HasLine({65, 120}, {85, 100}));
  // Horizontal bars one pixel above the point, vertical bars one pixel left of it.
  EXPECT_TRUE(HasLine({53, 129}, {57, 129}));
  EXPECT_TRUE(HasLine({60, 119}, {70, 119}));
  EXPECT_TRUE(HasLine({75, 99}, {95, 99}));
  EXPECT_TRUE(HasLine({64, 119}, {64, 121}));
  EXPECT_TRUE(HasLine({84, 98}, {84, 102}));
  int vertical = 0;
  for (const Op& op : c.OfKind(TRecordingCanvas::opLine))
    if (op.Points[0].x() == 54 && op.Points[1].x() == 54) ++vertical;
  EXPECT_EQ(vertical, 0);  // row 1's half-height rounds to 0
}

TEST_F(TDrawFixture, FittedCurveHasOneHundredCountedPoints) {
  g.SetAutoScale(false);
  g.SetMinX(0);
  g.SetMaxX(0.7f);  // adding 0.7/100 a hundred times stays below 0.7: a walk would take 101 points
  g.SetMinY(-1);
  g.SetMaxY(2);
  g.SetSymbolType(TSymbolType::None);
  g.SetPlotLineWidth(3);  // the curve's pen; axes and ticks draw with 1
  std::vector<double> xs;
  g.OnFitting = [&](double x, const glmma& a, double& y, glmma& dyda, int na) {
    xs.push_back(x);
    y = a[1] * x;
    if (x >= 0.4 && x < 0.5) throw std::runtime_error("no value");
    if (x >= 0.6 && x < 0.65) y = 5;  // outside the Y range
    dyda[1] = x;
  };
  g.SetNParameters(1);
  g.IRes[1] = 1;
  Paint();
  EXPECT_TRUE(xs.empty());  // not fitted: no curve
  g.DataFitted = true;
  Paint();
  ASSERT_EQ(xs.size(), 100u);
  EXPECT_DOUBLE_EQ(xs.front(), 0.0);
  EXPECT_NEAR(xs.back(), 0.99 * 0.7, 1e-6);
  // Points i = 0..99 at x = 0.007 i: i 58..71 fail (0.4 <= x < 0.5), i 86..92 are outside
  // (0.6 <= x < 0.65); segments join neighbours inside: 0..57 (57), 72..85 (13), 93..99 (6).
  int curve = 0;
  for (const Op& op : c.OfKind(TRecordingCanvas::opLine))
    if (op.PenWidth == 3) ++curve;
  EXPECT_EQ(curve, 57 + 13 + 6);
}

TEST_F(TDrawFixture, BackgroundOnlyWhenOpaqueUnlinkedAndColoured) {
  Paint();
  ASSERT_EQ(c.OfKind(TRecordingCanvas::opFillRect).size(), 1);
  EXPECT_EQ(c.OfKind(TRecordingCanvas::opFillRect)[0].Points[1], QPoint(245, 180));
  g.SetTransparent(true);
  Paint();
  EXPECT_TRUE(c.OfKind(TRecordingCanvas::opFillRect).isEmpty());
  g.SetTransparent(false);
  g.SetLinkAxes(alXAxis);
  Paint();
  EXPECT_TRUE(c.OfKind(TRecordingCanvas::opFillRect).isEmpty());
  g.SetLinkAxes(alXYNone);
  g.SetColor(QColor());
  Paint();
  EXPECT_TRUE(c.OfKind(TRecordingCanvas::opFillRect).isEmpty());
}

TEST_F(TDrawFixture, ASeriesOfZeroPlotsNothing) {
  g.AddData(1, 1, 3);
  g.AddData(2, 1, 4);
  g.SetXSeries(0);
  g.SetForceXToZero(false);
  Paint();
  EXPECT_TRUE(Symbols().isEmpty());
  EXPECT_FLOAT_EQ(g.MaxX(), 0.11f);  // no row took part in the ranges
}

TEST_F(TDrawFixture, AfterPaintGetsTheCanvasJustDrawnOn) {
  int calls = 0;
  g.OnAfterPaint = [&](TGGraph* sender, TGraphCanvas& canvas) {
    ++calls;
    EXPECT_EQ(sender, &g);
    EXPECT_EQ(&canvas, &c);
    canvas.SetPenStyle(TPenStyle::psDot);
    canvas.MoveTo(g.PixelX(0), g.PixelY(0));
    canvas.LineTo(g.PixelX(0.1), g.PixelY(0.1));
  };
  Paint();
  EXPECT_EQ(calls, 1);
  const Op& last = c.Ops.last();
  EXPECT_EQ(last.PenStyle, TPenStyle::psDot);
  EXPECT_EQ(last.Points[0], QPoint(45, 140));
}

// A real rendering: the lines end before their end point, the symbols are filled with the
// graph's colour when selected and blue when not.
TEST(GGraphPixels, AxesAndSymbolsOnAnImage) {
  TGGraph g;
  g.resize(245, 180);
  g.SetColor(QColor(255, 255, 0));
  g.SetAutoScale(false);
  g.SetMinX(0);
  g.SetMaxX(155);
  g.SetMinY(0);
  g.SetMaxY(100);
  g.SetSymbolSize(4);
  g.SetSymbolType(TSymbolType::Box);
  g.AddData(1, 1, 50);
  g.AddData(2, 1, 50);
  g.AddData(1, 2, 100);
  g.AddData(2, 2, 50);
  g.DeSelect(2);
  QImage im = g.RenderImage();
  auto at = [&](int x, int y) { return QColor(im.pixel(x, y)); };
  EXPECT_EQ(at(45, 40), QColor(Qt::black));   // top of the left axis
  EXPECT_EQ(at(45, 139), QColor(Qt::black));
  EXPECT_EQ(at(199, 140), QColor(Qt::black));  // the bottom line ends before 200
  EXPECT_EQ(at(200, 140), QColor(255, 255, 0));
  EXPECT_EQ(at(46, 100), QColor(255, 255, 0));  // background
  // The Y tick at 30 (row 110) runs left from the axis and ends before column 41.
  EXPECT_EQ(at(42, 110), QColor(Qt::black));
  EXPECT_EQ(at(41, 110), QColor(255, 255, 0));
  // The X tick at 50 (column 95) runs down from the axis and ends before row 144.
  EXPECT_EQ(at(95, 143), QColor(Qt::black));
  EXPECT_EQ(at(95, 144), QColor(255, 255, 0));
  // Row 1 at (95, 90): box 91..98 x 86..93, outline black, inside the graph's colour.
  EXPECT_EQ(at(91, 86), QColor(Qt::black));
  EXPECT_EQ(at(98, 93), QColor(Qt::black));
  EXPECT_EQ(at(99, 90), QColor(255, 255, 0));
  EXPECT_EQ(at(95, 90), QColor(255, 255, 0));
  // Row 2 at (145, 90), unselected: blue inside.
  EXPECT_EQ(at(145, 90), QColor(Qt::blue));
  EXPECT_EQ(at(141, 86), QColor(Qt::black));
}
