#pragma once
// The two password settings of the console.
//
// - The privileged-mode password of the controller ("EP " followed by it opens the mode; "EP"
//   alone closes it), used by the head driver board functions and the runner. Default "KORVEDT".
// - The local service password that unlocks the basic calibration tab. Default "qorvintu".
//
// Both are the machine's, not the user's: they are read from the password file
// `kPasswordFile` ("/etc/helmdeck/passwords"), which only root may write. Its lines:
//     privileged=<the controller's privileged-mode password>
//     service=<the service password>
// each value as it stands after "=" up to the line end (blanks included; an empty value is an
// empty password); other lines, and lines starting with "#", are ignored. A key the file does not
// hold, or a file that is not there, keeps the default. A file that is not a regular file of
// root's, or that its group or others may write, is refused as a whole: the defaults hold and
// `PasswordSettingProblem` says why. Nothing in the user's environment changes either password.
// The values are never logged or shown: callers send the privileged one to the controller and
// compare the service one locally. Tests set them in-process with the setters.
#include <QString>

inline constexpr const char* kPasswordFile = "/etc/helmdeck/passwords";
// The file is short: anything longer is refused unread.
inline constexpr qint64 kMaxPasswordFileBytes = 4096;

QString PrivilegedModePassword();
QString ServicePassword();
// Why the password file was refused (empty when it was taken or is not there). Reads the file
// once, as the passwords do.
QString PasswordSettingProblem();

// What one password file holds. `sPrivileged` and `sService` are null where the file gives no
// value (or was refused); `sProblem` says why a file was refused.
struct TPasswordFile {
  bool bFound = false;
  QString sPrivileged, sService;
  QString sProblem;
};
// Reads and checks a password file (the programs read `kPasswordFile` only).
TPasswordFile ReadPasswordFile(const QString& path);

// Overrides the setting for the rest of the process (tests); a null QString goes back to the
// password file and the default.
void SetPrivilegedModePassword(const QString& password);
void SetServicePassword(const QString& password);

// Compares a typed password with a setting without stopping at the first differing character.
bool PasswordsEqual(const QString& typed, const QString& setting);
