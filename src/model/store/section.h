#pragma once
// `TpxSection`: the in-memory store of an ini-style text file (sequence files).
//
// A store lives for one file operation: created for a file (which reads it at once), queried or
// filled, written in one piece, freed. It never touches the file between `ReadFile` and
// `WriteFile`.
//
// Conventions of the files written through it (every sequence object's keys follow them):
//   - a section is a line "[" + name + "]", a key a line ident + "=" + value; nothing around
//     the "=" is added or trimmed; no blank lines and no comments are written;
//   - on reading, blank lines and lines beginning with ";" are skipped (comments do not survive
//     a read and write); lines before the first header belong to the section with the empty name;
//     a line without "=" is an empty ident with the whole line as value;
//   - integers and bytes as decimal text, booleans as "1" and "0" (only exactly these are
//     recognised on reading); floats in the general form of the user's locale (`WriteFloat`);
//   - CR LF line ends (LF alone is accepted on reading), Windows-1252 text.
// Sections stand in the order in which they were first named (by a read or a write), idents in
// the order of their last write: rewriting a key, even with the same value, moves it to the end of
// its section. Section names and idents match without regard to letter case; a section keeps the
// case with which it was first named, an ident the case of its last write.
//
// Reading a key names its section: a section that was asked for but absent then exists, empty, and
// `WriteFile` writes its header alone.
//
// The store keeps the text of the file it read in one piece and its keys as views into it:
// reading a file costs a pass over its bytes (with sections left out, only the kept ones are
// decoded), and the memory it takes is in proportion to the file. A small section finds its keys
// by walking them; the keys of large ones are in one table. Names and idents are passed as any
// string view (a literal costs no conversion); matching folds ASCII letters itself and anything
// else as QString::toCaseFolded.
//
// Reading and writing are tuned for speed (the hashing and copying eight bytes at a time in
// section_words.h, which `TSectionText` shares; the tables; the buffers kept for the next file),
// and one benchmark guards that tuning: `build/bench_crafted_inputs` (bench/crafted_inputs.cpp)
// reads a sequence of 1,000 cells, writes it over itself and writes 10,000 cells back, each within
// 3 x a plain reader or writer of the same bytes (exit status 1 on a miss). Run it after a change
// here, in section.cpp, section_text.cpp or section_words.h.
#include <QAnyStringView>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/store/key_writer.h"

class TSectionText;

// The value of one ident.
struct TpxIDVal {
  QString IDVal;
};

class TpxSection : public TKeyWriter {
public:
  // The largest file the store reads (a larger one, a FIFO or a device is an EInOutError). A
  // sequence holds at most 100 runs of 100 sets; with the longest cells this program writes (some
  // 2 KB each) that is 20 MB. 256 MB leaves room for keys and comments of other programs; a
  // larger file is no sequence.
  static constexpr qint64 kMaxFileBytes = qint64(256) << 20;

  // An empty store for `FileName`, which is read at once (a missing file leaves it empty).
  // EInOutError when the file exists but cannot be read.
  explicit TpxSection(const QString& FileName);
  // As above, leaving out every section whose case-folded name `leaveOut` accepts: the store is
  // the one that reading the whole file and erasing those sections gives, but their lines are
  // only passed over (a writer that replaces them does not parse them first).
  TpxSection(const QString& FileName, const std::function<bool(QStringView)>& leaveOut);
  // As above, for a file whose text the caller knows to be `head` followed by sections that
  // `leaveOut` accepts alone (what `WriteFile` with `After` writing only such sections left): the
  // store is read from `head`, not from the file.
  TpxSection(const QString& FileName, const std::function<bool(QStringView)>& leaveOut, const QByteArray& head);
  ~TpxSection() override;
  TpxSection(const TpxSection&) = delete;
  TpxSection& operator=(const TpxSection&) = delete;

  // Adds the contents of the file to the store. A missing file changes nothing; a file that cannot
  // be read raises EInOutError. Shows the file-progress bar and fills 40 % of it.
  void ReadFile();
  // Writes the whole store to the file, replacing its previous contents. The text goes to a
  // temporary file in the same folder that is renamed over the old one, so a failed write
  // (EInOutError) leaves the old file as it was.
  void WriteFile();
  // As WriteFile, with the sections that `After` writes into the text it is given after the
  // store's own: sections that the store does not hold (std::logic_error, and the old file stays,
  // when it does), each written once, which go straight into the file.
  // `head`, when given, receives the store's text that was written before `After`'s sections, once
  // the file is in place.
  void WriteFile(const std::function<void(TSectionText&)>& After, QByteArray* head = nullptr);

