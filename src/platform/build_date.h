#pragma once
// The program's build date for the main window's caption. The build records its time stamp
// (seconds since 1970-01-01 00:00 UTC, build_stamp.h); it is turned into a day count whose day 0
// is 1899-12-30 (seconds / 86,400 + 25,569) and shown with the user's date and time format. No
// time-zone conversion is made.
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
// Of this program's build.
QString BuildDateString();
