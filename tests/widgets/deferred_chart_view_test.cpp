// The deferred chart view: a chart is laid out only when its tab opens, and one never shown goes
// with its view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLineSeries>
#include <QTabWidget>
#include <QValueAxis>

#include "widgets/deferred_chart_view.h"

namespace {

QChart* ChartWithAxes(QLineSeries*& series) {
  auto* chart = new QChart;
  chart->setTitle("Counts");
  series = new QLineSeries;
  series->setName("Counts at each power");
  chart->addSeries(series);
  auto* x = new QValueAxis;
  x->setTitleText("LED power (%)");
  auto* y = new QValueAxis;
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(x);
  series->attachAxis(y);
  return chart;
}

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

// A chart on a tab nobody opened is kept, filled and not laid out; opening the tab shows it laid
// out with what was put into it meanwhile.
TEST(DeferredChartView, ChartShowsLaidOutOnlyWhenItsTabOpens) {
  QTabWidget tabs;
  tabs.resize(600, 400);
  tabs.addTab(new QWidget, "First");
  QLineSeries* series = nullptr;
  QChart* chart = ChartWithAxes(series);
  auto* view = new TDeferredChartView(chart);
  tabs.addTab(view, "Chart");
  tabs.show();
  series->append(10, 5);
  series->append(90, 50);
  Settle();
  EXPECT_EQ(view->Chart(), chart);
  EXPECT_FALSE(view->ChartShown());
  EXPECT_NE(view->chart(), chart);
  EXPECT_TRUE(chart->plotArea().isEmpty()) << "a chart nobody sees was laid out";
  ASSERT_NE(chart->legend()->layout(), nullptr);
  EXPECT_FALSE(chart->legend()->layout()->isActivated()) << "the legend of a chart nobody sees was laid out";
  EXPECT_FALSE(view->chart()->legend()->layout()->isActivated()) << "the placeholder's legend was laid out";

  tabs.setCurrentIndex(1);
  Settle();
  ASSERT_TRUE(view->ChartShown());
  EXPECT_EQ(view->chart(), chart);
  EXPECT_GT(chart->plotArea().width(), 100);
  EXPECT_GT(chart->plotArea().height(), 100);
  EXPECT_TRUE(chart->legend()->layout()->isActivated());
  EXPECT_GT(chart->legend()->geometry().width(), 50) << "the legend shows its marker";
  EXPECT_EQ(series->count(), 2);
  // Later changes reach the shown chart as usual.
  series->append(95, 60);
  Settle();
  EXPECT_EQ(view->chart()->series().first(), series);
}

// A view destroyed before it was ever shown takes its chart with it.
TEST(DeferredChartView, ChartNeverShownGoesWithTheView) {
  QLineSeries* series = nullptr;
  QPointer<QChart> chart = ChartWithAxes(series);
  {
    TDeferredChartView view(chart);
    Settle();
  }
  EXPECT_TRUE(chart.isNull());
}
