#include "model/store/section.h"

#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/errors.h"
#include "model/store/file_progress.h"
#include "platform/cp1252.h"
#include <type_traits>
#include "platform/numfmt.h"
#include "platform/safe_file.h"

namespace {

QString FileError(const QString& what, const QString& path, const QString& reason) {
  return what + " \"" + path + "\": " + reason;
}

inline char16_t FoldAscii(char16_t u) { return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u; }

// A name or ident as matching sees it: letter case ignored, ASCII letters folded here, text with
// other characters through QString::toCaseFolded. Its hash is that of the folded text.
}  // namespace

class TpxSection::TName {
public:
  explicit TName(QStringView s) { Set(s.utf16(), nullptr, s.size()); }
  explicit TName(QAnyStringView s) {
    s.visit([this](auto v) {
      if constexpr (std::is_same_v<decltype(v), QStringView>) Set(v.utf16(), nullptr, v.size());
      else {
        bLatin1 = std::is_same_v<decltype(v), QLatin1String>;
        Set(nullptr, reinterpret_cast<const char*>(v.data()), v.size());
      }
    });
  }
  size_t Hash() const { return nHash; }
  // Whether `stored` is the same name.
  bool Matches(QStringView stored) const {
    if (bAscii && stored.size() == nSize) {
      const char16_t* s = stored.utf16();
      qsizetype i = 0;
      for (; i < nSize; ++i) {
        const char16_t a = s[i], b = At(i);
        if (a == b) continue;
        if (a >= 0x80) break;
        if (FoldAscii(a) != FoldAscii(b)) return false;
      }
      if (i == nSize) return true;
    }
    return FoldedOf(stored) == Folded();
  }
  // The folded text in `buffer` (or the folded copy of a text that is not ASCII).
  QStringView FoldedView(QVarLengthArray<char16_t, 64>& buffer) const {
    if (!bAscii) return sFolded;
    buffer.resize(nSize);
    for (qsizetype i = 0; i < nSize; ++i) buffer[i] = FoldAscii(At(i));
    return QStringView(buffer.constData(), buffer.size());
  }
  QString Folded() const {
    if (!bAscii) return sFolded;
    QString out(nSize, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < nSize; ++i) d[i] = FoldAscii(At(i));
    return out;
  }
  static QString FoldedOf(QStringView s) { return TName(s).Folded(); }

private:
  static constexpr uint64_t kBasis = 0xCBF29CE484222325ull, kPrime = 0x100000001B3ull;
  char16_t At(qsizetype i) const { return p16 ? p16[i] : char16_t(static_cast<unsigned char>(p8[i])); }
  template <class TUnit>
  static bool HashAscii(const TUnit* text, qsizetype size, uint64_t& h) {
    for (qsizetype i = 0; i < size; ++i) {
      const char16_t u = char16_t(std::make_unsigned_t<TUnit>(text[i]));
      if (u >= 0x80) return false;
      h = (h ^ FoldAscii(u)) * kPrime;
    }
    return true;
  }
  void Set(const char16_t* wide, const char* narrow, qsizetype size) {
    p16 = wide;
    p8 = narrow;
    nSize = size;
    uint64_t h = kBasis;
    bAscii = wide ? HashAscii(wide, size, h) : HashAscii(narrow, size, h);
    if (!bAscii) {
      const QString whole = p16      ? QString(reinterpret_cast<const QChar*>(p16), size)
                            : bLatin1 ? QString::fromLatin1(p8, size)
                                      : QString::fromUtf8(p8, size);
      sFolded = whole.toCaseFolded();
      h = kBasis;
      for (const QChar c : sFolded) h = (h ^ c.unicode()) * kPrime;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    nHash = size_t(h);
  }
  // Whether `text` is exactly this name, letter case and all.
public:
  bool Is(QStringView text) const {
    if (text.size() != nSize) return false;
    if (p16) return std::equal(p16, p16 + nSize, text.utf16());
    if (!bAscii) return QAnyStringView::equal(bLatin1 ? QAnyStringView(QLatin1String(p8, nSize))
                                                      : QAnyStringView(QUtf8StringView(p8, nSize)),
                                              text);
    const char16_t* t = text.utf16();
    for (qsizetype i = 0; i < nSize; ++i)
      if (t[i] != char16_t(static_cast<unsigned char>(p8[i]))) return false;
    return true;
  }

private:
  const char16_t* p16 = nullptr;
  const char* p8 = nullptr;
  qsizetype nSize = 0;
  bool bLatin1 = false;
  bool bAscii = true;
  QString sFolded;
  size_t nHash = 0;
};

namespace {

inline size_t Mix(size_t h, int section) {
  h ^= size_t(unsigned(section)) * size_t(0x9E3779B97F4A7C15ull);
  h ^= h >> 31;
  h *= size_t(0xD6E8FEB86659FD93ull);
  h ^= h >> 32;
  return h;
}

size_t CapacityFor(size_t entries) {
  size_t c = 16;
  while (c < entries * 2) c <<= 1;
  return c;
}

// One part of a line of the written file (Windows-1252) at `out`, which it moves on. Line breaks
// inside a name or value would split the key into several lines (and could forge sections or
// keys), so they are written as blanks.
inline void PutPart(char*& out, QStringView text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\r' || u == u'\n') *out++ = ' ';
    else if (u < 0x80) *out++ = char(u);
    else *out++ = AnsiChar(u);
  }
}

}  // namespace