  void WriteString(QAnyStringView Section, QAnyStringView Ident, const QString& Value) override;
  void WriteInteger(QAnyStringView Section, QAnyStringView Ident, int Value) override;
  void WriteByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Value) override;
  void WriteBool(QAnyStringView Section, QAnyStringView Ident, bool Value) override;
  // The general float form of the user's locale (up to 15 significant digits). A single-precision
  // field is passed widened: 0.1f is written "0.100000001490116".
  void WriteFloat(QAnyStringView Section, QAnyStringView Ident, double Value) override;

  // The value, or Default when the ident is absent.
  QString ReadString(QAnyStringView Section, QAnyStringView Ident, const QString& Default);
  // The value as the store holds it, or nothing when the ident is absent; it names the section as
  // ReadString does. The view is valid until the store next changes.
  std::optional<QStringView> ReadValue(QAnyStringView Section, QAnyStringView Ident);
  // Default when absent or not an integer. A value that is there but is no whole number is also
  // noted in `NotWholeNumbers`.
  int ReadInteger(QAnyStringView Section, QAnyStringView Ident, int Default);
  // As ReadInteger; a number outside 0..255 raises ERangeError.
  uint8_t ReadByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Default);
  // True for exactly "1", false for exactly "0", Default for anything else or when absent.
  bool ReadBool(QAnyStringView Section, QAnyStringView Ident, bool Default);
  // The value read with the user's locale's rules; Default when absent or not a number.
  double ReadFloat(QAnyStringView Section, QAnyStringView Ident, double Default);

  // Removes a section with all its idents; nothing happens when there is none. A later write
  // names it anew, at the end of the store.
  void EraseSection(const QString& Section);
  // Removes every section whose name `which` accepts, in one pass; gives how many went.
  int EraseSections(const std::function<bool(const QString&)>& which);

  // Looking without naming: these never add a section.
  int Count() const { return int(Sections.size()); }  // number of sections
  QString SectionName(int index) const;              // as first named
  QStringList SectionNames() const;
  bool SectionExists(QAnyStringView Section) const;
  bool ValueExists(QAnyStringView Section, QAnyStringView Ident) const;
  QStringList Idents(QAnyStringView Section) const;  // in their order; empty when no section
  const QString& FileName() const { return sFileName; }

  // Every integer read (ReadInteger, ReadByte) that found its ident with a value that is no whole
  // number and gave the default instead, in the order of the reads: "[Cell(4,1)] NPoints
  // \"110<0x02>Rate=5\" is not a whole number" (control characters shown by their code).
  QStringList NotWholeNumbers;
  // Every section header of the files read that has no closing "]" (its keys went to the section
  // with the empty name), in file order: "line 7: the section header \"[Cell(2,1)\" has no
  // closing \"]\"".
  QStringList UnclosedHeaders;

