// Windows-1252: every byte decodes and encodes back to itself.
#include <gtest/gtest.h>

#include "platform/cp1252.h"

TEST(Cp1252, RoundTripsEveryByte) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
  EXPECT_EQ(FromAnsi(QByteArray("\x80\xB5\x9F")), QString::fromUtf8("€µŸ"));
  EXPECT_EQ(ToAnsi(QString::fromUtf8("a€Ω")), QByteArray("a\x80?"));
}
