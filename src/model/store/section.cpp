#include "model/store/section.h"

#include "platform/bounded_read.h"

#include "model/store/section_text.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "model/errors.h"
#include "model/store/file_progress.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

namespace {

QString FileError(const QString& what, const QString& path, const QString& reason) {
  return what + " \"" + path + "\": " + reason;
}

// Whether the `n` UTF-16 units at `a` and `b` are the same, compared four at a time (the last four
// of four or more overlapping the ones before).
inline bool SameUnits(const char16_t* a, const char16_t* b, qsizetype n) {
#ifdef __SSE2__
  // (Eight at a time from eight on.)
  if (n >= 8) {
    const auto same8 = [&](qsizetype i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      return _mm_movemask_epi8(_mm_cmpeq_epi16(x, y)) == 0xFFFF;
    };
    for (qsizetype i = 0; i + 8 < n; i += 8)
      if (!same8(i)) return false;
    return same8(n - 8);
  }
#endif
  const auto same4 = [&](qsizetype i) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    return x == y;
  };
  if (n >= 4) {
    for (qsizetype i = 0; i + 4 < n; i += 4)
      if (!same4(i)) return false;
    return same4(n - 4);
  }
  for (qsizetype i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

inline char16_t FoldAscii(char16_t u) { return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u; }

// The hash of a name as matching sees it: a function of its case-folded text alone. An ASCII
// text goes in eight characters at a time, as bytes, each with bit 0x20 set: that makes an ASCII
// letter's two cases one without folding it first (and lets a few other pairs share a hash, which
// only costs a comparison). A text with other than ASCII characters is folded first
// (QString::toCaseFolded), and its folded units go in.
class THasher {
public:
  void Word(uint64_t w) {
    h = (h ^ (w | 0x2020202020202020ull)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  void Unit(unsigned u) { h = ((h << 7) | (h >> 57)) ^ u; }
  uint32_t Done(qsizetype size) const {
    uint64_t x = h ^ (uint64_t(size) * 0xC2B2AE3D27D4EB4Full);
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    return uint32_t(x);
  }

private:
  uint64_t h = 0x243F6A8885A308D3ull;
};

// Up to eight bytes at `p` (1 <= n <= 8) as the low bytes of a word, without reading past them.
inline uint64_t LoadBytes(const char* p, qsizetype n) {
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return uint64_t(lo) | (uint64_t(hi) << (8 * (n - 4)));  // the overlap holds the same bytes
  }
  const auto b = [&](qsizetype i) { return uint64_t(static_cast<unsigned char>(p[i])); };
  return b(0) | (b(n / 2) << (8 * (n / 2))) | (b(n - 1) << (8 * (n - 1)));
}

// Four UTF-16 units at `p` narrowed to their low bytes; `seen` gathers their high bits.
inline uint32_t Narrow4(const char16_t* p, uint64_t& seen) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  seen |= w;
  const uint64_t x = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
  return uint32_t(x | (x >> 16));
}

// The hash of `size` bytes or UTF-16 units; false when one of them is not ASCII.
// `first` gets the first eight of them as they are (the rest of the word 0).
bool HashAscii(const char* text, qsizetype size, uint32_t& hash, uint64_t& first) {
  THasher h;
  uint64_t seen = 0;
  qsizetype i = 0;
  first = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, text + i, 8);
    if (i == 0) first = w;
    seen |= w;
    h.Word(w);
  }
  if (i < size) {
    const uint64_t w = LoadBytes(text + i, size - i);
    if (i == 0) first = w;
    seen |= w;
    h.Word(w);
  }
  hash = h.Done(size);
  return (seen & 0x8080808080808080ull) == 0;
}

bool HashAscii(const char16_t* text, qsizetype size, uint32_t& hash, uint64_t& first) {
  THasher h;
  uint64_t seen = 0;
  qsizetype i = 0;
  first = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t w = uint64_t(Narrow4(text + i, seen)) | uint64_t(Narrow4(text + i + 4, seen)) << 32;
    if (i == 0) first = w;
    h.Word(w);
  }
  const qsizetype n = size - i;
  uint64_t w = 0;
  if (n >= 4) {
    w = uint64_t(Narrow4(text + i, seen)) | uint64_t(Narrow4(text + size - 4, seen)) << (8 * (n - 4));
  } else if (n > 0) {
    const auto u = [&](qsizetype k) {
      seen |= text[i + k];
      return uint64_t(text[i + k] & 0xFF);
    };
    w = u(0) | (u(n / 2) << (8 * (n / 2))) | (u(n - 1) << (8 * (n - 1)));
  }
  if (n > 0) {
    if (i == 0) first = w;
    h.Word(w);
  }
  hash = h.Done(size);
  return (seen & 0xFF80FF80FF80FF80ull) == 0;
}

bool IsAsciiText(QStringView s) {
  unsigned seen = 0;
  for (const QChar c : s) seen |= c.unicode();
  return seen < 0x80;
}

uint32_t HashFolded(QStringView folded) {
  uint32_t hash = 0;
  uint64_t first = 0;
  if (HashAscii(reinterpret_cast<const char16_t*>(folded.utf16()), folded.size(), hash, first)) return hash;
  THasher h;
  for (const QChar c : folded) h.Unit(c.unicode());
  return h.Done(folded.size());
}

}  // namespace

