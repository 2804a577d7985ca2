// The "fixed p.d" and "exp p.d" forms of numfmt.h. The fixed form rounds halves away from zero,
// which the general float forms of numfmt.cpp do not, so it works on the exact decimal expansion
// of the binary value.
#include <charconv>
#include <cmath>
#include <string>

#include "platform/numfmt.h"

namespace {

// value = 0.D1D2...Dn x 10^nExponent exactly (no leading or trailing zeros; empty for zero).
struct TExact {
  std::string sDigits;
  int nExponent = 0;
};

TExact ExactDecimal(double x) {
  TExact d;
  x = std::fabs(x);
  if (x == 0.0) return d;
  // 1100 fractional digits hold every double exactly (the smallest subnormal needs 1074).
  static thread_local std::string buf(1500, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, 1100);
  std::string s(buf.data(), r.ptr);
  const size_t dot = s.find('.');
  std::string ip = s.substr(0, dot), fp = dot == std::string::npos ? "" : s.substr(dot + 1);
  std::string all = ip + fp;
  const size_t nz = all.find_first_not_of('0');
  if (nz == std::string::npos) return d;
  d.nExponent = int(ip.size()) - int(nz);
  d.sDigits = all.substr(nz);
  while (!d.sDigits.empty() && d.sDigits.back() == '0') d.sDigits.pop_back();
  return d;
}

// Keeps the first `keep` digits (0 or more), rounding half away from zero; a carry can lengthen
// the number by one place (999.6 -> 1000).
TExact RoundDigits(const TExact& d, int keep) {
  if (keep < 0) return TExact();
  if (int(d.sDigits.size()) <= keep) return d;
  TExact r;
  r.nExponent = d.nExponent;
  r.sDigits = d.sDigits.substr(0, size_t(keep));
  const bool up = d.sDigits[size_t(keep)] >= '5';
  if (up) {
    int i = keep - 1;
    while (i >= 0 && r.sDigits[size_t(i)] == '9') r.sDigits[size_t(i--)] = '0';
    if (i >= 0) {
      ++r.sDigits[size_t(i)];
    } else {
      r.sDigits.insert(r.sDigits.begin(), '1');
      ++r.nExponent;
    }
  }
  while (!r.sDigits.empty() && r.sDigits.back() == '0') r.sDigits.pop_back();
  if (r.sDigits.empty()) r.nExponent = 0;
  return r;
}

QString Point(const QLocale& locale) {
  const QString p = locale.decimalPoint();
  return p.isEmpty() ? QStringLiteral(".") : p;
}

QString NonFiniteText(double x) {
  if (std::isnan(x)) return QStringLiteral("NAN");
  return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

}  // namespace

QString FormatFixedPD(double x, int precision, int digits, const QLocale& locale) {
  if (!std::isfinite(x)) return NonFiniteText(x);
  if (precision < 1) precision = 1;
  if (digits < 0) digits = 0;
  const bool negative = std::signbit(x);
  const TExact exact = ExactDecimal(x);
  TExact r;
  if (!exact.sDigits.empty()) {
    // Digits kept: up to `digits` decimals and up to `precision` significant digits.
    const int keep = std::min(exact.nExponent + digits, precision);
    r = RoundDigits(exact, keep);
  }
  QString sign = negative && !r.sDigits.empty() ? QStringLiteral("-") : QString();
  if (!r.sDigits.empty() && r.nExponent > precision) {
    // More integer digits than the precision allows: scientific notation.
    const TExact m = RoundDigits(exact, precision);
    QString out = sign + QChar(m.sDigits[0]);
    if (m.sDigits.size() > 1) out += Point(locale) + QString::fromStdString(m.sDigits.substr(1));
    const int e = m.nExponent - 1;
    QString exp = QString::number(std::abs(e));
    while (exp.size() < digits) exp.prepend(u'0');
    return out + (e < 0 ? "E-" : "E") + exp;
  }
  std::string ip, fp;
  if (r.sDigits.empty()) {
    ip = "0";
  } else if (r.nExponent <= 0) {
    ip = "0";
    fp = std::string(size_t(-r.nExponent), '0') + r.sDigits;
  } else if (int(r.sDigits.size()) <= r.nExponent) {
    ip = r.sDigits + std::string(size_t(r.nExponent - int(r.sDigits.size())), '0');
  } else {
    ip = r.sDigits.substr(0, size_t(r.nExponent));
    fp = r.sDigits.substr(size_t(r.nExponent));
  }
  if (int(fp.size()) < digits) fp += std::string(size_t(digits - int(fp.size())), '0');
  QString out = sign + QString::fromStdString(ip);
  if (digits > 0) out += Point(locale) + QString::fromStdString(fp);
  return out;
}

QString FormatExpPD(double x, int precision, int digits, const QLocale& locale) {
  return FloatToStrF(x, TFloatFormat::ffExponent, precision, digits, locale);
}
