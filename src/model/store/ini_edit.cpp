#include "model/store/ini_edit.h"

#include "model/store/profile_file.h"
#include "platform/bounded_read.h"
#include "platform/cp1252.h"
#include "platform/safe_file.h"

namespace {

// The section name of a "[name]" line (trimmed); an empty string for any other line.
QString SectionOf(const QByteArray& text) {
  const QByteArray t = text.trimmed();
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

TIniEdit::TIniEdit(const QString& path) : sPath(path) {}

bool TIniEdit::Load(QString* error) {
  Lines.clear();
  Eol = "\r\n";
  // The file is read as the profile reader reads it, so what it cannot read is not rewritten.
  QByteArray bytes;
  QString why;
  switch (ReadFileBounded(sPath, kMaxProfileFileBytes, &bytes, &why)) {
    case TReadFile::rfOk: break;
    case TReadFile::rfMissing: return true;
    default:
      if (error) *error = why;
      return false;
  }
  qsizetype i = 0;
  while (i < bytes.size()) {
    qsizetype j = bytes.indexOf('\n', i);
    TLine l;
    if (j < 0) {
      j = bytes.size();
    } else {
      l.end = j > i && bytes[j - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
    }
    l.text = bytes.mid(i, j - i - (l.end.size() == 2 ? 1 : 0));
    Lines << l;
    i = j + 1;
  }
  for (const TLine& l : Lines)
    if (!l.end.isEmpty()) {
      Eol = l.end;
      break;
    }
  return true;
}

void TIniEdit::Set(const QString& section, const QString& key, const QString& value) {
  const QByteArray newLine = ToAnsi(key) + "=" + ToAnsi(value);
  qsizetype secStart = -1, secEnd = Lines.size();
  for (qsizetype i = 0; i < Lines.size(); ++i) {
    const QString s = SectionOf(Lines[i].text);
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
      if (IsKeyLine(Lines[i].text, key)) {
        Lines[i].text = newLine;
        return;
      }
    qsizetype last = secStart;
    for (qsizetype i = secStart + 1; i < secEnd; ++i)
      if (!Lines[i].text.trimmed().isEmpty()) last = i;
    if (Lines[last].end.isEmpty()) Lines[last].end = Eol;
    Lines.insert(last + 1, TLine{newLine, Eol});
    return;
  }
  if (!Lines.isEmpty() && Lines.last().end.isEmpty()) Lines.last().end = Eol;
  Lines << TLine{"[" + ToAnsi(section) + "]", Eol} << TLine{newLine, Eol};
}

QByteArray TIniEdit::Text() const {
  QByteArray out;
  for (const TLine& l : Lines) out += l.text + l.end;
  return out;
}

bool TIniEdit::Save(QString* error) { return WriteFileSafely(sPath, Text(), error); }
