#include "model/store/profile_file.h"

#include <QFile>

#include "platform/cp1252.h"

namespace {

bool IsBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

QString TrimBlanks(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.mid(b, e - b);
}

QString Unquote(const QString& s) {
  if (s.size() >= 2) {
    const QChar q = s.front();
    if ((q == u'"' || q == u'\'') && s.back() == q) return s.mid(1, s.size() - 2);
  }
  return s;
}

}  // namespace

TProfileFile::TProfileFile(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return;
  bExists = true;
  const QByteArray bytes = f.readAll();
  TSection* current = nullptr;  // lines before the first header belong to no section
  bool skipping = false;        // inside a repeated section
  for (const QByteArray& raw : bytes.split('\n')) {
    const QString line = TrimBlanks(FromAnsi(raw));
    if (line.isEmpty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      const qsizetype close = line.indexOf(u']');
      const QString name = TrimBlanks(close < 0 ? line.mid(1) : line.mid(1, close - 1));
      if (FindSection(name)) {
        skipping = true;
        current = nullptr;
      } else {
        skipping = false;
        Sections.append(TSection{name, {}});
        current = &Sections.last();
      }
      continue;
    }
    if (skipping || !current) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QString name = TrimBlanks(line.left(eq));
    bool seen = false;
    for (const TKey& k : current->Keys)
      if (k.sName.compare(name, Qt::CaseInsensitive) == 0) {
        seen = true;
        break;
      }
    if (seen) continue;
    current->Keys.append(TKey{name, Unquote(TrimBlanks(line.mid(eq + 1)))});
  }
}

const TProfileFile::TSection* TProfileFile::FindSection(const QString& section) const {
  for (const TSection& s : Sections)
    if (s.sName.compare(section, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

bool TProfileFile::SectionExists(const QString& section) const { return FindSection(section); }

QStringList TProfileFile::ReadSection(const QString& section) const {
  QStringList names;
  if (const TSection* s = FindSection(section))
    for (const TKey& k : s->Keys) names << k.sName;
  return names;
}

QString TProfileFile::ReadString(const QString& section, const QString& ident,
                                 const QString& Default) const {
  if (const TSection* s = FindSection(section))
    for (const TKey& k : s->Keys)
      if (k.sName.compare(ident, Qt::CaseInsensitive) == 0) return k.sValue;
  return Default;
}

int TProfileFile::ReadInteger(const QString& section, const QString& ident, int Default) const {
  bool ok = false;
  const int v = ReadString(section, ident, QString()).toInt(&ok, 10);
  return ok ? v : Default;
}
