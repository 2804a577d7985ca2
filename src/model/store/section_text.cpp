#include "model/store/section_text.h"

#include <QString>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "model/store/section_words.h"
#include "platform/numfmt.h"

namespace {

using section_words::CapacityFor;
using section_words::FoldAscii;
using section_words::LoadBytes;
using section_words::Mix;
using section_words::Narrow4;
using section_words::PutPart;
using section_words::SameUnits;
using section_words::SmallWhole;
using section_words::TWordHash;

void SetUnits(QVarLengthArray<char16_t, 64>& out, const char16_t* p, qsizetype n) {
  out.resize(n);
  if (n > 0) std::memcpy(out.data(), p, size_t(n) * sizeof(char16_t));
}

// The UTF-16 units of a text as the store keeps a name or ident (a UTF-8 text decoded).
void Widen(QAnyStringView text, QVarLengthArray<char16_t, 64>& out) {
  text.visit([&](auto v) {
    using TView = decltype(v);
    if constexpr (std::is_same_v<TView, QStringView>) {
      SetUnits(out, reinterpret_cast<const char16_t*>(v.utf16()), v.size());
    } else {
      const char* p = reinterpret_cast<const char*>(v.data());
      const qsizetype n = v.size();
      if (std::is_same_v<TView, QLatin1String> || std::all_of(p, p + n, [](char c) { return uchar(c) < 0x80; })) {
        out.resize(n);
        for (qsizetype i = 0; i < n; ++i) out[i] = char16_t(uchar(p[i]));
      } else {
        const QString wide = QString::fromUtf8(p, n);
        SetUnits(out, reinterpret_cast<const char16_t*>(wide.utf16()), wide.size());
      }
    }
  });
}

constexpr uint64_t kHigh = 0x8080808080808080ull;
// Whether the bytes of `w` that `mask` keeps are each printable ASCII (0x20..0x7F).
inline bool PrintableWord(uint64_t w, uint64_t mask) {
  const uint64_t high = kHigh & mask;
  return (w & high) == 0 && (((w | kHigh) - 0x2020202020202020ull) & high) == high;
}
// The ASCII capitals of eight bytes below 0x80 made small.
inline uint64_t FoldWord(uint64_t w) {
  const uint64_t t = w | kHigh;
  const uint64_t capitals = (t - 0x4141414141414141ull) & ~(t - 0x5B5B5B5B5B5B5B5Bull) & kHigh;
  return w | (capitals >> 2);
}
inline uint64_t BytesMask(qsizetype n) { return ~uint64_t(0) >> (8 * (8 - std::min<qsizetype>(n, 8))); }  // (n >= 1)

// The hash of a folded text. Printable ASCII, the most of every name, goes in eight bytes at a
// time (the last word filled up with zeros); a folded text with other characters unit by unit
// (such a text is never the same as an ASCII one).
//
// The hash of `n` bytes folded, when each is printable ASCII.
inline bool PlainHash(const unsigned char* s, qsizetype n, uint32_t& hash) {
  TWordHash h;
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (!PrintableWord(w, ~uint64_t(0))) return false;
    h.Word(FoldWord(w));
  }
  if (i < n) {
    const uint64_t w = LoadBytes(reinterpret_cast<const char*>(s + i), n - i);
    if (!PrintableWord(w, BytesMask(n - i))) return false;
    h.Word(FoldWord(w));
  }
  hash = h.Done(n);
  return true;
}

uint32_t HashFoldedUnits(const char16_t* folded, qsizetype n) {
  TWordHash h;
  // Eight units at a time narrowed to their bytes, which are the whole of them when all are ASCII.
  uint64_t seen = 0;
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) h.Word(uint64_t(Narrow4(folded + i, seen)) | uint64_t(Narrow4(folded + i + 4, seen)) << 32);
  uint64_t w = 0;
  for (qsizetype k = 0; i + k < n; ++k) {
    seen |= folded[i + k];
    w |= uint64_t(folded[i + k] & 0xFF) << (8 * k);
  }
  if (i < n) h.Word(w);
  if ((seen & 0xFF80FF80FF80FF80ull) == 0) return h.Done(n);
  TWordHash wide;
  for (qsizetype k = 0; k < n; ++k) wide.Word(uint64_t(folded[k]) | (uint64_t(1) << 63));
  return wide.Done(n) ^ 0x5bd1e995u;
}

