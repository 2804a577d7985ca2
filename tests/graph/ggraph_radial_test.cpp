// Radial plots (log and linear), histograms and weighted histograms, through the recording
// canvas (6 pixels per character, 12 per line) on a 245 x 180 graph: plot area (45, 40)-(200,
// 140), Wp 155, Hp 100, vertical middle 90. Expected pixels were worked out with python3
// (round() halves to even, as the graph does); the one-offs are summarised beside them.
#include <gtest/gtest.h>

#include <cmath>

#include "graph/ggraph.h"
#include "platform/numfmt.h"

namespace {

using Op = TRecordingCanvas::TOp;

struct TPlotFixture : ::testing::Test {
  TGGraph g;
  TRecordingCanvas c;
  void SetUp() override {
    SetUserLocale(QLocale::c());
    g.resize(245, 180);
    g.SetColor(QColor(255, 255, 0));
  }
  void Paint() {
    c.Clear();
    g.Paint(c);
  }
  bool HasLine(QPoint a, QPoint b, TPenStyle style = TPenStyle::psSolid) const {
    for (const Op& op : c.OfKind(TRecordingCanvas::opLine))
      if (op.Points[0] == a && op.Points[1] == b && op.PenStyle == style) return true;
    return false;
  }
  QList<QPoint> Centres() const {
    QList<QPoint> r;
    for (const Op& op : c.OfKind(TRecordingCanvas::opEllipse)) r.append((op.Points[0] + op.Points[1]) / 2);
    return r;
  }
  QList<QColor> Brushes() const {
    QList<QColor> r;
    for (const Op& op : c.OfKind(TRecordingCanvas::opEllipse)) r.append(op.BrushColor);
    return r;
  }
  void Row(int row, double v, double e) {
    g.AddData(1, row, v);
    g.AddData(2, row, e);
  }
};

}  // namespace

TEST_F(TPlotFixture, LogRadialPointsScaleAndSummary) {
  g.SetGraphType(TGraphType::Radial);
  g.SetYSeries(1);
  g.SetYError(2);
  g.SetNumZTicks(3);
  g.SetZLabelPrecision(0);
  const float v2 = float(std::exp(0.3)), v3 = float(std::exp(-0.3)), v4 = float(std::exp(0.2));
  Row(1, 1.0, 0.125);      // precision 8
  Row(2, v2, v2 / 16.0f);  // precision 16
  Row(3, v3, v3 / 4.0f);   // precision 4
  Row(4, v4, v4 / 8.0f);   // unselected
  g.DeSelect(4);
  Row(5, 2.0, 0.0);        // no error: not plotted, but its value takes part in the mean
  Row(6, -1.0, 0.125);     // no logarithm: not plotted, not in the mean
  Paint();
  // Mean of ln v over the selected rows with a positive value and both cells present: rows 1,
  // 2, 3 and 5, (0 + 0.3 - 0.3 + ln 2)/4.
  EXPECT_NEAR(g.ZMean, std::log(2.0) / 4, 1e-6);
  EXPECT_FLOAT_EQ(g.MinX(), 0.0f);
  // Rows 5 and 6 plot at (0, 0) and widen the range down to 0: 16 plus a tenth of 16.
  EXPECT_FLOAT_EQ(g.MaxX(), 17.6f);
  EXPECT_EQ(g.MinY(), -16.0f);
  EXPECT_EQ(g.MaxY(), 16.0f);
  // python3: y = (ln v - ln2/4) x v/e = -1.386, 2.027, -1.893 and (row 4) 0.214: (115, 94) red,
  // (186, 84) in the graph's colour (|y| > 2), (80, 96) red, (115, 89) blue.
  EXPECT_EQ(Centres(), (QList<QPoint>{{115, 94}, {186, 84}, {80, 96}, {115, 89}}));
  EXPECT_EQ(Brushes(), (QList<QColor>{Qt::red, QColor(255, 255, 0), Qt::red, Qt::blue}));
  // Frame: the mark on the left axis, the bottom line, the arc from the bottom-right to the
  // top-right corner's direction around (45, 90) with radius 155.
  EXPECT_TRUE(HasLine({45, 102}, {45, 78}));
  EXPECT_TRUE(HasLine({45, 140}, {200, 140}));
  QList<Op> arcs = c.OfKind(TRecordingCanvas::opArc);
  ASSERT_EQ(arcs.size(), 1);
  EXPECT_EQ(arcs[0].Points, (QVector<QPoint>{{-110, -65}, {200, 245}, {200, 140}, {200, 40}}));
  // Left axis at -2, 0 and 2 (rows 96, 90, 84) in the X axis's label pattern.
  EXPECT_TRUE(HasLine({45, 96}, {41, 96}));
  EXPECT_TRUE(HasLine({45, 84}, {41, 84}));
  ASSERT_NE(c.FindText("-2.0"), nullptr);
  EXPECT_EQ(c.FindText("-2.0")->Points[0], QPoint(45 - 4 - 24, 96 - 6));
  // Dotted lines at plus and minus two units.
  EXPECT_TRUE(HasLine({45, 96}, {200, 96}, TPenStyle::psDot));
  EXPECT_TRUE(HasLine({45, 84}, {200, 84}, TPenStyle::psDot));
  // python3: Z from exp(-0.7358) = 0.479 to exp(1.0824) = 2.952, step 1: marks 1 and 2 on the
  // arc at (200, 100) and (197, 62).
  EXPECT_NEAR(g.MaxZ(), 16 / 17.6 + std::log(2.0) / 4, 1e-6);
  EXPECT_NEAR(g.MinZ(), -16 / 17.6 + std::log(2.0) / 4, 1e-6);
  EXPECT_TRUE(HasLine({200, 100}, {202, 100}));
  EXPECT_TRUE(HasLine({197, 62}, {199, 62}));
  ASSERT_NE(c.FindText("2"), nullptr);
  EXPECT_EQ(c.FindText("2")->Points[0], QPoint(201, 56));
  // Summary: the reference value exp(ZMean) = 1.19 with one decimal more than the Z labels, and
  // the share within two units of all six rows.
  EXPECT_TRUE(c.Texts().contains("Reference = 1.2"));
  ASSERT_NE(c.FindText("Within 2 sigma = 33.3%"), nullptr);
  EXPECT_EQ(c.FindText("Within 2 sigma = 33.3%")->Points[0], QPoint(10, 52));
}