// A name or ident as matching sees it: letter case ignored, ASCII letters folded here, text with
// other characters through QString::toCaseFolded.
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
  // An ASCII text whose hash is known.
  TName(QStringView ascii, uint32_t hash, uint64_t first)
      : p16(reinterpret_cast<const char16_t*>(ascii.utf16())), nSize(ascii.size()), nHash(hash), nFirst(first) {}
  uint32_t Hash() const { return nHash; }
  // An ASCII name's first eight characters as bytes (0 after its end): with its size, the whole
  // of a name of up to eight.
  bool Ascii() const { return bAscii; }
  uint64_t First() const { return nFirst; }
  qsizetype Size() const { return nSize; }
  // Whether `stored` is the same name.
  bool Matches(QStringView stored) const {
    if (bAscii) {
      if (stored.size() == nSize) {
        if (Is(stored)) return true;
        const char16_t* s = reinterpret_cast<const char16_t*>(stored.utf16());
        qsizetype i = 0;
        for (; i < nSize; ++i) {
          const char16_t a = s[i], b = At(i);
          if (a == b) continue;
          if (a >= 0x80) break;
          if (FoldAscii(a) != FoldAscii(b)) return false;
        }
        if (i == nSize) return true;
      } else if (IsAsciiText(stored)) {
        return false;  // ASCII folds keep the length
      }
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
  // Whether it is 1 to 9 decimal digits.
  bool IsNumber() const {
    if (nSize < 1 || nSize > 9) return false;
    for (qsizetype i = 0; i < nSize; ++i)
      if (unsigned(At(i)) - u'0' > 9u) return false;
    return true;
  }
  // Whether `text` is exactly this name, letter case and all.
  bool Is(QStringView text) const {
    if (text.size() != nSize) return false;
    const char16_t* const t = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype i = 0;
    if (p16) return SameUnits(t, p16, nSize);
    if (!bAscii) return QAnyStringView::equal(bLatin1 ? QAnyStringView(QLatin1String(p8, nSize))
                                                      : QAnyStringView(QUtf8StringView(p8, nSize)),
                                              text);
    uint64_t seen = 0;
    for (; i + 4 <= nSize; i += 4) {
      uint32_t b;
      std::memcpy(&b, p8 + i, 4);
      if (Narrow4(t + i, seen) != b) return false;
    }
    for (; i < nSize; ++i)
      if (t[i] != static_cast<unsigned char>(p8[i])) return false;
    return (seen & 0xFF80FF80FF80FF80ull) == 0;
  }

private:
  char16_t At(qsizetype i) const { return p16 ? p16[i] : char16_t(static_cast<unsigned char>(p8[i])); }
  void Set(const char16_t* wide, const char* narrow, qsizetype size) {
    p16 = wide;
    p8 = narrow;
    nSize = size;
    bAscii = wide ? HashAscii(wide, size, nHash, nFirst) : HashAscii(narrow, size, nHash, nFirst);
    if (!bAscii) {
      const QString whole = p16      ? QString(reinterpret_cast<const QChar*>(p16), size)
                            : bLatin1 ? QString::fromLatin1(p8, size)
                                      : QString::fromUtf8(p8, size);
      sFolded = whole.toCaseFolded();
      nHash = HashFolded(sFolded);
    }
  }

  const char16_t* p16 = nullptr;
  const char* p8 = nullptr;
  qsizetype nSize = 0;
  bool bLatin1 = false;
  bool bAscii = true;
  QString sFolded;
  uint32_t nHash = 0;
  uint64_t nFirst = 0;
};

namespace {

inline size_t Mix(uint32_t h, int section) {
  uint64_t x = (uint64_t(h) << 32 | unsigned(section)) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return size_t(x);
}

// Bytes of `w` that are 0 get their high bit set; the lowest bit set is exactly the first such
// byte (borrows may set bits above it).
inline uint64_t ZeroBytes(uint64_t w) { return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull; }

size_t CapacityFor(size_t entries) {
  size_t c = 16;
  while (c < entries * 2) c <<= 1;
  return c;
}

// An open-addressed table of `count` entries (`hashOf(n)` the hash of entry n) refilled, when it
// is half full, with room for one more.
template <class THashOf>
void MakeRoomForOneMore(std::vector<int>& table, size_t count, THashOf hashOf) {
  if (table.size() >= 2 * (count + 1)) return;
  table.assign(CapacityFor(count + 1), -1);
  const size_t mask = table.size() - 1;
  for (size_t n = 0; n < count; ++n) {
    size_t i = Mix(hashOf(n), 0) & mask;
    while (table[i] >= 0) i = (i + 1) & mask;
    table[i] = int(n);
  }
}

// One part of a line of the written file (Windows-1252) at `out`, which it moves on. Line breaks
// inside a name or value would split the key into several lines (and could forge sections or
// keys), so they are written as blanks.
// Four UTF-16 units at `s` as their bytes at `o` when each is printable ASCII (0x20..0x7F).
inline bool PutPrintable4(char* o, const char16_t* s) {
  uint64_t w;
  std::memcpy(&w, s, 8);
  if ((w & 0xFF80FF80FF80FF80ull) != 0 ||
      ((w + 0x0060006000600060ull) & 0x0080008000800080ull) != 0x0080008000800080ull)
    return false;
  const uint64_t x = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
  const uint32_t bytes = uint32_t(x | (x >> 16));
  std::memcpy(o, &bytes, 4);
  return true;
}

#ifdef __SSE2__
// Eight units at `s` as their bytes at `o` when each is printable ASCII.
inline bool PutPrintable8(char* o, const char16_t* s) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  // (Compared as signed: a unit from 0x8000 up is below 0x20.)
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(w, _mm_set1_epi16(0x1F)), _mm_cmplt_epi16(w, _mm_set1_epi16(0x80)));
  if (_mm_movemask_epi8(printable) != 0xFFFF) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(w, w));
  return true;
}
#endif

inline void PutPart(char*& out, QStringView text) {
  const char16_t* const s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  char* o = out;
  out = o + n;
  // Printable ASCII, the most of every file, as it is, eight or four characters at a time (the
  // last ones of a text overlapping the ones before).
  qsizetype i = 0;
#ifdef __SSE2__
  if (n >= 8) {
    while (i + 8 <= n && PutPrintable8(o + i, s + i)) i += 8;
    if (i == n || (i + 8 > n && PutPrintable8(o + n - 8, s + n - 8))) return;
  }
#endif
  while (i + 4 <= n && PutPrintable4(o + i, s + i)) i += 4;
  if (i == n || (n >= 4 && i + 4 > n && PutPrintable4(o + n - 4, s + n - 4))) return;
  for (; i < n; ++i) {
    const char16_t u = s[i];
    if (unsigned(u) - 0x20u < 0x60u) o[i] = char(u);
    else if (u == u'\r' || u == u'\n') o[i] = ' ';
    else o[i] = AnsiChar(u);
  }
}

