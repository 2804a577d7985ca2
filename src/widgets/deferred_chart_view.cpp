#include "widgets/deferred_chart_view.h"

TDeferredChartView::TDeferredChartView(QChart* chart, QWidget* parent) : QChartView(parent), pChart(chart) {}

TDeferredChartView::~TDeferredChartView() {
  // A chart never shown belongs to nobody else.
  if (!ChartShown()) delete pChart;
}

void TDeferredChartView::showEvent(QShowEvent* event) {
  if (!ChartShown()) setChart(pChart);  // the view's placeholder chart goes
  QChartView::showEvent(event);
}
