/*
 * Parses integers strictly. The overloads for text and data entries all end in the pointer
 * version, which checks digits and range, while `ReplyHasIntegerForm` looks at the form alone.
 */
#include "link/reply_number.h"

#include <climits>

bool ReplyToInt(const char* b, const char* e, int& value, TReplySign sign) {
  if (b >= e) return false;
  bool negative = false;
  if (*b == '-' && sign == TReplySign::Signed) {
    negative = true;
    ++b;
  }
  if (b == e) return false;
  long long v = 0;
  for (; b < e; ++b) {
    if (*b < '0' || *b > '9') return false;
    v = v * 10 + (*b - '0');
    // The limit is 2,147,483,648, one above `INT_MAX`, so that -2,147,483,648 still passes; the
    // same digits without a minus fail the later check. Testing inside the loop keeps long digit
    // strings from overflowing `v`.
    if (v > -(long long)INT_MIN) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return false;
  value = int(v);
  return true;
}

bool ReplyToInt(const QByteArray& text, int& value, TReplySign sign) {
  return ReplyToInt(text.constData(), text.constData() + text.size(), value, sign);
}

bool ReplyToInt(const QString& text, int& value, TReplySign sign) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (QChar c : text) {
    // A character outside ASCII is no digit and no sign; it must not fold into one.
    if (c.unicode() > 0x7f) return false;
    bytes.append(char(c.unicode()));
  }
  return ReplyToInt(bytes, value, sign);
}

bool ReplyHasIntegerForm(const QByteArray& text, TReplySign sign) {
  qsizetype i = 0;
  if (sign == TReplySign::Signed && text.startsWith('-')) i = 1;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i)
    if (text.at(i) < '0' || text.at(i) > '9') return false;
  return true;
}

bool DataEntryToInt(const QString& entry, int& value, TReplySign sign) {
  // " 42" gives 42; "42" fails here, and a second blank fails as a non-digit in `ReplyToInt`.
  if (entry.size() < 2 || entry.at(0) != QLatin1Char(' ')) return false;
  return ReplyToInt(entry.mid(1), value, sign);
}
