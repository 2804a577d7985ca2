#pragma once
// The 8-bit "ANSI" code page of the program's files and the controller's text: Windows-1252.
// Qt 6 has no codec for it; this is the one used wherever text is 8-bit.
#include <QByteArray>
#include <QString>
#include <QStringView>

// Characters that Windows-1252 cannot hold become '?'.
QByteArray ToAnsi(const QString& text);
// The same bytes appended to `out` (one byte for each UTF-16 unit of `text`).
void AppendAnsi(QByteArray& out, QStringView text);
// The byte of one UTF-16 unit ('?' when the code page has none).
char AnsiChar(char16_t u);
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D (undefined in the code page) map to the same code points.
QString FromAnsi(const QByteArray& bytes);
QString FromAnsi(const char* bytes, qsizetype len);
// The same into `out`, which has room for `len` units (one for each byte).
void FromAnsiInto(const char* bytes, qsizetype len, char16_t* out);
