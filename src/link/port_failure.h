#pragma once
// What the user is told about a port that did not open: the device path and the reason on one
// line ("/dev/ttyS0: Permission denied (owner root, group dialout, mode crw-rw----)."), then what
// to do: what gives access to a device the user may not open, or which variable names the device
// when there is none there or it is no serial line.
#include <QString>

#include "link/serial_port.h"

// For COMn (`port`) at its device path now, after an OpenPort that failed with `error`
// (`TSerialPort::nOpenError`); empty when `error` is 0.
QString PortOpenFailureText(TCommPort port, int error);
// The advice alone (empty when there is none) for `error` at `path`.
QString PortOpenFailureRemedy(TCommPort port, const QString& path, int error);
