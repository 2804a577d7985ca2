/*
 * Looks up and replaces single settings in an ini file, going back to the file on each call. Reads
 * pass through Find, which splits the file into lines and walks them to the first matching section
 * and key; the typed readers then convert the text it returns. The typed writers turn their value
 * into text for WriteString, which edits one entry of the line list and hands the joined text to
 * the safe writer. Readers fall back to the default when the file cannot be read, while
 * WriteString throws instead.
 */
#include "attachments/spectrometer/andor_ini_file.h"

#include <QFile>

#include "model/store/profile_file.h"
#include "platform/bounded_read.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

namespace {

// The lines of a file, each with its line end ("\r\n", "\n" or none for a last unterminated line).
struct TLine {
  // Joining sText and sEnd over all lines gives the decoded text back, which is how a write keeps
  // the other lines unchanged.
  QString sText;
  QString sEnd;
};

// False means the file could not be read; an empty file succeeds with no lines.
bool ReadLines(const QString& fileName, std::vector<TLine>& lines) {
  // Read as the profile reader reads settings: a FIFO, a device or a huge file is not read.
  QByteArray bytes;
  if (ReadFileBounded(fileName, kMaxProfileFileBytes, &bytes) != TReadFile::rfOk) return false;
  const QString text = FromAnsi(bytes);
  qsizetype at = 0;
  while (at < text.size()) {
    qsizetype nl = text.indexOf('\n', at);
    TLine line;
    if (nl < 0) {
      line.sText = text.mid(at);
      at = text.size();
    } else {
      qsizetype end = nl;
      // The test against at keeps the look-back inside this line. For "a=1\r\nb=2" the first line
      // gets text "a=1" and end "\r\n", and the second "b=2" with an empty end.
      if (end > at && text[end - 1] == '\r') --end;
      line.sText = text.mid(at, end - at);
      line.sEnd = text.mid(end, nl + 1 - end);
      at = nl + 1;
    }
    lines.push_back(line);
  }
  return true;
}

// The section a line opens ("" and false when it opens none).
bool SectionOf(const QString& line, QString& name) {
  const QString t = line.trimmed();
  if (!t.startsWith('[')) return false;
  qsizetype close = t.indexOf(']');
  // A missing "]" is tolerated, so "[Camera" opens Camera; text after the first "]" is ignored.
  name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
  return true;
}

// The key of a line (false for comments and lines without "=").
bool KeyOf(const QString& line, QString& key, QString& value) {
  const QString t = line.trimmed();
  if (t.isEmpty() || t.startsWith(';')) return false;
  // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
  qsizetype eq = line.indexOf('=');
  if (eq < 0) return false;
  key = line.left(eq).trimmed();
  value = line.mid(eq + 1).trimmed();
  // A value in a matching pair of double or single quotes loses the pair.
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  return !key.isEmpty();
}

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

bool TAndorIniFile::Find(const QString& section, const QString& ident, QString& value) const {
  std::vector<TLine> lines;
  if (!ReadLines(sFileName, lines)) return false;
  bool inSection = false;
  for (const TLine& l : lines) {
    QString name;
    if (SectionOf(l.sText, name)) {
      // A second header ends the search even if it repeats the name.
      if (inSection) return false;  // only the first matching section counts
      inSection = Same(name, section);
      continue;
    }
    QString key, v;
    if (inSection && KeyOf(l.sText, key, v) && Same(key, ident)) {
      value = v;
      return true;
    }
  }
  return false;
}

QString TAndorIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const {
  QString v;
  return Find(section, ident, v) ? v : def;
}

int TAndorIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
  QString v;
  // Text that is present but not a number also ends in def.
  return Find(section, ident, v) ? StrToIntDef(v, def) : def;
}

double TAndorIniFile::ReadFloat(const QString& section, const QString& ident, double def) const {
  QString v;
  return Find(section, ident, v) ? StrToFloatDef(v, def) : def;
}

bool TAndorIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TAndorIniFile::ValueExists(const QString& section, const QString& ident) const {
  QString v;
  return Find(section, ident, v);
}

void TAndorIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  // A line break would split the entry and could add keys or sections of its own.
  for (const QString& t : {section, ident, value})
    if (t.contains('\n') || t.contains('\r'))
      throw EAndorIniError(("A line break cannot be written to " + sFileName).toStdString());
  std::vector<TLine> lines;
  // A missing file is started from nothing, but one that exists and cannot be read must stop here,
  // or the rewrite would replace its content with this one key.
  if (!ReadLines(sFileName, lines) && QFile::exists(sFileName))
    throw EAndorIniError(("Unable to read " + sFileName).toStdString());
  const QString newLine = ident + "=" + value;
  // Find the first matching section, its key, and the last key line inside it.
  qsizetype sectionAt = -1, keyAt = -1, lastKeyAt = -1;
  for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
    QString name;
    if (SectionOf(lines[size_t(i)].sText, name)) {
      if (sectionAt >= 0) break;
      // Starting lastKeyAt at the header puts the first key of an empty section directly below it.
      if (Same(name, section)) sectionAt = lastKeyAt = i;
      continue;
    }
    if (sectionAt < 0) continue;
    QString key, v;
    if (KeyOf(lines[size_t(i)].sText, key, v)) {
      // Blank and comment lines do not move lastKeyAt. With "[A]", "x=1", "", "[B]", a new key of
      // A goes in at index 2, before the blank line.
      lastKeyAt = i;
      if (keyAt < 0 && Same(key, ident)) keyAt = i;
    }
  }
  // Gives an unterminated last line its line end, since the new text would otherwise be glued to
  // it. The test for i >= 0 covers an empty file, where the last index is -1.
  const auto terminate = [&](qsizetype i) {
    if (i >= 0 && lines[size_t(i)].sEnd.isEmpty()) lines[size_t(i)].sEnd = "\r\n";
  };
  if (keyAt >= 0) {
    // Only the text is replaced, so the line keeps its own end; later duplicates of the key stay,
    // and Find never reaches them.
    lines[size_t(keyAt)].sText = newLine;
  } else if (sectionAt >= 0) {
    terminate(lastKeyAt);
    lines.insert(lines.begin() + lastKeyAt + 1, TLine{newLine, "\r\n"});
  } else {
    terminate(qsizetype(lines.size()) - 1);
    lines.push_back(TLine{"[" + section + "]", "\r\n"});
    lines.push_back(TLine{newLine, "\r\n"});
  }
  QString text;
  for (const TLine& l : lines) text += l.sText + l.sEnd;
  QString error;
  if (!WriteFileSafely(sFileName, ToAnsi(text), &error))
    throw EAndorIniError(("Unable to write to " + sFileName + ": " + error).toStdString());
}

void TAndorIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
  WriteString(section, ident, QString::number(value));
}

void TAndorIniFile::WriteFloat(const QString& section, const QString& ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

void TAndorIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}
