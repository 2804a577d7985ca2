#pragma once
// Why a serial device did not open, in words a user can act on, and the seam for the open call.
#include <QString>

#include <functional>

// Why `path` did not open with `error` (an errno value from TSerialDevice::Open): the reason in
// English; for a device that refuses access with its owner, group and mode ("Permission denied
// (owner root, group dialout, mode crw-rw----)"); for something that is no terminal, what it is.
QString SerialOpenFailureReason(const QString& path, int error);
// For a device the user may not open (EACCES, EPERM): what gives access (joining the group that
// may read and write it, then logging in again; or the administrator). Empty otherwise.
QString SerialAccessRemedy(const QString& path, int error);

// The open(2) call that TSerialDevice::Open makes (tests put failures in its place, such as the
// EACCES that an ordinary user meets and root never does); an empty function restores the
// system's.
using TSerialOpenCall = std::function<int(const char* path, int flags)>;
void SetSerialOpenCall(TSerialOpenCall call);
