// A command-definition file ("TLQNLL.CMD", "USERQNLL.CMD") on any bytes: every section's lines
// come out as the translation takes them (one line each: no LF inside), with every placeholder
// exchanged; and the console's one write into the file (the lamp-time reset, "Lamp" in
// "Settings") is the key read back afterwards, every other section reading as before.
#include <QByteArray>
#include <QHash>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "model/cells/dia_class.h"
#include "model/store/ini_key_writer.h"
#include "model/store/profile_file.h"

namespace {
// The section names of the file, as the profile reader finds them.
QStringList SectionNames(const QByteArray& bytes) {
  QStringList names;
  qsizetype from = 0;
  while (from <= bytes.size()) {
    qsizetype lf = bytes.indexOf('\n', from);
    if (lf < 0) lf = bytes.size();
    const TProfileLine line = ParseProfileLine(bytes.constData() + from, lf - from);
    if (line.Kind == TProfileLine::plSection) names << line.sName;
    from = lf + 1;
  }
  return names;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static TFuzzSilentPrompter prompter;
  SetPrompter(&prompter);
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString path = dir.filePath("TLQNLL.CMD");
  FuzzWriteFile(path, bytes);

  const TProfileFile file(path);
  const QStringList sections = SectionNames(bytes);
  QHash<QString, QStringList> before;
  for (const QString& sec : sections) {
    const QStringList keys = file.ReadSection(sec), values = file.ReadSectionValues(sec);
    if (keys.size() != values.size()) abort();
    for (qsizetype i = 0; i < keys.size(); ++i)
      if (file.ReadString(sec, keys[i], QStringLiteral("\x01")) != values[i]) abort();
    QStringList lines;
    TpxCO::Derive(lines, path, sec);
    if (lines.size() != values.size()) abort();
    for (int n = 20; n >= 0; --n) TpxCO::Exchange(n, QStringLiteral(" 12.5 "), lines);
    for (const QString& l : lines)
      if (l.contains(QLatin1Char('\n'))) abort();
    before.insert(sec.toCaseFolded(), keys + values);
  }

  QString error;
  if (!WriteIniKey(path, QStringLiteral("Settings"), QStringLiteral("Lamp"), QStringLiteral("0"), &error)) abort();
  const TProfileFile after(path);
  if (after.ReadString(QStringLiteral("Settings"), QStringLiteral("Lamp"), QString()) != QStringLiteral("0")) abort();
  for (const QString& sec : sections) {
    if (SameProfileName(sec, QStringLiteral("Settings"))) continue;
    const auto it = before.constFind(sec.toCaseFolded());
    if (it == before.constEnd()) continue;
    if (after.ReadSection(sec) + after.ReadSectionValues(sec) != *it) abort();
  }
  return 0;
}
