#pragma once
// `TSectionText`: sections that a file does not hold yet, written key by key straight into the
// bytes of the file, by the conventions of the section store (section.h): a header line
// "[" + name + "]", a line ident + "=" + value for each key, CR LF, Windows-1252, a line break
// inside a name or value written as a blank, the store's texts for integers, booleans and floats.
// Idents match as the store matches them (letter case ignored), and rewriting one moves it to the
// end of its section with the letter case of the new write, so a section written here is byte
// for byte the one that the same writes into a store give.
//
// A section is open from the first write that names it until a write names another (or `Bytes`
// is taken); naming it again after that is a logic error (std::logic_error), as the text would
// then hold it twice. The sequence writer puts the sections that it owns, each once and in order,
// after the store of the file's other sections (`TpxSection::WriteFile`), which costs a copy of the
// bytes of each key instead of a place in the store.
// Its hashing and copying of text is the store's (section_words.h), and the store's benchmark
// guards its speed as well (section.h).
#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/store/key_writer.h"

class TSectionText : public TKeyWriter {
public:
  TSectionText();
  // A text that hands each full buffer of whole sections to `sink` as it goes (`Bytes` then gives
  // what is left), so that it takes little memory however much it writes.
  explicit TSectionText(std::function<void(QByteArrayView)> sink);
  ~TSectionText() override;

  void WriteString(QAnyStringView Section, QAnyStringView Ident, const QString& Value) override;
  void WriteInteger(QAnyStringView Section, QAnyStringView Ident, int Value) override;
  void WriteByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Value) override;
  void WriteBool(QAnyStringView Section, QAnyStringView Ident, bool Value) override;
  void WriteFloat(QAnyStringView Section, QAnyStringView Ident, double Value) override;

  // The text of every section written, in order (of those not yet handed to the sink); the open
  // section is closed first. Valid until the next write.
  QByteArrayView Bytes();
  // Whether a section of that name (letter case aside) was written.
  bool Holds(QStringView Section) const;
  int Count() const { return int(NameHashes.size()); }
  // Room for a text of that many bytes, made at once.
  void Reserve(qsizetype bytes);
  // The name of the i-th section written, folded as matching sees it.
  QStringView FoldedName(int i) const {
    const uint32_t from = i == 0 ? 0 : NameEnds[size_t(i) - 1];
    return QStringView(Names.data() + from, qsizetype(NameEnds[size_t(i)] - from));
  }

