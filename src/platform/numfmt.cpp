/*
 * Turns numbers into text and text into numbers, with the decimal point taken from a locale. On
 * the way out ToSignificant or ToDecimals rounds a real into a TDecimal, and FixedText,
 * ScientificText or ApplyPicture lays out its digits. Format walks a printf-like pattern and takes
 * its arguments in turn, while FormatFloat chooses one section of a picture. On the way in, plain
 * digits take fast paths and the locale is consulted just for what they cannot decide. The one
 * piece of shared state is the user locale, kept behind a mutex.
 */
#include "platform/numfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::mutex gLocaleMutex;
// Empty until SetUserLocale is called; until then UserLocale gives Qt's default locale. Read and
// written only with gLocaleMutex held.
std::optional<QLocale> gUserLocale;

// ---------------------------------------------------------------------------------------------
// Decimal digits of a real: value = 0.D1D2D3... x 10^nExponent (the digit string has no leading
// zeros; an empty string is zero). Produced by correctly rounded conversion of the exact binary
// value, so an exact tie goes to the even neighbour.
struct TDecimal {
  bool bNegative = false;
  std::string sDigits;
  // 1234.5 is "12345" with exponent 4, and 0.05 is "5" with exponent -1. Zero or less means that
  // the value has no integer digits.
  int nExponent = 0;
  bool IsZero() const { return sDigits.empty(); }
};

void StripTrailingZeros(std::string& s) {
  while (!s.empty() && s.back() == '0') s.pop_back();
}

// Rounded to `sig` significant digits (1..17 are meaningful; more are allowed).
TDecimal ToSignificant(double x, int sig) {
  TDecimal d;
  d.bNegative = std::signbit(x);
  x = std::fabs(x);
  // A negative zero leaves here with bNegative set, which is why the writers test IsZero() before
  // they put a minus.
  if (x == 0.0) return d;
  if (sig < 1) sig = 1;
  // The limit keeps the digits, the point and the exponent within buf, so the conversion cannot
  // run out of room.
  if (sig > 40) sig = 40;
  char buf[128];
  // Scientific form has one digit before the point, hence sig - 1 places. 1234.5 with sig 3 gives
  // "1.23e+03", which becomes "123" with exponent 3 + 1 = 4.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, sig - 1);
  std::string s(buf, r.ptr);
  size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp10 = std::atoi(s.c_str() + e + 1);
  for (char c : mant)
    if (c != '.') d.sDigits.push_back(c);
  d.nExponent = exp10 + 1;
  StripTrailingZeros(d.sDigits);
  if (d.sDigits.empty()) d.bNegative = false;
  return d;
}

// Rounded to `decimals` places after the point.
TDecimal ToDecimals(double x, int decimals) {
  TDecimal d;
  d.bNegative = std::signbit(x);
  x = std::fabs(x);
  if (decimals < 0) decimals = 0;
  if (decimals > 40) decimals = 40;
  if (x == 0.0) return d;
  // The largest double has 309 integer digits; with a point and 40 decimals it still fits.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  size_t dot = s.find('.');
  std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
  std::string fp = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  std::string all = ip + fp;
  size_t nz = all.find_first_not_of('0');
  if (nz == std::string::npos) {
    // A value that rounds away loses its sign: -0.004 with two decimals is "0.00", not "-0.00".
    d.bNegative = false;
    return d;
  }
  // Each leading zero of the joined digits lowers the exponent by one. "0.05" joins to "005" with
  // nz = 2, so the exponent is 1 - 2 = -1; "12.5" has nz = 0 and exponent 2.
  d.nExponent = int(ip.size()) - int(nz);
  d.sDigits = all.substr(nz);
  StripTrailingZeros(d.sDigits);
  return d;
}

// Never empty, which DecimalSeparator needs to take the first character and TryStrToFloat needs to
// move forward past a match.
QString DecimalPoint(const QLocale& locale) {
  QString p = locale.decimalPoint();
  return p.isEmpty() ? QStringLiteral(".") : p;
}

QString GroupSeparator(const QLocale& locale) {
  // Qt's C locale does have a group separator, a comma. Dropping it keeps text for the C locale
  // free of grouping, even for "%n".
  if (locale.language() == QLocale::C) return QString();
  return locale.groupSeparator();
}

QString WithGroups(const std::string& intDigits, const QString& sep) {
  QString out;
  int n = int(intDigits.size());
  for (int i = 0; i < n; ++i) {
    // The count of digits still to come decides: for "1234567" a separator goes in before i = 1
    // (six left) and i = 4 (three left), but never at the front.
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += QChar(intDigits[i]);
  }
  return out;
}