// Exactly two units from the mean is still within two sigma (only |y| above 2 is outside): rows
// 8, 10 and 12 with errors of 1 plot at y = -2, 0 and 2 around their mean 10.
TEST_F(TPlotFixture, APointExactlyTwoUnitsFromTheMeanIsWithinTwoSigma) {
  g.SetGraphType(TGraphType::LRadial);
  g.SetYSeries(1);
  g.SetYError(2);
  Row(1, 8, 1);
  Row(2, 10, 1);
  Row(3, 12, 1);
  Paint();
  EXPECT_FLOAT_EQ(g.ZMean, 10.0f);
  EXPECT_EQ(Brushes(), (QList<QColor>{Qt::red, Qt::red}));
  EXPECT_TRUE(c.Texts().contains("Within 2 sigma = 66.7%")) << c.Texts().join('|').toStdString();
}

TEST_F(TPlotFixture, LinearRadialUsesPrecisionAndStandardisedValue) {
  g.SetGraphType(TGraphType::LRadial);
  g.SetYSeries(1);
  g.SetYError(2);
  g.SetNumZTicks(3);
  Row(1, 10, 1);    // at the mean: (1, 0)
  Row(2, 12, 0.5);  // (2, 4)
  Row(3, 8, 2);     // (0.5, -1)
  Paint();
  EXPECT_FLOAT_EQ(g.ZMean, 10.0f);
  EXPECT_FLOAT_EQ(g.MaxX(), 2.15f);
  // x = 1/e, y = (v - mean)/e: (1, 0), (2, 4), (0.5, -1). The row exactly at the mean plots at
  // y = 0: it is not drawn and does not count within two units (1 of 3).
  EXPECT_EQ(Centres(), (QList<QPoint>{{189, 78}, {81, 93}}));
  EXPECT_EQ(Brushes(), (QList<QColor>{QColor(255, 255, 0), Qt::red}));
  EXPECT_TRUE(c.Texts().contains("Mean = 10.00"));
  EXPECT_TRUE(c.Texts().contains("Within 2 sigma = 33.3%"));
  // The whole right half-circle.
  QList<Op> arcs = c.OfKind(TRecordingCanvas::opArc);
  ASSERT_EQ(arcs.size(), 1);
  EXPECT_EQ(arcs[0].Points[2], QPoint(45, 245));
  EXPECT_EQ(arcs[0].Points[3], QPoint(45, -65));
  // Z from 2.56 to 17.44, NiceStep(4, 14.88) = 4: marks 4, 8, 12, 16.
  EXPECT_TRUE(HasLine({195, 129}, {197, 129}));
  EXPECT_TRUE(HasLine({199, 103}, {201, 103}));
  EXPECT_TRUE(HasLine({199, 77}, {201, 77}));
  EXPECT_TRUE(HasLine({195, 51}, {197, 51}));
  EXPECT_TRUE(c.Texts().contains("16.0"));
  // A point's radial value is the value on the arc through it.
  EXPECT_NEAR(g.RadialZ(189, 78), 12.0, 0.1);
}

