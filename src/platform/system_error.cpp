/*
 * Looks errno texts up through a C locale made once; without it, gives the number.
 */
#include "platform/system_error.h"

#include <cstring>
#include <locale.h>

QString SystemErrorText(int error) {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  if (c) return QString::fromLocal8Bit(::strerror_l(error, c));
  return QStringLiteral("system error %1").arg(error);
}
