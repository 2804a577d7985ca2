#include "model/store/ini_key_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/cp1252.h"
#include "platform/safe_file.h"

namespace {

struct TLine {
  QByteArray text;  // without its line end
  QByteArray end;   // "\r\n", "\n", "\r" or "" (last line without an end)
};

QList<TLine> SplitLines(const QByteArray& bytes) {
  QList<TLine> lines;
  qsizetype i = 0;
  while (i < bytes.size()) {
    qsizetype j = i;
    while (j < bytes.size() && bytes[j] != '\r' && bytes[j] != '\n') ++j;
    TLine l;
    l.text = bytes.mid(i, j - i);
    if (j < bytes.size()) {
      if (bytes[j] == '\r' && j + 1 < bytes.size() && bytes[j + 1] == '\n') {
        l.end = "\r\n";
        j += 2;
      } else {
        l.end = bytes.mid(j, 1);
        ++j;
      }
    }
    lines << l;
    i = j;
  }
  return lines;
}

// The section name of a "[name]" line (trimmed), or an empty string for any other line.
QString SectionOf(const QByteArray& text) {
  QByteArray t = text.trimmed();
  if (t.size() >= 2 && t.startsWith('[')) {
    const qsizetype close = t.indexOf(']');
    if (close > 0) return FromAnsi(t.mid(1, close - 1)).trimmed();
  }
  return QString();
}

bool IsKeyLine(const QByteArray& text, const QString& key) {
  const QByteArray t = text.trimmed();
  if (t.isEmpty() || t.startsWith(';')) return false;
  const qsizetype eq = t.indexOf('=');
  if (eq <= 0) return false;
  return FromAnsi(t.left(eq)).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString FindFileNoCase(const QString& folder, const QString& name) {
  QDir dir(folder);
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e);
  return dir.filePath(name);
}

namespace {

// Sets one key in the lines of a file (see WriteIniKey).
void SetKey(QList<TLine>& lines, const QByteArray& eol, const QString& section, const QString& key,
            const QString& value) {
  const QByteArray newLine = ToAnsi(key) + "=" + ToAnsi(value);
  qsizetype secStart = -1, secEnd = lines.size();  // the section's lines: (secStart, secEnd)
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString s = SectionOf(lines[i].text);
    if (s.isEmpty()) continue;
    if (secStart < 0) {
      if (s.compare(section, Qt::CaseInsensitive) == 0) secStart = i;
    } else {
      secEnd = i;
      break;
    }
  }
  if (secStart >= 0) {
    for (qsizetype i = secStart + 1; i < secEnd; ++i)
      if (IsKeyLine(lines[i].text, key)) {
        lines[i].text = newLine;
        return;
      }
    qsizetype last = secStart;
    for (qsizetype i = secStart + 1; i < secEnd; ++i)
      if (!lines[i].text.trimmed().isEmpty()) last = i;
    if (lines[last].end.isEmpty()) lines[last].end = eol;
    lines.insert(last + 1, TLine{newLine, eol});
    return;
  }
  if (!lines.isEmpty() && lines.last().end.isEmpty()) lines.last().end = eol;
  lines << TLine{"[" + ToAnsi(section) + "]", eol} << TLine{newLine, eol};
}

}  // namespace

bool WriteIniKeys(const QString& path, const QString& section,
                  const QList<QPair<QString, QString>>& keys, QString* error) {
  QByteArray bytes;
  if (QFileInfo::exists(path)) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
      if (error) *error = in.errorString();
      return false;
    }
    bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
      if (error) *error = in.errorString();
      return false;
    }
  }
  QList<TLine> lines = SplitLines(bytes);
  // The line end the file uses (for lines we add).
  QByteArray eol = "\r\n";
  for (const TLine& l : lines)
    if (!l.end.isEmpty()) {
      eol = l.end;
      break;
    }
  for (const auto& [key, value] : keys) SetKey(lines, eol, section, key, value);

  QByteArray out;
  out.reserve(bytes.size() + 256);
  for (const TLine& l : lines) out += l.text + l.end;
  return WriteFileSafely(path, out, error);
}

bool WriteIniKey(const QString& path, const QString& section, const QString& key,
                 const QString& value, QString* error) {
  return WriteIniKeys(path, section, {{key, value}}, error);
}