TEST_F(TPlotFixture, RadialWithoutARowForTheMeanShowsBackgroundAndFrameOnly) {
  // Both forms take only positive values into the mean.
  for (TGraphType type : {TGraphType::Radial, TGraphType::LRadial}) {
    g.ClearData();
    g.SetGraphType(type);
    g.SetYSeries(1);
    g.SetYError(2);
    g.SetTitle("Nothing");
    g.ZMean = 0.5f;
    Row(1, 0, 1);    // no positive value
    Row(2, -5, 1);
    Row(3, 5, 1);    // unselected
    g.DeSelect(3);
    g.AddData(1, 4, 5);  // its error cell is missing
    Paint();
    EXPECT_EQ(c.OfKind(TRecordingCanvas::opFillRect).size(), 1);
    EXPECT_EQ(c.OfKind(TRecordingCanvas::opLine).size(), 2);
    EXPECT_EQ(c.OfKind(TRecordingCanvas::opArc).size(), 1);
    EXPECT_EQ(c.Ops.size(), 4);
    EXPECT_EQ(g.ZMean, 0.5f);
    // Without an error series no row has both cells either.
    g.SetYError(0);
    Row(5, 5, 1);
    Paint();
    EXPECT_EQ(c.Ops.size(), 4);
  }
}

TEST_F(TPlotFixture, RadialRowsWithoutAPositiveErrorSetTheMeanButDrawNoPoint) {
  for (TGraphType type : {TGraphType::Radial, TGraphType::LRadial}) {
    g.ClearData();
    g.SetGraphType(type);
    g.SetYSeries(1);
    g.SetYError(2);
    Row(1, 5, 0);
    Row(2, 20, -1);
    Paint();
    const bool log = type == TGraphType::Radial;
    // The mean of ln v (or v) over both rows; the scales and the summary are drawn, no point.
    EXPECT_NEAR(g.ZMean, log ? (std::log(5.0) + std::log(20.0)) / 2 : 12.5, 1e-5);
    EXPECT_TRUE(c.OfKind(TRecordingCanvas::opEllipse).isEmpty());
    EXPECT_TRUE(c.Texts().contains(log ? "Reference = 10.00" : "Mean = 12.50"));
    EXPECT_TRUE(c.Texts().contains("Within 2 sigma = 0.0%"));
  }
}

TEST_F(TPlotFixture, RadialPanMovesThePointsAndSkipsTheAxis) {
  g.SetGraphType(TGraphType::Radial);
  g.SetYSeries(1);
  g.SetYError(2);
  Row(1, 1.0, 0.125);
  Paint();
  // Press at column 150, row 90 (x = 105 of 155 along the plot, y at the middle); move up 10.
  g.MouseDown(Qt::RightButton, Qt::NoModifier, 150, 90);
  g.MouseMove(Qt::RightButton, Qt::NoModifier, 150, 80);
  // X runs to 9.1 (precision 8 alone: 8..9 plus a tenth). gy/gx goes from 0 to
  // (32 x 60/100 - 16)/(9.1 x 105/155), and ZOffset moves back by as much.
  EXPECT_FLOAT_EQ(g.MaxX(), 9.1f);
  EXPECT_NEAR(g.ZOffset, -3.2 / (9.1 * 105.0 / 155.0), 1e-5);
  const float offset = g.ZOffset;
  // At or left of the axis there is no slope: the position is skipped.
  g.MouseMove(Qt::RightButton, Qt::NoModifier, 45, 70);
  g.MouseMove(Qt::RightButton, Qt::NoModifier, 20, 70);
  EXPECT_EQ(g.ZOffset, offset);
  EXPECT_TRUE(std::isfinite(g.MinX()) && std::isfinite(g.MaxX()));
  g.MouseUp(Qt::RightButton, 20, 70);
}