// The text as matching sees it (TpxSection::TName): ASCII letters folded here, a text with other
// characters through QString::toCaseFolded; gives the hash of the folded units.
uint32_t FoldInto(const char16_t* text, qsizetype n, QVarLengthArray<char16_t, 64>& folded) {
  unsigned seen = 0;
  folded.resize(n);
  for (qsizetype i = 0; i < n; ++i) {
    seen |= text[i];
    folded[i] = FoldAscii(text[i]);
  }
  if (seen >= 0x80) {
    const QString f = QStringView(text, n).toString().toCaseFolded();
    SetUnits(folded, reinterpret_cast<const char16_t*>(f.utf16()), f.size());
  }
  return HashFoldedUnits(folded.constData(), folded.size());
}

// Whether `text` is exactly the units `stored`.
bool SameAs(QAnyStringView text, const std::u16string& stored) {
  // (An ASCII byte is its unit, in Latin-1 and UTF-8 alike.)
  if (text.size_bytes() == text.size() && text.size() == qsizetype(stored.size())) {
    const unsigned char* const b = static_cast<const unsigned char*>(text.data());
    unsigned seen = 0;
    bool same = true;
    for (size_t i = 0; i < stored.size(); ++i) {
      seen |= b[i];
      same &= stored[i] == b[i];
    }
    if (seen < 0x80) return same;
  }
  return QAnyStringView::equal(text, QStringView(stored.data(), qsizetype(stored.size())));
}

// Printable ASCII (0x20..0x7F): a unit that the text holds as its own byte.
inline bool Printable(unsigned u) { return u - 0x20u < 0x60u; }

}  // namespace

void TSectionText::TLineList::Grow() {
  const size_t capacity = std::max<size_t>(64, 2 * nCapacity);
  auto items = std::make_unique_for_overwrite<TLine[]>(capacity);
  std::copy(Items.get(), Items.get() + nSize, items.get());
  Items = std::move(items);
  nCapacity = capacity;
}

TSectionText::TBuffers& TSectionText::Spare() {
  thread_local TBuffers tSpare;
  return tSpare;
}

void TSectionText::TakeSpare() {
  TBuffers& spare = Spare();
  Out = std::move(spare.Out);
  nCapacity = std::exchange(spare.nCapacity, 0);
  pOut = Out.get();
  Lines = std::exchange(spare.Lines, {});
  LineTable = std::exchange(spare.LineTable, {});
  Folded = std::exchange(spare.Folded, {});
  Names = std::exchange(spare.Names, {});
  NameHashes = std::exchange(spare.NameHashes, {});
  NameEnds = std::exchange(spare.NameEnds, {});
  NameTags = std::exchange(spare.NameTags, {});
  NameSlots = std::exchange(spare.NameSlots, {});
}

TSectionText::TSectionText() { TakeSpare(); }
TSectionText::TSectionText(std::function<void(QByteArrayView)> sink) : Sink(std::move(sink)) { TakeSpare(); }

namespace {
// Whether a buffer of `capacity` elements of which at most `used` were needed is worth keeping:
// not when it is more than four times that and a megabyte over.
template <class T>
bool WorthKeeping(size_t capacity, size_t used) {
  return capacity * sizeof(T) <= 4 * used * sizeof(T) + (size_t(1) << 20);
}
// `from`, emptied, into `to` when it is worth keeping and larger than what `to` keeps.
template <class TBuffer>
void GiveBack(TBuffer& from, TBuffer& to, size_t used) {
  using T = typename TBuffer::value_type;
  if (from.capacity() > to.capacity() && WorthKeeping<T>(from.capacity(), std::max(used, from.size()))) {
    from.clear();
    to = std::move(from);
  }
}
}  // namespace

