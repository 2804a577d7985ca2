/*
 * Edits a settings file as a list of lines that keep their own line ends, so lines that Set leaves
 * alone come out byte for byte. Load has to succeed before Set and Save: Save writes whatever is
 * in memory, and after a failed Load that is no longer the file's content. ParseProfileLine
 * decides what counts as a header or key, so edits hit the lines the profile reader sees.
 */
#include "model/store/ini_edit.h"

#include "model/store/profile_file.h"
#include "platform/bounded_read.h"
#include "platform/cp1252.h"
#include "platform/safe_file.h"

namespace {

// A line's section name and whether it is a header, as the profile reader takes it.
bool IsSectionLine(const QByteArray& text, const QString& section) {
  const TProfileLine p = ParseProfileLine(text.constData(), text.size());
  return p.Kind == TProfileLine::plSection && SameProfileName(p.sName, section);
}

bool IsAnySectionLine(const QByteArray& text) {
  return ParseProfileLine(text.constData(), text.size()).Kind == TProfileLine::plSection;
}

bool IsKeyLine(const QByteArray& text, const QString& key) {
  const TProfileLine p = ParseProfileLine(text.constData(), text.size());
  return p.Kind == TProfileLine::plKey && SameProfileName(p.sName, key);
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
      // The test j > i keeps bytes[j - 1] inside the buffer when the file begins with LF.
      l.end = j > i && bytes[j - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
    }
    // For "a=1" with CR LF, j is 4 and the CR is taken off, which leaves the three characters
    // "a=1".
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
  // A line break inside a name or value would start a line of its own (and could forge keys).
  QByteArray newLine = ToAnsi(key) + "=" + ToAnsi(value);
  newLine.replace('\r', ' ').replace('\n', ' ');
  qsizetype secStart = -1, secEnd = Lines.size();
  for (qsizetype i = 0; i < Lines.size(); ++i) {
    if (secStart < 0) {
      if (IsSectionLine(Lines[i].text, section)) secStart = i;
    } else if (IsAnySectionLine(Lines[i].text)) {
      secEnd = i;
      break;
    }
  }
  if (secStart >= 0) {
    for (qsizetype i = secStart + 1; i < secEnd; ++i)
      if (IsKeyLine(Lines[i].text, key)) {
        // The whole text is replaced, including the old spelling of the key, but the line keeps
        // its own end.
        Lines[i].text = newLine;
        return;
      }
    // Starting at the header puts the key directly below it when the section is empty or blank.
    qsizetype last = secStart;
    for (qsizetype i = secStart + 1; i < secEnd; ++i)
      if (!Lines[i].text.trimmed().isEmpty()) last = i;
    // Without an end here, the new key would run on in the same line as the old last one.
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
