#pragma once
// A refused call of a photon timer's library or server: the call and its result code.
#include <QString>
#include <stdexcept>

class EPhotonTimerError : public std::runtime_error {
public:
  explicit EPhotonTimerError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};