TSectionText::~TSectionText() {
  TBuffers& spare = Spare();
  if (nCapacity > spare.nCapacity && WorthKeeping<char>(size_t(nCapacity), size_t(std::max(nPeakUsed, nUsed)))) {
    spare.Out = std::move(Out);
    spare.nCapacity = nCapacity;
  }
  GiveBack(Lines, spare.Lines, nPeakLines);
  GiveBack(LineTable, spare.LineTable, nPeakTable);
  GiveBack(Folded, spare.Folded, nPeakFolded);
  GiveBack(Names, spare.Names, 0);
  GiveBack(NameHashes, spare.NameHashes, 0);
  GiveBack(NameEnds, spare.NameEnds, 0);
  GiveBack(NameTags, spare.NameTags, 0);
  GiveBack(NameSlots, spare.NameSlots, 0);
}

void TSectionText::Reserve(qsizetype bytes) {
  if (bytes > nCapacity) Grow(bytes - nUsed);
}

void TSectionText::Grow(qsizetype n) {
  const qsizetype capacity = std::max(nUsed + n, std::max<qsizetype>(2 * nCapacity, 64 * 1024));
  auto bigger = std::make_unique_for_overwrite<char[]>(size_t(capacity));
  if (nUsed > 0) std::memcpy(bigger.get(), pOut, size_t(nUsed));
  Out = std::move(bigger);
  pOut = Out.get();
  nCapacity = capacity;
}

namespace {
// Up to 64 UTF-16 units at `u`, when each is printable ASCII (0x20..0x7F): their bytes, their
// bytes folded (ASCII capitals made small) and their units folded; eight at a time.
bool PlainUnits(const char16_t* u, qsizetype n, unsigned char* bytes, unsigned char* foldedBytes, char16_t* folded) {
#ifdef __SSE2__
  if (n >= 8) {
    // Straight from the text, the last eight overlapping the ones before.
    const __m128i k1F = _mm_set1_epi16(0x1F), k80 = _mm_set1_epi16(0x80), k40 = _mm_set1_epi16(0x40),
                  k5B = _mm_set1_epi16(0x5B), k20 = _mm_set1_epi16(0x20);
    int all = 0xFFFF;
    const auto eight = [&](qsizetype i) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
      // (Compared as signed: a unit from 0x8000 up is below 0x20.)
      all &= _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi16(w, k1F), _mm_cmplt_epi16(w, k80)));
      const __m128i capital = _mm_and_si128(_mm_cmpgt_epi16(w, k40), _mm_cmplt_epi16(w, k5B));
      const __m128i f = _mm_or_si128(w, _mm_and_si128(capital, k20));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(folded + i), f);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(w, w));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(foldedBytes + i), _mm_packus_epi16(f, f));
    };
    for (qsizetype i = 0; i + 8 < n; i += 8) eight(i);
    eight(n - 8);
    return all == 0xFFFF;
  }
#endif
  bool ok = true;
  for (qsizetype i = 0; i < n; ++i) {
    ok &= Printable(u[i]);
    bytes[i] = static_cast<unsigned char>(u[i]);
    folded[i] = FoldAscii(u[i]);
    foldedBytes[i] = static_cast<unsigned char>(folded[i]);
  }
  return ok;
}

// The hash of a printable ASCII text from its folded bytes: PlainHash's.
uint32_t FoldedBytesHash(const unsigned char* folded, qsizetype n) {
  TWordHash h;
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, folded + i, 8);
    h.Word(w);
  }
  if (i < n) h.Word(LoadBytes(reinterpret_cast<const char*>(folded + i), n - i));
  return h.Done(n);
}

// A text of up to 64 units that is all printable ASCII as its bytes (the text's own, or narrowed
// into `buffer`), with the hash of them folded as matching sees it; nullptr for any other text.
const unsigned char* PlainText(QAnyStringView text, unsigned char* buffer, uint32_t& hash) {
  const qsizetype n = text.size();
  if (n > 64) return nullptr;
  return text.visit([&](auto v) -> const unsigned char* {
    if constexpr (std::is_same_v<decltype(v), QStringView>) {
      const char16_t* u = reinterpret_cast<const char16_t*>(v.utf16());
      unsigned seen = 0;
      for (qsizetype i = 0; i < n; ++i) {
        seen |= u[i];
        buffer[i] = static_cast<unsigned char>(u[i]);
      }
      return seen < 0x80 && PlainHash(buffer, n, hash) ? buffer : nullptr;
    } else {
      // (A printable byte is the same character in Latin-1 and UTF-8.)
      const unsigned char* b = reinterpret_cast<const unsigned char*>(v.data());
      return PlainHash(b, n, hash) ? b : nullptr;
    }
  });
}

