#include "widgets/deferred_chart_view.h"

#include <QEvent>
#include <QGraphicsLayout>

TDeferredChartView::TDeferredChartView(QChart* chart, QWidget* parent) : QChartView(parent), pChart(chart) {
  pChart->installEventFilter(this);
  QChartView::chart()->installEventFilter(this);
}

TDeferredChartView::~TDeferredChartView() {
  // A chart never shown belongs to nobody else.
  if (!ChartShown()) delete pChart;
}

bool TDeferredChartView::eventFilter(QObject* watched, QEvent* event) {
  // Until the chart shows, neither it nor the placeholder is laid out.
  if (event->type() == QEvent::LayoutRequest && !ChartShown()) return true;
  return QChartView::eventFilter(watched, event);
}

void TDeferredChartView::showEvent(QShowEvent* event) {
  if (!ChartShown()) {
    QChart* placeholder = chart();
    pChart->removeEventFilter(this);
    setChart(pChart);  // the view gives the placeholder up
    delete placeholder;
    // The layout held back until now.
    if (QGraphicsLayout* l = pChart->layout()) l->invalidate();
  }
  QChartView::showEvent(event);
}
