/*
 * Parses ini-style files into sections and keys and answers lookups without regard to case. Parse
 * splits the bytes at LF, lets ParseProfileLine classify the lines, and fills ordered lists with
 * hash indexes of case-folded names beside them. The lookups go through FindSection and FindKey,
 * which use the same folding. Shared keeps parsed profiles by path under one lock and uses the
 * file's stamp to tell whether a profile can be returned without reading the file.
 */
#include "model/store/profile_file.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>

#include "model/store/file_stamp.h"
#include "platform/bounded_read.h"
#include "platform/cp1252.h"

namespace {

// Covers the tab and the CR that remains when a line is cut at LF, but not the no-break space.
bool IsBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

QString TrimBlanks(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.mid(b, e - b);
}

QString Unquote(const QString& s) {
  // Two characters are needed, or a lone quote would count as both the opening and the closing
  // one.
  if (s.size() >= 2) {
    const QChar q = s.front();
    if ((q == u'"' || q == u'\'') && s.back() == q) return s.mid(1, s.size() - 2);
  }
  return s;
}

// Atomic, because profiles are also parsed outside gCacheLock, by the constructor and FromBytes.
std::atomic<int> gParses{0};

}  // namespace

// Blank lines, lines starting with a semicolon and lines without an equals sign keep the default
// kind. A semicolon further on is part of the value.
TProfileLine ParseProfileLine(const char* data, qsizetype size) {
  TProfileLine p;
  const QString line = TrimBlanks(FromAnsi(data, size));
  if (line.isEmpty() || line.front() == u';') return p;
  if (line.front() == u'[') {
    const qsizetype close = line.indexOf(u']');
    p.Kind = TProfileLine::plSection;
    // Text after the bracket is ignored, and without a closing bracket the rest of the line is the
    // name.
    p.sName = TrimBlanks(close < 0 ? line.mid(1) : line.mid(1, close - 1));
    return p;
  }
  // The first equals sign divides the line, so "a=b=c" gives the name "a" and the value "b=c".
  const qsizetype eq = line.indexOf(u'=');
  if (eq < 0) return p;
  p.Kind = TProfileLine::plKey;
  p.sName = TrimBlanks(line.left(eq));
  // Trimming comes before unquoting, so blanks inside the quotes survive.
  p.sValue = Unquote(TrimBlanks(line.mid(eq + 1)));
  return p;
}

bool SameProfileName(const QString& a, const QString& b) { return a.toCaseFolded() == b.toCaseFolded(); }

namespace {

// The file's bytes; `exists` false for a file that is missing or was not read (`error` says why
// for one that exists).
QByteArray ReadBytes(const QString& fileName, qint64 maxBytes, bool* exists, QString* error) {
  QByteArray bytes;
  QString why;
  const TReadFile r = ReadFileBounded(fileName, maxBytes, &bytes, &why);
  *exists = r == TReadFile::rfOk;
  // A missing file leaves the error empty, which sets it apart from a file that exists but was
  // refused.
  if (error) *error = r == TReadFile::rfOk || r == TReadFile::rfMissing ? QString() : why;
  return bytes;
}

}  // namespace

// When nothing could be read, the profile has no sections and lookups return their defaults;
// sReadError holds the reason if the file exists.
TProfileFile::TProfileFile(const QString& fileName, qint64 maxBytes) {
  bool exists = false;
  const QByteArray bytes = ReadBytes(fileName, maxBytes, &exists, &sReadError);
  if (!exists) return;
  bExists = true;
  Parse(bytes);
}

TProfileFile TProfileFile::FromBytes(const QByteArray& bytes) {
  TProfileFile p;
  p.bExists = true;
  p.Parse(bytes);
  return p;
}

int TProfileFile::ParseCount() { return gParses.load(); }

void TProfileFile::Parse(const QByteArray& bytes) {
  ++gParses;
  TSection* current = nullptr;  // lines before the first header belong to no section
  qsizetype from = 0;
  // With <= an empty last line is parsed too, which adds nothing. The loop ends because the last
  // pass sets from to one past the size.
  while (from <= bytes.size()) {
    qsizetype lf = bytes.indexOf('\n', from);
    if (lf < 0) lf = bytes.size();
    TProfileLine line = ParseProfileLine(bytes.constData() + from, lf - from);
    from = lf + 1;
    if (line.Kind == TProfileLine::plSection) {
      const QString key = line.sName.toCaseFolded();
      if (SectionIndex.contains(key)) {
        // Its keys are skipped until the next header, not merged into the first section.
        current = nullptr;  // a repeated section: the first one counts
      } else {
        SectionIndex.insert(key, int(Sections.size()));
        Sections.append(TSection{line.sName, {}, {}});
        // Taken again after each append, which may move the list's elements; adding keys does not
        // move the section itself.
        current = &Sections.last();
      }
      continue;
    }
    if (!current || line.Kind != TProfileLine::plKey) continue;
    const QString key = line.sName.toCaseFolded();
    if (current->Index.contains(key)) continue;  // the first occurrence counts
    current->Index.insert(key, int(current->Keys.size()));
    current->Keys.append(TKey{std::move(line.sName), std::move(line.sValue)});
  }
}