// The start of the next line at or after `p` that begins with "[" (a section header), or `stop`.
// `p` is the start of a line.
const char* NextHeader(const char* p, const char* stop) {
  while (p < stop) {
    if (*p == '[') return p;
    const char* at = static_cast<const char*>(std::memchr(p, '[', size_t(stop - p)));
    if (!at) return stop;
    if (at[-1] == '\n') return at;
    p = at + 1;
    // Not at the start of its line: go on from the next line.
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
    if (!lf) return stop;
    p = lf + 1;
  }
  return stop;
}

// The `n` bytes at `p`, when each is ASCII, folded (ASCII capitals made small) into UTF-16 units
// at `out`; sixteen at a time for a name of up to 64 (`out` then has room for a multiple of
// sixteen), which reads up to `kNameSlack` bytes beyond the name (there are that many).
constexpr qsizetype kNameSlack = 16;

constexpr qint64 kMaxSectionFileBytes = TpxSection::kMaxFileBytes;
bool FoldAsciiBytes(const char* p, qsizetype n, char16_t* out) {
#ifdef __SSE2__
  if (n <= 64) {
    const __m128i k40 = _mm_set1_epi8(0x40), k5B = _mm_set1_epi8(0x5B), k20 = _mm_set1_epi8(0x20);
    const __m128i zero = _mm_setzero_si128();
    int high = 0;
    for (qsizetype i = 0; i < n; i += 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const int lanes = n - i >= 16 ? 0xFFFF : (1 << (n - i)) - 1;
      high |= _mm_movemask_epi8(w) & lanes;
      const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(w, k40), _mm_cmplt_epi8(w, k5B));
      const __m128i f = _mm_or_si128(w, _mm_and_si128(capital, k20));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(f, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(f, zero));
    }
    return high == 0;
  }
#endif
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(p[i]);
    if (b >= 0x80) return false;
    out[i] = char16_t(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  return true;
}

// The lines in [p, stop): each LF ends one, text after the last LF is one more.
qsizetype LinesIn(const char* p, const char* stop) {
  qsizetype n = 0;
  const char* at = p;
#ifdef __SSE2__
  // Sixteen bytes at a time: each LF subtracts -1 from its byte's count, summed every 255 rounds.
  const __m128i lf = _mm_set1_epi8('\n');
  while (stop - at >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (int k = 0; k < 255 && stop - at >= 16; ++k, at += 16)
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), lf));
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    n += qsizetype(_mm_cvtsi128_si64(sums)) + qsizetype(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#else
  // Eight bytes at a time: the LFs become the high bits of their bytes, which are summed.
  while (stop - at >= 8) {
    uint64_t sums = 0;
    for (int k = 0; k < 255 && stop - at >= 8; ++k, at += 8) {
      uint64_t w;
      std::memcpy(&w, at, 8);
      const uint64_t x = w ^ 0x0A0A0A0A0A0A0A0Aull;
      sums += (~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & 0x8080808080808080ull) >> 7;
    }
    sums = (sums & 0x00FF00FF00FF00FFull) + ((sums >> 8) & 0x00FF00FF00FF00FFull);
    n += qsizetype((sums * 0x0001000100010001ull) >> 48);
  }
#endif
  for (; at < stop; ++at) n += *at == '\n';
  if (stop > p && stop[-1] != '\n') ++n;
  return n;
}

}  // namespace

QStringView TpxSection::TTextArena::Add(QAnyStringView text) {
  const qsizetype size = text.size();  // in units of its own encoding
  if (size == 0) return QStringView(u"");
  const auto room = [&](qsizetype units) -> char16_t* {
    if (units > kChunk / 4) {  // a long text on its own, before the chunk being filled
      Chunks.insert(Chunks.begin(), std::make_unique_for_overwrite<char16_t[]>(size_t(units)));
      return Chunks.front().get();
    }
    if (nUsed + units > kChunk) {
      Chunks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(kChunk)));
      nUsed = 0;
    }
    char16_t* at = Chunks.back().get() + nUsed;
    nUsed += units;
    return at;
  };
  return text.visit([&](auto v) -> QStringView {
    using TView = decltype(v);
    if constexpr (std::is_same_v<TView, QStringView>) {
      char16_t* at = room(size);
      std::copy(v.utf16(), v.utf16() + size, at);
      return QStringView(at, size);
    } else {
      const char* p = reinterpret_cast<const char*>(v.data());
      if (std::is_same_v<TView, QLatin1String> || std::all_of(p, p + size, [](char c) { return uchar(c) < 0x80; })) {
        char16_t* at = room(size);
        for (qsizetype i = 0; i < size; ++i) at[i] = char16_t(uchar(p[i]));
        return QStringView(at, size);
      }
      const QString wide = QString::fromUtf8(p, size);
      char16_t* at = room(wide.size());
      std::copy(wide.utf16(), wide.utf16() + wide.size(), at);
      return QStringView(at, wide.size());
    }
  });
}

TpxSection::TpxSection(const QString& FileName) : sFileName(FileName) { ReadFile(); }

TpxSection::TpxSection(const QString& FileName, const std::function<bool(QStringView)>& leaveOut)
    : sFileName(FileName) {
  Read(&leaveOut);
}

TpxSection::TpxSection(const QString& FileName, const std::function<bool(QStringView)>& leaveOut,
                       const QByteArray& head)
    : sFileName(FileName) {
  Read(&leaveOut, &head);
}

