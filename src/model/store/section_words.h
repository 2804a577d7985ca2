#pragma once
// The word-at-a-time work on names and texts that the section store (section.cpp) and the section
// text (section_text.cpp) share: the one hasher of names and its constants, text loaded, narrowed
// and compared eight bytes at a time, the place of a hash in an open-addressed table, and a text
// written as the Windows-1252 bytes of a line of the file. Internal to those two files.
//
// A hash here lives only in memory (no file or table outside a store or text keeps one): another
// hash would change no byte written, only the speed, which `build/bench_crafted_inputs` guards
// (section.h).
#include <QStringView>
#include <QtGlobal>
#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/cp1252.h"

namespace section_words {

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

// The hash of a text eight bytes at a time (`Word`) or one unit at a time (`Unit`), closed with
// the text's length (`Done`): each word goes in by a multiply with the golden ratio's bits and a
// shift, and the end mixes every bit of the state into the 32 that are kept.
class TWordHash {
public:
  static constexpr uint64_t kSeed = 0x243F6A8885A308D3ull;        // the first bits of pi's fraction
  static constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;      // 2^64 / the golden ratio
  static constexpr uint64_t kLengthFactor = 0xC2B2AE3D27D4EB4Full;
  static constexpr uint64_t kEndFactor = 0xD6E8FEB86659FD93ull;
  // Bit 0x20 of each byte: set, it makes an ASCII letter's two cases one without folding them
  // (and lets a few other pairs share a hash, which only costs a comparison).
  static constexpr uint64_t kCaseBits = 0x2020202020202020ull;

  void Word(uint64_t w) {
    h = (h ^ w) * kGolden;
    h ^= h >> 29;
  }
  // A word of ASCII bytes whose letters' case does not count.
  void CaselessWord(uint64_t w) { Word(w | kCaseBits); }
  void Unit(unsigned u) { h = ((h << 7) | (h >> 57)) ^ u; }
  uint32_t Done(qsizetype size) const {
    uint64_t x = h ^ (uint64_t(size) * kLengthFactor);
    x ^= x >> 32;
    x *= kEndFactor;
    x ^= x >> 32;
    return uint32_t(x);
  }

private:
  uint64_t h = kSeed;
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

// A hash (with a section) spread over a word: its low bits start a probe in an open-addressed
// table, its high bits tell entries apart.
inline size_t Mix(uint32_t h, int section) {
  uint64_t x = (uint64_t(h) << 32 | unsigned(section)) * TWordHash::kGolden;
  x ^= x >> 29;
  return size_t(x);
}

// The size of an open-addressed table for `entries`: a power of two, at least twice as many.
inline size_t CapacityFor(size_t entries) {
  size_t c = 16;
  while (c < entries * 2) c <<= 1;
  return c;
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

// A small whole number is its digits in every locale (as FloatToStr writes it).
inline bool SmallWhole(double value) { return value >= 0 && value < 1024 && value == std::trunc(value); }

}  // namespace section_words