// The tag of a name in the table of names: bits of its hash, never 0 (a free place).
inline uint16_t NameTag(uint32_t hash) { return uint16_t((hash >> 16) | 1u); }
}  // namespace

int TSectionText::FindName(QStringView folded, uint32_t hash, size_t* place) const {
  if (NameTags.empty()) return -1;
  const size_t mask = NameTags.size() - 1;
  const uint16_t tag = NameTag(hash);
  for (size_t i = Mix(hash, 0) & mask;; i = (i + 1) & mask) {
    const uint16_t t = NameTags[i];
    if (t == 0) {
      if (place) *place = i;
      return -1;
    }
    if (t != tag) continue;
    const int n = int(NameSlots[i]);
    if (NameHashes[size_t(n)] != hash) continue;
    const QStringView name = FoldedName(n);
    if (name.size() == folded.size() &&
        SameUnits(reinterpret_cast<const char16_t*>(name.utf16()), reinterpret_cast<const char16_t*>(folded.utf16()),
                  folded.size()))
      return n;
  }
}

bool TSectionText::Holds(QStringView Section) const {
  QVarLengthArray<char16_t, 64> folded;
  const uint32_t hash = FoldInto(reinterpret_cast<const char16_t*>(Section.utf16()), Section.size(), folded);
  return FindName(QStringView(folded.constData(), folded.size()), hash) >= 0;
}

void TSectionText::Enter(QAnyStringView Section) {
  // Mostly printable ASCII: its bytes are the header's, and folded they are the name as matching
  // sees it.
  unsigned char bytes[64];
  uint32_t hash = 0;
  const qsizetype n = Section.size();
  QVarLengthArray<char16_t, 64> units, folded;
  const unsigned char* plain = nullptr;
  if (Section.size_bytes() != n && n <= 64) {  // UTF-16 (a QString), the most of them
    folded.resize(n);
    unsigned char foldedBytes[64];
    if (PlainUnits(static_cast<const char16_t*>(Section.data()), n, bytes, foldedBytes, folded.data())) {
      plain = bytes;
      hash = FoldedBytesHash(foldedBytes, n);
    }
  } else {
    plain = PlainText(Section, bytes, hash);
    if (plain) {
      folded.resize(n);
      for (qsizetype i = 0; i < n; ++i) folded[i] = FoldAscii(plain[i]);
    }
  }
  if (!plain) {
    Widen(Section, units);
    hash = FoldInto(units.constData(), units.size(), folded);
  }
  const QStringView f(folded.constData(), folded.size());
  const auto setOpen = [&] {
    if (Section.size_bytes() != n) {
      sOpen.assign(static_cast<const char16_t*>(Section.data()), size_t(n));
    } else if (plain) {
      sOpen.resize(size_t(n));
      for (qsizetype i = 0; i < n; ++i) sOpen[size_t(i)] = plain[i];
    } else {
      sOpen.assign(units.constData(), size_t(units.size()));
    }
  };
  if (bOpen && f == FoldedName(Count() - 1)) {
    // The open section by another letter case.
    setOpen();
    return;
  }
  Close();
  // The name among those written, found by its hash: a name written before is refused, a new one
  // goes into the free place that the search ends at.
  const size_t count = NameHashes.size();
  if (4 * NameTags.size() < 5 * (count + 1)) {
    // Refilled, when four fifths full, with room for twice as many (at first as many as the buffer
    // kept from an earlier text holds).
    size_t capacity = 16;
    while (4 * capacity < 10 * (count + 1)) capacity *= 2;
    if (NameTags.empty())
      while (capacity * 2 <= NameTags.capacity()) capacity *= 2;
    NameTags.assign(capacity, 0);
    NameSlots.resize(capacity);
    const size_t mask = capacity - 1;
    for (size_t k = 0; k < count; ++k) {
      size_t i = Mix(NameHashes[k], 0) & mask;
      while (NameTags[i] != 0) i = (i + 1) & mask;
      NameTags[i] = NameTag(NameHashes[k]);
      NameSlots[i] = uint32_t(k);
    }
  }
  size_t place = 0;
  if (FindName(f, hash, &place) >= 0) {
    const QString shown = plain ? QString::fromLatin1(reinterpret_cast<const char*>(plain), n)
                                : QStringView(units.constData(), units.size()).toString();
    throw std::logic_error("the section \"" + shown.toStdString() + "\" is written a second time");
  }
  NameTags[place] = NameTag(hash);
  NameSlots[place] = uint32_t(count);
  NameHashes.push_back(hash);
  Names.append(folded.constData(), size_t(folded.size()));
  NameEnds.push_back(uint32_t(Names.size()));
  bOpen = true;
  setOpen();
  // The header line.
  const qsizetype size = plain ? n : units.size();
  char* p = Room(size + 4);
  *p++ = '[';
  if (plain) {
    std::memcpy(p, plain, size_t(n));
    p += n;
  } else {
    PutPart(p, QStringView(units.constData(), units.size()));
  }
  *p++ = ']';
  *p++ = '\r';
  *p = '\n';
  nBody = nUsed;
}

