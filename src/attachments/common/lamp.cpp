/*
 * Paints a round lamp once, as a radial gradient with a dark rim on a transparent pixmap, and
 * shows it in a label fixed to the same size.
 */
#include "attachments/common/lamp.h"

#include <QPainter>
#include <QPixmap>

TLampLabel::TLampLabel(const QColor& colour, const QString& objectName, QWidget* parent) : QLabel(parent) {
  setObjectName(objectName);
  QPixmap p(18, 18);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(QPointF(7, 6), 9);
  g.setColorAt(0, colour.lighter(170));
  g.setColorAt(1, colour.darker(120));
  painter.setBrush(g);
  painter.setPen(QPen(colour.darker(200), 1));
  painter.drawEllipse(QRectF(1.5, 1.5, 15, 15));
  painter.end();
  setPixmap(p);
  setFixedSize(18, 18);
}
