#include "model/store/section.h"

#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QVarLengthArray>
#include <algorithm>

#include "model/errors.h"
#include "model/store/file_progress.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

namespace {

QString FileError(const QString& what, const QString& path, const QString& reason) {
  return what + " \"" + path + "\": " + reason;
}

inline char16_t FoldAscii(char16_t u) { return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u; }

// A name or ident as matching compares it: ASCII letters folded here, any text with other
// characters through QString::toCaseFolded.
class TFolded {
public:
  explicit TFolded(QStringView s) { Fill(s); }
  explicit TFolded(QAnyStringView s) {
    s.visit([this](auto v) { Fill(v); });
  }
  QStringView View() const { return QStringView(Buf.constData(), Buf.size()); }
  size_t Hash() const { return qHash(View(), size_t(0)); }

private:
  template <class TView>
  void Fill(TView v) {
    Buf.resize(v.size());
    char16_t* out = Buf.data();
    for (qsizetype i = 0; i < v.size(); ++i) {
      char16_t u;
      if constexpr (std::is_same_v<TView, QStringView>) u = v[i].unicode();
      else u = char16_t(static_cast<unsigned char>(v.data()[i]));
      if (u >= 0x80) {
        const QString folded = QAnyStringView(v).toString().toCaseFolded();
        Buf.resize(folded.size());
        std::copy(folded.utf16(), folded.utf16() + folded.size(), Buf.data());
        return;
      }
      out[i] = FoldAscii(u);
    }
  }
  QVarLengthArray<char16_t, 64> Buf;
};

// Whether `stored` folds to `folded`.
bool FoldsTo(QStringView stored, QStringView folded) {
  if (stored.size() == folded.size()) {
    const char16_t* s = stored.utf16();
    const char16_t* f = folded.utf16();
    qsizetype i = 0;
    for (; i < stored.size(); ++i) {
      if (s[i] >= 0x80) break;
      if (FoldAscii(s[i]) != f[i]) return false;
    }
    if (i == stored.size()) return true;
  }
  return TFolded(stored).View() == folded;
}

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

// One line of the written file: line breaks inside a name or value would split the key into
// several lines (and could forge sections or keys), so they are written as blanks.
void AppendPart(QByteArray& out, QStringView text) {
  const qsizetype from = out.size();
  AppendAnsi(out, text);
  char* p = out.data() + from;
  char* const end = out.data() + out.size();
  for (; p != end; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';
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
  Texts.push_back(FromAnsi(bytes));
  bytes = QByteArray();
  const QString& text = Texts.back();
  const QStringView all(text);
  const qsizetype size = all.size();

  // The lines: each ends at LF, a CR just before the LF belongs to the line end; text after the
  // last line end is a line of its own. An empty file counts as one line.
  const qsizetype lines = all.count(u'\n') + ((size > 0 && all.back() != u'\n') ? 1 : 0);
  // (Held below the count at which the step size would overflow.)
  const int count = int(std::clamp<qsizetype>(lines, 1, 0x3fffffff));
  if (!leaveOut) {
    // Room for a key on every line, so that the index is not rebuilt as it fills.
    Keys.reserve(Keys.size() + size_t(lines));
    if (KeyTable.size() < CapacityFor(nLiveKeys + size_t(lines))) Rehash(CapacityFor(nLiveKeys + size_t(lines)));
  }

  TFileProgress& progress = FileProgress();
  const int step = progress.GetStepSize(count, 0.4f, true);
  int counter = 1;
  QStringView header;    // the name of the current section as its header gives it
  int section = -1;      // its index, once a key named it
  bool resolved = false;  // whether `section` (or leaving it out) is decided for the header
  bool skipping = false;
  qsizetype start = 0;
  int number = 0;
  while (start < size) {
    qsizetype lf = all.indexOf(u'\n', start);
    const qsizetype next = lf < 0 ? size : lf + 1;
    if (lf < 0) lf = size;
    const qsizetype end = (lf > start && lf < size && all[lf - 1] == u'\r') ? lf - 1 : lf;
    const QStringView line = all.sliced(start, end - start);
    ++number;
    start = next;
    if (!line.isEmpty()) {
      const QChar first = line.front();
      if (first == u'[') {
        const qsizetype close = line.indexOf(u']');
        header = close < 0 ? QStringView() : line.sliced(1, close - 1);
        if (close < 0) {
          QStringView shown = line.left(60);
          if (shown.endsWith(u'\r')) shown.chop(1);
          UnclosedHeaders << QStringLiteral("line %1: the section header \"%2\" has no closing \"]\"")
                                 .arg(number)
                                 .arg(shown.toString());
        }
        resolved = false;
      } else if (first != u';') {
        if (!resolved) {
          // The header's section is named by its first key, as a write would name it.
          const TFolded folded(header);
          const size_t hash = folded.Hash();
          section = FindFolded(folded.View(), hash);
          skipping = section < 0 && leaveOut && (*leaveOut)(folded.View());
          if (section < 0 && !skipping) section = AddSection(header.toString(), hash);
          resolved = true;
        }
        if (!skipping) {
          const qsizetype eq = line.indexOf(u'=');
          const QStringView ident = eq < 0 ? QStringView() : line.first(eq);
          const TFolded folded(ident);
          TKey& key = Keys[size_t(PutKey(section, folded.View(), folded.Hash()))];
          key.Ident = ident;
          key.Value = eq < 0 ? line : line.sliced(eq + 1);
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
  qsizetype length = 0;
  for (const TSectionEntry& sec : Sections) {
    length += sec.sName.size() + 4;
    for (int k = sec.nFirst; k >= 0; k = Keys[size_t(k)].nNext)
      length += Keys[size_t(k)].Ident.size() + Keys[size_t(k)].Value.size() + 3;
  }
  QByteArray out;
  out.reserve(length);
  for (const TSectionEntry& sec : Sections) {
    out.append('[');
    AppendPart(out, sec.sName);
    out.append("]\r\n", 3);
    for (int k = sec.nFirst; k >= 0; k = Keys[size_t(k)].nNext) {
      const TKey& key = Keys[size_t(k)];
      AppendPart(out, key.Ident);
      out.append('=');
      AppendPart(out, key.Value);
      out.append("\r\n", 2);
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

int TpxSection::FindFolded(QStringView folded, size_t hash) const {
  if (SectionTable.empty()) return -1;
  const size_t mask = SectionTable.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const int s = SectionTable[i];
    if (s < 0) return -1;
    const TSectionEntry& sec = Sections[size_t(s)];
    if (sec.nHash == hash && FoldsTo(sec.sName, folded)) return s;
  }
}

int TpxSection::FindSection(QAnyStringView Section) const {
  // Sections are mostly asked for many times in a row (a cell's keys): the same text as the last
  // one asked for is the same section.
  if (nLastSection >= 0 && QAnyStringView::equal(Section, Sections[size_t(nLastSection)].sName))
    return nLastSection;
  const TFolded folded(Section);
  const int s = FindFolded(folded.View(), folded.Hash());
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
  const TFolded folded(Section);
  nLastSection = AddSection(Section.toString(), folded.Hash());
  return nLastSection;
}

int TpxSection::FindKey(int section, QStringView folded, size_t hash) const {
  if (KeyTable.empty()) return -1;
  const size_t mask = KeyTable.size() - 1;
  for (size_t i = Mix(hash, section) & mask;; i = (i + 1) & mask) {
    const int k = KeyTable[i];
    if (k < 0) return -1;
    const TKey& key = Keys[size_t(k)];
    if (key.nIdentHash == hash && key.nSection == section && FoldsTo(key.Ident, folded)) return k;
  }
}

const TpxSection::TKey* TpxSection::Find(QAnyStringView Section, QAnyStringView Ident) const {
  const int s = FindSection(Section);
  if (s < 0) return nullptr;
  const TFolded folded(Ident);
  const int k = FindKey(s, folded.View(), folded.Hash());
  return k < 0 ? nullptr : &Keys[size_t(k)];
}

void TpxSection::InsertIntoTable(int slot) {
  const size_t mask = KeyTable.size() - 1;
  const TKey& key = Keys[size_t(slot)];
  size_t i = Mix(key.nIdentHash, key.nSection) & mask;
  while (KeyTable[i] >= 0) i = (i + 1) & mask;
  KeyTable[i] = slot;
}

void TpxSection::Rehash(size_t capacity) {
  KeyTable.assign(capacity, -1);
  for (size_t k = 0; k < Keys.size(); ++k)
    if (Keys[k].nSection >= 0) InsertIntoTable(int(k));
}

void TpxSection::RemoveKey(int slot) {
  TKey& key = Keys[size_t(slot)];
  // Out of the table, closing the gap behind it (linear probing).
  const size_t mask = KeyTable.size() - 1;
  size_t i = Mix(key.nIdentHash, key.nSection) & mask;
  while (KeyTable[i] != slot) i = (i + 1) & mask;
  for (size_t j = (i + 1) & mask; KeyTable[j] >= 0; j = (j + 1) & mask) {
    const TKey& other = Keys[size_t(KeyTable[j])];
    const size_t home = Mix(other.nIdentHash, other.nSection) & mask;
    // Move the entry at j into the gap at i when its home does not lie in (i, j].
    const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!between) {
      KeyTable[i] = KeyTable[j];
      i = j;
    }
  }
  KeyTable[i] = -1;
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

int TpxSection::PutKey(int section, QStringView folded, size_t hash) {
  const int old = FindKey(section, folded, hash);
  if (old >= 0) RemoveKey(old);
  if (KeyTable.size() < CapacityFor(nLiveKeys + 1)) Rehash(CapacityFor(nLiveKeys + 1));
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
  key.nIdentHash = hash;
  key.nSection = section;
  TSectionEntry& sec = Sections[size_t(section)];
  key.nPrev = sec.nLast;
  key.nNext = -1;
  if (sec.nLast >= 0) Keys[size_t(sec.nLast)].nNext = slot;
  else sec.nFirst = slot;
  sec.nLast = slot;
  ++nLiveKeys;
  InsertIntoTable(slot);
  return slot;
}

QString TpxSection::Interned(QAnyStringView ident) {
  // Written idents are mostly the same few names over and over (one set per cell): each is kept
  // once and shared.
  if (IdentTable.size() < CapacityFor(Idents_.size() + 1)) {
    IdentTable.assign(CapacityFor(Idents_.size() + 1), -1);
    const size_t mask = IdentTable.size() - 1;
    for (size_t n = 0; n < Idents_.size(); ++n) {
      size_t i = qHash(Idents_[n], size_t(0)) & mask;
      while (IdentTable[i] >= 0) i = (i + 1) & mask;
      IdentTable[i] = int(n);
    }
  }
  const QString* found = nullptr;
  // The exact text decides; its own hash finds it.
  QVarLengthArray<char16_t, 64> exact;
  bool plain = true;
  ident.visit([&](auto v) {
    using TView = decltype(v);
    exact.resize(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
      char16_t u;
      if constexpr (std::is_same_v<TView, QStringView>) u = v[i].unicode();
      else u = char16_t(static_cast<unsigned char>(v.data()[i]));
      if (u >= 0x80 && !std::is_same_v<TView, QStringView>) plain = false;
      exact[i] = u;
    }
  });
  if (!plain) return ident.toString();
  const QStringView text(exact.constData(), exact.size());
  const size_t mask = IdentTable.size() - 1;
  size_t i = qHash(text, size_t(0)) & mask;
  for (; IdentTable[i] >= 0; i = (i + 1) & mask)
    if (Idents_[size_t(IdentTable[i])] == text) {
      found = &Idents_[size_t(IdentTable[i])];
      break;
    }
  if (found) return *found;
  Idents_.push_back(text.toString());
  IdentTable[i] = int(Idents_.size()) - 1;
  return Idents_.back();
}

// ---- writing and reading keys ------------------------------------------------------------------

void TpxSection::WriteString(QAnyStringView Section, QAnyStringView Ident, const QString& Value) {
  const int section = IndexOfSection(Section);
  const TFolded folded(Ident);
  const size_t hash = folded.Hash();
  QString ident = Interned(Ident);
  TKey& key = Keys[size_t(PutKey(section, folded.View(), hash))];
  key.sIdent = std::move(ident);
  key.Ident = key.sIdent;
  key.Own.IDVal = Value;
  key.bOwnValue = true;
  key.Value = key.Own.IDVal;
}

void TpxSection::WriteInteger(QAnyStringView Section, QAnyStringView Ident, int Value) {
  WriteString(Section, Ident, QString::number(Value));
}

void TpxSection::WriteByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Value) {
  WriteString(Section, Ident, QString::number(unsigned(Value)));
}

void TpxSection::WriteBool(QAnyStringView Section, QAnyStringView Ident, bool Value) {
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<QStringView> TpxSection::ReadValue(QAnyStringView Section, QAnyStringView Ident) {
  const int section = IndexOfSection(Section);
  const TFolded folded(Ident);
  const int k = FindKey(section, folded.View(), folded.Hash());
  if (k < 0) return std::nullopt;
  return Keys[size_t(k)].Value;
}

QString TpxSection::ReadString(QAnyStringView Section, QAnyStringView Ident, const QString& Default) {
  const int section = IndexOfSection(Section);
  const TFolded folded(Ident);
  const int k = FindKey(section, folded.View(), folded.Hash());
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
  WriteString(Section, Ident, FloatToStr(Value));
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
  const TFolded key(QStringView{Section});
  const QString folded = key.View().toString();
  EraseSections([&](const QString& name) { return TFolded(QStringView{name}).View() == folded; });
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