void TSectionText::Close() {
  if (!bOpen) return;
  nPeakUsed = std::max(nPeakUsed, nUsed);
  if (nReplaced > 0) {
    // The lines that later writes replaced go; the others keep their order.
    qsizetype to = nBody;
    for (const TLine& line : Lines) {
      if (line.nFrom < 0) continue;
      std::memmove(pOut + to, pOut + line.nFrom, size_t(line.nTo - line.nFrom));
      to += line.nTo - line.nFrom;
    }
    nUsed = to;
  }
  bOpen = false;
  nPeakLines = std::max(nPeakLines, Lines.size());
  nPeakTable = std::max(nPeakTable, LineTable.size());
  nPeakFolded = std::max(nPeakFolded, Folded.size());
  // Whole sections go on to the sink once they fill the buffer, which stays small.
  if (Sink && nUsed >= kFlushAt) {
    Sink(QByteArrayView(pOut, nUsed));
    nUsed = 0;
  }
  Lines.clear();
  LineTable.clear();
  Folded.clear();
  nMask[0] = nMask[1] = 0;
  nReplaced = 0;
  nOthers = 0;
  bNumbersRising = true;
  nLastNumber = -1;
}

namespace {
// An ident of 1 to 16 units (or bytes) of printable ASCII as its bytes in two words, the rest of
// them 0; false for any other.
inline bool ShortPlain(QAnyStringView text, uint64_t& lo, uint64_t& hi) {
  const qsizetype n = text.size();
  if (n < 1 || n > 16) return false;
  if (text.size_bytes() != n) {  // UTF-16
    const char16_t* const u = static_cast<const char16_t*>(text.data());
    unsigned char b[16] = {};
    unsigned seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
      seen |= u[i];
      b[i] = static_cast<unsigned char>(u[i]);
    }
    if (seen >= 0x80) return false;
    std::memcpy(&lo, b, 8);
    std::memcpy(&hi, b + 8, 8);
  } else if (n <= 8) {
    // (A printable byte is the same character in Latin-1 and UTF-8.)
    lo = LoadBytes(static_cast<const char*>(text.data()), n);
    hi = 0;
  } else {
    std::memcpy(&lo, text.data(), 8);
    hi = LoadBytes(static_cast<const char*>(text.data()) + 8, n - 8);
  }
  return PrintableWord(lo, BytesMask(n)) && (n <= 8 || PrintableWord(hi, BytesMask(n - 8)));
}

// Whether the `n` bytes of `lo` (printable ASCII) are a number as a list writes it: one to eight
// decimal digits, no leading zero; gives its value.
inline bool ListNumber(uint64_t lo, qsizetype n, uint32_t& value) {
  if (n > 8 || unsigned(lo & 0xFF) - '0' > 9u) return false;
  const uint64_t mask = BytesMask(n);
  // Every byte from '0' to '9': adding 0x46 carries into bit 7 above '9', subtracting 0x30
  // borrows into it below '0'.
  if ((((lo + 0x4646464646464646ull) | (lo - 0x3030303030303030ull)) & 0x8080808080808080ull & mask) != 0) return false;
  if (n > 1 && (lo & 0xFF) == '0') return false;
  uint32_t v = 0;
  for (qsizetype i = 0; i < n; ++i) v = v * 10 + uint32_t((lo >> (8 * i)) & 0xFF) - '0';
  value = v;
  return true;
}

