#pragma once
// The program's build date for the main window's caption: the link time of the running program
// file (its modification time as the linker wrote it, seconds since 1970-01-01 00:00 UTC), so
// nothing is stamped into the program at build time and an unchanged program keeps its date. It
// is turned into a day count whose day 0 is 1899-12-30 (seconds / 86,400 + 25,569) and shown
// with the user's date and time format. No time-zone conversion is made.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

#include "platform/numfmt.h"

// The day count of a time stamp: seconds / 86,400 + 25,569.
double TimeStampToDays(uint32_t seconds);
// The date and time of a day count (day 0 = 1899-12-30, the fraction is the time of day, to the
// millisecond), as a local date-time without zone conversion.
QDateTime DaysToDateTime(double days);
// The user's default date-and-time format: the short date, a blank and the time with seconds.
QString DateTimeToStr(const QDateTime& dt, const QLocale& locale = UserLocale());

QString BuildDateString(uint32_t seconds, const QLocale& locale);
// The running program file's link time (seconds since 1970 UTC; 0 when the file cannot be read).
uint32_t ProgramLinkTime();
// Of this program's build.
QString BuildDateString();