TpxSection::TpxSection(const QString& FileName) : sFileName(FileName) { ReadFile(); }

TpxSection::TpxSection(const QString& FileName, const std::function<bool(QStringView)>& leaveOut)
    : sFileName(FileName) {
  Read(&leaveOut);
}

TpxSection::~TpxSection() = default;

void TpxSection::ReadFile() { Read(nullptr); }

void TpxSection::Read(const std::function<bool(QStringView)>* leaveOut) {
  TProgressShown shown;
  QFile file(sFileName);
  if (!QFileInfo::exists(sFileName)) return;
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(FileError("Cannot open file", sFileName, file.errorString()).toStdString());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EInOutError(FileError("Cannot read file", sFileName, file.errorString()).toStdString());
  file.close();
  // The lines: each ends at LF, a CR just before the LF belongs to the line end; text after the
  // last line end is a line of its own. An empty file counts as one line.
  qsizetype lines = 0;
  for (const char* at = bytes.constData(), *end = at + bytes.size();
       (at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)))) != nullptr; ++at)
    ++lines;
  if (!bytes.isEmpty() && bytes.back() != '\n') ++lines;
  Texts.push_back(FromAnsi(bytes));
  const QString& text = Texts.back();
  // (Held below the count at which the step size would overflow.)
  const int count = int(std::clamp<qsizetype>(lines, 1, 0x3fffffff));
  if (!leaveOut) {
    // Room in the index for a key on every line, so that it is not rebuilt as it fills.
    if (KeyTable.size() < CapacityFor(nLiveKeys + size_t(lines))) Rehash(CapacityFor(nLiveKeys + size_t(lines)));
  }

  TFileProgress& progress = FileProgress();
  const int step = progress.GetStepSize(count, 0.4f, true);
  int counter = 1;
  QStringView header;     // the name of the current section as its header gives it
  int section = -1;       // its index, once a key named it
  bool resolved = false;  // whether `section` (or leaving it out) is decided for the header
  bool skipping = false;
  int number = 0;
  // The lines are found in the bytes (one byte for each character of the text, so the same
  // places), where the system's search is fastest.
  const char* const raw = bytes.constData();
  const char16_t* const base = QStringView(text).utf16();
  const char* p = raw;
  const char* const stop = raw + bytes.size();
  while (p < stop) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
    const char* const fromByte = p;
    const char* endByte = lf ? lf : stop;
    p = lf ? lf + 1 : stop;
    if (lf && endByte > fromByte && endByte[-1] == '\r') --endByte;
    const char16_t* const from = base + (fromByte - raw);
    const char16_t* const end = base + (endByte - raw);
    const size_t length = size_t(endByte - fromByte);
    // The first character of the line found in `[fromByte, endByte)`, in the text; nullptr.
    const auto find = [&](char c) -> const char16_t* {
      const char* at = static_cast<const char*>(std::memchr(fromByte, c, length));
      return at ? base + (at - raw) : nullptr;
    };
    ++number;
    if (end > from) {
      const QStringView line(from, end - from);
      if (*from == u'[') {
        const char16_t* const close = find(']');
        header = close ? QStringView(from + 1, close - from - 1) : QStringView();
        if (!close) {
          QStringView shown = line.left(60);
          if (shown.endsWith(u'\r')) shown.chop(1);
          UnclosedHeaders << QStringLiteral("line %1: the section header \"%2\" has no closing \"]\"")
                                 .arg(number)
                                 .arg(shown.toString());
        }
        resolved = false;
      } else if (*from != u';') {
        if (!resolved) {
          // The header's section is named by its first key, as a write would name it.
          const TName name(header);
          section = FindSection(name);
          QVarLengthArray<char16_t, 64> folded;
          skipping = section < 0 && leaveOut && (*leaveOut)(name.FoldedView(folded));
          if (section < 0 && !skipping) section = AddSection(header.toString(), name.Hash());
          resolved = true;
        }
        if (!skipping) {
          const char16_t* const eq = find('=');
          const QStringView ident = eq ? QStringView(from, eq - from) : QStringView();
          TKey& key = Keys[size_t(PutKey(section, TName(ident)))];
          key.Ident = ident;
          key.Value = eq ? QStringView(eq + 1, end - eq - 1) : line;
        }
      }
    }
    ++counter;
    if (counter > step) {
      progress.StepIt();
      progress.ProcessMessages();
      counter = 1;
    }
  }
}

