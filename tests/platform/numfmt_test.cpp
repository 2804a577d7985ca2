// Number formats: controller texts without separators, halves to even, conversions and parsing
// in both locales, the general, FloatToStrF and picture forms, bad patterns and plain digits.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {
const QLocale kDot(QLocale::English, QLocale::UnitedStates);
const QLocale kComma = CommaLocale();
using TLocaleScope = TScopedUserLocale;

// One value with its text in both locales. The value is held as a double, so the 2 in the table
// reaches Format as 2.0.
struct TRealCase {
  const char* pattern;
  double value;
  const char* dot;    // in the dot locale
  const char* comma;  // in the comma locale
};
}  // namespace

TEST(NumFmt, ControllerTextHasNoSeparators) {
  TLocaleScope scope(kComma);
  // Both calls get the same pattern while the user's locale is the comma one. FormatCtr ignores it
  // and drops the grouping, so 1234567 takes 7 characters and one space fills the width of 8;
  // Format's "1.234.567" is longer than the width and is not cut.
  EXPECT_EQ(FormatCtr("%8.0n|%.4e|%5.1f", {1234567.0, 0.0002, 2.25}), " 1234567|2.000E-004|  2.2");
  EXPECT_EQ(Format("%8.0n|%.4e|%5.1f", {1234567.0, 0.0002, 2.25}), "1.234.567|2,000E-004|  2,2");
}

TEST(NumFmt, RoundsHalvesToEven) {
  // The halves here are exact in binary, so they are true ties. The two roundings part only where
  // the whole part is even: 2.5 gives 2 and 3, while 3.5 gives 4 both ways.
  struct { double x; int64_t even, away, trunc; } cases[] = {
      {2.5, 2, 3, 2},   {3.5, 4, 4, 3},     {-2.5, -2, -3, -2}, {-3.5, -4, -4, -3},
      {0.5, 0, 1, 0},   {1.5, 2, 2, 1},     {2.4999, 2, 2, 2},  {2.5001, 3, 3, 2},
      {-0.4, 0, 0, 0},  {1e6 + 0.5, 1000000, 1000001, 1000000}, {7.0, 7, 7, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.x), c.even) << c.x;
    EXPECT_EQ(RoundHalfAway(c.x), c.away) << c.x;
    EXPECT_EQ(Trunc(c.x), c.trunc) << c.x;
  }
  // Converting NaN to an integer is undefined in C++, so Round has to settle on a result of its
  // own.
  EXPECT_EQ(Round(NAN), 0);
}

TEST(NumFmt, RealConversionsInBothLocales) {
  // With e the precision counts significant digits, not decimals: "%.4e" of 0.0002 is
  // "2.000E-004", with three exponent digits, and "%.1e" has no separator at all. Without a
  // precision f shows two decimals. The zeros of "%06.2f" go after the sign, and the sign counts
  // in the width.
  const TRealCase cases[] = {
      {"%.4e", 0.0002, "2.000E-004", "2,000E-004"},
      {"%.4e", 12345.678, "1.235E+004", "1,235E+004"},
      {"%.4e", -0.0002, "-2.000E-004", "-2,000E-004"},
      {"%.1e", 3.0, "3E+000", "3E+000"},
      {"%10.3e", 1.5, " 1.50E+000", " 1,50E+000"},
      {"%.4e", 0.0, "0.000E+000", "0,000E+000"},
      {"%1.3f", 0.0005, "0.001", "0,001"},       // 0.0005 lies just above the half
      {"%1.3f", 3.14159, "3.142", "3,142"},
      {"%3.1f", -0.04, "0.0", "0,0"},             // no "-0.0"
      {"%5.1f", 2.25, "  2.2", "  2,2"},          // exact half: to even
      {"%5.1f", 2.35, "  2.4", "  2,4"},          // 2.35 lies just above the half
      {"%5.0f", 2.5, "    2", "    2"},
      {"%5.0f", 3.5, "    4", "    4"},
      {"%-6.2f|", 1.0, "1.00  |", "1,00  |"},
      {"%06.2f", -1.5, "-01.50", "-01,50"},
      {"%.0f", 123456789.0, "123456789", "123456789"},
      {"%8.0n", 1234567.0, "1,234,567", "1.234.567"},
      {"%8.0n", 1234.0, "   1,234", "   1.234"},
      {"%.0n", 999.0, "999", "999"},
      {"%.2n", -1234.5, "-1,234.50", "-1.234,50"},
      {"%g", 0.1, "0.1", "0,1"},
      {"%f", 2, "2.00", "2,00"},                  // an integer into a real conversion
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.pattern, {c.value}, kDot), QString::fromUtf8(c.dot)) << c.pattern << " " << c.value;
    EXPECT_EQ(Format(c.pattern, {c.value}, kComma), QString::fromUtf8(c.comma)) << c.pattern << " " << c.value;
    // The controller's text never follows the locale (and has no thousands separators).
    TLocaleScope scope(kComma);
    // The dot column holds thousands separators for n patterns, as in "1,234,567", and FormatCtr
    // leaves them out, so those rows cannot be compared.
    if (!QString(c.pattern).contains('n')) {
      EXPECT_EQ(FormatCtr(c.pattern, {c.value}), QString::fromUtf8(c.dot)) << c.pattern;
    }
  }
}