QString NonFinite(double x) {
  if (std::isnan(x)) return QStringLiteral("NAN");
  return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Fixed notation of a decimal with exactly `decimals` places (zeros appended).
QString FixedText(const TDecimal& d, int decimals, const QLocale& locale, bool groups) {
  std::string ip, fp;
  if (d.IsZero()) {
    ip = "0";
  } else if (d.nExponent <= 0) {
    ip = "0";
    // The value is below one, so the zeros between the point and the first digit are restored: "5"
    // with exponent -1 gives "05".
    fp = std::string(size_t(-d.nExponent), '0') + d.sDigits;
  } else if (int(d.sDigits.size()) <= d.nExponent) {
    // The digits end before the point and the stripped zeros come back: "12" with exponent 4 gives
    // "1200".
    ip = d.sDigits + std::string(size_t(d.nExponent - int(d.sDigits.size())), '0');
  } else {
    // The point falls inside the digits: "12345" with exponent 4 splits into "1234" and "5".
    ip = d.sDigits.substr(0, size_t(d.nExponent));
    fp = d.sDigits.substr(size_t(d.nExponent));
  }
  if (int(fp.size()) < decimals) fp += std::string(size_t(decimals - int(fp.size())), '0');
  if (int(fp.size()) > decimals) fp.resize(size_t(decimals));  // callers rounded already
  QString out = d.bNegative && !d.IsZero() ? QStringLiteral("-") : QString();
  out += groups ? WithGroups(ip, GroupSeparator(locale)) : QString::fromStdString(ip);
  if (decimals > 0) out += DecimalPoint(locale) + QString::fromStdString(fp);
  return out;
}

// With e = 5, three digits and the sign asked for, this gives "E+005". A minDigits of 0 pads
// nothing, and a negative exponent has its sign in either case.
QString ExponentText(int e, bool alwaysSign, int minDigits) {
  QString s = QString::number(std::abs(e));
  while (s.size() < minDigits) s.prepend('0');
  if (e < 0) return "E-" + s;
  return alwaysSign ? "E+" + s : "E" + s;
}

// Scientific notation "d.ddd" with `mantissaDigits` significant digits (zeros appended).
QString ScientificText(const TDecimal& d, int mantissaDigits, bool alwaysSign, int expDigits,
                       const QLocale& locale) {
  std::string digits = d.sDigits;
  // TDecimal puts the point before the first digit and this notation after it, so the exponent is
  // one less: 1234.5 has nExponent 4 and is written with E3.
  int e = d.IsZero() ? 0 : d.nExponent - 1;
  if (digits.empty()) digits = "0";
  if (int(digits.size()) < mantissaDigits) digits += std::string(size_t(mantissaDigits - int(digits.size())), '0');
  QString out = d.bNegative && !d.IsZero() ? QStringLiteral("-") : QString();
  out += QChar(digits[0]);
  if (digits.size() > 1) out += DecimalPoint(locale) + QString::fromStdString(digits.substr(1));
  out += ExponentText(e, alwaysSign, expDigits);
  return out;
}

// The shortest form within `precision` significant digits: trailing zeros are gone and the size of
// the value chooses between fixed and scientific notation. A precision outside 1 to 15 counts as
// 15.
QString GeneralText(double x, int precision, int expDigits, const QLocale& locale) {
  if (!std::isfinite(x)) return NonFinite(x);
  if (precision < 1 || precision > 15) precision = 15;
  // A whole number of at most `precision` digits is its digits (fixed notation, no decimals).
  static constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Below 1e15 the cast to qint64 is exact. It also writes a negative zero as plain "0".
  if (std::fabs(x) < kPowers[precision] && x == std::trunc(x)) return QString::number(qint64(x));
  TDecimal d = ToSignificant(x, precision);
  if (d.IsZero()) return QStringLiteral("0");
  // The choice uses the rounded value. 0.0001 has nExponent -3 and stays fixed; 0.00001 has -4 and
  // becomes "1E-5".
  if (d.nExponent > precision || d.nExponent < -3)
    return ScientificText(d, 1, false, expDigits, locale);
  // As many decimals as there are digits left after the point: 12.5 is "125" with exponent 2, so
  // one.
  int decimals = std::max(0, int(d.sDigits.size()) - d.nExponent);
  return FixedText(d, decimals, locale, false);
}

// Unlike the general form, this keeps the mantissa at full length and always signs the exponent:
// 1.5 with precision 3 and two exponent digits is "1.50E+00".
QString ExponentForm(double x, int precision, int expDigits, const QLocale& locale) {
  if (!std::isfinite(x)) return NonFinite(x);
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  TDecimal d = ToSignificant(x, precision);
  return ScientificText(d, precision, true, expDigits, locale);
}

// Fixed form with at most `precision` significant digits and `digits` decimals; a value with
// more integer digits than `precision` goes to the general form.
QString FixedForm(double x, int precision, int digits, const QLocale& locale, bool groups) {
  if (!std::isfinite(x)) return NonFinite(x);
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  TDecimal sig = ToSignificant(x, precision);
  if (sig.IsZero()) return FixedText(sig, digits, locale, groups);
  // 12345 with precision 3 has five integer digits, so it comes out as "1.23E4" and `digits` plays
  // no part.
  if (sig.nExponent > precision) return GeneralText(x, precision, 0, locale);
  // When all wanted decimals lie within the precision, x itself is rounded to them, not the
  // already rounded `sig`, so no second rounding creeps in. Otherwise the places beyond the
  // precision are filled with zeros: 1.23456 with precision 3 and four decimals is "1.2300".
  if (sig.nExponent + digits <= precision) return FixedText(ToDecimals(x, digits), digits, locale, groups);
  return FixedText(sig, digits, locale, groups);
}

// Full-precision fixed form (the "%f" conversion): exact rounding to `decimals` places.
QString FixedExact(double x, int decimals, const QLocale& locale, bool groups) {
  if (!std::isfinite(x)) return NonFinite(x);
  return FixedText(ToDecimals(x, decimals), decimals, locale, groups);
}

// ---------------------------------------------------------------------------------------------
// The printf-like formatter.

struct TSpec {
  bool bLeft = false, bZero = false, bPlus = false, bSpace = false;
  // -1 means that the pattern gave no width; nPrec uses the same mark, so that a precision of 0
  // can be told from none.
  int nWidth = -1;
  int nPrec = -1;
  QChar cConv;
};

QString Pad(QString body, const TSpec& s, bool numeric) {
  // A width is a minimum: longer text is never cut.
  if (s.nWidth < 0 || body.size() >= s.nWidth) return body;
  int n = s.nWidth - int(body.size());
  // Left alignment wins over the zero flag, as zeros to the right would change the number.
  if (s.bLeft) return body + QString(n, ' ');
  if (s.bZero && numeric) {
    // Zeros go between the sign and the digits: "-5" in width 5 is "-0005".
    int at = (body.startsWith('-') || body.startsWith('+') || body.startsWith(' ')) ? 1 : 0;
    body.insert(at, QString(n, '0'));
    return body;
  }
  return QString(n, ' ') + body;
}

QString SignFor(const TSpec& s, bool negative) {
  if (negative) return QStringLiteral("-");
  if (s.bPlus) return QStringLiteral("+");
  if (s.bSpace) return QStringLiteral(" ");
  return QString();
}

// Precision of an integer is its least number of digits: 42 with precision 4 is "0042". A prec of
// -1 leaves the digits alone.
QString MinDigits(QString digits, int prec) {
  if (prec >= 0 && digits.size() < prec) digits.prepend(QString(prec - int(digits.size()), '0'));
  return digits;
}

// Does not return, which lets the argument readers end in a call to it without a value of their
// own.
[[noreturn]] void Fail(const QString& pattern, const char* why) {
  throw EFormatError(QString("Format \"%1\": %2").arg(pattern, why).toStdString());
}

const TFmtArg& ArgAt(const QString& pattern, const TFmtArg* args, int count, int index) {
  if (index < 0 || index >= count) Fail(pattern, "missing argument");
  // The reference points into the caller's argument list and is good only while that call lasts.
  return args[index];
}

int64_t IntArg(const QString& pattern, const TFmtArg& a) {
  if (auto p = std::get_if<int64_t>(&a.value())) return *p;
  Fail(pattern, "an integer argument is expected");
}

double RealArg(const QString& pattern, const TFmtArg& a) {
  if (auto p = std::get_if<double>(&a.value())) return *p;
  // Integers are taken for real conversions too; beyond 2^53 the cast may round them.
  if (auto p = std::get_if<int64_t>(&a.value())) return double(*p);
  Fail(pattern, "a real argument is expected");
}

// Arguments are held as 64 bits, so a negative 32-bit value is cut back to its own width: -1
// prints as "ffffffff" with "%x", not as sixteen digits. Values below the 32-bit minimum keep
// their 64-bit pattern.
uint64_t AsUnsigned(int64_t v) {
  if (v < 0 && v >= std::numeric_limits<int32_t>::min()) return uint32_t(int32_t(v));
  return uint64_t(v);
}

QString FormatImpl(const QString& pattern, std::initializer_list<TFmtArg> list, const QLocale& locale) {
  const TFmtArg* args = list.begin();
  const int count = int(list.size());
  int next = 0;
  QString out;
  const int n = int(pattern.size());
  int i = 0;
  auto readNumber = [&](int& value) {
    bool any = false;
    value = 0;
    while (i < n && pattern[i].isDigit()) {
      value = value * 10 + pattern[i].digitValue();
      // Tested after each digit, so `value` cannot overflow. The return value tells "no digits"
      // from a written 0.
      if (value > 100000) Fail(pattern, "a width or precision is too large");
      ++i;
      any = true;
    }
    return any;
  };
  auto starArg = [&]() {
    // A star uses up an argument like a conversion does: "%*.*d" takes width, precision and value,
    // in this order.
    int64_t v = IntArg(pattern, ArgAt(pattern, args, count, next++));
    if (v > 100000 || v < -100000) Fail(pattern, "a width or precision is too large");
    return int(v);
  };
  while (i < n) {
    QChar c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= n) Fail(pattern, "the pattern ends inside a conversion");
    if (pattern[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    TSpec s;
    // An argument index "%1:d".
    {
      // Digits are an index only when a colon follows. If not, the position goes back, so that in
      // "%05d" the 0 is read as a flag and the 5 as the width.
      int save = i, idx = 0;
      if (readNumber(idx) && i < n && pattern[i] == ':') {
        // Indexes count from 0, and later conversions go on from here: "%1:d %d" writes arguments
        // 1 and 2.
        next = idx;
        ++i;
      } else {
        i = save;
      }
    }
    for (; i < n; ++i) {
      QChar f = pattern[i];
      if (f == '-') s.bLeft = true;
      else if (f == '0') s.bZero = true;
      else if (f == '+') s.bPlus = true;
      else if (f == ' ') s.bSpace = true;
      else break;
    }
    if (i < n && pattern[i] == '*') {
      ++i;
      s.nWidth = starArg();
      if (s.nWidth < 0) {
        // A negative width from an argument means left alignment in the positive width.
        s.bLeft = true;
        s.nWidth = -s.nWidth;
      }
    } else {
      int w;
      if (readNumber(w)) s.nWidth = w;
    }
    if (i < n && pattern[i] == '.') {
      ++i;
      if (i < n && pattern[i] == '*') {
        ++i;
        s.nPrec = starArg();
        // A negative precision from an argument counts as none given.
        if (s.nPrec < 0) s.nPrec = -1;
      } else {
        // A point without digits after it is precision 0, not a missing one.
        int p = 0;
        readNumber(p);
        s.nPrec = p;
      }
    }
    if (i >= n) Fail(pattern, "the pattern ends inside a conversion");
    s.cConv = pattern[i++];
    const TFmtArg& a = ArgAt(pattern, args, count, next++);
    // A character outside Latin-1 becomes 0 here and so ends in the default case.
    const char conv = char(s.cConv.toLatin1());
    QString body;
    bool numeric = true;
    switch (conv) {
      case 'd': case 'D': case 'i': {
        int64_t v = IntArg(pattern, a);
        // Negated as unsigned, because the smallest int64_t has no positive counterpart and a
        // signed negation would overflow.
        uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        body = SignFor(s, v < 0) + MinDigits(QString::number(mag), s.nPrec);
        // A given precision already sets the digits, so the width is filled with blanks: "%6.4d"
        // and "%06.4d" both write 42 as "  0042".
        if (s.nPrec >= 0) s.bZero = false;
        break;
      }
      case 'u': case 'U': {
        uint64_t v = AsUnsigned(IntArg(pattern, a));
        body = MinDigits(QString::number(v), s.nPrec);
        if (s.nPrec >= 0) s.bZero = false;
        break;
      }
      case 'x': case 'X': {
        uint64_t v = AsUnsigned(IntArg(pattern, a));
        QString h = QString::number(v, 16);
        body = MinDigits(conv == 'X' ? h.toUpper() : h, s.nPrec);
        if (s.nPrec >= 0) s.bZero = false;
        break;
      }
      case 'e': case 'E': {
        double v = RealArg(pattern, a);
        // Precision counts all significant digits, not decimals, and the exponent has at least
        // three: "%.3e" writes 1234.5 as "1.23E+003".
        body = ExponentForm(v, s.nPrec < 0 ? 15 : std::max(1, s.nPrec), 3, locale);
        if (s.bPlus && !body.startsWith('-')) body.prepend('+');
        else if (s.bSpace && !body.startsWith('-')) body.prepend(' ');
        break;
      }
      case 'f': case 'F': {
        double v = RealArg(pattern, a);
        body = FixedExact(v, s.nPrec < 0 ? 2 : s.nPrec, locale, false);
        if (s.bPlus && !body.startsWith('-')) body.prepend('+');
        else if (s.bSpace && !body.startsWith('-')) body.prepend(' ');
        break;
      }
      case 'g': case 'G': {
        double v = RealArg(pattern, a);
        // Both a missing precision and 0 mean 15 digits here, while for "%f" a 0 means no
        // decimals.
        body = GeneralText(v, s.nPrec <= 0 ? 15 : s.nPrec, 0, locale);
        if (s.bPlus && !body.startsWith('-')) body.prepend('+');
        else if (s.bSpace && !body.startsWith('-')) body.prepend(' ');
        break;
      }
      case 'n': case 'N': case 'm': case 'M': {
        double v = RealArg(pattern, a);
        body = FixedExact(v, s.nPrec < 0 ? 2 : s.nPrec, locale, true);
        // Zeros put in by Pad would stand ungrouped before the grouped digits, so the width is
        // filled with blanks.
        s.bZero = false;
        break;
      }
      case 's': case 'S': {
        auto p = std::get_if<QString>(&a.value());
        if (!p) Fail(pattern, "a string argument is expected");
        // For strings the precision is a maximum length, counted in UTF-16 units.
        body = s.nPrec >= 0 ? p->left(s.nPrec) : *p;
        numeric = false;
        break;
      }
      default:
        Fail(pattern, "unknown conversion");
    }
    out += Pad(body, s, numeric);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Picture formats.

struct TPicture {
  QString sBefore, sAfter;  // literal text around the number
  int nIntZeros = 0;        // '0' placeholders before the point
  int nDecZeros = 0;        // '0' placeholders after the point
  int nDecHashes = 0;       // '#' placeholders after the point (after the zeros)
  bool bPoint = false, bGroups = false;
  bool bExp = false, bExpPlus = false;
  int nExpDigits = 0;
  QChar cExp = 'E';
};

// Cuts at each semicolon outside quotes. The quotes stay in the section, since ParsePicture needs
// them to tell literal text from placeholders. There is at least one section, even for an empty
// picture.
QStringList SplitSections(const QString& picture) {
  QStringList sections;
  QString cur;
  QChar quote;
  for (QChar c : picture) {
    if (!quote.isNull()) {
      cur += c;
      // Only the same kind of quote closes, so an apostrophe may stand inside double quotes.
      if (c == quote) quote = QChar();
    } else if (c == '"' || c == '\'') {
      quote = c;
      cur += c;
    } else if (c == ';') {
      sections << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  sections << cur;
  return sections;
}

// Reads left to right in three states: before, in and after the number. The first placeholder or
// point starts the number, and the first foreign character ends it for good; later '0' and '#' are
// literal. For `#,##0.00 "kg"` this gives groups, one integer zero, two decimal zeros and " kg"
// behind the number.
TPicture ParsePicture(const QString& sec) {
  TPicture p;
  bool inNumber = false, afterNumber = false, afterPoint = false;
  const int n = int(sec.size());
  for (int i = 0; i < n; ++i) {
    QChar c = sec[i];
    QString& lit = (inNumber || afterNumber) ? p.sAfter : p.sBefore;
    if (c == '"' || c == '\'') {
      int j = sec.indexOf(c, i + 1);
      // A quote that is never closed takes the rest of the section as literal text.
      if (j < 0) j = n;
      lit += sec.mid(i + 1, j - i - 1);
      if (inNumber) { inNumber = false; afterNumber = true; }
      i = j;
      continue;
    }
    if (afterNumber) {
      p.sAfter += c;
      continue;
    }
    if (c == '0' || c == '#') {
      inNumber = true;
      if (afterPoint) {
        // A '0' after a '#' no longer forces a digit: "0.#0" counts as two optional places.
        if (c == '0' && p.nDecHashes == 0) ++p.nDecZeros;
        else ++p.nDecHashes;
      } else if (c == '0') {
        ++p.nIntZeros;
      }
      continue;
    }
    if (c == '.' && !afterPoint) {
      inNumber = true;
      afterPoint = p.bPoint = true;
      continue;
    }
    if (c == ',' && inNumber && !afterPoint) {
      p.bGroups = true;
      continue;
    }
    // Without a sign behind it, "E" is ordinary text and ends the number.
    if ((c == 'E' || c == 'e') && inNumber && i + 1 < n && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
      p.bExp = true;
      p.cExp = c;
      p.bExpPlus = sec[i + 1] == '+';
      i += 2;
      while (i < n && sec[i] == '0') { ++p.nExpDigits; ++i; }
      // The inner loop stopped on the first character after the exponent; stepping back lets the
      // outer loop's increment land on it.
      --i;
      inNumber = false;
      afterNumber = true;
      continue;
    }
    if (inNumber) { inNumber = false; afterNumber = true; p.sAfter += c; continue; }
    p.sBefore += c;
  }
  return p;
}

QString ApplyPicture(const TPicture& p, double x, const QLocale& locale, bool withSign) {
  const int decimals = p.nDecZeros + p.nDecHashes;
  QString num;
  if (p.bExp) {
    int intDigits = std::max(1, p.nIntZeros);
    int sig = intDigits + decimals;
    TDecimal d = ToSignificant(x, std::max(1, sig));
    // The number of integer placeholders sets how many digits stand before the point. With
    // "00.0E+00", 1234.5 rounds to "123" with exponent 4, so e = 4 - 2 = 2 and the text is
    // "12.3E+02".
    int e = d.IsZero() ? 0 : d.nExponent - intDigits;
    std::string digits = d.sDigits;
    if (int(digits.size()) < sig) digits += std::string(size_t(sig - int(digits.size())), '0');
    QString ip = QString::fromStdString(digits.substr(0, size_t(intDigits)));
    std::string fpS = digits.substr(size_t(intDigits));
    // Zeros at the end are dropped down to the places that a '0' asks for; '#' places show only
    // digits that count.
    int keep = int(fpS.size());
    while (keep > p.nDecZeros && fpS[size_t(keep - 1)] == '0') --keep;
    fpS.resize(size_t(keep));
    num = ip;
    if (!fpS.empty()) num += DecimalPoint(locale) + QString::fromStdString(fpS);
    QString es = QString::number(std::abs(e));
    while (es.size() < p.nExpDigits) es.prepend('0');
    // A picture with "E-" shows the sign of negative exponents only; "E+" shows it for both.
    num += p.cExp + QString(e < 0 ? "-" : (p.bExpPlus ? "+" : "")) + es;
    if (withSign && d.bNegative && !d.IsZero()) num.prepend('-');
  } else {
    TDecimal d = ToDecimals(x, decimals);
    std::string ip, fp;
    if (d.IsZero()) {
    } else if (d.nExponent <= 0) {
      fp = std::string(size_t(-d.nExponent), '0') + d.sDigits;
    } else if (int(d.sDigits.size()) <= d.nExponent) {
      ip = d.sDigits + std::string(size_t(d.nExponent - int(d.sDigits.size())), '0');
    } else {
      ip = d.sDigits.substr(0, size_t(d.nExponent));
      fp = d.sDigits.substr(size_t(d.nExponent));
    }
    // Without a '0' before the point the integer part may stay empty: "#.##" writes 0.5 as ".5",
    // and zero as no digits at all.
    if (int(ip.size()) < p.nIntZeros) ip = std::string(size_t(p.nIntZeros - int(ip.size())), '0') + ip;
    // "0.0#" writes 2 as "2.0": the first place is forced, the second is not.
    if (int(fp.size()) < p.nDecZeros) fp += std::string(size_t(p.nDecZeros - int(fp.size())), '0');
    while (int(fp.size()) > p.nDecZeros && fp.back() == '0') fp.pop_back();
    // Padding zeros are grouped as well: with a comma as separator, "0,000" writes 5 as "0,005".
    num = p.bGroups ? WithGroups(ip, GroupSeparator(locale)) : QString::fromStdString(ip);
    if (!fp.empty()) num += DecimalPoint(locale) + QString::fromStdString(fp);
    if (withSign && d.bNegative && !d.IsZero()) num.prepend('-');
  }
  return p.sBefore + num + p.sAfter;
}

}  // namespace

QLocale UserLocale() {
  std::lock_guard<std::mutex> lock(gLocaleMutex);
  // Returned as a copy made under the lock, so a later SetUserLocale does not change the caller's
  // locale.
  return gUserLocale ? *gUserLocale : QLocale();
}

void SetUserLocale(const QLocale& locale) {
  std::lock_guard<std::mutex> lock(gLocaleMutex);
  gUserLocale = locale;
}

QChar DecimalSeparator() {
  QString p = DecimalPoint(UserLocale());
  return p.at(0);
}

QLocale CtrLocale() { return QLocale::c(); }

// Rounds to the nearest integer, exact halves to the even one: 2.5 gives 2 and 3.5 gives 4. For
// -2.5 the floor is -3, which is odd, so the result is -2. NaN and both infinities give 0.
int64_t Round(double x) {
  if (!std::isfinite(x)) return 0;
  const double f = std::floor(x);
  const double diff = x - f;  // exact for every double
  double r;
  if (diff == 0.5) r = (std::fmod(f, 2.0) == 0.0) ? f : f + 1.0;
  else r = diff < 0.5 ? f : f + 1.0;
  // 9.2e18 lies just below 2^63, so every value that reaches the cast fits; anything from there on
  // becomes the limit of the type.
  if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, whatever the parity. Non-finite and huge
// input is treated as in Round.
int64_t RoundHalfAway(double x) {
  if (!std::isfinite(x)) return 0;
  double r = std::round(x);
  if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

int64_t Trunc(double x) {
  if (!std::isfinite(x)) return 0;
  double r = std::trunc(x);
  if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

QString Format(const QString& pattern, std::initializer_list<TFmtArg> args, const QLocale& locale) {
  return FormatImpl(pattern, args, locale);
}

QString FormatCtr(const QString& pattern, std::initializer_list<TFmtArg> args) {
  return FormatImpl(pattern, args, CtrLocale());
}

// Fifteen digits hide binary noise such as that of 0.1 + 0.2, but two neighbouring doubles may
// give the same text.
QString FloatToStr(double x, const QLocale& locale) { return GeneralText(x, 15, 0, locale); }

QString FloatToStrF(double x, TFloatFormat format, int precision, int digits, const QLocale& locale) {
  if (precision < 1) precision = 1;
  switch (format) {
    case TFloatFormat::ffGeneral:
      // In the general and exponent formats `digits` is the least number of exponent digits, not
      // of decimals.
      return GeneralText(x, std::min(precision, 15), std::clamp(digits, 0, 4), locale);
    case TFloatFormat::ffExponent:
      return ExponentForm(x, precision, std::clamp(digits, 0, 4), locale);
    case TFloatFormat::ffFixed:
      return FixedForm(x, std::min(precision, 18), digits, locale, false);
    case TFloatFormat::ffNumber:
    // Currency is written just like ffNumber, grouped and without a currency symbol.
    case TFloatFormat::ffCurrency:
      return FixedForm(x, std::min(precision, 18), digits, locale, true);
  }
  return QString();
}

QString FormatFloat(const QString& picture, double x, const QLocale& locale) {
  if (!std::isfinite(x)) return NonFinite(x);
  QStringList sections = SplitSections(picture);
  if (picture.isEmpty()) return FloatToStr(x, locale);
  // Second section: negative values (written without their sign); third: zero.
  if (sections.size() >= 3 && !sections[2].isEmpty()) {
    TPicture p = ParsePicture(sections[0]);
    int decimals = p.nDecZeros + p.nDecHashes;
    // Zero is judged after rounding to the first section's places, and before the sign is looked
    // at: with "0.0;-0.0;zero" both 0.04 and -0.04 give "zero". An exponent picture can show tiny
    // values, so there only an exact zero counts.
    if (p.bExp ? x == 0.0 : ToDecimals(x, decimals).IsZero())
      return ApplyPicture(ParsePicture(sections[2]), 0.0, locale, false);
  }
  // The section supplies its own marks for a negative value: "0;(0)" writes -5 as "(5)". When it
  // is empty, the first section is used with a minus.
  if (x < 0 && sections.size() >= 2 && !sections[1].isEmpty())
    return ApplyPicture(ParsePicture(sections[1]), -x, locale, false);
  return ApplyPicture(ParsePicture(sections[0]), x, locale, true);
}

namespace {

// The number in `s` (a point as its decimal separator), which must be all of it.
bool ParsePlainFloat(const char* b, const char* e, double& value) {
  bool neg = false;
  if (b < e && (*b == '+' || *b == '-')) {
    neg = *b == '-';
    ++b;
  }
  // The sign was taken above because from_chars accepts no plus. It would accept a minus, though,
  // so "+-5" has to be refused here.
  if (b == e || *b == '+' || *b == '-') return false;
  double v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  // Leftover characters and values out of range, such as "1e999", fail, and `value` is then left
  // as it was.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  value = neg ? -v : v;
  return true;
}

bool IsPlainNumberChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'e' || c == u'E';
}

// Digits, signs and "E" alone, which no locale's decimal separator is made of.
bool TryPlainFloat(QStringView t, bool& plain, double& value) {
  // `plain` tells the caller whether the result is final. If true, a failure is a real one; if
  // false, the text holds another character or is over 64 long and has to be read with a locale.
  plain = false;
  if (t.size() > 64) return false;
  char buf[64];
  for (qsizetype i = 0; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    if (!IsPlainNumberChar(c)) return false;
    buf[i] = char(c);
  }
  plain = true;
  return ParsePlainFloat(buf, buf + t.size(), value);
}

}  // namespace

bool TryStrToFloat(QStringView text, double& value, const QLocale& locale) {
  const QStringView t = text.trimmed();
  if (t.isEmpty()) return false;
  bool plain = false;
  const bool ok = TryPlainFloat(t, plain, value);
  if (plain) return ok;
  const QString point = DecimalPoint(locale);
  std::string s;
  s.reserve(size_t(t.size()));
  for (qsizetype i = 0; i < t.size(); ++i) {
    // The separator may be longer than one unit, so a whole match is replaced and i moved to its
    // last unit. Where the separator is a comma, "1.5" is refused.
    if (t.mid(i, point.size()) == point) {
      s.push_back('.');
      i += point.size() - 1;
      continue;
    }
    QChar c = t[i];
    if (c.isDigit() && c.unicode() < 128) s.push_back(char(c.unicode()));
    else if (c == '+' || c == '-' || c == 'e' || c == 'E') s.push_back(char(c.unicode()));
    else return false;  // a foreign separator, a group separator or anything else
  }
  return ParsePlainFloat(s.data(), s.data() + s.size(), value);
}

namespace {
// Whether `text` needs no trimming: its ends are printable ASCII other than a blank.
inline bool Untrimmed(QStringView text) {
  const auto inner = [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; };
  return !text.isEmpty() && inner(text.front()) && inner(text.back());
}

// The value of 1 to 15 decimal digits (exact in a double), for the most of the numbers in files.
inline bool TryDigits(QStringView t, long long& value) {
  if (t.isEmpty() || t.size() > 15) return false;
  long long v = 0;
  for (const QChar c : t) {
    // A character below '0' wraps to a large unsigned number, so the one comparison refuses both
    // sides.
    const unsigned d = unsigned(c.unicode()) - u'0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  value = v;
  return true;
}
}  // namespace

bool TryStrToFloat(QStringView text, double& value) {
  long long digits = 0;
  if (TryDigits(text, digits)) {
    value = double(digits);
    return true;
  }
  const QStringView t = Untrimmed(text) ? text : text.trimmed();
  if (t.isEmpty()) return false;
  bool plain = false;
  const bool ok = TryPlainFloat(t, plain, value);
  if (plain) return ok;
  // Only text that the plain ways cannot settle comes here, which spares the other calls the lock
  // and the copy of the locale.
  return TryStrToFloat(t, value, UserLocale());
}

double StrToFloatDef(const QString& text, double def, const QLocale& locale) {
  double v;
  return TryStrToFloat(text, v, locale) ? v : def;
}

// Takes decimal digits, or hexadecimal ones after "$" or "0x", with an optional sign in front of
// the prefix. On failure `value` stays untouched.
bool TryStrToInt(QStringView text, int& value) {
  long long digits = 0;
  if (TryDigits(text, digits)) {
    // Up to 15 digits fit long long, so the range can be tested after the sum.
    if (digits > std::numeric_limits<int>::max()) return false;
    value = int(digits);
    return true;
  }
  QStringView t = Untrimmed(text) ? text : text.trimmed();
  bool neg = false;
  if (t.startsWith(u'-') || t.startsWith(u'+')) {
    neg = t.startsWith(u'-');
    t = t.mid(1);
  }
  int base = 10;
  if (t.startsWith(u'$')) {
    base = 16;
    t = t.mid(1);
  } else if (t.startsWith(u"0x", Qt::CaseInsensitive)) {
    base = 16;
    t = t.mid(2);
  }
  if (t.isEmpty()) return false;
  qulonglong mag = 0;
  if (base == 10) {
    // (More than 19 digits cannot be a 32-bit number and would overflow the sum.)
    if (t.size() > 19) return false;
    for (QChar c : t) {
      if (c < u'0' || c > u'9') return false;
      mag = mag * 10 + (c.unicode() - u'0');
    }
  } else {
    // The digits are checked first because toULongLong accepts more than digits, such as a prefix
    // of its own: "$0x10" is refused here.
    for (QChar c : t) {
      const bool ok = (c >= u'0' && c <= u'9') || (c.toLower() >= u'a' && c.toLower() <= u'f');
      if (!ok) return false;
    }
    bool ok = false;
    mag = t.toULongLong(&ok, base);
    if (!ok) return false;
  }
  if (base == 16 && !neg) {
    // Hexadecimal covers the 32-bit pattern ("$FFFFFFFF" is -1).
    if (mag > 0xFFFFFFFFull) return false;
    value = int(int32_t(uint32_t(mag)));
    return true;
  }
  long long v = neg ? -static_cast<long long>(mag) : static_cast<long long>(mag);
  // A magnitude of 2147483648 passes the first test, as it is valid with a minus; without one the
  // test of v refuses it.
  if (mag > 0x80000000ull || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return false;
  value = int(v);
  return true;
}

int StrToIntDef(const QString& text, int def) {
  int v;
  return TryStrToInt(text, v) ? v : def;
}