// The hash by which a small section tells its idents apart (a function of the folded text alone):
// of an ASCII text of up to sixteen characters, from its bytes in two words (the rest 0). Every
// byte goes in with bit 0x20 set, which makes an ASCII letter's two cases one without folding it
// (and lets a few other pairs share a hash, which only costs a comparison).
inline uint32_t QuickHash(uint64_t lo, uint64_t hi, qsizetype n) {
  constexpr uint64_t k20 = TWordHash::kCaseBits;
  const uint64_t x = ((lo | k20) ^ ((hi | k20) * TWordHash::kLengthFactor) ^ uint64_t(n)) * TWordHash::kGolden;
  return uint32_t(x >> 32);
}
// A small section's mask of the quick hashes of its idents: the word and bit of one (from the
// hash's top bits, which every bit of the text goes into).
inline uint64_t& MaskWord(uint64_t* mask, uint32_t hash) { return mask[hash >> 31]; }
inline uint64_t MaskBit(uint32_t hash) { return uint64_t(1) << ((hash >> 25) & 63); }
// Of any folded text.
uint32_t QuickHashOfFolded(const char16_t* folded, qsizetype n) {
  if (n <= 16) {
    unsigned char b[16] = {};
    unsigned seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
      seen |= folded[i];
      b[i] = static_cast<unsigned char>(folded[i]);
    }
    if (seen < 0x80) {
      uint64_t lo, hi;
      std::memcpy(&lo, b, 8);
      std::memcpy(&hi, b + 8, 8);
      return QuickHash(lo, hi, n);
    }
  }
  return HashFoldedUnits(folded, n);
}
}  // namespace

inline char* TSectionText::PutLine(uint64_t lo, uint64_t hi, qsizetype n, qsizetype valueSize, uint32_t hash,
                                   uint32_t fold) {
  // The line: ident, "=", the value (for the caller), CR LF; the ident's two words go in whole
  // (what lies beyond it is written over or beyond the end).
  const qsizetype from = nUsed;
  if (nUsed + n + 3 + valueSize + 16 > nCapacity) Grow(n + 3 + valueSize + 16);
  char* p = pOut + nUsed;
  std::memcpy(p, &lo, 8);
  std::memcpy(p + 8, &hi, 8);
  p += n;
  nUsed += n + 1 + valueSize + 2;
  *p++ = '=';
  p[valueSize] = '\r';
  p[valueSize + 1] = '\n';
  Lines.push_back(TLine{hash, fold, uint32_t(n), from, nUsed});
  return p;
}

char* TSectionText::Key(QAnyStringView Section, QAnyStringView Ident, qsizetype valueSize) {
  // Mostly the very name of the open section (a cell writes all its keys into one).
  const bool open = bOpen && Section.size() == qsizetype(sOpen.size()) && Section.visit([&](auto v) {
    if constexpr (std::is_same_v<decltype(v), QStringView>)
      return SameUnits(reinterpret_cast<const char16_t*>(v.utf16()), sOpen.data(), v.size());
    else
      return SameAs(QAnyStringView(v), sOpen);
  });
  if (!open) Enter(Section);
  // Mostly a short ident of printable ASCII (a literal) in a small section (a cell's), or the
  // next number of a list: its bytes are its text, and folded they tell it apart from the
  // section's other idents.
  uint64_t lo = 0, hi = 0;
  if ((bNumbersRising || nOthers < kSmallSection) && ShortPlain(Ident, lo, hi)) {
    const qsizetype n = Ident.size();
    // The numbers of a list come in rising order: one above all before it is new to the section.
    uint32_t number = 0;
    const bool isNumber = bNumbersRising && ListNumber(lo, n, number);
    if (isNumber && int64_t(number) > nLastNumber) {
      nLastNumber = number;
      return PutLine(lo, hi, n, valueSize, 0, kNumber);
    }
    if (isNumber) MixNumbers();
    if (nOthers < kSmallSection) {
      const uint32_t hash = QuickHash(lo, hi, n);
      uint64_t& word = MaskWord(nMask, hash);
      const uint64_t bit = MaskBit(hash);
      if (word & bit) {
        // (Its folded text, made only for a line of the same hash.)
        for (size_t k = 0; k < nOthers; ++k)
          if (Lines[SmallLines[k]].nHash == hash && Lines[SmallLines[k]].nFrom >= 0) {
            const uint64_t flo = FoldWord(lo), fhi = FoldWord(hi);
            char16_t folded[16];
            for (qsizetype i = 0; i < n; ++i) folded[i] = char16_t(((i < 8 ? flo : fhi) >> (8 * (i & 7))) & 0xFF);
            ReplaceInSmall(hash, folded, n);
            break;
          }
      }
      word |= bit;
      SmallLines[nOthers++] = uint32_t(Lines.size());
      return PutLine(lo, hi, n, valueSize, hash, kInText);
    }
  }
  return AnyKey(Ident, valueSize);
}