TEST(NumFmt, IntegerAndStringConversions) {
  // For integers the precision is a least number of digits, filled with zeros and not counting the
  // sign: "%3.3d" of -7 is "-007", one over the width. For strings it cuts instead. X and u read a
  // negative number as its 32-bit pattern, so -1 gives "FFFFFFFF".
  struct { const char* pattern; TFmtArg arg; const char* out; } cases[] = {
      {"%5.0d", 0, "    0"},        {"%2.2d", 5, "05"},          {"%.2d", 7, "07"},
      {"%5d", -42, "  -42"},        {"%-5d|", 42, "42   |"},     {"%05d", -42, "-0042"},
      {"%3.3d", -7, "-007"},        {"%2d", 123, "123"},         {"%d", 1234567, "1234567"},
      {"%X", 255, "FF"},            {"%.4X", 255, "00FF"},       {"%x", 255, "ff"},
      {"%X", -1, "FFFFFFFF"},       {"%u", -1, "4294967295"},    {"%s", "abc", "abc"},
      {"%5s|", "ab", "   ab|"},     {"%-5s|", "ab", "ab   |"},   {"%.2s", "abcdef", "ab"},
  };
  // One expected text serves both locales because d does not group digits: 1234567 stays as it is.
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.pattern, {c.arg}, kDot), QString(c.out)) << c.pattern;
    EXPECT_EQ(Format(c.pattern, {c.arg}, kComma), QString(c.out)) << c.pattern;
  }
  EXPECT_EQ(Format("%d.%.2d", {4, 1}, kDot), "4.01");
  EXPECT_EQ(Format("100%%", {}, kDot), "100%");
  EXPECT_EQ(Format("Current operation: %20s  -  Set: %2d", {"OSL", 3}, kDot),
            "Current operation:                  OSL  -  Set:  3");
  // Each star takes its width from the arguments, just ahead of the value: 4 is the width for 7,
  // and 3 the width for "a".
  EXPECT_EQ(Format("%*d|%-*s|", {4, 7, 3, "a"}, kDot), "   7|a  |");
  EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}, kDot), "b a");
  // The commas of the pattern are plain text and stay beside the locale's decimal comma; 3.25 is
  // an exact half and becomes "3,2".
  EXPECT_EQ(Format("%5.0f, %5.1f, %5.0d", {12.0, 3.25, 0}, kComma), "   12,   3,2,     0");
}

TEST(NumFmt, BadPatternsAndArgumentsThrow) {
  // A real is not quietly rounded for an integer conversion, nor is a number turned into text for
  // %s below.
  EXPECT_THROW(Format("%d", {1.5}, kDot), EFormatError);
  EXPECT_THROW(Format("%s", {1}, kDot), EFormatError);
  EXPECT_THROW(Format("%f", {"x"}, kDot), EFormatError);
  EXPECT_THROW(Format("%d %d", {1}, kDot), EFormatError);
  EXPECT_THROW(Format("%q", {1}, kDot), EFormatError);
  EXPECT_THROW(Format("abc %", {1}, kDot), EFormatError);
  // A width this large is refused rather than padded out to nearly a million characters.
  EXPECT_THROW(Format("%999999d", {1}, kDot), EFormatError);
}

