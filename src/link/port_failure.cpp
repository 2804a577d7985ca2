/*
 * Builds the user's message for a serial port that failed to open: path and reason first, then
 * advice on a second line if there is any.
 */
#include "link/port_failure.h"

#include <cerrno>

#include "platform/serial_open.h"

QString PortOpenFailureRemedy(TCommPort port, const QString& path, int error) {
  const QString access = SerialAccessRemedy(path, error);
  // Access advice takes precedence; the variable is suggested just for errors meaning that no
  // usable serial device is at the path.
  if (!access.isEmpty()) return access;
  if (error == ENOENT || error == ENOTTY || error == ENXIO || error == ENODEV || error == ENOTDIR)
    return QStringLiteral("HELMDECK_%1 names the device of %1 (such as HELMDECK_%1=/dev/ttyUSB0 for a USB "
                          "adaptor): point it at the reader's serial line.")
        .arg(TSerialPort::PortName(port));
  return QString();
}

QString PortOpenFailureText(TCommPort port, int error) {
  if (error == 0) return QString();
  // The path is looked up now, at the time of the message.
  const QString path = TSerialPort::DevicePath(port);
  QString text = path + QStringLiteral(": ") + SerialOpenFailureReason(path, error) + QLatin1Char('.');
  const QString remedy = PortOpenFailureRemedy(port, path, error);
  if (!remedy.isEmpty()) text += QLatin1Char('\n') + remedy;
  return text;
}