void TSectionText::MixNumbers() {
  // A number not above the last: the numbers are idents like the others from now on (every line
  // that is not one of them is one of the others).
  bNumbersRising = false;
  const bool small = LineTable.empty() && Lines.size() < kSmallSection;
  for (size_t k = 0; k < Lines.size(); ++k) {
    TLine& line = Lines[k];
    if (line.nFold != kNumber) continue;
    line.nFold = kInText;
    if (!small) continue;  // (the table gives every line its full hash)
    uint64_t lo = 0;
    std::memcpy(&lo, pOut + line.nFrom, line.nFoldSize);  // (digits: nothing to fold)
    line.nHash = QuickHash(lo, 0, line.nFoldSize);
    MaskWord(nMask, line.nHash) |= MaskBit(line.nHash);
    SmallLines[nOthers++] = uint32_t(k);
  }
  if (!small) {
    nOthers = Lines.size();
    LineTable.clear();
    MakeLineTable();
  }
}

bool TSectionText::SameIdent(const TLine& line, uint32_t hash, const char16_t* folded, qsizetype n) const {
  if (line.nFrom < 0 || line.nHash != hash || line.nFoldSize != uint32_t(n) || line.nFold == kNumber) return false;
  if (line.nFold != kInText) return std::memcmp(Folded.data() + line.nFold, folded, size_t(n) * sizeof(char16_t)) == 0;
  const char* b = pOut + line.nFrom;
  for (qsizetype i = 0; i < n; ++i)
    if (FoldAscii(char16_t(uchar(b[i]))) != folded[i]) return false;
  return true;
}

void TSectionText::ReplaceInSmall(uint32_t hash, const char16_t* folded, qsizetype n) {
  for (size_t k = 0; k < nOthers; ++k) {
    TLine& line = Lines[SmallLines[k]];
    if (SameIdent(line, hash, folded, n)) {
      line.nFrom = -1;
      ++nReplaced;
      return;
    }
  }
}

void TSectionText::MakeLineTable() {
  // Large from now on: its lines (but a rising list's numbers) are told apart by their full
  // hashes, in the table.
  if (LineTable.empty()) {
    for (TLine& line : Lines) {
      if (line.nFold == kNumber) continue;
      if (line.nFrom < 0) line.nHash = 0;
      else if (line.nFold != kInText) line.nHash = HashFoldedUnits(Folded.data() + line.nFold, line.nFoldSize);
      else PlainHash(reinterpret_cast<const unsigned char*>(pOut + line.nFrom), line.nFoldSize, line.nHash);
    }
  } else if (LineTable.size() >= 2 * (nOthers + 1)) {
    return;
  }
  LineTable.assign(CapacityFor(nOthers + 1), -1);
  const size_t mask = LineTable.size() - 1;
  for (size_t k = 0; k < Lines.size(); ++k) {
    if (Lines[k].nFold == kNumber) continue;
    size_t i = Mix(Lines[k].nHash, 0) & mask;
    while (LineTable[i] >= 0) i = (i + 1) & mask;
    LineTable[i] = int(k);
  }
}

