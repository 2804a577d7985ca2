// The graph's arithmetic without any widget: tick steps, tick values, ranges, the data-pixel
// mapping, histogram bins and the kernel. Expected values are worked out by hand or with
// python3 (the one-offs are quoted beside them).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "graph/graph_rules.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

using namespace graph;

TEST(NiceStep, TruncatedExponentAndFactorTable) {
  // python3: raw = r/(n-1); e = trunc(log10(raw)); m = 10**(log10(raw)-e); factor by m.
  struct {
    int n;
    double range;
    float step;
  } cases[] = {
      {5, 0.11, 0.1f},       // raw 0.0275: below 1, not a power of ten, so 10^e
      {3, 1.0, 1.0f},        // raw 0.5 gives 1
      {2, 3.7, 3.0f},        // m < 4
      {2, 9.0, 5.0f},        // m >= 5
      {2, 1.0, 1.0f},        // m = 1
      {2, 2.2, 2.0f},        // m < 2.5
      {2, 2.5, 2.5f},        // m < 3
      {2, 2.7, 2.5f},
      {2, 4.5, 4.0f},        // m < 5
      {2, 20.0, 20.0f},      // 2 x 10^1
      {5, 0.004, 0.001f},    // raw 0.001, a power of ten, is itself
      {2, 0.05, 0.1f},       // raw 0.05: m = 0.5 below 1, so 10^-1
      {4, 370.0, 100.0f},    // raw 123.3
      {2, 0.00037, 0.001f},  // raw 3.7e-4: e = -3, m = 0.37
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(NiceStep(c.n, c.range), c.step) << "n " << c.n << " range " << c.range;
}

TEST(NiceStep, NoStepForRangesWithoutOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double r : {0.0, -1.0, nan, inf, -inf}) EXPECT_EQ(NiceStep(5, r), 0.0f) << r;
  EXPECT_EQ(NiceStep(1, 10.0), 0.0f);  // one tick has no spacing
  EXPECT_EQ(NiceStep(0, 10.0), 0.0f);
  EXPECT_TRUE(TickValues(0, 1, 0, 4).empty());
  EXPECT_TRUE(TickValues(0, 1, nan, 4).empty());
}

TEST(TickValues, OnlyValuesInsideTheRange) {
  // An axis from 0 to 0.11 (single precision) with 5 ticks shows 0.0 and 0.1 only.
  std::vector<double> v = TickValues(0.0f, 0.11f, NiceStep(5, double(0.11f)), 5);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_DOUBLE_EQ(v[0], 0.0);
  EXPECT_NEAR(v[1], 0.1, 1e-7);
  EXPECT_EQ(FormatLabel(v[0], 1), "0.0");
  EXPECT_EQ(FormatLabel(v[1], 1), "0.1");
  // First value round(min/step) x step, half to even: -0.25/0.1 = -2.5 -> -2 -> -0.2 ... 0.2
  v = TickValues(-0.25, 0.25, 0.1, 4);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_NEAR(v.front(), -0.2, 1e-12);
  EXPECT_NEAR(v.back(), 0.2, 1e-12);
}

TEST(Labels, PatternByPrecision) {
  EXPECT_EQ(LabelPattern(0), "0.");
  EXPECT_EQ(LabelPattern(3), "0.000");
  {
    TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatLabel(2.5, 2), "2,50");
  }
  EXPECT_EQ(FormatLabel(-2, 1), "-2.0");
}

TEST(ScaleAxis, MarginsAndForceToZero) {
  struct {
    double min, max;
    bool force;
    float lo, hi;
  } cases[] = {
      {0, 0.1, false, -0.01f, 0.11f},  // the empty graph's starting extremes
      {0, 0.1, true, 0.0f, 0.11f},
      {2, 12, true, 0.0f, 13.0f},
      {2, 12, false, 1.0f, 13.0f},
      {5, 5, false, 4.9f, 6.1f},      // equal extremes are a spread of one
      {-12, -2, true, -13.0f, 0.0f},  // every value below zero: the top goes to zero
      {-5, -5, true, -5.1f, 0.0f},    // -5..-4 after the raise
      {-3, 7, true, 0.0f, 8.0f},      // mixed signs: the minimum at zero
  };
  for (const auto& c : cases) {
    float lo = 99, hi = 99;
    ScaleAxis(c.min, c.max, c.force, lo, hi);
    EXPECT_FLOAT_EQ(lo, c.lo) << c.min << ".." << c.max << " force " << c.force;
    EXPECT_FLOAT_EQ(hi, c.hi) << c.min << ".." << c.max << " force " << c.force;
    EXPECT_LT(lo, hi);
  }
}

TEST(ScaleHistogram, FactorsOnTheExtremesThenOutByFourTenths) {
  // Values in row order (bottom and top; a histogram's value is both), the weighted form, and
  // the range python3 computes from the rules: 1.05 x the first top, then 1.1 x maximum and
  // 0.9 x minimum (the weighted form keeps its minimum), 0.4 of the range out at each end.
  struct {
    std::vector<std::pair<double, double>> values;
    bool lowFactor;
    float lo, hi;
  } cases[] = {
      {{{10, 10}, {20, 20}}, true, 3.8f, 27.2f},
      {{{-20, -20}, {-10, -10}}, true, -20.8f, -8.2f},
      {{{30, 30}, {10, 10}}, true, -1.26f, 44.91f},
      {{{0, 0}}, true, -0.44f, 1.54f},  // equal extremes: the maximum goes up by 1
      {{{10, 20}, {10, 14}}, false, 4.76f, 28.34f},
  };
  for (const auto& cs : cases) {
    THistogramExtremes e;
    for (const auto& [bottom, top] : cs.values) e.Add(bottom, top);
    float lo = 0, hi = 0;
    ScaleHistogram(e, cs.lowFactor, lo, hi);
    EXPECT_FLOAT_EQ(lo, cs.lo) << cs.values.front().second;
    EXPECT_FLOAT_EQ(hi, cs.hi) << cs.values.front().second;
  }
}

