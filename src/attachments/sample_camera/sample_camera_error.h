#pragma once
// A failure of the sample camera: a refused call of the imaging control ("LiveStart: -2") or a
// photograph that cannot be written.
#include <QString>
#include <stdexcept>

class ESampleCameraError : public std::runtime_error {
public:
  explicit ESampleCameraError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};
