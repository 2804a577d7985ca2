#include "model/store/section.h"

#include "platform/bounded_read.h"

#include "model/store/section_text.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>
#include <algorithm>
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
#include "model/store/section_words.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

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

QString FileError(const QString& what, const QString& path, const QString& reason) {
  return what + " \"" + path + "\": " + reason;
}

// The hash of a name as matching sees it: a function of its case-folded text alone. An ASCII
// text goes in eight characters at a time, as bytes, each with bit 0x20 set: that makes an ASCII
// letter's two cases one without folding it first (and lets a few other pairs share a hash, which
// only costs a comparison). A text with other than ASCII characters is folded first
// (QString::toCaseFolded), and its folded units go in.
//
// The hash of `size` bytes or UTF-16 units; false when one of them is not ASCII.
// `first` gets the first eight of them as they are (the rest of the word 0).
bool HashAscii(const char* text, qsizetype size, uint32_t& hash, uint64_t& first) {
  TWordHash h;
  uint64_t seen = 0;
  qsizetype i = 0;
  first = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, text + i, 8);
    if (i == 0) first = w;
    seen |= w;
    h.CaselessWord(w);
  }
  if (i < size) {
    const uint64_t w = LoadBytes(text + i, size - i);
    if (i == 0) first = w;
    seen |= w;
    h.CaselessWord(w);
  }
  hash = h.Done(size);
  return (seen & 0x8080808080808080ull) == 0;
}

bool HashAscii(const char16_t* text, qsizetype size, uint32_t& hash, uint64_t& first) {
  TWordHash h;
  uint64_t seen = 0;
  qsizetype i = 0;
  first = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t w = uint64_t(Narrow4(text + i, seen)) | uint64_t(Narrow4(text + i + 4, seen)) << 32;
    if (i == 0) first = w;
    h.CaselessWord(w);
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
    h.CaselessWord(w);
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
  TWordHash h;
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

// Bytes of `w` that are 0 get their high bit set; the lowest bit set is exactly the first such
// byte (borrows may set bits above it).
inline uint64_t ZeroBytes(uint64_t w) { return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull; }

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
        TWordHash h;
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
              h.CaselessWord(w);
              q += 8;
              continue;
            }
            const int n = __builtin_ctzll(found) >> 3;  // the bytes before the first "=" or LF
            if (n > 0) {
              w &= ~uint64_t(0) >> (64 - 8 * n);
              if (q == p) first = w;
              seen |= w;
              h.CaselessWord(w);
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
            h.CaselessWord(w);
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
