#pragma once
// The failure of an XRF acquisition: its message is what the caller logs and reports.
#include <stdexcept>
#include <string>

#include <QString>

class EXRFError : public std::runtime_error {
public:
  explicit EXRFError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};