QByteArray TpxSection::Text() const {
  // One byte for each UTF-16 unit, so the length is known before a byte is written.
  qsizetype length = 0;
  for (const TSectionEntry& sec : Sections) {
    length += sec.sName.size() + 4;
    for (int k = sec.nFirst; k >= 0; k = Keys[size_t(k)].nNext)
      length += Keys[size_t(k)].Ident.size() + Keys[size_t(k)].Value.size() + 3;
  }
  QByteArray out(length, Qt::Uninitialized);
  char* p = out.data();
  for (const TSectionEntry& sec : Sections) {
    *p++ = '[';
    PutPart(p, sec.sName);
    *p++ = ']';
    *p++ = '\r';
    *p++ = '\n';
    for (int k = sec.nFirst; k >= 0; k = Keys[size_t(k)].nNext) {
      const TKey& key = Keys[size_t(k)];
      PutPart(p, key.Ident);
      *p++ = '=';
      PutPart(p, key.Value);
      *p++ = '\r';
      *p++ = '\n';
    }
  }
  return out;
}

void TpxSection::WriteFile() {
  // The text is taken in one piece first: events that run while the file is written may change
  // the store, but not the text being written.
  const QByteArray text = Text();
  TSafeFile file(sFileName);
  if (!file.Open())
    throw EInOutError(FileError("Cannot create file", sFileName, file.ErrorString()).toStdString());
  TFileProgress& progress = FileProgress();
  constexpr qsizetype kChunk = 64 * 1024;
  for (qsizetype pos = 0; pos < text.size(); pos += kChunk) {
    if (!file.Write(text.constData() + pos, qMin(kChunk, text.size() - pos))) break;
    progress.ProcessMessages();
  }
  if (!file.Commit())
    throw EInOutError(FileError("Cannot write file", sFileName, file.ErrorString()).toStdString());
}

// ---- the index ---------------------------------------------------------------------------------

int TpxSection::FindSection(const TName& name) const {
  if (SectionTable.empty()) return -1;
  const size_t mask = SectionTable.size() - 1;
  for (size_t i = name.Hash() & mask;; i = (i + 1) & mask) {
    const int s = SectionTable[i];
    if (s < 0) return -1;
    const TSectionEntry& sec = Sections[size_t(s)];
    if (sec.nHash == name.Hash() && name.Matches(sec.sName)) return s;
  }
}

int TpxSection::FindSection(QAnyStringView Section) const {
  // Sections are mostly asked for many times in a row (a cell's keys): the same text as the last
  // one asked for is the same section.
  if (nLastSection >= 0) {
    const QString& last = Sections[size_t(nLastSection)].sName;
    const bool same = Section.visit([&](auto v) {
      if constexpr (std::is_same_v<decltype(v), QStringView>) return v == QStringView(last);
      else return QAnyStringView::equal(v, last);
    });
    if (same) return nLastSection;
  }
  const int s = FindSection(TName(Section));
  if (s >= 0) nLastSection = s;
  return s;
}

int TpxSection::AddSection(const QString& name, size_t hash) {
  if (SectionTable.size() < CapacityFor(Sections.size() + 1)) RehashSections(CapacityFor(Sections.size() + 1));
  TSectionEntry entry;
  entry.sName = name;
  entry.nHash = hash;
  Sections.push_back(std::move(entry));
  const int index = int(Sections.size()) - 1;
  const size_t mask = SectionTable.size() - 1;
  size_t i = hash & mask;
  while (SectionTable[i] >= 0) i = (i + 1) & mask;
  SectionTable[i] = index;
  return index;
}

