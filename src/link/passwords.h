#pragma once
// The two password settings of the console.
//
// - The privileged-mode password of the controller ("EP " followed by it opens the mode; "EP"
//   alone closes it), used by the head driver board functions and the runner. Default "KORVEDT".
// - The local service password that unlocks the basic calibration tab. Default "qorvintu".
//
// Each is read from an environment variable when that is set (HELMDECK_PRIVILEGED_PASSWORD,
// HELMDECK_SERVICE_PASSWORD), so a site with other passwords changes them without a new build;
// otherwise the default holds. Tests set them with the setters. The values are never logged or
// shown: callers send the privileged one to the controller and compare the service one locally.
#include <QString>

QString PrivilegedModePassword();
QString ServicePassword();

// Overrides the setting for the rest of the process (tests); a null QString goes back to the
// environment and the default.
void SetPrivilegedModePassword(const QString& password);
void SetServicePassword(const QString& password);

// Compares a typed password with a setting without stopping at the first differing character.
bool PasswordsEqual(const QString& typed, const QString& setting);