TEST(NumFmt, GeneralForm) {
  // At most 15 significant digits are shown. 0.0001 is still written plainly but 0.00009 takes an
  // exponent; at the other end 15 whole digits stay plain and 16 are rounded to
  // "1.23456789012346E15". The exponent has neither a plus sign nor leading zeros.
  struct { double x; const char* dot; } cases[] = {
      {0.0, "0"},
      {5.0, "5"},
      {double(0.1f), "0.100000001490116"},
      {std::ldexp(1.0, -14), "6.103515625E-5"},
      {0.0001, "0.0001"},
      {0.00009, "9E-5"},
      {1e20, "1E20"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.333333333333333"},
      {100.0, "100"},
      {INFINITY, "INF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.x, kDot), QString(c.dot)) << c.x;
    EXPECT_EQ(FloatToStr(c.x, kComma), QString(c.dot).replace('.', ',')) << c.x;
  }
}

TEST(NumFmt, FloatToStrFForms) {
  // The value is first rounded to prec significant digits, then laid out: 123.456 with 4 and 2
  // becomes 123.5 and then "123.50". For ffExponent, digits is the least number of exponent
  // digits, so 3 gives "E-004" and 2 gives "E+01".
  struct { double x; TFloatFormat f; int prec, digits; const char* dot; } cases[] = {
      {45.6, TFloatFormat::ffFixed, 2, 0, "46"},
      {4.56, TFloatFormat::ffFixed, 2, 0, "5"},
      {0.5, TFloatFormat::ffFixed, 2, 0, "0"},        // half to even
      {1.5, TFloatFormat::ffFixed, 2, 0, "2"},
      {123.456, TFloatFormat::ffFixed, 4, 2, "123.50"},  // four significant digits
      {123.456, TFloatFormat::ffFixed, 15, 2, "123.46"},
      {123.0, TFloatFormat::ffFixed, 2, 0, "1.2E2"},   // more integer digits than the precision
      {9.96, TFloatFormat::ffFixed, 2, 1, "10.0"},
      {1234567.891, TFloatFormat::ffNumber, 15, 2, "1,234,567.89"},
      {0.0002, TFloatFormat::ffExponent, 4, 3, "2.000E-004"},
      {12.5, TFloatFormat::ffExponent, 3, 2, "1.25E+01"},
      {0.00002, TFloatFormat::ffGeneral, 15, 2, "2E-05"},
      {12.5, TFloatFormat::ffGeneral, 2, 0, "12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrF(c.x, c.f, c.prec, c.digits, kDot), QString(c.dot)) << c.x;
    // The swap goes through '#' so that the new commas are not mistaken for the old ones:
    // "1,234,567.89" becomes "1#234#567.89", then "1#234#567,89", then "1.234.567,89".
    QString comma = QString(c.dot).replace(',', '#').replace('.', ',').replace('#', '.');
    EXPECT_EQ(FloatToStrF(c.x, c.f, c.prec, c.digits, kComma), comma) << c.x;
  }
}

TEST(NumFmt, PictureFormats) {
  // Pictures are written with ',' and '.' in either locale; only the result follows the locale. A
  // 0 forces a digit, while # shows one only if needed, so "0.##" of 2.0 loses its separator too.
  // Sections split by ';' serve positive, negative and zero values, and the negative one brings
  // its own sign: -1.25 gives "(1.2)".
  struct { const char* picture; double x; const char* dot; const char* comma; } cases[] = {
      {"0.000", 1.23456, "1.235", "1,235"},
      {"0.000", -0.0001, "0.000", "0,000"},
      {"#,##0.0", 1234567.25, "1,234,567.2", "1.234.567,2"},
      {"#,##0.0", 5.0, "5.0", "5,0"},
      {"#0.0\xC2\xB0", -3.25, "-3.2\xC2\xB0", "-3,2\xC2\xB0"},
      {"0.00E+00", 12345.0, "1.23E+04", "1,23E+04"},
      {"0.00E+00", 0.00012, "1.20E-04", "1,20E-04"},
      {"0.##", 2.5, "2.5", "2,5"},
      {"0.##", 2.0, "2", "2"},
      {"00", 7.0, "07", "07"},
      {"0.0;(0.0);zero", -1.25, "(1.2)", "(1,2)"},
      {"0.0;(0.0);zero", 0.0, "zero", "zero"},
      {"'x='0", 3.0, "x=3", "x=3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(QString::fromUtf8(c.picture), c.x, kDot), QString::fromUtf8(c.dot)) << c.picture;
    EXPECT_EQ(FormatFloat(QString::fromUtf8(c.picture), c.x, kComma), QString::fromUtf8(c.comma)) << c.picture;
  }
}

TEST(NumFmt, ParsesWithTheLocalesSeparator) {
  // The other locale's separator is an error, not something to skip, and grouping is refused as
  // well: "1,000.5" fails in both locales. Spaces around the number are allowed.
  struct { const char* text; bool dotOk; double dotValue; bool commaOk; double commaValue; } cases[] = {
      {"1.5", true, 1.5, false, 0},     {"1,5", false, 0, true, 1.5},
      {" -2.25 ", true, -2.25, false, 0}, {"3", true, 3, true, 3},
      {"1E-3", true, 0.001, true, 0.001}, {"+7", true, 7, true, 7},
      {"", false, 0, false, 0},         {"abc", false, 0, false, 0},
      {"1,000.5", false, 0, false, 0},  {"inf", false, 0, false, 0},
      {"1.5x", false, 0, false, 0},     {"--1", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(TryStrToFloat(QString::fromLatin1(c.text), v, kDot), c.dotOk) << c.text;
    if (c.dotOk) {
      EXPECT_DOUBLE_EQ(v, c.dotValue) << c.text;
    }
    EXPECT_EQ(TryStrToFloat(QString::fromLatin1(c.text), v, kComma), c.commaOk) << c.text;
    if (c.commaOk) {
      EXPECT_DOUBLE_EQ(v, c.commaValue) << c.text;
    }
  }
  {
    TLocaleScope scope(kComma);
    EXPECT_EQ(DecimalSeparator(), QChar(','));
    EXPECT_DOUBLE_EQ(StrToFloatDef("2,5", 0), 2.5);
    // The dot is not accepted under the comma locale, so the default comes back; the controller's
    // locale below still reads the same text.
    EXPECT_DOUBLE_EQ(StrToFloatDef("2.5", -1), -1);
    double v;
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("2.5"), v, CtrLocale()));
    EXPECT_EQ(Format("%3.1f", {2.25}), "2,2");
  }
  // Hexadecimal may fill all 32 bits, so "$FFFFFFFF" is -1, but decimal 2147483648 is out of range
  // and fails instead of wrapping. The smallest int is spelled as a subtraction because 2147483648
  // does not fit an int.
  struct { const char* text; bool ok; int value; } ints[] = {
      {"12", true, 12},  {" -5 ", true, -5}, {"$FF", true, 255}, {"0x10", true, 16},
      {"$FFFFFFFF", true, -1}, {"2147483647", true, 2147483647}, {"2147483648", false, 0},
      {"-2147483648", true, -2147483647 - 1}, {"1.5", false, 0}, {"", false, 0}, {"$", false, 0},
  };
  for (const auto& c : ints) {
    int v = -99;
    EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(StrToIntDef("x", 42), 42);
}

// Plain digits, which most keys of a file hold, read as every other number does.
TEST(NumFmt, PlainDigitsAndTheirEdges) {
  // The two parsers are judged apart, as 2147483648 is too large for an int yet a valid real. The
  // 16-digit row is below 2^53, so a double holds it exactly.
  struct {
    const char* text;
    bool isInt;
    int value;
    bool isFloat;
    double fvalue;
  } cases[] = {
      {"0", true, 0, true, 0.0},
      {"0007", true, 7, true, 7.0},
      {"2147483647", true, 2147483647, true, 2147483647.0},
      {"2147483648", false, 0, true, 2147483648.0},
      {"999999999999999", false, 0, true, 999999999999999.0},
      {"1234567890123456", false, 0, true, 1234567890123456.0},
      {" 12", true, 12, true, 12.0},
      {"12 ", true, 12, true, 12.0},
      {"", false, 0, false, 0.0},
      {"1a", false, 0, false, 0.0},
      {"-0", true, 0, true, -0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int i = -1;
    EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text), i), c.isInt);
    if (c.isInt) {
      EXPECT_EQ(i, c.value);
    }
    double d = -1;
    EXPECT_EQ(TryStrToFloat(QString::fromLatin1(c.text), d), c.isFloat);
    if (c.isFloat) {
      // An exact comparison is possible because each expected value is a whole number that a
      // double can hold.
      EXPECT_EQ(d, c.fvalue);
      // -0.0 equals 0.0, so the comparison above cannot tell whether "-0" kept its sign; signbit
      // can.
      EXPECT_EQ(std::signbit(d), std::signbit(c.fvalue));
    }
  }
}