void TpxSection::RehashSections(size_t capacity) {
  SectionTable.assign(capacity, -1);
  const size_t mask = capacity - 1;
  for (size_t s = 0; s < Sections.size(); ++s) {
    size_t i = Sections[s].nHash & mask;
    while (SectionTable[i] >= 0) i = (i + 1) & mask;
    SectionTable[i] = int(s);
  }
}

int TpxSection::IndexOfSection(QAnyStringView Section) {
  const int found = FindSection(Section);
  if (found >= 0) return found;
  nLastSection = AddSection(Section.toString(), TName(Section).Hash());
  return nLastSection;
}

int TpxSection::FindKey(int section, const TName& ident) const {
  if (KeyTable.empty()) return -1;
  const size_t mask = KeyTable.size() - 1;
  const size_t h = Mix(ident.Hash(), section);
  const uint32_t tag = uint32_t(h >> 32);
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const TKeyEntry& e = KeyTable[i];
    if (e.nKey < 0) return -1;
    if (e.nTag != tag) continue;
    const TKey& key = Keys[size_t(e.nKey)];
    if (key.nIdentHash == ident.Hash() && key.nSection == section && ident.Matches(key.Ident)) return e.nKey;
  }
}

const TpxSection::TKey* TpxSection::Find(QAnyStringView Section, QAnyStringView Ident) const {
  const int s = FindSection(Section);
  if (s < 0) return nullptr;
  const int k = FindKey(s, TName(Ident));
  return k < 0 ? nullptr : &Keys[size_t(k)];
}

void TpxSection::InsertIntoTable(int slot) {
  const size_t mask = KeyTable.size() - 1;
  const TKey& key = Keys[size_t(slot)];
  const size_t h = Mix(key.nIdentHash, key.nSection);
  size_t i = h & mask;
  while (KeyTable[i].nKey >= 0) i = (i + 1) & mask;
  KeyTable[i] = TKeyEntry{slot, uint32_t(h >> 32)};
}

void TpxSection::Rehash(size_t capacity) {
  KeyTable.assign(capacity, TKeyEntry());
  for (size_t k = 0; k < Keys.size(); ++k)
    if (Keys[k].nSection >= 0) InsertIntoTable(int(k));
}

void TpxSection::RemoveKey(int slot) {
  TKey& key = Keys[size_t(slot)];
  // Out of the table, closing the gap behind it (linear probing).
  const size_t mask = KeyTable.size() - 1;
  size_t i = Mix(key.nIdentHash, key.nSection) & mask;
  while (KeyTable[i].nKey != slot) i = (i + 1) & mask;
  for (size_t j = (i + 1) & mask; KeyTable[j].nKey >= 0; j = (j + 1) & mask) {
    const TKey& other = Keys[size_t(KeyTable[j].nKey)];
    const size_t home = Mix(other.nIdentHash, other.nSection) & mask;
    // Move the entry at j into the gap at i when its home does not lie in (i, j].
    const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!between) {
      KeyTable[i] = KeyTable[j];
      i = j;
    }
  }
  KeyTable[i] = TKeyEntry();
  // Out of its section's order.
  TSectionEntry& sec = Sections[size_t(key.nSection)];
  if (key.nPrev >= 0) Keys[size_t(key.nPrev)].nNext = key.nNext;
  else sec.nFirst = key.nNext;
  if (key.nNext >= 0) Keys[size_t(key.nNext)].nPrev = key.nPrev;
  else sec.nLast = key.nPrev;
  // Into the free slots.
  key = TKey();
  key.nNext = nFreeKey;
  nFreeKey = slot;
  --nLiveKeys;
}