TpxSection::~TpxSection() = default;

void TpxSection::ReadFile() { Read(nullptr); }

void TpxSection::Read(const std::function<bool(QStringView)>* leaveOut, const QByteArray* head) {
  TProgressShown shown;
  QFile file;
  if (!head) {
    // A FIFO or a device in the file's place is refused at once, as is a file larger than any
    // store this program reads.
    QString why;
    switch (OpenFileBounded(file, sFileName, kMaxSectionFileBytes, &why)) {
      case TReadFile::rfOk: break;
      case TReadFile::rfMissing: return;
      default: throw EInOutError(FileError("Cannot open file", sFileName, why).toStdString());
    }
  }
  // Into this thread's read buffer, kept for the next file: a fresh one costs a page fault for
  // every 4 KB of the file at every read. The buffer is taken out while it is in use (a file read
  // meanwhile, from the progress window's events, makes its own) and given back at the end; it
  // gives its memory back once it is much larger than the file read.
  thread_local std::vector<char> tSpare;
  struct TBuffer {
    std::vector<char> Bytes = std::move(tSpare);
    ~TBuffer() {
      if (Bytes.capacity() > tSpare.capacity()) tSpare = std::move(Bytes);
    }
  } buffer;
  std::vector<char>& bytes = buffer.Bytes;
  const qint64 expected = head ? head->size() : std::max<qint64>(file.size(), 0);
  if (bytes.capacity() > size_t(4 * expected + (1 << 20))) std::vector<char>().swap(bytes);
  bytes.resize(size_t(expected) + kNameSlack);
  qint64 got = 0;
  if (head) {
    std::memcpy(bytes.data(), head->constData(), size_t(expected));
    got = expected;
  }
  while (!head) {
    if (got == qint64(bytes.size())) bytes.resize(bytes.size() * 2);
    const qint64 n = file.read(bytes.data() + got, qint64(bytes.size()) - got);
    if (n < 0)
      throw EInOutError(FileError("Cannot read file", sFileName, file.errorString()).toStdString());
    if (n == 0) break;
    got += n;
    if (got > kMaxSectionFileBytes)  // it grew while it was read
      throw EInOutError(FileError("Cannot read file", sFileName,
                                  QStringLiteral("it holds more than the %1 bytes such a file can have")
                                      .arg(kMaxSectionFileBytes))
                            .toStdString());
  }
  file.close();
  // (Room for reading a header's name sixteen bytes at a time.)
  if (bytes.size() < size_t(got) + kNameSlack) bytes.resize(size_t(got) + kNameSlack);
  const char* const raw = bytes.data();
  const char* const stop = raw + got;
  // The lines: each ends at LF, a CR just before the LF belongs to the line end; text after the
  // last line end is a line of its own. An empty file counts as one line.
  const qsizetype lines = LinesIn(raw, stop);
  // (Held below the count at which the step size would overflow.)
  const int count = int(std::clamp<qsizetype>(lines, 1, 0x3fffffff));
  TFileProgress& progress = FileProgress();
  const int step = progress.GetStepSize(count, 0.4f, true);
  int counter = 1;
  const auto counted = [&](qsizetype n) {
    for (; n > 0; --n)
      if (++counter > step) {
        progress.StepIt();
        progress.ProcessMessages();
        counter = 1;
      }
  };

  // The text, one unit for each byte (so that the bytes and the text have the same places). With
  // sections left out only the lines kept are decoded, section by section, into their places:
  // the rest of the text is never touched.
  if (leaveOut) Texts.emplace_back(qsizetype(got), Qt::Uninitialized);
  else Texts.push_back(FromAnsi(raw, qsizetype(got)));
  const char16_t* const base = reinterpret_cast<const char16_t*>(Texts.back().utf16());
  char16_t* const into = leaveOut ? reinterpret_cast<char16_t*>(Texts.back().data()) : nullptr;
  const auto view = [&](const char* from, const char* to) { return QStringView(base + (from - raw), to - from); };

  QStringView header;     // the name of the current section as its header gives it
  int section = -1;       // its index, once a key named it
  bool resolved = false;  // whether `section` is decided for the header
  int number = 0;
  const char* p = raw;
  // A store that holds nothing yet has none of the sections named (and one left out is never
  // added), so only the rule decides.
  const bool fresh = Sections.empty();
  // Lines left out are counted (for the bar and the line numbers) when something after them
  // needs the count, a run of them at a time.
  const char* skippedFrom = nullptr;
  const auto countSkipped = [&] {
    if (!skippedFrom) return;
    // (At the end, what was not counted is what was left out.)
    const qsizetype skipped = p == stop ? std::max<qsizetype>(lines - number, 0) : LinesIn(skippedFrom, p);
    number += int(std::min<qsizetype>(skipped, 0x3fffffff));
    counted(skipped);
    skippedFrom = nullptr;
  };
  // Whether the section of the header whose name is the bytes [name, nameEnd) is left out (the
  // header's line is decoded when the name is not ASCII).
  const auto leftOut = [&](const char* name, const char* nameEnd, const char* lineEnd) {
    QVarLengthArray<char16_t, 64> folded(nameEnd - name);
    if (FoldAsciiBytes(name, folded.size(), folded.data())) {
      const QStringView f(folded.constData(), folded.size());
      return (fresh || FindSection(TName(f)) < 0) && (*leaveOut)(f);
    }
    FromAnsiInto(p, lineEnd - p, into + (p - raw));
    const TName n(view(name, nameEnd));
    QVarLengthArray<char16_t, 64> buffer;
    return (fresh || FindSection(n) < 0) && (*leaveOut)(n.FoldedView(buffer));
  };
  // The part from `p` (a header line, or the start of the file) up to the next header, whose
  // first line after `p` starts at `next`, kept: its text is decoded.
  const auto keep = [&](const char* next) {
    countSkipped();
    const char* const end = NextHeader(next, stop);
    FromAnsiInto(p, end - p, into + (p - raw));
  };
  if (leaveOut && p < stop && *p != '[') {
    if (leftOut(p, p, p)) {
      skippedFrom = p;
      p = NextHeader(p, stop);
    } else {
      keep(p);
    }
  }
  while (p < stop) {
    const char* const from = p;
    const char c = *p;
    if (c == '[') {
      const char* const lf = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
      const char* const next = lf ? lf + 1 : stop;
      const char* end = lf ? lf : stop;
      if (lf && end[-1] == '\r' && end - 1 > from) --end;
      const char* close = static_cast<const char*>(std::memchr(from, ']', size_t(end - from)));
      const auto noteUnclosed = [&] {
        QStringView shown = view(from, end).left(60);
        if (shown.endsWith(u'\r')) shown.chop(1);
        UnclosedHeaders << QStringLiteral("line %1: the section header \"%2\" has no closing \"]\"")
                               .arg(number + 1)
                               .arg(shown.toString());
      };
      if (leaveOut) {
        if (close ? leftOut(from + 1, close, next) : leftOut(from, from, next)) {
          if (!close) {
            countSkipped();
            FromAnsiInto(from, next - from, into + (from - raw));
            noteUnclosed();
          }
          if (!skippedFrom) skippedFrom = from;
          p = NextHeader(next, stop);
          continue;
        }
        keep(next);
      }
      header = close ? view(from + 1, close) : QStringView(u"");
      resolved = false;
      if (!close) noteUnclosed();
      ++number;
      p = next;
    } else {
      ++number;
      if (c == '\n' || (c == '\r' && p + 1 < stop && p[1] == '\n')) {
        p += c == '\n' ? 1 : 2;  // an empty line
      } else if (c == ';') {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
        p = lf ? lf + 1 : stop;
      } else {
        // A key: its ident up to the first "=" (hashed on the way, eight bytes at a time), its
        // value to the line end.
        THasher h;
        uint64_t seen = 0, first = 0;
        const char* q = p;
        for (;;) {
          if (stop - q >= 8) {
            uint64_t w;
            std::memcpy(&w, q, 8);
            const uint64_t found = ZeroBytes(w ^ 0x3D3D3D3D3D3D3D3Dull) | ZeroBytes(w ^ 0x0A0A0A0A0A0A0A0Aull);
            if (!found) {
              if (q == p) first = w;
              seen |= w;
              h.Word(w);
              q += 8;
              continue;
            }
            const int n = __builtin_ctzll(found) >> 3;  // the bytes before the first "=" or LF
            if (n > 0) {
              w &= ~uint64_t(0) >> (64 - 8 * n);
              if (q == p) first = w;
              seen |= w;
              h.Word(w);
            }
            q += n;
            break;
          }
          uint64_t w = 0;
          int n = 0;
          const char* const at = q;
          for (; q < stop && *q != '=' && *q != '\n'; ++q, ++n) w |= uint64_t(static_cast<unsigned char>(*q)) << (8 * n);
          if (n > 0) {
            if (at == p) first = w;
            seen |= w;
            h.Word(w);
          }
          break;
        }
        const bool equals = q < stop && *q == '=';
        const char* lf = equals ? static_cast<const char*>(std::memchr(q + 1, '\n', size_t(stop - q - 1)))
                                : (q < stop ? q : nullptr);
        const char* end = lf ? lf : stop;
        if (lf && end[-1] == '\r') --end;
        p = lf ? lf + 1 : stop;
        if (!resolved) {
          // The header's section is named by its first key, as a write would name it.
          const TName name(header);
          section = FindSection(name);
          if (section < 0) section = AddSection(header, name.Hash());
          resolved = true;
        }
        const QStringView ident = equals ? view(from, q) : QStringView();
        const int slot = equals && !(seen & 0x8080808080808080ull) ? PutKey(section, TName(ident, h.Done(q - from), first))
                                               : PutKey(section, TName(ident));
        TKey& key = Keys[size_t(slot)];
        key.Ident = ident;
        key.Value = equals ? view(q + 1, end) : view(from, end);
      }
    }
    counted(1);
  }
  countSkipped();
}

