#pragma once
// Number formatting and rounding, one module for the whole program.
//
// - Rounding of a real to an integer goes to the nearest integer, halves to the even neighbour
//   (`Round`), unless a caller asks for another rule (`RoundHalfAway`).
// - `Format` takes printf-like patterns with two rules of their own: the precision of "%e" counts
//   significant digits and the exponent has at least three digits ("%.4e" of 0.0002 gives
//   "2.000E-004"); a precision on "%d" is a minimum digit count ("%5.0d" of 0 is "    0").
// - Files and windows use the user's locale's decimal separator (`UserLocale`, settable in tests).
//   Text sent to or read from the controller always uses "." (`CtrLocale`, `FormatCtr`): the
//   controller's parser does not follow the PC's locale.
#include <QLocale>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <variant>

QLocale UserLocale();
void SetUserLocale(const QLocale& locale);
QChar DecimalSeparator();  // of the user's locale
QLocale CtrLocale();       // the C locale: "." and no group separators

// Halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
int64_t Round(double x);
// Halves away from zero (2.5 -> 3, -2.5 -> -3).
int64_t RoundHalfAway(double x);
int64_t Trunc(double x);

// One argument of `Format`: an integer, a real or a string.
class TFmtArg {
public:
  TFmtArg(int v) : v_(int64_t(v)) {}
  TFmtArg(unsigned v) : v_(int64_t(v)) {}
  TFmtArg(long v) : v_(int64_t(v)) {}
  TFmtArg(unsigned long v) : v_(int64_t(v)) {}
  TFmtArg(long long v) : v_(int64_t(v)) {}
  TFmtArg(unsigned long long v) : v_(int64_t(v)) {}
  TFmtArg(double v) : v_(v) {}
  TFmtArg(float v) : v_(double(v)) {}
  TFmtArg(const QString& v) : v_(v) {}
  TFmtArg(const char* v) : v_(QString::fromUtf8(v)) {}
  const std::variant<int64_t, double, QString>& value() const { return v_; }

private:
  std::variant<int64_t, double, QString> v_;
};

// Conversions: %d %u %x %X (integers), %e %f %g %n %m (reals: exponent, fixed, general, fixed with
// thousands separators, money as fixed), %s (string), %% ; flags "-" "0" "+" " ", width and
// precision as in printf, "*" for either taken from the arguments, "%1:s" picks an argument by
// index. "%e" without a precision has 15 significant digits, "%f", "%n" and "%m" 2 decimals, "%g"
// 15 significant digits. Real conversions take integers too; an integer or string conversion
// given an argument of another kind, or a missing argument, throws EFormatError.
QString Format(const QString& pattern, std::initializer_list<TFmtArg> args,
               const QLocale& locale = UserLocale());
// The same with "." as the decimal separator, for controller lines.
QString FormatCtr(const QString& pattern, std::initializer_list<TFmtArg> args);

class EFormatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The general float form: up to 15 significant digits, trailing zeros dropped; fixed notation when
// the magnitude is at least 0.0001 and has at most 15 integer digits, otherwise scientific with a
// minus sign in the exponent only when it is negative (2^-14 gives "6.103515625E-5", 1e20 "1E20").
QString FloatToStr(double x, const QLocale& locale = UserLocale());

// ffGeneral: as FloatToStr with `precision` significant digits and at least `digits` exponent
//   digits. ffExponent: "d.ddd" with `precision` significant digits, "E", sign, at least `digits`
//   exponent digits. ffFixed: `digits` decimals, at most `precision` significant digits (more
//   integer digits than `precision` fall back to the general form). ffNumber, ffCurrency: as
//   ffFixed with thousands separators.

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
QString FloatToStrF(double x, TFloatFormat format, int precision, int digits,
                    const QLocale& locale = UserLocale());

// Picture formats ("0.000", "#,##0.0", "0.00E+00").
QString FormatFloat(const QString& picture, double x, const QLocale& locale = UserLocale());

// Parsing: blanks around the number are allowed; the locale's decimal separator (or "." for
// `CtrLocale`); no group separators.
bool TryStrToFloat(QStringView text, double& value, const QLocale& locale);
// With the user's locale (asked for only when the text holds more than digits, signs and "E").
bool TryStrToFloat(QStringView text, double& value);
double StrToFloatDef(const QString& text, double def, const QLocale& locale = UserLocale());
bool TryStrToInt(QStringView text, int& value);  // decimal, or hexadecimal with "$" or "0x"
int StrToIntDef(const QString& text, int def);

// The number forms of the command-definition placeholders (implemented in numfmt_placeholder.cpp).
// FormatFixedPD ("fixed p.d"): the value rounded to at most `precision` significant digits and at
//   most `digits` decimals, halves away from zero (on the exact binary value), written with exactly
//   `digits` decimals; when the rounded value has more integer digits than `precision`,
//   scientific notation instead: at most `precision` significant digits, trailing zeros dropped,
//   "E", a minus sign only for a negative exponent, at least `digits` exponent digits
//   (fixed 2.0 of 100 gives "1E2", fixed 3.2 of 1000 "1E03").
// FormatExpPD ("exp p.d"): `precision` significant digits, "E", the exponent's sign and at least
//   `digits` exponent digits (exp 5.2 of 0.00025 gives "2.5000E-04").
// Neither uses thousands separators; a value that is not finite gives "NAN", "INF" or "-INF".
QString FormatFixedPD(double x, int precision, int digits, const QLocale& locale);
QString FormatExpPD(double x, int precision, int digits, const QLocale& locale);
