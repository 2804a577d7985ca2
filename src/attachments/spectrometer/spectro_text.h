#pragma once
// Small helpers of the spectrometer attachment: number texts, file extensions, the developer
// trace that stands in for the system's debug output, and texts out of library buffers.
#include <QLocale>
#include <QString>

#include "platform/numfmt.h"

namespace spectro {

// The shortest text in the general float form of `locale` that reads back as the same
// single-precision value (0.2f gives "0.2", 1e-5f "1E-5"); "NAN", "INF" or "-INF" when not finite.
QString ShortestSingle(float value, const QLocale& locale = UserLocale());

// `name` with its extension (from the last point of its last path element on) replaced by `ext`
// (given with its point); appended when the name has none.
QString ChangeFileExt(const QString& name, const QString& ext);

// One line of the developer trace (the trace logger, under the logging switch).
void DebugOutput(const QString& text);

// The text a library wrote into `buffer` of `length` bytes. The last byte is set to zero first,
// so the text always ends inside the buffer (a library that filled it to the brim loses its
// last character); 8-bit code page.
QString TextFromBuffer(char* buffer, int length);

}  // namespace spectro