char* TSectionText::AnyKey(QAnyStringView Ident, qsizetype valueSize) {
  // The ident as matching sees it: its folded text, and the hash of it. A plain ident (printable
  // ASCII) is its own bytes in the text.
  const qsizetype n = Ident.size();
  unsigned char bytes[64];
  uint32_t hash = 0;
  const unsigned char* const plainBytes = PlainText(Ident, bytes, hash);
  QVarLengthArray<char16_t, 64> units, folded;
  if (plainBytes) {
    folded.resize(n);
    for (qsizetype i = 0; i < n; ++i) folded[i] = FoldAscii(plainBytes[i]);
  } else {
    Widen(Ident, units);
    hash = FoldInto(units.constData(), units.size(), folded);
  }
  const qsizetype foldSize = folded.size();
  // An ident written before in this section is replaced: its line goes, the new one is the last.
  // A small section is walked (its mask of hash bits telling at once of most idents that it does
  // not hold them), a large one has its lines in a table.
  // (A number is not one of a rising list's here: the list takes every number of up to nine
  // digits, which is a short plain ident, at once.)
  size_t place = 0;
  if (nOthers < kSmallSection) {
    hash = QuickHashOfFolded(folded.constData(), foldSize);
    uint64_t& word = MaskWord(nMask, hash);
    const uint64_t bit = MaskBit(hash);
    if (word & bit) ReplaceInSmall(hash, folded.constData(), foldSize);
    word |= bit;
    SmallLines[nOthers] = uint32_t(Lines.size());
  } else {
    MakeLineTable();
    const size_t mask = LineTable.size() - 1;
    for (place = Mix(hash, 0) & mask; LineTable[place] >= 0; place = (place + 1) & mask) {
      TLine& line = Lines[size_t(LineTable[place])];
      if (SameIdent(line, hash, folded.constData(), foldSize)) {
        // (The replaced line keeps its place in the table; nothing matches it any more.)
        line.nFrom = -1;
        ++nReplaced;
      }
    }
  }
  // The line: ident, "=", the value (for the caller), CR LF.
  const qsizetype from = nUsed;
  const qsizetype identSize = plainBytes ? n : units.size();
  char* p = Room(identSize + 1 + valueSize + 2);
  if (plainBytes) {
    std::memcpy(p, plainBytes, size_t(n));
    p += n;
  } else {
    PutPart(p, QStringView(units.constData(), units.size()));
  }
  *p++ = '=';
  p[valueSize] = '\r';
  p[valueSize + 1] = '\n';
  if (!LineTable.empty()) LineTable[place] = int(Lines.size());
  ++nOthers;
  Lines.push_back(TLine{hash, plainBytes ? kInText : uint32_t(Folded.size()), uint32_t(foldSize), from, nUsed});
  if (!plainBytes) Folded.append(folded.constData(), size_t(foldSize));
  return p;
}

void TSectionText::WriteString(QAnyStringView Section, QAnyStringView Ident, const QString& Value) {
  char* p = Key(Section, Ident, Value.size());
  PutPart(p, Value);
}

void TSectionText::WriteInteger(QAnyStringView Section, QAnyStringView Ident, int Value) {
  // Mostly a digit or two.
  if (unsigned(Value) < 100u) {
    if (Value < 10) {
      *Key(Section, Ident, 1) = char('0' + Value);
    } else {
      char* p = Key(Section, Ident, 2);
      p[0] = char('0' + Value / 10);
      p[1] = char('0' + Value % 10);
    }
    return;
  }
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, Value);
  const qsizetype n = r.ptr - digits;
  std::memcpy(Key(Section, Ident, n), digits, size_t(n));
}

void TSectionText::WriteByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Value) {
  WriteInteger(Section, Ident, Value);
}

void TSectionText::WriteBool(QAnyStringView Section, QAnyStringView Ident, bool Value) {
  *Key(Section, Ident, 1) = Value ? '1' : '0';
}

void TSectionText::WriteFloat(QAnyStringView Section, QAnyStringView Ident, double Value) {
  if (SmallWhole(Value)) WriteInteger(Section, Ident, int(Value));
  else WriteString(Section, Ident, FloatToStr(Value));
}

QByteArrayView TSectionText::Bytes() {
  Close();
  return QByteArrayView(pOut, nUsed);
}
