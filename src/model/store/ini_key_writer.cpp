/*
 * Wraps TIniEdit for callers that set keys of one section, and finds files whose names may differ
 * in case.
 */
#include "model/store/ini_key_writer.h"

#include <QDir>

#include "model/store/ini_edit.h"

QString FindFileNoCase(const QString& folder, const QString& name) {
  QDir dir(folder);
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
  // Hidden files are compared too, folders are not, and the first match in the listing wins.
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e);
  return dir.filePath(name);
}

bool WriteIniKeys(const QString& path, const QString& section,
                  const QList<QPair<QString, QString>>& keys, QString* error) {
  TIniEdit ini(path);
  // Stopping here keeps Save from replacing a file that could not be read.
  if (!ini.Load(error)) return false;
  for (const auto& [key, value] : keys) ini.Set(section, key, value);
  return ini.Save(error);
}

bool WriteIniKey(const QString& path, const QString& section, const QString& key,
                 const QString& value, QString* error) {
  return WriteIniKeys(path, section, {{key, value}}, error);
}