QByteArray TpxSection::Text() const {
  // One byte for each UTF-16 unit, so the length is known before a byte is written.
  qsizetype length = 0;
  for (const TSectionEntry& sec : Sections) {
    length += sec.Name.size() + 4;
    for (int k = sec.nFirst; k >= 0; k = Keys[size_t(k)].nNext)
      length += Keys[size_t(k)].Ident.size() + Keys[size_t(k)].Value.size() + 3;
  }
  QByteArray out(length, Qt::Uninitialized);
  char* p = out.data();
  for (const TSectionEntry& sec : Sections) {
    *p++ = '[';
    PutPart(p, sec.Name);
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
  WriteFile([](TSectionText&) {});
}

void TpxSection::WriteFile(const std::function<void(TSectionText&)>& After, QByteArray* head) {
  // The text is taken in one piece first: events that run while the file is written may change
  // the store, but not the text being written.
  const QByteArray text = Text();
  TSafeFile file(sFileName);
  if (!file.Open())
    throw EInOutError(FileError("Cannot create file", sFileName, file.ErrorString()).toStdString());
  TFileProgress& progress = FileProgress();
  constexpr qsizetype kChunk = 64 * 1024;
  const auto put = [&](QByteArrayView part, bool events) {
    for (qsizetype pos = 0; pos < part.size(); pos += kChunk) {
      if (!file.Write(part.data() + pos, qMin(kChunk, part.size() - pos))) break;
      if (events) progress.ProcessMessages();
    }
  };
  put(QByteArrayView(text), true);
  // What `After` writes goes on while it writes, in the middle of its objects' writes: no events
  // run then, which could change or free them (it lets them run between its objects itself).
  TSectionText after([&](QByteArrayView part) { put(part, false); });
  After(after);
  put(after.Bytes(), true);
  for (const TSectionEntry& sec : Sections)
    if (after.Holds(sec.Name))
      throw std::logic_error("the section \"" + sec.Name.toString().toStdString() + "\" would be written twice");
  if (!file.Commit())
    throw EInOutError(FileError("Cannot write file", sFileName, file.ErrorString()).toStdString());
  if (head) *head = text;
}

// ---- the index ---------------------------------------------------------------------------------

int TpxSection::FindSection(const TName& name) const {
  if (SectionTable.empty()) return -1;
  const size_t mask = SectionTable.size() - 1;
  for (size_t i = Mix(name.Hash(), 0) & mask;; i = (i + 1) & mask) {
    const int s = SectionTable[i];
    if (s < 0) return -1;
    const TSectionEntry& sec = Sections[size_t(s)];
    if (sec.nHash == name.Hash() && name.Matches(sec.Name)) return s;
  }
}

namespace {
// Whether `a` is exactly `stored`.
inline bool SameText(QAnyStringView a, QStringView stored) {
  if (a.size() != stored.size()) return false;
  const char16_t* const t = reinterpret_cast<const char16_t*>(stored.utf16());
  const qsizetype n = stored.size();
  return a.visit([&](auto v) {
    using TView = decltype(v);
    if constexpr (std::is_same_v<TView, QStringView>) {
      return SameUnits(reinterpret_cast<const char16_t*>(v.utf16()), t, n);
    } else if constexpr (std::is_same_v<TView, QLatin1String>) {
      const unsigned char* const s = reinterpret_cast<const unsigned char*>(v.data());
      for (qsizetype i = 0; i < n; ++i)
        if (s[i] != t[i]) return false;
      return true;
    } else {
      return QAnyStringView::equal(v, stored);
    }
  });
}
}  // namespace

int TpxSection::CachedSection(QAnyStringView Section) const {
  // Sections are mostly asked for many times in a row (a cell's keys), or by turns with one other
  // (a list and the sections it names): the same text as one of the last two asked for is the
  // same section.
  if (nLastSection >= 0 && SameText(Section, Sections[size_t(nLastSection)].Name)) return nLastSection;
  if (nPrevSection >= 0 && SameText(Section, Sections[size_t(nPrevSection)].Name)) {
    std::swap(nLastSection, nPrevSection);
    nLastKey = -1;
    return nLastSection;
  }
  return -1;
}

void TpxSection::NoteSection(int s) const {
  if (s == nLastSection) return;
  nPrevSection = nLastSection;
  nLastSection = s;
  nLastKey = -1;
}

int TpxSection::FindSection(QAnyStringView Section) const {
  const int cached = CachedSection(Section);
  if (cached >= 0) return cached;
  const int s = FindSection(TName(Section));
  if (s >= 0) NoteSection(s);
  return s;
}

int TpxSection::AddSection(QAnyStringView name, uint32_t hash) {
  if (SectionTable.size() < 2 * (Sections.size() + 1) || SectionTable.size() < 16)
    RehashSections(CapacityFor(Sections.size() + 1));
  TSectionEntry entry;
  entry.Name = Arena.Add(name);
  entry.nHash = hash;
  Sections.push_back(entry);
  const int index = int(Sections.size()) - 1;
  const size_t mask = SectionTable.size() - 1;
  size_t i = Mix(hash, 0) & mask;
  while (SectionTable[i] >= 0) i = (i + 1) & mask;
  SectionTable[i] = index;
  return index;
}

void TpxSection::RehashSections(size_t capacity) {
  SectionTable.assign(capacity, -1);
  const size_t mask = capacity - 1;
  for (size_t s = 0; s < Sections.size(); ++s) {
    size_t i = Mix(Sections[s].nHash, 0) & mask;
    while (SectionTable[i] >= 0) i = (i + 1) & mask;
    SectionTable[i] = int(s);
  }
}

int TpxSection::IndexOfSection(QAnyStringView Section) {
  const int cached = CachedSection(Section);
  if (cached >= 0) return cached;
  const TName name(Section);
  int s = FindSection(name);
  if (s < 0) s = AddSection(Section, name.Hash());
  NoteSection(s);
  return s;
}

int TpxSection::FindKey(int section, const TName& ident) const {
  const TSectionEntry& sec = Sections[size_t(section)];
  const uint32_t hash = ident.Hash();
  if (!sec.bIndexed) {
    if (!(sec.Has(hash))) return -1;
    // Keys are mostly asked for in the order in which they stand: the one after the last found.
    if (nLastKey >= 0) {
      const TKey& last = Keys[size_t(nLastKey)];
      if (last.nSection == section && last.nNext >= 0) {
        const TKey& next = Keys[size_t(last.nNext)];
        if (next.nHash == hash && ident.Matches(next.Ident)) return nLastKey = last.nNext;
      }
    }
    for (int k = sec.nFirst; k >= 0;) {
      const TKey& key = Keys[size_t(k)];
      if (key.nHash == hash && ident.Matches(key.Ident)) return nLastKey = k;
      k = key.nNext;
    }
    return -1;
  }
  const size_t mask = KeyTable.size() - 1;
  const size_t h = Mix(hash, section);
  const uint32_t tag = uint32_t(h >> 32);
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const TKeyEntry& e = KeyTable[i];
    if (e.nKey < 0) return -1;
    if (e.nTag != tag) continue;
    const TKey& key = Keys[size_t(e.nKey)];
    if (key.nHash == hash && key.nSection == section && ident.Matches(key.Ident)) return e.nKey;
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
  const size_t h = Mix(key.nHash, key.nSection);
  size_t i = h & mask;
  while (KeyTable[i].nKey >= 0) i = (i + 1) & mask;
  KeyTable[i] = TKeyEntry{slot, uint32_t(h >> 32)};
}

void TpxSection::Rehash(size_t capacity) {
  KeyTable.assign(capacity, TKeyEntry());
  for (const int s : IndexedSections)
    for (int k = Sections[size_t(s)].nFirst; k >= 0; k = Keys[size_t(k)].nNext) InsertIntoTable(k);
}

void TpxSection::IndexSection(int section) {
  TSectionEntry& sec = Sections[size_t(section)];
  sec.bIndexed = true;
  IndexedSections.push_back(section);
  nIndexedKeys += size_t(sec.nCount);
  if (KeyTable.size() < 2 * nIndexedKeys || KeyTable.size() < 16) Rehash(CapacityFor(nIndexedKeys));
  else
    for (int k = sec.nFirst; k >= 0; k = Keys[size_t(k)].nNext) InsertIntoTable(k);
}

void TpxSection::RemoveKey(int slot) {
  TKey& key = Keys[size_t(slot)];
  TSectionEntry& sec = Sections[size_t(key.nSection)];
  if (sec.bIndexed) {
    // Out of the table, closing the gap behind it (linear probing).
    const size_t mask = KeyTable.size() - 1;
    size_t i = Mix(key.nHash, key.nSection) & mask;
    while (KeyTable[i].nKey != slot) i = (i + 1) & mask;
    for (size_t j = (i + 1) & mask; KeyTable[j].nKey >= 0; j = (j + 1) & mask) {
      const TKey& other = Keys[size_t(KeyTable[j].nKey)];
      const size_t home = Mix(other.nHash, other.nSection) & mask;
      // Move the entry at j into the gap at i when its home does not lie in (i, j].
      const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!between) {
        KeyTable[i] = KeyTable[j];
        i = j;
      }
    }
    KeyTable[i] = TKeyEntry();
    --nIndexedKeys;
  }
  // Out of its section's order.
  if (key.nPrev >= 0) Keys[size_t(key.nPrev)].nNext = key.nNext;
  else sec.nFirst = key.nNext;
  if (key.nNext >= 0) Keys[size_t(key.nNext)].nPrev = key.nPrev;
  else sec.nLast = key.nPrev;
  --sec.nCount;
  // Its value is no longer reachable.
  if (key.bOwn) {
    key.Own = QString();
    key.bOwn = false;
  }
  // Into the free slots.
  key.nSection = -1;
  key.nNext = nFreeKey;
  nFreeKey = slot;
  if (nLastKey == slot) nLastKey = -1;
}

