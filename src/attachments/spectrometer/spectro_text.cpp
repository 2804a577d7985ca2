/*
 * Converts floats, file names and library buffers to text with free functions that keep no state
 * between calls.
 */
#include "attachments/spectrometer/spectro_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/log.h"
#include "platform/cp1252.h"

namespace spectro {

QString ShortestSingle(float value, const QLocale& locale) {
  if (!std::isfinite(value)) return FloatToStr(double(value), locale);
  int digits = 9;  // nine significant digits always read back as the same single
  for (int p = 1; p < 9; ++p) {
    char buf[64];
    // The precision counts digits after the point, so p - 1 gives p significant digits; 0.2f
    // prints as 2e-01 and already reads back at p = 1.
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, double(value));
    if (std::strtof(buf, nullptr) == value) {
      digits = p;
      break;
    }
  }
  return FloatToStrF(double(value), TFloatFormat::ffGeneral, digits, 0, locale);
}

QString ChangeFileExt(const QString& name, const QString& ext) {
  const qsizetype slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  const qsizetype dot = name.lastIndexOf('.');
  // A point before the last separator belongs to a folder: "a.b/c" has dot 1 and slash 3, so ext
  // is appended.
  if (dot > slash) return name.left(dot) + ext;
  return name + ext;
}

void DebugOutput(const QString& text) { LogTrace("DebugOutput", text); }

QString TextFromBuffer(char* buffer, int length) {
  if (!buffer || length <= 0) return QString();
  buffer[length - 1] = '\0';
  return FromAnsi(buffer, qsizetype(std::strlen(buffer)));
}

}  // namespace spectro
