// The build date: its day arithmetic, its form in the user's locale, and that it is the running
// program's link time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/build_date.h"

TEST(BuildDate, DayArithmetic) {
  EXPECT_DOUBLE_EQ(TimeStampToDays(0), 25569.0);
  EXPECT_DOUBLE_EQ(TimeStampToDays(86400 + 43200), 25570.5);
  EXPECT_EQ(DaysToDateTime(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
  EXPECT_EQ(DaysToDateTime(25569.0), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
  // 2026-12-15 07:59:08 UTC, the time of day kept to the second, no zone applied.
  EXPECT_EQ(DaysToDateTime(TimeStampToDays(1797321548u)), QDateTime(QDate(2026, 12, 15), QTime(7, 59, 8)));
  EXPECT_EQ(DaysToDateTime(TimeStampToDays(0xFFFFFFFFu)), QDateTime(QDate(2106, 2, 7), QTime(6, 28, 15)));
}

TEST(BuildDate, FormatsWithTheUsersLocale) {
  const QLocale de(QLocale::German, QLocale::Germany);
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
  EXPECT_EQ(BuildDateString(0, de), "01.01.70 00:00:00");
  EXPECT_EQ(BuildDateString(0, gb), "01/01/1970 00:00:00");
  EXPECT_EQ(BuildDateString(0, us).remove(QChar(0x202F)).replace(' ', ""), "1/1/7012:00:00AM");
  EXPECT_EQ(BuildDateString(1797321548u, de), "15.12.26 07:59:08");
  EXPECT_FALSE(BuildDateString().isEmpty());
}

// The build date is the moment the running program file was linked: the time its linker wrote it.
TEST(BuildDate, IsTheRunningProgramsLinkTime) {
  const QFileInfo self(QCoreApplication::applicationFilePath());
  ASSERT_TRUE(self.exists());
  const qint64 linked = self.lastModified().toSecsSinceEpoch();
  EXPECT_EQ(ProgramLinkTime(), uint32_t(linked));
  EXPECT_EQ(BuildDateString(), BuildDateString(uint32_t(linked), UserLocale()));
}
