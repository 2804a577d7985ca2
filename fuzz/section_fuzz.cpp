// The section store on any bytes: reading never fails on content, and what it writes reads back
// to the same text once line breaks inside values are settled.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "model/store/section.h"

namespace {
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.filePath("in.seq");
  WriteAll(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

  QByteArray first;
  {
    TpxSection s(path);
    // Reads of every kind on the first section and ident, as a sequence reader does.
    if (s.Count() > 0) {
      const QString sec = s.SectionName(0);
      const QStringList ids = s.Idents(sec);
      if (!ids.isEmpty()) {
        (void)s.ReadInteger(sec, ids[0], 0);
        (void)s.ReadBool(sec, ids[0], false);
        (void)s.ReadFloat(sec, ids[0], 0);
        try {
          (void)s.ReadByte(sec, ids[0], 0);
        } catch (const std::exception&) {
        }
      }
    }
    s.WriteFile();
    first = ReadAll(path);
  }
  {
    TpxSection s(path);
    s.WriteFile();
  }
  const QByteArray second = ReadAll(path);
  {
    TpxSection s(path);
    s.WriteFile();
  }
  if (ReadAll(path) != second) abort();  // written text is a fixed point after one settling pass
  // Every written line ends in CR LF and no blank line is written.
  if (!first.isEmpty() && (!first.endsWith("\r\n") || first.contains("\r\n\r\n"))) abort();
  return 0;
}