int TpxSection::PutKey(int section, const TName& ident) {
  if (KeyTable.size() < CapacityFor(nLiveKeys + 1)) Rehash(CapacityFor(nLiveKeys + 1));
  // One probe finds the ident to replace or the free place of the new one.
  const size_t mask = KeyTable.size() - 1;
  const size_t h = Mix(ident.Hash(), section);
  const uint32_t tag = uint32_t(h >> 32);
  size_t place = h & mask;
  for (; KeyTable[place].nKey >= 0; place = (place + 1) & mask) {
    if (KeyTable[place].nTag != tag) continue;
    const TKey& key = Keys[size_t(KeyTable[place].nKey)];
    if (key.nIdentHash == ident.Hash() && key.nSection == section && ident.Matches(key.Ident)) break;
  }
  const bool replaces = KeyTable[place].nKey >= 0;
  if (replaces) RemoveKey(KeyTable[place].nKey);
  int slot;
  if (nFreeKey >= 0) {
    slot = nFreeKey;
    nFreeKey = Keys[size_t(slot)].nNext;
    Keys[size_t(slot)] = TKey();
  } else {
    slot = int(Keys.size());
    Keys.emplace_back();
  }
  TKey& key = Keys[size_t(slot)];
  key.nIdentHash = ident.Hash();
  key.nSection = section;
  TSectionEntry& sec = Sections[size_t(section)];
  key.nPrev = sec.nLast;
  key.nNext = -1;
  if (sec.nLast >= 0) Keys[size_t(sec.nLast)].nNext = slot;
  else sec.nFirst = slot;
  sec.nLast = slot;
  ++nLiveKeys;
  // The removal moved entries of the table; otherwise the probe's free place is the new one's.
  if (replaces) InsertIntoTable(slot);
  else KeyTable[place] = TKeyEntry{slot, tag};
  return slot;
}

QString TpxSection::Interned(QAnyStringView ident, const TName& name) {
  const size_t foldedHash = name.Hash();
  // Written idents are mostly the same few names over and over (one set per cell): each is kept
  // once and shared. They are found by the hash of their folded text and told apart exactly.
  if (IdentTable.size() < CapacityFor(Idents_.size() + 1)) {
    IdentTable.assign(CapacityFor(Idents_.size() + 1), -1);
    const size_t mask = IdentTable.size() - 1;
    for (size_t n = 0; n < Idents_.size(); ++n) {
      size_t i = IdentHashes[n] & mask;
      while (IdentTable[i] >= 0) i = (i + 1) & mask;
      IdentTable[i] = int(n);
    }
  }
  const size_t mask = IdentTable.size() - 1;
  size_t i = foldedHash & mask;
  for (; IdentTable[i] >= 0; i = (i + 1) & mask) {
    const size_t n = size_t(IdentTable[i]);
    if (IdentHashes[n] == foldedHash && name.Is(Idents_[n])) return Idents_[n];
  }
  Idents_.push_back(ident.toString());
  IdentHashes.push_back(foldedHash);
  IdentTable[i] = int(Idents_.size()) - 1;
  return Idents_.back();
}

// ---- writing and reading keys ------------------------------------------------------------------

void TpxSection::WriteString(QAnyStringView Section, QAnyStringView Ident, const QString& Value) {
  const int section = IndexOfSection(Section);
  const TName name(Ident);
  QString ident = Interned(Ident, name);
  TKey& key = Keys[size_t(PutKey(section, name))];
  key.sIdent = std::move(ident);
  key.Ident = key.sIdent;
  key.Own.IDVal = Value;
  key.bOwnValue = true;
  key.Value = key.Own.IDVal;
}

namespace {
// The texts of the small whole numbers that most keys hold, made once and shared.
QString NumberText(long long value) {
  static const std::vector<QString> texts = [] {
    std::vector<QString> t;
    for (int i = 0; i < 1024; ++i) t.push_back(QString::number(i));
    return t;
  }();
  return value >= 0 && value < 1024 ? texts[size_t(value)] : QString::number(value);
}
}  // namespace

void TpxSection::WriteInteger(QAnyStringView Section, QAnyStringView Ident, int Value) {
  WriteString(Section, Ident, NumberText(Value));
}

void TpxSection::WriteByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Value) {
  WriteString(Section, Ident, NumberText(Value));
}

void TpxSection::WriteBool(QAnyStringView Section, QAnyStringView Ident, bool Value) {
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<QStringView> TpxSection::ReadValue(QAnyStringView Section, QAnyStringView Ident) {
  const int section = IndexOfSection(Section);
  const int k = FindKey(section, TName(Ident));
  if (k < 0) return std::nullopt;
  return Keys[size_t(k)].Value;
}

QString TpxSection::ReadString(QAnyStringView Section, QAnyStringView Ident, const QString& Default) {
  const int section = IndexOfSection(Section);
  const int k = FindKey(section, TName(Ident));
  if (k < 0) return Default;
  const TKey& key = Keys[size_t(k)];
  return key.bOwnValue ? key.Own.IDVal : key.Value.toString();
}

void TpxSection::NoteNotWholeNumber(QAnyStringView Section, QAnyStringView Ident, QStringView text) {
  QString shown;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      shown += QStringLiteral("<0x%1>").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
    else
      shown += c;
  }
  NotWholeNumbers << "[" + Section.toString() + "] " + Ident.toString() + " \"" + shown + "\" is not a whole number";
}