int TpxSection::PutKey(int section, const TName& ident) {
  const uint32_t hash = ident.Hash();
  TSectionEntry& sec = Sections[size_t(section)];
  // The ident to replace, if the section has it; in a large section, one probe finds it or the
  // free place of the new key.
  int old = -1;
  size_t place = 0;
  if (sec.bIndexed) {
    if (KeyTable.size() < 2 * (nIndexedKeys + 1) || KeyTable.size() < 16) Rehash(CapacityFor(nIndexedKeys + 1));
    const size_t mask = KeyTable.size() - 1;
    const size_t h = Mix(hash, section);
    const uint32_t tag = uint32_t(h >> 32);
    for (place = h & mask; KeyTable[place].nKey >= 0; place = (place + 1) & mask) {
      const TKeyEntry& e = KeyTable[place];
      if (e.nTag != tag) continue;
      const TKey& key = Keys[size_t(e.nKey)];
      if (key.nHash == hash && key.nSection == section && ident.Matches(key.Ident)) {
        old = e.nKey;
        break;
      }
    }
  } else if (sec.Has(hash)) {
    for (int k = sec.nFirst; k >= 0; k = Keys[size_t(k)].nNext)
      if (Keys[size_t(k)].nHash == hash && ident.Matches(Keys[size_t(k)].Ident)) {
        old = k;
        break;
      }
  }
  if (old >= 0) RemoveKey(old);
  int slot;
  if (nFreeKey >= 0) {
    slot = nFreeKey;
    nFreeKey = Keys[size_t(slot)].nNext;
  } else {
    slot = int(Keys.size());
    Keys.emplace_back();
  }
  TKey& key = Keys[size_t(slot)];
  key.Ident = key.Value = QStringView();
  key.nHash = hash;
  key.nSection = section;
  key.bOwn = false;
  key.nPrev = sec.nLast;
  key.nNext = -1;
  if (sec.nLast >= 0) Keys[size_t(sec.nLast)].nNext = slot;
  else sec.nFirst = slot;
  sec.nLast = slot;
  ++sec.nCount;
  sec.Note(hash);
  if (sec.bIndexed) {
    ++nIndexedKeys;
    // The removal moved entries of the table; otherwise the probe's free place is the new one's.
    if (old >= 0) InsertIntoTable(slot);
    else KeyTable[place] = TKeyEntry{slot, uint32_t(Mix(hash, section) >> 32)};
  } else if (sec.nCount > kSmallSection) {
    IndexSection(section);
  }
  return slot;
}

