#include "platform/build_date.h"

#include <QRegularExpression>
#include <cmath>

#include <sys/stat.h>

double TimeStampToDays(uint32_t seconds) { return double(seconds) / 86400.0 + 25569.0; }

QDateTime DaysToDateTime(double days) {
  const double whole = std::floor(days);
  qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
  QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
  if (ms >= 86400000) {
    date = date.addDays(1);
    ms -= 86400000;
  }
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString DateTimeToStr(const QDateTime& dt, const QLocale& locale) {
  // The long time format holds the seconds; its time-zone part is dropped (no zone is meant).
  QString time = locale.timeFormat(QLocale::LongFormat);
  static const QRegularExpression zone(R"(\s*\bt+\b\s*)");
  time = time.replace(zone, " ").trimmed();
  if (!time.contains('s')) time = "HH:mm:ss";
  return locale.toString(dt.date(), locale.dateFormat(QLocale::ShortFormat)) + " " +
         locale.toString(dt.time(), time);
}

QString BuildDateString(uint32_t seconds, const QLocale& locale) {
  return DateTimeToStr(DaysToDateTime(TimeStampToDays(seconds)), locale);
}

uint32_t ProgramLinkTime() {
  // The linker writes the program file last; its modification time is the moment of the link.
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) return 0;
  return uint32_t(st.st_mtime);
}

QString BuildDateString() { return BuildDateString(ProgramLinkTime(), UserLocale()); }
