/*
 * Judges typed text before its number is used: `CheckTyped` runs `TypedNumber` and shows the user
 * the reason for a refusal.
 */
#include "console/tabs/typed_value.h"

#include <cmath>

#include "platform/numfmt.h"
#include "platform/prompts.h"

namespace {
// Seven significant digits hide binary rounding noise in a bound; without group separators 1500
// reads as "1500".
QString TypedBound(double x) {
  QLocale l = UserLocale();
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l.toString(x, 'g', 7);
}
}  // namespace

bool TypedNumber(const QString& typed, double min, double max, int decimals, double& value,
                 QString* reason) {
  const QString t = typed.trimmed();
  const auto refuse = [&](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  if (t.isEmpty()) return refuse(QStringLiteral("the box is empty"));
  double v = 0;
  // NaN would slip through the range check below, as both comparisons are false for it.
  if (!TryStrToFloat(t, v) || !std::isfinite(v)) return refuse(t + QStringLiteral(" is not a number"));
  if (v < min || v > max)
    return refuse(QStringLiteral("%1 is outside %2 to %3").arg(t, TypedBound(min), TypedBound(max)));
  const double scaled = v * std::pow(10.0, decimals);
  // With one decimal, 15.04 scales to 150.4, which is 0.4 from a whole number and refused. The
  // relative tolerance absorbs binary rounding.
  if (std::fabs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, std::fabs(scaled))) {
    if (decimals <= 0) return refuse(t + QStringLiteral(" is not a whole number"));
    return refuse(decimals == 1 ? t + QStringLiteral(" has more than one decimal")
                                : QStringLiteral("%1 has more than %2 decimals").arg(t).arg(decimals));
  }
  // Written only on success; a refusal leaves the caller's value untouched.
  value = v;
  return true;
}

QString TypedRefusal(const QString& box, const QString& reason) {
  return box + QStringLiteral(": ") + reason + QStringLiteral(". Nothing was sent.");
}

bool CheckTyped(const QString& box, const QString& typed, double min, double max, int decimals,
                double& value) {
  QString reason;
  if (TypedNumber(typed, min, max, decimals, value, &reason)) return true;
  ShowError(TypedRefusal(box, reason));
  return false;
}