QStringView TpxSection::Interned(QAnyStringView ident, const TName& name) {
  // The numbers of a list ("1", "2", ...) are each written once: they are kept, not looked up.
  if (name.IsNumber()) return Arena.Add(ident);
  // Idents are mostly literals, at the same place each time: the ident last interned from the
  // same place and of the same text is the one.
  TInternCache& cached = InternCache[(reinterpret_cast<uintptr_t>(ident.data()) >> 3) % kInternCache];
  if (cached.pData == ident.data() && cached.nSize == ident.size()) {
    const size_t n = size_t(cached.nIdent);
    // (An ASCII ident of up to eight characters is all in its first word.)
    if (name.Ascii() && IdentFirsts[n] == name.First() && (name.Size() <= 8 || name.Is(Idents_[n]))) return Idents_[n];
    if (!name.Ascii() && name.Is(Idents_[n])) return Idents_[n];
  }
  const QStringView found = InternedByHash(ident, name);
  cached = TInternCache{ident.data(), ident.size(), nInterned};
  return found;
}

QStringView TpxSection::InternedByHash(QAnyStringView ident, const TName& name) {
  const uint32_t foldedHash = name.Hash();
  // Written idents are mostly the same few names over and over (one set per cell): each is kept
  // once and shared.
  MakeRoomForOneMore(IdentTable, Idents_.size(), [this](size_t n) { return IdentHashes[n]; });
  const size_t mask = IdentTable.size() - 1;
  size_t i = Mix(foldedHash, 0) & mask;
  for (; IdentTable[i] >= 0; i = (i + 1) & mask) {
    const size_t n = size_t(IdentTable[i]);
    if (IdentHashes[n] == foldedHash && name.Is(Idents_[n])) {
      nInterned = int(n);
      return Idents_[n];
    }
  }
  Idents_.push_back(Arena.Add(ident));
  IdentHashes.push_back(foldedHash);
  IdentFirsts.push_back(name.First());
  IdentTable[i] = nInterned = int(Idents_.size()) - 1;
  return Idents_.back();
}