TEST_F(TPlotFixture, HistogramBinsCountsAndBars) {
  g.SetGraphType(TGraphType::Histogram);
  g.SetAutoScale(false);
  g.SetMinX(0);
  g.SetMaxX(16);  // 25 rows: 16 bins of width 1 from 0
  const double values[] = {4.0, 4.0, 4.0, 5.0, 5.0, 6.0, 0.5, 15.5, 7.5};
  for (int i = 0; i < 9; ++i) g.AddData(1, i + 1, values[i]);
  g.DeSelect(9);           // 7.5 is not counted
  g.AddData(1, 25, 10.2);  // rows 10..24 stay missing
  Paint();
  EXPECT_EQ(g.HistBins.Bins, 16);
  EXPECT_EQ(g.HistBins.Width, 1.0);
  // Edges 4 (even) and 5 (odd) both go to bin 4; 6 to bin 6; 0.5 to bin 0; 10.2 to bin 10.
  EXPECT_EQ(g.HistData[4], 5);
  EXPECT_EQ(g.HistData[5], 0);
  EXPECT_EQ(g.HistData[6], 1);
  EXPECT_EQ(g.HistData[0], 1);
  EXPECT_EQ(g.HistData[7], 0);
  EXPECT_EQ(g.HistData[10], 1);
  EXPECT_EQ(g.HistData[15], 1);
  EXPECT_EQ(g.MinY(), 0);
  EXPECT_EQ(g.MaxY(), 6);  // the highest count plus one
  // Bars only strictly inside the range: bins 1..14.
  QList<Op> bars = c.OfKind(TRecordingCanvas::opPolygon);
  ASSERT_EQ(bars.size(), 14);
  // Bin 4: columns 84..93, from row 140 up to row 57 (5 of 6).
  const Op& b4 = bars[3];
  EXPECT_EQ(b4.Points, (QVector<QPoint>{{84, 140}, {84, 57}, {93, 57}, {93, 140}}));
  EXPECT_EQ(b4.BrushColor, QColor(Qt::black));
  EXPECT_EQ(b4.BrushStyle, Qt::SolidPattern);
  // Each bar's outline is not the colour of its fill, so bars 4 and 5 of a row of equal counts
  // show as two.
  for (const Op& b : bars) EXPECT_NE(b.PenColor, b.BrushColor);
}

TEST_F(TPlotFixture, HistogramRangesFromTheExtremesSkippingMissingCells) {
  g.SetGraphType(TGraphType::Histogram);
  // The first value sets the maximum to 1.05 times itself and the minimum to itself, later
  // values widen them, equal extremes raise the maximum by 1; then 1.1 x maximum and 0.9 x
  // minimum, and both ends move out by 0.4 of that range (python3).
  struct {
    double first, last, middle;
    float lo, hi;
  } cases[] = {
      {10, 20, 15, 3.8f, 27.2f},
      {-20, -10, -15, -20.8f, -8.2f},
      {30, 10, 20, -1.26f, 44.91f},  // the first value is the largest: 1.05 x 30 stays the top
      {0, 0, 0, -0.44f, 1.54f},      // equal extremes
      {5, 5, 5, 3.99f, 6.285f},      // 5.25 and 5 are not equal
  };
  for (const auto& cs : cases) {
    g.ClearData();
    g.AddData(1, 1, cs.first);
    g.AddData(1, 3, cs.last);  // row 2 missing
    g.AddData(1, 4, cs.middle);
    g.DeSelect(4);             // unselected rows still widen the range
    Paint();
    EXPECT_FLOAT_EQ(g.MinX(), cs.lo) << cs.first << " " << cs.last;
    EXPECT_FLOAT_EQ(g.MaxX(), cs.hi) << cs.first << " " << cs.last;
  }
}

