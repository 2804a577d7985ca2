// The live run curve, drawn into an image: frame, ticks and labels, the points' geometry
// (halves to even), the rescale above a peak, the integration window, texts that stay apart
// and inside the frame, bad indexes and degenerate sizes.
#include "link/pri_graph.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include <cmath>
#include <stdexcept>

#include "support/test_support.h"

namespace {

QRgb TextColour() { return QGuiApplication::palette().color(QPalette::WindowText).rgb(); }
QRgb Background() { return QGuiApplication::palette().color(QPalette::Window).rgb(); }

class PriGraph : public ::testing::Test {
protected:
  PriGraph() : img(320, 200, QImage::Format_RGB32), g(&img, 250, 200) { img.fill(Qt::black); }
  QRgb At(int x, int y) const { return img.pixel(x, y); }
  QRgb At(QPoint p) const { return img.pixel(p); }
  QImage img;
  TPriGraph g;
};

TEST_F(PriGraph, CreateDrawsNothing) {
  EXPECT_EQ(At(0, 0), QColor(Qt::black).rgb());
  EXPECT_EQ(g.XMax(), 250);
  EXPECT_EQ(g.YMax(), 200);
  EXPECT_EQ(g.nLow, 0);
  EXPECT_EQ(g.nHigh, 100);
  EXPECT_EQ(g.Integration(), 0);
  EXPECT_TRUE(g.Caption.isEmpty());
}

TEST_F(PriGraph, ClearDrawsTheFrameAndKeepsThePoints) {
  g.SetDPoint(1, 50);
  g.SetDPoint(2, 70);
  int changes = 0;
  g.OnChange = [&] { ++changes; };
  g.Clear(100, 400);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(g.LastIndex(), 0);
  EXPECT_EQ(g.YRealMax(), 0);
  EXPECT_EQ(g.XMax(), 100);
  EXPECT_EQ(g.YMax(), 400);
  EXPECT_EQ(g.GetDPoint(2), 70);
  // Blue frame three pixels wide through (0,0)-(W-3,H-3); background inside.
  const QRgb blue = QColor(Qt::blue).rgb();
  EXPECT_EQ(At(0, 0), blue);
  EXPECT_EQ(At(1, 100), blue);
  EXPECT_EQ(At(img.width() - 3, 100), blue);
  EXPECT_EQ(At(160, img.height() - 3), blue);
  EXPECT_EQ(At(160, 100), Background());
}

TEST_F(PriGraph, TickSteps) {
  struct Case { int yMax; int64_t step; };
  for (const Case c : {Case{200, 50}, Case{350, 100}, Case{900, 250}, Case{1000, 500},
                       Case{3000, 1000}, Case{1, 0}, Case{7, 2}, Case{48000, 10000},
                       Case{50000, 10000}, Case{52000, 25000}}) {
    EXPECT_EQ(TPriGraph::TickStep(c.yMax), c.step) << c.yMax;
  }
}

TEST_F(PriGraph, TickLabels) {
  g.Clear(250, 200);
  EXPECT_EQ(g.YTickLabels(), (QStringList{"0", "50", "100", "150"}));
  EXPECT_EQ(g.XTickLabels(), (QStringList{"0", "20", "40", "60", "80", "100"}));
  g.Clear(250, 900);
  EXPECT_EQ(g.YTickLabels(), (QStringList{"0", "250", "500", "750"}));
  g.Clear(250, 350);
  EXPECT_EQ(g.YTickLabels(), (QStringList{"0", "100", "200", "300"}));
  // A curve to 48000 is labelled up to its top, not only at 0 and 25000.
  g.Clear(250, 48000);
  EXPECT_EQ(g.YTickLabels(), (QStringList{"0", "10000", "20000", "30000", "40000"}));
  g.nLow = 0;
  g.nHigh = 1;
  EXPECT_EQ(g.XTickLabels(), (QStringList{"0", "0.2", "0.4", "0.6", "0.8", "1"}));
  g.nLow = 0.5;
  g.nHigh = 1000.5;
  EXPECT_EQ(g.XTickLabels().at(1), "200");  // three significant digits
  // The curve is shown with the user's decimal separator.
  TScopedUserLocale comma(CommaLocale());
  g.nLow = 0;
  g.nHigh = 1;
  EXPECT_EQ(g.XTickLabels(), (QStringList{"0", "0,2", "0,4", "0,6", "0,8", "1"}));
}

TEST_F(PriGraph, FirstPointDrawsAxesTicksAndAHorizontalStart) {
  g.Clear(250, 200);
  g.SetDPoint(1, 100);
  const auto geo = g.Geometry();
  const int m = 3;
  // Axes.
  EXPECT_EQ(At(geo.L, geo.B + 5), TextColour());
  EXPECT_EQ(At(geo.W - 2 * m - 1, geo.H - geo.B), TextColour());
  // Y ticks at 0, 50, 100, 150; none at 200 (4 * 50 is not below the top).
  for (int k = 1; k <= 3; ++k) {
    const QPoint p = g.PointAt(0, k * 50);
    EXPECT_EQ(At(geo.L + m, p.y()), TextColour()) << k;
  }
  EXPECT_NE(At(geo.L + m, geo.B), TextColour());
  // The first point starts with a line from the Y axis at its height.
  const QPoint p1 = g.PointAt(1, 100);
  EXPECT_EQ(p1.y(), geo.H - geo.B - geo.Q / 2);
  EXPECT_EQ(At(geo.L + 1, p1.y()), TextColour());
  EXPECT_EQ(At(p1), TextColour());
}

TEST_F(PriGraph, PointGeometryRoundsHalvesToEven) {
  g.Clear(4, 200);
  const auto geo = g.Geometry();
  for (int i = 1; i <= 4; ++i) {
    const QPoint p = g.PointAt(i, 0);
    const double exact = double(i) * geo.P / 4;
    EXPECT_LE(std::abs(p.x() - geo.L - exact), 0.5);
  }
  EXPECT_EQ(g.PointAt(0, 200).y(), geo.H - geo.B - geo.Q);
}

TEST_F(PriGraph, APeakAboveTheScaleRescalesToThreeTimesIt) {
  g.Clear(250, 200);
  for (int i = 1; i <= 10; ++i) g.SetDPoint(i, 20 * i);
  EXPECT_EQ(g.YMax(), 200);
  int changes = 0;
  g.OnChange = [&] { ++changes; };
  g.SetDPoint(11, 1000);
  EXPECT_EQ(g.YMax(), 3000);
  EXPECT_EQ(changes, 1);
  // Every stored point is drawn again on the new scale.
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(At(g.PointAt(i, g.GetDPoint(i))), TextColour()) << i;
  // A value at the new top is plotted without another rescale.
  g.SetDPoint(12, 3000);
  EXPECT_EQ(g.YMax(), 3000);
  EXPECT_EQ(g.YRealMax(), 3000);
}

TEST_F(PriGraph, DrawFitsTheScaleToTheDataAndSwitchesTheLivePlotOn) {
  g.Clear(250, 200);
  g.Draw();
  EXPECT_EQ(g.YMax(), 200);  // nothing stored: the scale stays
  EXPECT_TRUE(LivePlotOn);
  g.SetDPoint(1, 1234);
  g.SetDPoint(2, 17);
  EXPECT_EQ(g.YMax(), 3702);
  g.Draw();
  EXPECT_EQ(g.YMax(), 1234);
  EXPECT_EQ(At(g.PointAt(1, 1234)), TextColour());
}

TEST_F(PriGraph, IntegrationWindowInXValues) {
  g.nLow = 0;
  g.nHigh = 10;
  g.nIntLow = 2;
  g.nIntHigh = 4;
  g.Clear(10, 1000);
  for (int i = 1; i <= 10; ++i) g.SetDPoint(i, i * 10);
  EXPECT_EQ(g.Integration(), 20 + 30 + 40);
  // A rescale recomputes the sum instead of adding to it.
  g.SetDPoint(10, 5000);
  EXPECT_EQ(g.YMax(), 15000);
  EXPECT_EQ(g.Integration(), 90);
  // A new curve starts a new sum with its first point.
  g.Clear(10, 1000);
  g.SetDPoint(1, 7);
  EXPECT_EQ(g.Integration(), 0);
  g.SetDPoint(2, 7);
  EXPECT_EQ(g.Integration(), 7);
}

TEST_F(PriGraph, TextsNeitherOverlapNorLeaveTheFrameNorCrossThePlot) {
  // The run-curve window's curves at sizes from a small quarter of the window up: a glow curve
  // over 0..450 C, decays over 0..40 s with large counts, a grain's curve over 0..1 s.
  struct Case {
    int w, h;
    const char* caption;
    const char* unit;
    double low, high;
    int peak;
  } cases[] = {
      {320, 200, "Set= 1 Run= 1 Pos= 1", "Temp [C]", 0, 450, 30000},
      {466, 310, "Set= 1 Run= 1 Pos= 1", "Temp [C]", 0, 450, 30000},
      {466, 310, "Set= 1 Run= 2 Pos= 1", "Time [s]", 0, 40, 52000},
      {250, 160, "Set= 1 Run= 4 Pos= 2 Grain= 7", "Time [s]", 0, 1, 900},
      {320, 200, "Set= 12 Run= 40 Pos= 48 Grain= 100", "Channel", 0, 1000, 65000},
      {200, 140, "Set= 2 Run= 3 Pos= 4", "Time [s]", 0, 0.5, 300},
  };
  for (const Case& c : cases) {
    QImage image(c.w, c.h, QImage::Format_RGB32);
    TPriGraph curve(&image, 250, 200);
    curve.Caption = c.caption;
    curve.XUnit = c.unit;
    curve.nLow = c.low;
    curve.nHigh = c.high;
    curve.Clear(250, 200);
    for (int i = 1; i <= 250; ++i) curve.SetDPoint(i, int(c.peak * std::exp(-i / 40.0)));
    curve.Draw();
    const auto geo = curve.Geometry();
    const QRect inside(2, 2, c.w - 5, c.h - 5);  // within the blue frame
    const QRect plot(geo.L, geo.B, geo.W - 6 - geo.L, geo.Q + 1);
    const std::vector<TPriGraph::TText> texts = curve.Texts();
    ASSERT_EQ(texts.size(), 2 + size_t(curve.YTickLabels().size()) + 6);
    for (size_t i = 0; i < texts.size(); ++i) {
      const QString what = QStringLiteral("%1x%2 %3").arg(c.w).arg(c.h).arg(texts[i].Text);
      EXPECT_TRUE(inside.contains(texts[i].Box)) << qPrintable(what);
      EXPECT_FALSE(texts[i].Box.intersects(plot)) << qPrintable(what);
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(texts[i].Box.intersects(texts[j].Box))
            << qPrintable(what) << " and " << qPrintable(texts[j].Text);
    }
    EXPECT_EQ(texts[1].Text, c.unit);
    // The unit ends where the X axis ends.
    EXPECT_EQ(texts[1].Box.right() + 1, geo.W - 6);
  }
}

TEST_F(PriGraph, IndexOutsideTheCurveIsARangeError) {
  EXPECT_THROW(g.SetDPoint(0, 1), std::out_of_range);
  EXPECT_THROW(g.SetDPoint(10000, 1), std::out_of_range);
  EXPECT_THROW(g.GetDPoint(-3), std::out_of_range);
  EXPECT_NO_THROW(g.SetDPoint(9999, 1));
  EXPECT_EQ(g.GetDPoint(9999), 1);
}

TEST_F(PriGraph, DegenerateSizesAndImagesDoNotFail) {
  g.Clear(0, 0);
  EXPECT_EQ(g.XMax(), 1);
  EXPECT_EQ(g.YMax(), 1);
  g.SetDPoint(1, 0);
  g.SetDPoint(2, -5);
  g.ReScale(0);
  EXPECT_EQ(g.YMax(), 1);
  g.ReScale(2000000000);  // three times this does not fit an integer
  EXPECT_GT(g.YMax(), 0);
  g.SetDPoint(3, 2147483647);

  TPriGraph none(nullptr, 250, 200);
  none.Clear(250, 200);
  none.SetDPoint(1, 5000);
  none.Draw();
  EXPECT_EQ(none.YMax(), 5000);

  QImage tiny(4, 4, QImage::Format_RGB32);
  TPriGraph small(&tiny, 250, 200);
  small.Clear(250, 200);
  for (int i = 1; i <= 20; ++i) small.SetDPoint(i, i * 100);
  small.Draw();
  EXPECT_EQ(small.YMax(), 2000);
}

}  // namespace