const TProfileFile::TSection* TProfileFile::FindSection(const QString& section) const {
  auto it = SectionIndex.constFind(section.toCaseFolded());
  // The pointer refers into Sections, so it is good only while this profile lives and is not
  // parsed further.
  return it == SectionIndex.constEnd() ? nullptr : &Sections[it.value()];
}

const TProfileFile::TKey* TProfileFile::FindKey(const QString& section, const QString& ident) const {
  const TSection* s = FindSection(section);
  if (!s) return nullptr;
  auto it = s->Index.constFind(ident.toCaseFolded());
  return it == s->Index.constEnd() ? nullptr : &s->Keys[it.value()];
}

bool TProfileFile::SectionExists(const QString& section) const { return FindSection(section); }

QStringList TProfileFile::ReadSection(const QString& section) const {
  QStringList names;
  if (const TSection* s = FindSection(section)) {
    names.reserve(s->Keys.size());
    for (const TKey& k : s->Keys) names << k.sName;
  }
  return names;
}

QStringList TProfileFile::ReadSectionValues(const QString& section) const {
  QStringList values;
  if (const TSection* s = FindSection(section)) {
    values.reserve(s->Keys.size());
    for (const TKey& k : s->Keys) values << k.sValue;
  }
  return values;
}

QString TProfileFile::ReadString(const QString& section, const QString& ident,
                                 const QString& Default) const {
  const TKey* k = FindKey(section, ident);
  return k ? k->sValue : Default;
}

int TProfileFile::ReadInteger(const QString& section, const QString& ident, int Default) const {
  bool ok = false;
  // The empty default makes a missing key fail the conversion like a bad number, so "12s",
  // 3000000000 and no key at all give Default.
  const int v = ReadString(section, ident, QString()).toInt(&ok, 10);
  return ok ? v : Default;
}

// ---- parsed once per change ----

namespace {

// A file changed less than this before it was read may change again without its stamp showing it
// (time stamps advance in steps): such an entry is checked byte for byte until it is older.
constexpr time_t kRacySeconds = 2;

bool Racy(const TFileStamp& st) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The later of the two times counts, since a program can set the modification time back while
  // the change time still moves on. A file changed at second 100 is racy up to second 102; a time
  // in the future also counts as racy.
  return now.tv_sec - std::max(st.mtime.tv_sec, st.ctime.tv_sec) <= kRacySeconds;
}

struct TCacheEntry {
  TFileStamp Stamp;
  QByteArray Bytes;  // kept while the entry is racy
  bool bRacy = false;
  std::shared_ptr<const TProfileFile> Profile;
};

std::mutex gCacheLock;
QHash<QString, TCacheEntry>& Cache() {
  static QHash<QString, TCacheEntry> cache;
  return cache;
}

}  // namespace

// Callers share ownership of a constant profile, so one they hold stays valid after its cache
// entry is replaced or removed.
std::shared_ptr<const TProfileFile> TProfileFile::Shared(const QString& fileName) {
  static const std::shared_ptr<const TProfileFile> empty(new TProfileFile());
  TFileStamp st;
  // Held through reading and parsing, so two threads asking for the same new file do not both
  // parse it.
  std::lock_guard<std::mutex> lock(gCacheLock);
  auto& cache = Cache();
  // The stamp is taken before the bytes are read. If the file changes in between, the stored stamp
  // is the older one and the next call notices the difference; the other order could tie old bytes
  // to a new stamp.
  if (!Stamp(fileName, st)) {
    cache.remove(fileName);
    return empty;
  }
  auto it = cache.find(fileName);
  // An equal stamp is not enough for a racy entry, so that one goes on to be read again.
  if (it != cache.end() && it->Stamp == st && !it->bRacy) return it->Profile;
  bool exists = false;
  QString why;
  const QByteArray bytes = ReadBytes(fileName, kMaxProfileFileBytes, &exists, &why);
  if (!exists) {
    cache.remove(fileName);
    // No reason means the file disappeared between the stamp and the read, so it is treated as
    // missing.
    if (why.isEmpty()) return empty;
    // Not read: said once per call, as a missing file says nothing.
    auto refused = std::shared_ptr<TProfileFile>(new TProfileFile());
    // This profile is not put in the cache, so the next call tries the file again.
    refused->sReadError = why;
    return refused;
  }
  if (it != cache.end() && it->Bytes == bytes && it->Profile) {
    // The same bytes as before: no new parse.
    it->Stamp = st;
    it->bRacy = Racy(st);
    if (!it->bRacy) it->Bytes.clear();
    return it->Profile;
  }
  TCacheEntry entry;
  entry.Stamp = st;
  entry.bRacy = Racy(st);
  entry.Profile = std::make_shared<const TProfileFile>(FromBytes(bytes));
  entry.Bytes = bytes;  // also for a later check against a file rewritten with the same stamp
  if (!entry.bRacy) entry.Bytes.clear();
  // Copied out first, because the entry is moved into the cache on the next line.
  auto profile = entry.Profile;
  cache.insert(fileName, std::move(entry));
  return profile;
}
