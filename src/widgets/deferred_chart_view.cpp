#include "widgets/deferred_chart_view.h"

#include <QEvent>
#include <QGraphicsLayout>
#include <QLegend>

TDeferredChartView::TDeferredChartView(QChart* chart, QWidget* parent) : QChartView(parent), pChart(chart) {
  // The charts' legends have layouts of their own.
  for (QChart* c : {pChart, QChartView::chart()}) {
    c->installEventFilter(this);
    if (c->legend()) c->legend()->installEventFilter(this);
  }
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
    if (pChart->legend()) pChart->legend()->removeEventFilter(this);
    setChart(pChart);  // the view gives the placeholder up
    delete placeholder;
    // The layouts held back until now.
    if (QGraphicsLayout* l = pChart->layout()) l->invalidate();
    if (pChart->legend() && pChart->legend()->layout()) pChart->legend()->layout()->invalidate();
  }
  QChartView::showEvent(event);
}