TEST_F(TPlotFixture, WeightedHistogramDensityCurveAndRankedPoints) {
  g.SetGraphType(TGraphType::WeightedHistogram);
  g.SetXSeries(1);
  g.SetXError(2);
  g.SetFillStyle(Qt::Dense4Pattern);
  Row(1, 10, 1);
  Row(2, 12, 2);
  Row(3, 12, 0.5);
  Row(4, 15, 1);
  g.DeSelect(4);      // drawn blue, not in the density
  g.AddData(2, 5, 1);  // a spread without a value: no kernel, but a place among the ranked points
  Paint();
  // Extremes of x -/+ s: 1.05 x 11 from row 1, widened to 16 and 9; 1.1 x 16 = 17.6 and 9, then
  // 0.4 x 8.6 out at both ends. Row 5 has no value: it takes no part in the range.
  EXPECT_FLOAT_EQ(g.MinX(), 5.56f);
  EXPECT_FLOAT_EQ(g.MaxX(), 21.04f);
  // python3: the largest density of t_1..t_299 over rows 1..3 is 1.05318 (at m = 124).
  EXPECT_NEAR(g.MaxY(), 1.05318, 2e-5);
  QList<Op> lines = c.OfKind(TRecordingCanvas::opPolyline);
  ASSERT_EQ(lines.size(), 1);
  const QVector<QPoint>& curve = lines[0].Points;
  ASSERT_EQ(curve.size(), 301);
  EXPECT_EQ(curve.front(), QPoint(45, 140));
  EXPECT_EQ(curve.back(), QPoint(200, 140));
  // python3: t_100 = 10.72 with density 0.50050 -> pixel (97, 92).
  EXPECT_EQ(curve[100], QPoint(97, 92));
  EXPECT_EQ(lines[0].BrushColor, QColor(Qt::black));
  EXPECT_EQ(lines[0].BrushStyle, Qt::Dense4Pattern);
  // Ranked from the bottom at h x MaxY/(5 + 2): row 5 first (no value: the smallest, drawn far
  // left of the plot), row 1 (10), then row 3 before row 2 (equal values: the later row first),
  // then row 4.
  const QList<QPoint> centres = Centres();
  ASSERT_EQ(centres.size(), 5);
  EXPECT_LT(centres[0].x(), 0);
  EXPECT_EQ(centres[0].y(), 126);
  EXPECT_EQ(centres.mid(1), (QList<QPoint>{{89, 111}, {109, 97}, {109, 83}, {140, 69}}));
  EXPECT_EQ(Brushes(), (QList<QColor>{QColor(255, 255, 0), QColor(255, 255, 0), QColor(255, 255, 0),
                                      QColor(255, 255, 0), Qt::blue}));
  // Their horizontal bars: half-widths round(s/(MaxX - MinX) x 155) = 10 and 5.
  EXPECT_TRUE(HasLine({79, 110}, {99, 110}));
  EXPECT_TRUE(HasLine({104, 96}, {114, 96}));
}

TEST_F(TPlotFixture, WeightedHistogramWithFixedRangesSetsOnlyTheBottom) {
  g.SetGraphType(TGraphType::WeightedHistogram);
  g.SetXSeries(1);
  g.SetXError(2);
  g.SetAutoScale(false);
  g.SetMinX(0);
  g.SetMaxX(30);
  g.SetMinY(-5);
  g.SetMaxY(0.5f);
  Row(1, 15, 1);   // peak density 0.399 stays below the fixed top
  Row(2, 15, -1);  // a negative spread adds no kernel
  Row(3, 15, 0);   // nor does a spread of 0
  Paint();
  EXPECT_EQ(g.MinX(), 0);
  EXPECT_EQ(g.MaxX(), 30);
  EXPECT_EQ(g.MinY(), 0);
  EXPECT_EQ(g.MaxY(), 0.5f);
  ASSERT_EQ(c.OfKind(TRecordingCanvas::opPolyline).size(), 1);
  // python3: the density at t_150 = 15 is 1/sqrt(2 pi) = 0.39894 -> row 40 + round(20.21) = 60.
  EXPECT_EQ(c.OfKind(TRecordingCanvas::opPolyline)[0].Points[150], QPoint(45 + 78, 60));
}
