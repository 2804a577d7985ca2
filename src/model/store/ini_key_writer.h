#pragma once
// Changes one key of an ini-style file and keeps every other byte of the file as it was (line
// ends, comments, blank lines, order, case). The new file is written to a temporary name in the
// same folder and renamed over the old one, so a failed write leaves the old file whole.
#include <QList>
#include <QString>
#include <utility>

// Sets `key`=`value` in `section` (names compared without regard to case). The first key of that
// name in the first section of that name is replaced; a missing key is added after the last
// non-blank line of the section, a missing section is appended with the key. A missing file is
// created. False with a reason when the file cannot be read or written.
bool WriteIniKey(const QString& path, const QString& section, const QString& key,
                 const QString& value, QString* error = nullptr);

// Several keys of one section in one rewrite, each as WriteIniKey sets it, in the order given:
// either all of them reach the file or none does.
using TIniKeys = QList<std::pair<QString, QString>>;
bool WriteIniKeys(const QString& path, const QString& section, const TIniKeys& keys,
                  QString* error = nullptr);

// The file `name` in `folder`, matched without regard to case ("tlqnll.cmd" finds "TLQNLL.CMD");
// `folder`/`name` when no such file exists.
QString FindFileNoCase(const QString& folder, const QString& name);
