// The Windows-1252 code page of the controller's and the data files' texts: every byte turns into
// its character and back, and the 27 characters of bytes 0x80 to 0x9F are those of the code page.
#include <gtest/gtest.h>

#include "platform/cp1252.h"

TEST(Cp1252, RoundTripsEveryByte) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
  EXPECT_EQ(FromAnsi(QByteArray("\x80\xB5\x9F")), QString::fromUtf8("€µŸ"));
  EXPECT_EQ(ToAnsi(QString::fromUtf8("a€Ω")), QByteArray("a\x80?"));
}

// The code page's own table of 0x80 to 0x9F (0x81, 0x8D, 0x8F, 0x90 and 0x9D are not defined).
TEST(Cp1252, TheBytesOf0x80To0x9FAreTheCodePagesCharacters) {
  struct TCase {
    unsigned char byte;
    const char* utf8;
  };
  const TCase table[] = {
      {0x80, "€"}, {0x82, "‚"}, {0x83, "ƒ"}, {0x84, "„"}, {0x85, "…"}, {0x86, "†"}, {0x87, "‡"},
      {0x88, "ˆ"}, {0x89, "‰"}, {0x8A, "Š"}, {0x8B, "‹"}, {0x8C, "Œ"}, {0x8E, "Ž"}, {0x91, "‘"},
      {0x92, "’"}, {0x93, "“"}, {0x94, "”"}, {0x95, "•"}, {0x96, "–"}, {0x97, "—"}, {0x98, "˜"},
      {0x99, "™"}, {0x9A, "š"}, {0x9B, "›"}, {0x9C, "œ"}, {0x9E, "ž"}, {0x9F, "Ÿ"},
  };
  for (const TCase& c : table) {
    const QByteArray byte(1, char(c.byte));
    const QString ch = QString::fromUtf8(c.utf8);
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte) << " " << c.utf8);
    EXPECT_EQ(FromAnsi(byte), ch);
    EXPECT_EQ(ToAnsi(ch), byte);
    EXPECT_EQ(AnsiChar(ch.at(0).unicode()), char(c.byte));
    char16_t into = 0;
    FromAnsiInto(byte.constData(), 1, &into);
    EXPECT_EQ(into, ch.at(0).unicode());
  }
  // In a text of other characters too (the fast pass that looks for such a byte eight at a time).
  EXPECT_EQ(ToAnsi(QString::fromUtf8("10–20 s — “OSL”")), QByteArray("10\x96" "20 s \x97 \x93OSL\x94"));
  EXPECT_EQ(FromAnsi(QByteArray("step 1\x96" "3 of 9 \x97 done")), QString::fromUtf8("step 1–3 of 9 — done"));
}
