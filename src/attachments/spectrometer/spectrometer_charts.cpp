/*
 * Turns a chart model into Qt Charts objects and, when asked, into pixels. FillSpectrometerChart
 * rebuilds the given chart from nothing on each call, so the same chart can be filled again.
 * RenderSpectrometerChart runs it on a temporary chart in a private scene and paints that scene
 * one to one into an image.
 */
#include "attachments/spectrometer/spectrometer_charts.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QValueAxis>

#include <algorithm>

void FillSpectrometerChart(QChart* chart, const TSpectrometerChart& model) {
  chart->removeAllSeries();
  // removeAxis hands ownership back to the caller, so each old axis must be deleted here or it
  // would leak on every refill.
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  QString title;
  if (model.bTitleVisible) {
    // The title is shown as rich text, so escaping keeps a "<" in a name from being read as a tag.
    title = "<b>" + model.sTitle.toHtmlEscaped() + "</b>";
    if (!model.sSubtitle.isEmpty()) title += "<br>" + model.sSubtitle.toHtmlEscaped();
  }
  chart->setTitle(title);
  chart->legend()->hide();
  auto* series = new QLineSeries;
  series->setPen(QPen(model.Color, 2));
  QList<QPointF> points(model.Points.begin(), model.Points.end());
  series->replace(points);
  chart->addSeries(series);
  auto* x = new QValueAxis;
  auto* y = new QValueAxis;
  x->setTitleText(model.sBottomTitle);
  y->setTitleText(model.sLeftTitle);
  if (!model.Points.empty()) {
    const auto [xl, xh] = std::minmax_element(model.Points.begin(), model.Points.end(),
                                              [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    const auto [yl, yh] = std::minmax_element(model.Points.begin(), model.Points.end(),
                                              [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    // Equal ends would give an empty range: a single point at x = 5 gets 5 to 6.
    const double x0 = xl->x(), x1 = xh->x() > xl->x() ? xh->x() : xl->x() + 1;
    // Zero stays on the y axis: counts of 300 to 900 give 0 to 900, and all zeros give 0 to 1.
    const double y0 = std::min(0.0, yl->y()), y1 = yh->y() > y0 ? yh->y() : y0 + 1;
    x->setRange(x0, x1);
    y->setRange(y0, y1);
    x->applyNiceNumbers();
    y->applyNiceNumbers();
  }
  y->setLabelFormat("%.0f");
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // A series can attach only to axes its chart already holds, hence after both addAxis calls.
  series->attachAxis(x);
  series->attachAxis(y);
  x->setVisible(model.bAxesVisible);
  y->setVisible(model.bAxesVisible);
}

QImage RenderSpectrometerChart(const TSpectrometerChart& model, QSize size) {
  size = size.expandedTo(QSize(1, 1));
  QGraphicsScene scene;
  auto* chart = new QChart;  // the scene owns it
  scene.addItem(chart);
  FillSpectrometerChart(chart, model);
  chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
  // Lays the chart out now, because the scene is painted before any event loop could do it.
  if (chart->layout()) chart->layout()->activate();
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}