private:
  // A key line of the open section.
  struct TLine {
    uint32_t nHash;      // of the folded ident (while the section is small, its quick hash)
    uint32_t nFold;      // the folded ident in `Folded`; kInText: the ident is printable ASCII, its
    uint32_t nFoldSize;  // bytes (from nFrom) are its text
    qsizetype nFrom, nTo;  // its bytes in the text; nFrom < 0: replaced by a later write
  };
  static constexpr uint32_t kInText = 0xFFFFFFFFu;
  // (nFold) a number of a list that rises, which no other ident can be: not hashed.
  static constexpr uint32_t kNumber = 0xFFFFFFFEu;
  // The lines of the open section: a list that a key line goes onto without a call.
  class TLineList {
  public:
    using value_type = TLine;
    TLineList() = default;
    TLineList(TLineList&& other) noexcept { *this = std::move(other); }
    TLineList& operator=(TLineList&& other) noexcept {
      Items = std::move(other.Items);
      nSize = std::exchange(other.nSize, 0);
      nCapacity = std::exchange(other.nCapacity, 0);
      return *this;
    }
    size_t size() const { return nSize; }
    size_t capacity() const { return nCapacity; }
    void clear() { nSize = 0; }
    TLine& operator[](size_t i) { return Items[i]; }
    TLine* begin() { return Items.get(); }
    TLine* end() { return Items.get() + nSize; }
    void push_back(const TLine& line) {
      if (nSize == nCapacity) Grow();
      Items[nSize++] = line;
    }

  private:
    void Grow();
    std::unique_ptr<TLine[]> Items;
    size_t nSize = 0, nCapacity = 0;
  };
  static constexpr size_t kSmallSection = 64;
  static constexpr qsizetype kFlushAt = 64 * 1024;
  void Enter(QAnyStringView Section);
  void Close();
  // Starts a key line: the ident, "=", room for `valueSize` bytes of value, CR LF; gives the place
  // of the value.
  char* Key(QAnyStringView Section, QAnyStringView Ident, qsizetype valueSize);
  char* AnyKey(QAnyStringView Ident, qsizetype valueSize);  // (the open section's)
  // Whether the line holds the ident whose folded text and hash are these.
  bool SameIdent(const TLine& line, uint32_t hash, const char16_t* folded, qsizetype n) const;
  // The line of the small open section that holds the ident goes (if there is one).
  void ReplaceInSmall(uint32_t hash, const char16_t* folded, qsizetype n);
  // A key line of a short plain ident (its bytes in two words, the rest 0); gives the place of
  // its value.
  char* PutLine(uint64_t lo, uint64_t hi, qsizetype n, qsizetype valueSize, uint32_t hash, uint32_t fold);
  void MixNumbers();
  // The table of a large section's lines, made or given room for one more.
  void MakeLineTable();
  char* Room(qsizetype n) {
    if (nUsed + n > nCapacity) Grow(n);
    char* at = pOut + nUsed;
    nUsed += n;
    return at;
  }
  void Grow(qsizetype n);
  // The number of the name written before, or -1 (and the free place at which its search ended,
  // when there is a table).
  int FindName(QStringView folded, uint32_t hash, size_t* place = nullptr) const;

  // The buffers of a text, kept for the thread's next one: fresh memory costs a page fault for
  // every 4 KB that a write fills, at every write. A text takes them at its start (one made while
  // another is being written, from the events of its progress window, makes its own) and gives
  // them back at its end, unless they are much larger than it needed.
  struct TBuffers {
    std::unique_ptr<char[]> Out;
    qsizetype nCapacity = 0;
    TLineList Lines;
    std::vector<int> LineTable;
    std::u16string Folded, Names;
    std::vector<uint32_t> NameHashes, NameEnds;
    std::vector<uint16_t> NameTags;
    std::vector<uint32_t> NameSlots;
  };
  static TBuffers& Spare();
  void TakeSpare();

  std::function<void(QByteArrayView)> Sink;
  std::unique_ptr<char[]> Out;
  char* pOut = nullptr;
  qsizetype nCapacity = 0;
  qsizetype nUsed = 0;
  // The open section.
  bool bOpen = false;
  std::u16string sOpen;        // its name as the last write gave it
  qsizetype nBody = 0;         // where its first key line starts
  TLineList Lines;
  std::vector<int> LineTable;  // by hash, once the section is large (-1: a free place)
  std::u16string Folded;
  uint64_t nMask[2] = {0, 0};
  int nReplaced = 0;
  // A section's keys whose idents are numbers (decimal digits, no leading zero, up to eight) in
  // rising order, as a list's are, are each new to it and need no lookup: they stand apart from
  // the others (`nOthers` of them, the lines of a small section in `SmallLines`) until a number
  // comes that is not above the last.
  bool bNumbersRising = true;
  int64_t nLastNumber = -1;
  size_t nOthers = 0;
  uint32_t SmallLines[kSmallSection];
  // The names of the sections written, folded, one after the other; found by hash in a table of
  // small tags (which a search goes through: few bytes to fetch) and the names' numbers.
  std::u16string Names;
  std::vector<uint32_t> NameHashes;
  std::vector<uint32_t> NameEnds;
  std::vector<uint16_t> NameTags;  // 0: a free place
  std::vector<uint32_t> NameSlots;
  // The most of each buffer that this text used at once (what it gives back is measured by it).
  qsizetype nPeakUsed = 0;
  size_t nPeakLines = 0, nPeakTable = 0, nPeakFolded = 0;
};