TEST(PixelMapping, RoundsHalvesToEvenAndInvertsOnScreen) {
  TGraphSettings s;  // gaps 45, 45, 40, 40
  TGraphFrame f;
  f.FCurrWidth = 245;   // Wp 155
  f.FCurrHeight = 180;  // Hp 100
  s.XAxis.FMin = 0;
  s.XAxis.FMax = 62;
  s.YAxis.FMin = 0;
  s.YAxis.FMax = 8;
  // 1/62 x 155 = 2.5 -> 2 ; 3/62 x 155 = 7.5 -> 8
  EXPECT_EQ(PixelX(s, f, 1), 45 + 2);
  EXPECT_EQ(PixelX(s, f, 3), 45 + 8);
  // (1 - 1/8) x 100 = 87.5 -> 88 ; (1 - 3/8) x 100 = 62.5 -> 62
  EXPECT_EQ(PixelY(s, f, 1), 40 + 88);
  EXPECT_EQ(PixelY(s, f, 3), 40 + 62);
  float gx = 0, gy = 0;
  // Column 45 + 155/2 -> x 31; row 40 up from the bottom gap -> y = 0 + 8 x 40/100.
  ASSERT_TRUE(GraphCoords(s, f, 45 + 155, 40 + 40, gx, gy));
  EXPECT_FLOAT_EQ(gx, 62);
  EXPECT_FLOAT_EQ(gy, 3.2f);
  // Empty range or no pixel: 0.
  s.XAxis.FMax = 0;
  EXPECT_EQ(PixelX(s, f, 1), 0);
  s.XAxis.FMax = 62;
  EXPECT_EQ(PixelX(s, f, 1e30), 0);
  EXPECT_EQ(PixelY(s, f, std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(PixelMapping, NoCoordinatesWithoutAPlotArea) {
  TGraphSettings s;
  TGraphFrame f;
  f.FCurrWidth = 90;  // Wp = 0
  f.FCurrHeight = 180;
  float gx = 7, gy = 8;
  EXPECT_FALSE(GraphCoords(s, f, 50, 50, gx, gy));
  EXPECT_EQ(gx, 7);
  EXPECT_EQ(gy, 8);
  f.FCurrWidth = 200;
  f.FCurrHeight = 60;  // Hp = -20
  EXPECT_FALSE(GraphCoords(s, f, 50, 50, gx, gy));
}

TEST(Histogram, BinCountAndEdgesGoToTheEvenBin) {
  // 25 rows: round(2.5 + 14) = round(16.5) = 16 bins.
  THistogramBins b = HistogramBins(25, 0.0f, 16.0f);
  EXPECT_EQ(b.Bins, 16);
  EXPECT_DOUBLE_EQ(b.Width, 1.0);  // NiceStep(16, 16): raw 16/15 -> 1
  EXPECT_DOUBLE_EQ(b.First, 0.0);
  // A value on edge k: bin k when k is even, k - 1 when k is odd.
  EXPECT_EQ(HistogramIndex(b, 4.0), 4);
  EXPECT_EQ(HistogramIndex(b, 5.0), 4);
  EXPECT_EQ(HistogramIndex(b, 6.0), 6);
  EXPECT_EQ(HistogramIndex(b, 5.5), 5);
  EXPECT_EQ(HistogramBins(35, 0, 16).Bins, 18);  // round(17.5) = 18
  // First edge round(minX/w) x w: -3.5/1 -> -4.
  b = HistogramBins(25, -3.5f, 12.5f);
  EXPECT_DOUBLE_EQ(b.First, -4.0);
  EXPECT_EQ(HistogramIndex(b, -4.0), 0);
  // No range, no bins.
  b = HistogramBins(25, 3.0f, 3.0f);
  EXPECT_EQ(b.Width, 0);
  EXPECT_EQ(HistogramIndex(b, 3.0), -1);
}

TEST(GaussKernel, NormalDensityCutAtFortySquaredUnits) {
  // python3: math.exp(-((1.5-1.0)/0.5)**2/2)/(0.5*math.sqrt(2*math.pi)) = 0.48394144903828673
  EXPECT_NEAR(GaussKernel(1.5f, 1.0f, 0.5f), 0.48394144903828673, 1e-6);
  // python3: 1/(2*math.sqrt(2*math.pi)) = 0.19947114020071635
  EXPECT_NEAR(GaussKernel(3.0f, 3.0f, 2.0f), 0.19947114020071635, 1e-7);
  // q = 39.69 (6.3 units) still counts, q = 40.96 (6.4 units) does not.
  EXPECT_GT(GaussKernel(6.3f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(GaussKernel(6.4f, 0.0f, 1.0f), 0.0f);
}
