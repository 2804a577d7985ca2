#include "platform/cp1252.h"

#include <cstdint>
#include <cstring>

namespace {
// Code points of bytes 0x80..0x9F; the five undefined bytes keep their own value.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char AnsiChar(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

QString FromAnsi(const char* bytes, qsizetype len) {
  // Text without a byte of 0x80..0x9F reads as Latin-1 does (in one fast pass).
  // (Eight bytes at a time: a byte b with b & 0xE0 == 0x80 makes a zero byte of the XOR.)
  bool high = false;
  qsizetype i = 0;
  for (; i + 8 <= len && !high; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    const uint64_t x = (w & 0xE0E0E0E0E0E0E0E0ull) ^ 0x8080808080808080ull;
    high = ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
  }
  for (; i < len && !high; ++i) high = (static_cast<unsigned char>(bytes[i]) & 0xE0) == 0x80;
  if (!high) return QString::fromLatin1(bytes, len);
  QString out(len, Qt::Uninitialized);
  char16_t* d = reinterpret_cast<char16_t*>(out.data());
  for (qsizetype i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    d[i] = (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : char16_t(c);
  }
  return out;
}

void FromAnsiInto(const char* bytes, qsizetype len, char16_t* out) {
  for (qsizetype i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    out[i] = (c & 0xE0) == 0x80 ? kHigh[c - 0x80] : char16_t(c);
  }
}

QString FromAnsi(const QByteArray& bytes) { return FromAnsi(bytes.constData(), bytes.size()); }

void AppendAnsi(QByteArray& out, QStringView text) {
  const qsizetype from = out.size();
  out.resize(from + text.size());
  char* d = out.data() + from;
  const char16_t* s = text.utf16();
  for (qsizetype i = 0; i < text.size(); ++i) d[i] = AnsiChar(s[i]);
}

QByteArray ToAnsi(const QString& text) {
  QByteArray out;
  AppendAnsi(out, text);
  return out;
}
