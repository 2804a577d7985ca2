#pragma once
// A round indicator lamp of an attachment window.
#include <QColor>
#include <QLabel>

class TLampLabel : public QLabel {
  Q_OBJECT
public:
  TLampLabel(const QColor& colour, const QString& objectName, QWidget* parent = nullptr);
};