private:
  // Texts that live as long as the store and never move (section names and written idents): a
  // store full of new sections costs no allocation for each name.
  class TTextArena {
  public:
    QStringView Add(QAnyStringView text);

  private:
    static constexpr qsizetype kChunk = 16 * 1024;
    std::vector<std::unique_ptr<char16_t[]>> Chunks;
    qsizetype nUsed = kChunk;  // in the last chunk
  };
  // One key. Parsed keys view into the text read; written ones into an interned ident and their
  // own value.
  struct TKey {
    QStringView Ident, Value;
    QString Own;     // a written value (`bOwn`), which `Value` views
    uint32_t nHash;  // of the case-folded ident
    int nSection;    // -1: a free slot
    int nPrev, nNext;  // neighbours in the section's order; free slots chain by nNext
    bool bOwn;
  };
  // The keys in chunks that never move: growing copies no key and touches no memory twice (a
  // vector that doubles would copy them all again and again, into pages new each time).
  class TKeySlots {
  public:
    TKey& operator[](size_t i) { return Chunks[i >> kBits][i & kMask]; }
    const TKey& operator[](size_t i) const { return Chunks[i >> kBits][i & kMask]; }
    size_t size() const { return nSize; }
    void emplace_back() {
      if ((nSize >> kBits) == Chunks.size()) Chunks.push_back(std::make_unique_for_overwrite<TKey[]>(kChunk));
      ++nSize;
    }

  private:
    static constexpr size_t kBits = 9, kChunk = size_t(1) << kBits, kMask = kChunk - 1;
    std::vector<std::unique_ptr<TKey[]>> Chunks;
    size_t nSize = 0;
  };
  // A section. A small one finds its keys by walking its list (they mostly lie side by side in
  // memory), its mask of ident hash bits telling at once of most idents that it has none of; a
  // large one has its keys in the key table.
  struct TSectionEntry {
    QStringView Name;  // as first named, in `Arena`
    uint32_t nHash = 0;  // of the case-folded name
    int nFirst = -1, nLast = -1;
    int nCount = 0;
    bool bIndexed = false;
    uint64_t nMask[2] = {0, 0};  // bit (hash % 128) of each ident that it holds or held
    bool Has(uint32_t hash) const { return (nMask[(hash >> 6) & 1] >> (hash & 63)) & 1; }
    void Note(uint32_t hash) { nMask[(hash >> 6) & 1] |= uint64_t(1) << (hash & 63); }
  };
  static constexpr int kSmallSection = 64;

  class TName;  // a name or ident as matching sees it
  void Read(const std::function<bool(QStringView)>* leaveOut, const QByteArray* head = nullptr);
  // The index of the section; a new empty section is appended when there is none.
  int IndexOfSection(QAnyStringView Section);
  int FindSection(QAnyStringView Section) const;
  int FindSection(const TName& name) const;
  int CachedSection(QAnyStringView Section) const;
  void NoteSection(int section) const;
  int AddSection(QAnyStringView name, uint32_t hash);
  int FindKey(int section, const TName& ident) const;
  const TKey* Find(QAnyStringView Section, QAnyStringView Ident) const;
  // Stores a key at the end of its section, replacing an ident that matches; gives its slot.
  // The caller sets its ident and value.
  int PutKey(int section, const TName& ident);
  void Put(QAnyStringView Section, QAnyStringView Ident, QString&& Value);
  void RemoveKey(int slot);
  void IndexSection(int section);
  void InsertIntoTable(int slot);
  void Rehash(size_t capacity);
  void RehashSections(size_t capacity);
  QStringView Interned(QAnyStringView ident, const TName& name);
  QStringView InternedByHash(QAnyStringView ident, const TName& name);  // sets nInterned
  QByteArray Text() const;
  void NoteNotWholeNumber(QAnyStringView Section, QAnyStringView Ident, QStringView text);
  int EraseWhere(const std::function<bool(const TSectionEntry&)>& which);

  QString sFileName;
  std::vector<QString> Texts;  // what ReadFile read, decoded; parsed keys view into it
  TTextArena Arena;
  std::vector<TSectionEntry> Sections;
  TKeySlots Keys;
  int nFreeKey = -1;
  // Open addressing by (section, folded ident) over the keys of the large sections: the key's
  // slot (-1 empty) and the high bits of its hash, so that a probe touches the keys it passes
  // only when their bits agree.
  struct TKeyEntry {
    int nKey = -1;
    uint32_t nTag = 0;
  };
  std::vector<TKeyEntry> KeyTable;
  size_t nIndexedKeys = 0;
  std::vector<int> IndexedSections;
  std::vector<int> SectionTable;  // by folded name
  // Written idents, each kept once: found by the hash of their folded text, told apart exactly.
  std::vector<QStringView> Idents_;
  std::vector<uint32_t> IdentHashes;
  std::vector<uint64_t> IdentFirsts;  // the first word of each (of an ASCII ident)
  std::vector<int> IdentTable;
  struct TInternCache {
    const void* pData = nullptr;
    qsizetype nSize = -1;
    int nIdent = 0;
  };
  static constexpr size_t kInternCache = 64;
  TInternCache InternCache[kInternCache];
  int nInterned = 0;
  mutable int nLastSection = -1;  // the section of the last lookup
  mutable int nPrevSection = -1;  // and the one before it
  mutable int nLastKey = -1;      // the key it found: the next lookup tries the one after it first
};