int TpxSection::ReadInteger(QAnyStringView Section, QAnyStringView Ident, int Default) {
  const std::optional<QStringView> text = ReadValue(Section, Ident);
  if (!text) return Default;
  int value = 0;
  if (TryStrToInt(*text, value)) return value;
  NoteNotWholeNumber(Section, Ident, *text);
  return Default;
}

uint8_t TpxSection::ReadByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Default) {
  const std::optional<QStringView> text = ReadValue(Section, Ident);
  if (!text) return Default;
  int value = 0;
  if (!TryStrToInt(*text, value)) {
    NoteNotWholeNumber(Section, Ident, *text);
    return Default;
  }
  if (value < 0 || value > 255)
    throw ERangeError(("Range check error: [" + Section.toString() + "] " + Ident.toString() + "=" + text->toString())
                          .toStdString());
  return uint8_t(value);
}

void TpxSection::WriteFloat(QAnyStringView Section, QAnyStringView Ident, double Value) {
  // A small whole number is its digits in every locale (as FloatToStr writes it).
  if (Value >= 0 && Value < 1024 && Value == std::trunc(Value)) WriteString(Section, Ident, NumberText(qint64(Value)));
  else WriteString(Section, Ident, FloatToStr(Value));
}

double TpxSection::ReadFloat(QAnyStringView Section, QAnyStringView Ident, double Default) {
  const std::optional<QStringView> text = ReadValue(Section, Ident);
  double value = 0;
  return text && TryStrToFloat(*text, value) ? value : Default;
}

bool TpxSection::ReadBool(QAnyStringView Section, QAnyStringView Ident, bool Default) {
  const std::optional<QStringView> text = ReadValue(Section, Ident);
  if (!text) return Default;
  if (*text == u"1") return true;
  if (*text == u"0") return false;
  return Default;
}

// ---- sections ----------------------------------------------------------------------------------

void TpxSection::EraseSection(const QString& Section) {
  const TName key{QStringView(Section)};
  EraseSections([&](const QString& name) { return key.Matches(name); });
}

int TpxSection::EraseSections(const std::function<bool(const QString&)>& which) {
  // One pass and one new index, however many sections go.
  std::vector<int> renumbered(Sections.size(), -1);
  std::vector<TSectionEntry> kept;
  kept.reserve(Sections.size());
  for (size_t s = 0; s < Sections.size(); ++s) {
    if (which(Sections[s].sName)) continue;
    renumbered[s] = int(kept.size());
    kept.push_back(Sections[s]);
  }
  const int gone = int(Sections.size() - kept.size());
  if (gone == 0) return 0;
  nFreeKey = -1;
  nLiveKeys = 0;
  for (size_t k = Keys.size(); k-- > 0;) {
    TKey& key = Keys[k];
    const int to = key.nSection >= 0 ? renumbered[size_t(key.nSection)] : -1;
    if (to < 0) {
      key = TKey();
      key.nNext = nFreeKey;
      nFreeKey = int(k);
    } else {
      key.nSection = to;
      ++nLiveKeys;
    }
  }
  Sections = std::move(kept);
  nLastSection = -1;
  RehashSections(CapacityFor(Sections.size()));
  Rehash(CapacityFor(nLiveKeys));
  return gone;
}

QString TpxSection::SectionName(int index) const {
  return index >= 0 && index < Count() ? Sections[size_t(index)].sName : QString();
}

QStringList TpxSection::SectionNames() const {
  QStringList names;
  names.reserve(Count());
  for (const TSectionEntry& sec : Sections) names << sec.sName;
  return names;
}

bool TpxSection::SectionExists(QAnyStringView Section) const { return FindSection(Section) >= 0; }

bool TpxSection::ValueExists(QAnyStringView Section, QAnyStringView Ident) const {
  return Find(Section, Ident) != nullptr;
}

QStringList TpxSection::Idents(QAnyStringView Section) const {
  QStringList names;
  const int s = FindSection(Section);
  if (s >= 0)
    for (int k = Sections[size_t(s)].nFirst; k >= 0; k = Keys[size_t(k)].nNext) names << Keys[size_t(k)].Ident.toString();
  return names;
}