// ---- writing and reading keys ------------------------------------------------------------------

void TpxSection::Put(QAnyStringView Section, QAnyStringView Ident, QString&& Value) {
  const int section = IndexOfSection(Section);
  const TName name(Ident);
  const QStringView ident = Interned(Ident, name);
  TKey& key = Keys[size_t(PutKey(section, name))];
  key.Ident = ident;
  key.Own = std::move(Value);
  key.Value = key.Own;
  key.bOwn = true;
}

void TpxSection::WriteString(QAnyStringView Section, QAnyStringView Ident, const QString& Value) {
  Put(Section, Ident, QString(Value));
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
// A small whole number is its digits in every locale (as FloatToStr writes it).
inline bool SmallWhole(double value) { return value >= 0 && value < 1024 && value == std::trunc(value); }
}  // namespace

void TpxSection::WriteInteger(QAnyStringView Section, QAnyStringView Ident, int Value) {
  Put(Section, Ident, NumberText(Value));
}

void TpxSection::WriteByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Value) {
  Put(Section, Ident, NumberText(Value));
}

void TpxSection::WriteBool(QAnyStringView Section, QAnyStringView Ident, bool Value) {
  Put(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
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
  return key.bOwn ? key.Own : key.Value.toString();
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
  if (SmallWhole(Value)) Put(Section, Ident, NumberText(qint64(Value)));
  else Put(Section, Ident, FloatToStr(Value));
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
  EraseWhere([&](const TSectionEntry& sec) { return sec.nHash == key.Hash() && key.Matches(sec.Name); });
}

int TpxSection::EraseSections(const std::function<bool(const QString&)>& which) {
  return EraseWhere([&](const TSectionEntry& sec) { return which(sec.Name.toString()); });
}

int TpxSection::EraseWhere(const std::function<bool(const TSectionEntry&)>& which) {
  // One pass and one new index, however many sections go.
  std::vector<int> renumbered(Sections.size(), -1);
  std::vector<TSectionEntry> kept;
  kept.reserve(Sections.size());
  for (size_t s = 0; s < Sections.size(); ++s) {
    if (which(Sections[s])) continue;
    renumbered[s] = int(kept.size());
    kept.push_back(Sections[s]);
  }
  const int gone = int(Sections.size() - kept.size());
  if (gone == 0) return 0;
  nFreeKey = -1;
  for (size_t k = Keys.size(); k-- > 0;) {
    TKey& key = Keys[k];
    const int to = key.nSection >= 0 ? renumbered[size_t(key.nSection)] : -1;
    if (to < 0) {
      key.Own = QString();
      key.bOwn = false;
      key.nSection = -1;
      key.nNext = nFreeKey;
      nFreeKey = int(k);
    } else {
      key.nSection = to;
    }
  }
  Sections = std::move(kept);
  nLastSection = nPrevSection = -1;
  nLastKey = -1;
  std::vector<int> indexed;
  nIndexedKeys = 0;
  for (const int s : IndexedSections)
    if (renumbered[size_t(s)] >= 0) {
      indexed.push_back(renumbered[size_t(s)]);
      nIndexedKeys += size_t(Sections[size_t(renumbered[size_t(s)])].nCount);
    }
  IndexedSections = std::move(indexed);
  RehashSections(CapacityFor(Sections.size()));
  Rehash(CapacityFor(nIndexedKeys));
  return gone;
}

QString TpxSection::SectionName(int index) const {
  return index >= 0 && index < Count() ? Sections[size_t(index)].Name.toString() : QString();
}

QStringList TpxSection::SectionNames() const {
  QStringList names;
  names.reserve(Count());
  for (const TSectionEntry& sec : Sections) names << sec.Name.toString();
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

// ---- sections written straight into text -------------------------------------------------------

namespace {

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

// The hash of a folded text. Printable ASCII, the most of every name, goes in eight bytes at a
// time (the last word filled up with zeros); a folded text with other characters unit by unit
// (such a text is never the same as an ASCII one).
class TFoldHash {
public:
  void Word(uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  uint32_t Done(qsizetype n) const {
    uint64_t x = h ^ (uint64_t(n) * 0xC2B2AE3D27D4EB4Full);
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ull;
    return uint32_t(x ^ (x >> 32));
  }

private:
  uint64_t h = 0x243F6A8885A308D3ull;
};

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

// The hash of `n` bytes folded, when each is printable ASCII.
inline bool PlainHash(const unsigned char* s, qsizetype n, uint32_t& hash) {
  TFoldHash h;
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
  TFoldHash h;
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
  TFoldHash wide;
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
  TFoldHash h;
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
  constexpr uint64_t k20 = 0x2020202020202020ull;
  const uint64_t x = ((lo | k20) ^ ((hi | k20) * 0xC2B2AE3D27D4EB4Full) ^ uint64_t(n)) * 0x9E3779B97F4A7C15ull;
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
