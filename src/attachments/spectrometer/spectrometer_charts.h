#pragma once
// The spectrometer window's charts as data, and their drawing with Qt Charts: the window shows
// them in chart views and draws them into pictures for the run-curve window.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <vector>

class QChart;

struct TSpectrometerChart {
  QString sTitle;
  QString sSubtitle;  // a second title line (the image name of the glow curve)
  QString sBottomTitle;
  QString sLeftTitle;
  std::vector<QPointF> Points;  // one line series
  QColor Color = QColor(Qt::blue);
  bool bTitleVisible = true;
  bool bAxesVisible = true;
};

// Puts the model into `chart`: title (and subtitle), one line series, value axes with titles.
void FillSpectrometerChart(QChart* chart, const TSpectrometerChart& model);
// The chart drawn into a picture of `size` (white background).
QImage RenderSpectrometerChart(const TSpectrometerChart& model, QSize size);
