#pragma once
// Changes one key of an ini-style file and keeps every other byte of the file as it was (line
// ends, comments, blank lines, order, case). The new file is written to a temporary name in the
// same folder and renamed over the old one, so a failed write leaves the old file whole.
#include <QList>
#include <QPair>
#include <QString>

// Sets `key`=`value` in `section` (names compared without regard to case). The first key of that
// name in the first section of that name is replaced; a missing key is added after the last
// non-blank line of the section, a missing section is appended with the key. A missing file is
// created. False with a reason when the file cannot be read or written.
bool WriteIniKey(const QString& path, const QString& section, const QString& key,
                 const QString& value, QString* error = nullptr);

// Sets every key of `keys` (name, value; in this order) in `section` in one pass, with the rules of
// `WriteIniKey` for each key: the file is read once and written once, through a temporary file
// that replaces it only when everything was written. False with a reason otherwise (the old file
// is then unchanged).
bool WriteIniKeys(const QString& path, const QString& section,
                  const QList<QPair<QString, QString>>& keys, QString* error = nullptr);

// The file `name` in `folder`, matched without regard to case ("tlqnll.cmd" finds "TLQNLL.CMD");
// `folder`/`name` when no such file exists.
QString FindFileNoCase(const QString& folder, const QString& name);
