/*
 * Converts record headers and ROI blocks between their little-endian bytes in a data file and the
 * structs in memory. One table gives each header field its place and kind in versions 8 to 3, and
 * everything else about the header follows from it. On first use the table is turned into a decode
 * plan and an encode plan per version, short lists of copy and convert steps that `DecodeHeader`
 * and `EncodeHeader` run for each record. Encoding cuts values to the width of their slot without
 * a message, so `HeaderFits` has to be asked before a header is written in an older version.
 */
#include "model/datafile/file_record.h"

#include <QtEndian>
#include <cstring>
#include <limits>

#include "platform/cp1252.h"

// ---- short strings ----

template <int N>
QString TRecString<N>::Text() const {
  // The text starts at `Raw[1]`, because `Raw[0]` is the length byte; there is no terminating zero
  // to rely on.
  return FromAnsi(reinterpret_cast<const char*>(Raw.data()) + 1, Length());
}

template <int N>
void TRecString<N>::SetBytes(const QByteArray& bytes) {
  // Clearing first leaves zeros behind a shorter new text, so no rest of the old one gets into the
  // file when the whole array is copied into a header.
  Raw.fill(0);
  // Bytes beyond the capacity N are dropped without a message: 25 bytes given to a
  // `TRecString<20>` keep the first 20 and the length byte becomes 20. An empty array gives length
  // 0.
  const int n = int(qMin<qsizetype>(bytes.size(), N));
  Raw[0] = uint8_t(n);
  if (n > 0) std::memcpy(Raw.data() + 1, bytes.constData(), size_t(n));
}

template <int N>
void TRecString<N>::SetText(const QString& text) {
  // Converted to single bytes before it is cut, so the capacity counts bytes of the ANSI text.
  SetBytes(ToAnsi(text));
}

// The member templates are defined in this source file, so each capacity used elsewhere must be
// instantiated here or the program does not link. The string widths in the layout table are these
// capacities plus the length byte: 7, 21, 31, 81 and 101.
template struct TRecString<6>;
template struct TRecString<20>;
template struct TRecString<30>;
template struct TRecString<80>;
template struct TRecString<100>;

// ---- ROI blocks ----

void DecodeROI(const uint8_t* in, TROI& roi) {
  // A block takes 504 bytes: the point count (4), two 48-byte arrays, the colour (4) and two
  // 200-byte arrays. The caller must have that many bytes at `in`, as nothing is checked here.
  roi.NofPoints = qFromLittleEndian<qint32>(in + 0);
  std::memcpy(roi.UsedFor.data(), in + 4, 48);
  std::memcpy(roi.ShownFor.data(), in + 52, 48);
  roi.Color = qFromLittleEndian<quint32>(in + 100);
  std::memcpy(roi.X.data(), in + 104, 200);
  std::memcpy(roi.Y.data(), in + 304, 200);
}

// The mirror of `DecodeROI`, with the same offsets; a change to one needs the same change in the
// other. It fills all 504 bytes of the block, so `out` need not be cleared before.
void EncodeROI(const TROI& roi, uint8_t* out) {
  qToLittleEndian<qint32>(roi.NofPoints, out + 0);
  std::memcpy(out + 4, roi.UsedFor.data(), 48);
  std::memcpy(out + 52, roi.ShownFor.data(), 48);
  qToLittleEndian<quint32>(roi.Color, out + 100);
  std::memcpy(out + 104, roi.X.data(), 200);
  std::memcpy(out + 304, roi.Y.data(), 200);
}

// ---- the layout table ----

namespace {

using K = TFieldKind;
using R = TFieldRule;

// Strings and zero filler have no width of their own and give 0, so their table rows must state
// one.
int KindWidth(TFieldKind kind) {
  switch (kind) {
    case K::U8:
    case K::U7: return 1;
    case K::I16:
    case K::U16: return 2;
    case K::I32:
    case K::U32:
    case K::F32: return 4;
    default: return 0;
  }
}

// A slot at an offset in the field's own kind and width; `At(off, kind, width)` narrower.
struct TSlotSpec {
  // A negative offset means that the version does not have the field.
  int nOffset = -1;
  TFieldKind Kind = K::Zero;
  // Three cases: 0 takes kind and width from the field, a positive number is a width in bytes, and
  // -1 (set by the longer `At`) means the usual width of the slot's kind.
  int nWidth = 0;  // 0: the field's own
};
constexpr TSlotSpec At(int off) { return {off, K::Zero, 0}; }
// `At(34, K::U8)` gives width -1, which `Row` turns into 1 byte; `At(49, K::Str, 9)` keeps its 9
// bytes, a length byte and 8 characters.
constexpr TSlotSpec At(int off, TFieldKind kind, int width = 0) { return {off, kind, width ? width : -1}; }
constexpr TSlotSpec NA{-1, K::Zero, 0};

// Builds one table row. `width` may be 0 only for number kinds, whose width `KindWidth` knows. The
// columns are taken by position, so a row has to list them in the order of the versions and mark
// the absent ones with `NA`. `rule` and `ruleMax` are only stored here.
TFieldDef Row(const char* name, int number, TFieldKind kind, int width, TFieldRule rule, int ruleMax,
              void* (*ref)(TFileRecord&), std::initializer_list<TSlotSpec> columns) {
  TFieldDef d{name, number, kind, uint8_t(width ? width : KindWidth(kind)), rule, ruleMax, {}, ref};
  int i = 0;
  for (const TSlotSpec& s : columns) {
    TFieldSlot& slot = d.Slots[i++];
    // The slot keeps its default state, but `i` has already moved on, so the columns after an `NA`
    // still land under their own version.
    if (s.nOffset < 0) continue;
    slot.nOffset = int16_t(s.nOffset);
    if (s.nWidth == 0) {  // the field's own kind and width
      slot.Kind = d.Kind;
      slot.nWidth = d.nWidth;
    } else {
      slot.Kind = s.Kind;
      slot.nWidth = uint8_t(s.nWidth > 0 ? s.nWidth : KindWidth(s.Kind));
    }
  }
  return d;
}

// A lambda without captures converts to the plain function pointer that `Row` takes. The argument
// may be a path such as `mMrk[0].X`, not just a member name.
#define REF(member) [](TFileRecord& r) -> void* { return &r.member; }

// Columns: versions 8, 7, 6, 5, 4, 3.
std::vector<TFieldDef> BuildLayout() {
  // Each row's offsets must follow from the widths before them: version 8 has `bRecType` at 14,
  // which moves the fields from `snRun` to `fDoseRateErr` one byte on from version 7, and version
  // 5 lacks `fDoseRateErr`, so `nTimeSinceIrr` is at 368 instead of 372. The last fields must end
  // at `HeaderSize`: 503 + 4 = 507 for version 8 and 443 + 4 = 447 for version 7. Versions 3 to 6
  // have bytes at the end that no row covers. Neighbouring rows can share one copy, so the row
  // order also decides how short the plans get.
  return {
      Row("unVersion", 22, K::U16, 0, R::Any, 0, REF(unVersion), {At(0), At(0), At(0), At(0), At(0), At(0)}),
      Row("nLength", 23, K::I32, 0, R::Any, 0, REF(nLength), {At(2), At(2), At(2), At(2), At(2, K::U16), At(2, K::I16)}),
      Row("nPrevious", 24, K::I32, 0, R::Any, 0, REF(nPrevious), {At(6), At(6), At(6), At(6), At(4, K::U16), At(4, K::I16)}),
      Row("nNPoints", 7, K::I32, 0, R::Any, 0, REF(nNPoints), {At(10), At(10), At(10), At(10), At(6, K::U16), At(6, K::I16)}),
      Row("bRecType", 72, K::U8, 0, R::UpTo, 127, REF(bRecType), {At(14), NA, NA, NA, NA, NA}),
      Row("snRun", 3, K::I16, 0, R::NonNeg, 0, REF(snRun), {At(15), At(14), At(14), At(14), At(34, K::U8), At(34, K::U8)}),
      Row("snSet", 4, K::I16, 0, R::NonNeg, 0, REF(snSet), {At(17), At(16), At(16), At(16), At(208, K::U8), At(208, K::U8)}),
      Row("snPosition", 1, K::I16, 0, R::NonNeg, 0, REF(snPosition), {At(19), At(18), At(18), At(18), At(33, K::U8), At(33, K::U8)}),
      Row("snGrainNumber", 2, K::I16, 0, R::NonNeg, 0, REF(snGrainNumber), {At(21), At(20), At(20), At(20), At(210), At(210)}),
      Row("snCurveNo", 45, K::I16, 0, R::NonNeg, 0, REF(snCurveNo), {At(23), At(22), At(22), At(22), At(238), NA}),
      Row("snXCoord", 13, K::I16, 0, R::NonNeg, 0, REF(snXCoord), {At(25), At(24), At(24), At(24), At(23), At(23)}),
      Row("snYCoord", 14, K::I16, 0, R::NonNeg, 0, REF(snYCoord), {At(27), At(26), At(26), At(26), At(25), At(25)}),
      Row("sSample", 18, K::Str, 21, R::Text, 0, REF(sSample), {At(29), At(28), At(28), At(28), At(105), At(105)}),
      Row("sComment", 19, K::Str, 81, R::Text, 0, REF(sComment), {At(50), At(49), At(49), At(49), At(126), At(126)}),
      Row("snSystemID", 29, K::I16, 0, R::NonNeg, 0, REF(snSystemID), {At(131), At(130), At(130), At(130), At(216), At(216)}),
      Row("sFName", 27, K::Str, 101, R::Text, 0, REF(sFName), {At(133), At(132), At(132), At(132), At(49, K::Str, 9), At(49, K::Str, 9)}),
      Row("sUser", 28, K::Str, 31, R::Text, 0, REF(sUser), {At(234), At(233), At(233), At(233), At(58, K::Str, 9), At(58, K::Str, 9)}),
      Row("sTime", 25, K::Str, 7, R::Text, 0, REF(sTime), {At(265), At(264), At(264), At(264), At(35), At(35)}),
      Row("sDate", 26, K::Str, 7, R::Text, 0, REF(sDate), {At(272), At(271), At(271), At(271), At(42), At(42)}),
      Row("bDType", 5, K::U8, 0, R::UpTo, 7, REF(bDType), {At(279), At(278), At(278), At(278), At(67), At(67)}),
      Row("fBl_Time", 32, K::F32, 0, R::NonNeg, 0, REF(fBl_Time), {At(280), At(279), At(279), At(279), At(74), At(74)}),
      Row("bBl_Unit", 33, K::U8, 0, R::UpTo, 4, REF(bBl_Unit), {At(284), At(283), At(283), At(283), At(78), At(78)}),
      Row("fNorm1", 36, K::F32, 0, R::NonNeg, 0, REF(fNorm1), {At(285), At(284), At(284), At(284), At(87), At(87)}),
      Row("fNorm2", 37, K::F32, 0, R::NonNeg, 0, REF(fNorm2), {At(289), At(288), At(288), At(288), At(91), At(91)}),
      Row("fNorm3", 38, K::F32, 0, R::NonNeg, 0, REF(fNorm3), {At(293), At(292), At(292), At(292), At(95), At(95)}),
      Row("fBg", 39, K::F32, 0, R::NonNeg, 0, REF(fBg), {At(297), At(296), At(296), At(296), At(99), At(99)}),
      Row("snShift", 40, K::I16, 0, R::Any, 0, REF(snShift), {At(301), At(300), At(300), At(300), At(103), At(103)}),
      Row("bTag", 101, K::U8, 0, R::Any, 0, REF(bTag), {At(303), At(302), At(302), At(302), At(209), At(209)}),
      Row("snGroupNumber", 100, K::I16, 0, R::NonNeg, 0, REF(snGroupNumber), {At(304), At(303), At(303), At(303), At(218), At(218)}),
      Row("snNextInGroup", 102, K::I16, 0, R::Any, 0, REF(snNextInGroup), {At(306), At(305), At(305), At(305), At(220), At(220)}),
      Row("lnIntegral1", 41, K::I32, 0, R::Any, 0, REF(lnIntegral1), {At(308), At(307), At(307), At(307), At(222), At(222)}),
      Row("lnIntegral2", 42, K::I32, 0, R::Any, 0, REF(lnIntegral2), {At(312), At(311), At(311), At(311), At(226), At(226)}),
      Row("lnIntegral3", 43, K::I32, 0, R::Any, 0, REF(lnIntegral3), {At(316), At(315), At(315), At(315), At(230), At(230)}),
      Row("lnIntegral4", 44, K::I32, 0, R::Any, 0, REF(lnIntegral4), {At(320), At(319), At(319), At(319), At(234), At(234)}),
      Row("bLType", 8, K::U8, 0, R::UpTo, 13, REF(bLType), {At(324), At(323), At(323), At(323), At(8), At(8)}),
      Row("bLightSource", 20, K::U8, 0, R::UpTo, 11, REF(bLightSource), {At(325), At(324), At(324), At(324), At(207), At(207)}),
      Row("fLightPower", 21, K::F32, 0, R::NonNeg, 0, REF(fLightPower), {At(326), At(325), At(325), At(325), At(212), At(212)}),
      Row("fLow", 9, K::F32, 0, R::NonNeg, 0, REF(fLow), {At(330), At(329), At(329), At(329), At(9), At(9)}),
      Row("fHigh", 10, K::F32, 0, R::NonNeg, 0, REF(fHigh), {At(334), At(333), At(333), At(333), At(13), At(13)}),
      Row("fRate", 11, K::F32, 0, R::NonNeg, 0, REF(fRate), {At(338), At(337), At(337), At(337), At(17), At(17)}),
      Row("snTemperature", 12, K::I16, 0, R::NonNeg, 0, REF(snTemperature), {At(342), At(341), At(341), At(341), At(21), At(21)}),
      Row("snMeasTemp", 0, K::I16, 0, R::None, 0, REF(snMeasTemp), {At(344), At(343), At(343), At(343), NA, NA}),
      Row("fAn_Temp", 34, K::F32, 0, R::NonNeg, 0, REF(fAn_Temp), {At(346), At(345), At(345), At(345), At(79), At(79)}),
      Row("fAn_Time", 35, K::F32, 0, R::NonNeg, 0, REF(fAn_Time), {At(350), At(349), At(349), At(349), At(83), At(83)}),
      Row("snDelay", 15, K::I16, 0, R::NonNeg, 0, REF(snDelay), {At(354), At(353), At(353), At(353), At(27), At(27)}),
      Row("snOn", 16, K::I16, 0, R::NonNeg, 0, REF(snOn), {At(356), At(355), At(355), At(355), At(29), At(29)}),
      Row("snOff", 17, K::I16, 0, R::NonNeg, 0, REF(snOff), {At(358), At(357), At(357), At(357), At(31), At(31)}),
      Row("fIRR_Time", 6, K::F32, 0, R::NonNeg, 0, REF(fIRR_Time), {At(360), At(359), At(359), At(359), At(68), At(68)}),
      Row("bIRR_Type", 30, K::U8, 0, R::UpTo, 4, REF(bIRR_Type), {At(364), At(363), At(363), At(363), At(72), At(72)}),
      Row("fIRR_DoseRate", 31, K::F32, 0, R::NonNeg, 0, REF(fIRR_DoseRate), {At(365), At(364), At(364), At(364), NA, NA}),
      Row("fDoseRateErr", 61, K::F32, 0, R::NonNeg, 0, REF(fDoseRateErr), {At(369), At(368), At(368), NA, NA, NA}),
      Row("nTimeSinceIrr", 53, K::I32, 0, R::Any, 0, REF(nTimeSinceIrr), {At(373), At(372), At(372), At(368), At(262), NA}),
      Row("fTimeTick", 46, K::F32, 0, R::NonNeg, 0, REF(fTimeTick), {At(377), At(376), At(376), At(372), At(240), NA}),
      Row("nOnTime", 47, K::I32, 0, R::NonNeg, 0, REF(nOnTime), {At(381), At(380), At(380), At(376), At(244), NA}),
      Row("nStimPeriod", 48, K::I32, 0, R::NonNeg, 0, REF(nStimPeriod), {At(385), At(384), At(384), At(380), At(248), NA}),
      Row("bGateEnabled", 52, K::U8, 0, R::Any, 0, REF(bGateEnabled), {At(389), At(388), At(388), At(384), At(252, K::U7), NA}),
      Row("nGateStart", 49, K::I32, 0, R::NonNeg, 0, REF(nGateStart), {At(390), At(389), At(389), At(385), At(253), NA}),
      Row("nGateEnd", 50, K::I32, 0, R::NonNeg, 0, REF(nGateEnd), {At(394), At(393), At(393), At(389), At(257), NA}),
      Row("bPTenabled", 51, K::U8, 0, R::Any, 0, REF(bPTenabled), {At(398), At(397), At(397), At(393), At(261, K::U7), NA}),
      Row("bDTenabled", 60, K::U8, 0, R::Any, 0, REF(bDTenabled), {At(399), At(398), At(398), At(394), NA, NA}),
      Row("fDeadTime", 54, K::F32, 0, R::Any, 0, REF(fDeadTime), {At(400), At(399), At(399), At(395), NA, NA}),
      Row("fMaxLPower", 55, K::F32, 0, R::Any, 0, REF(fMaxLPower), {At(404), At(403), At(403), At(399), NA, NA}),
      Row("fXrfAcqTime", 56, K::F32, 0, R::NonNeg, 0, REF(fXrfAcqTime), {At(408), At(407), At(407), At(403), NA, NA}),
      Row("fXrfHV", 57, K::F32, 0, R::NonNeg, 0, REF(fXrfHV), {At(412), At(411), At(411), At(407), NA, NA}),
      Row("nXrfCurr", 58, K::I32, 0, R::NonNeg, 0, REF(nXrfCurr), {At(416), At(415), At(415), At(411), NA, NA}),
      Row("fXrfDTfraction", 59, K::F32, 0, R::NonNeg, 0, REF(fXrfDTfraction), {At(420), At(419), At(419), At(415), NA, NA}),
      Row("bDtID", 62, K::U8, 0, R::Any, 0, REF(bDtID), {At(424), At(423), NA, NA, NA, NA}),
      Row("unFlt1ID", 63, K::U16, 0, R::NonNeg, 0, REF(unFlt1ID), {At(425), At(424), NA, NA, NA, NA}),
      Row("unFlt2ID", 64, K::U16, 0, R::NonNeg, 0, REF(unFlt2ID), {At(427), At(426), NA, NA, NA, NA}),
      Row("fExNoiseF", 65, K::F32, 0, R::NonNeg, 0, REF(fExNoiseF), {At(429), At(428), NA, NA, NA, NA}),
      Row("mMrk[0].X", 66, K::F32, 0, R::Any, 0, REF(mMrk[0].X), {At(433), NA, NA, NA, NA, NA}),
      Row("mMrk[0].Y", 67, K::F32, 0, R::Any, 0, REF(mMrk[0].Y), {At(437), NA, NA, NA, NA, NA}),
      Row("mMrk[1].X", 68, K::F32, 0, R::Any, 0, REF(mMrk[1].X), {At(441), NA, NA, NA, NA, NA}),
      Row("mMrk[1].Y", 69, K::F32, 0, R::Any, 0, REF(mMrk[1].Y), {At(445), NA, NA, NA, NA, NA}),
      Row("mMrk[2].X", 70, K::F32, 0, R::Any, 0, REF(mMrk[2].X), {At(449), NA, NA, NA, NA, NA}),
      Row("mMrk[2].Y", 71, K::F32, 0, R::Any, 0, REF(mMrk[2].Y), {At(453), NA, NA, NA, NA, NA}),
      Row("fExtrStart", 73, K::F32, 0, R::NonNeg, 0, REF(fExtrStart), {At(457), NA, NA, NA, NA, NA}),
      Row("fExtrEnd", 74, K::F32, 0, R::NonNeg, 0, REF(fExtrEnd), {At(461), NA, NA, NA, NA, NA}),
      Row("Reserved", 0, K::Zero, 34, R::None, 0, nullptr, {At(465), At(432, K::Zero, 11), NA, NA, NA, NA}),
      Row("Digest", 0, K::U32, 0, R::None, 0, REF(Digest), {At(499), NA, NA, NA, NA, NA}),
      Row("ProtectionCode", 0, K::U32, 0, R::None, 0, REF(ProtectionCode), {At(503), At(443), NA, NA, NA, NA}),
  };
}
#undef REF

// Reads a field of the record, widened to 64 bits so that one type holds both the signed and the
// unsigned 32-bit range. `kind` is the kind in memory; U7 has no case because the table uses it
// only for slots. Floats and strings give 0 and must not be read this way.
int64_t LoadInt(const void* p, TFieldKind kind) {
  switch (kind) {
    case K::U8: return *static_cast<const uint8_t*>(p);
    case K::I16: return *static_cast<const int16_t*>(p);
    case K::U16: return *static_cast<const uint16_t*>(p);
    case K::I32: return *static_cast<const int32_t*>(p);
    case K::U32: return *static_cast<const uint32_t*>(p);
    default: return 0;
  }
}

// The cast cuts a value that is too wide. In decoding this does not happen, as every converted
// slot of the table is narrower than its field or has the same kind.
void StoreInt(void* p, TFieldKind kind, int64_t v) {
  switch (kind) {
    case K::U8: *static_cast<uint8_t*>(p) = uint8_t(v); break;
    case K::I16: *static_cast<int16_t*>(p) = int16_t(v); break;
    case K::U16: *static_cast<uint16_t*>(p) = uint16_t(v); break;
    case K::I32: *static_cast<int32_t*>(p) = int32_t(v); break;
    case K::U32: *static_cast<uint32_t*>(p) = uint32_t(v); break;
    default: break;
  }
}

// The string of a field as its raw bytes (length byte first) and capacity.
uint8_t* StrRaw(void* p) { return static_cast<uint8_t*>(p); }

// True for numbers held in another kind in the file, such as the 32-bit `nNPoints` in 16 bits.
// Strings are left out on purpose: a shorter slot cuts the text, which is accepted and not
// reported as a misfit.
bool IsNarrower(const TFieldDef& d, const TFieldSlot& s) {
  return s.Kind != d.Kind && d.Kind != K::Str && d.Kind != K::Zero;
}

// The range that a slot kind holds.
void SlotRange(TFieldKind kind, int64_t& lo, int64_t& hi) {
  // U7 shares its byte width with U8 but ends at 127, because the encoder masks off the top bit.
  switch (kind) {
    case K::U8: lo = 0; hi = 255; break;
    case K::U7: lo = 0; hi = 127; break;
    case K::I16: lo = std::numeric_limits<int16_t>::min(); hi = std::numeric_limits<int16_t>::max(); break;
    case K::U16: lo = 0; hi = 65535; break;
    case K::I32: lo = std::numeric_limits<int32_t>::min(); hi = std::numeric_limits<int32_t>::max(); break;
    case K::U32: lo = 0; hi = std::numeric_limits<uint32_t>::max(); break;
    default: lo = hi = 0; break;
  }
}

}  // namespace

// The index found here picks the column in every row and the entry in both plan arrays, so the
// version list, the table columns and the plan arrays must keep the same order. A version without
// a column gives -1.
int LayoutColumn(int version) {
  for (int i = 0; i < 6; ++i)
    if (kLayoutVersions[i] == version) return i;
  return -1;
}

const TFieldSlot& TFieldDef::Slot(int version) const {
  // Static because a reference to it is returned; its default state reads as not present.
  static const TFieldSlot kAbsent;
  // Versions above 8 use the version-8 slots here, but the plans and `HeaderSize` do not follow:
  // they know only versions 3 to 8. A caller that wants the version-8 layout must pass 8 to the
  // encoder.
  if (version > 8) return Slots[0];
  const int col = LayoutColumn(version);
  return col < 0 ? kAbsent : Slots[col];
}

const std::vector<TFieldDef>& RecordLayout() {
  // Built at the first call and not changed afterwards. The encode plans keep pointers to its
  // rows, so the vector must not grow or be rebuilt.
  static const std::vector<TFieldDef> table = BuildLayout();
  return table;
}

const TFieldDef* FieldByNumber(int number) {
  // Number 0 marks rows that cannot be reached by number (`snMeasTemp`, `Reserved`, `Digest`,
  // `ProtectionCode`); without this test, 0 would find `snMeasTemp`.
  if (number <= 0) return nullptr;
  for (const TFieldDef& d : RecordLayout())
    if (d.nNumber == number) return &d;
  return nullptr;
}

// The name must match exactly, letter case included, as in "mMrk[1].X"; nullptr when no row has
// it.
const TFieldDef* FieldByName(const char* name) {
  for (const TFieldDef& d : RecordLayout())
    if (std::strcmp(d.sName, name) == 0) return &d;
  return nullptr;
}

int HeaderSize(int version) {
  switch (version) {
    case 3:
    case 4: return 272;
    case 5: return 423;
    case 6:
    case 7: return 447;
    case 8: return 507;
    // 0 stands for a version without a header layout, and callers test for it.
    default: return 0;
  }
}

namespace {

// One field of a version's header as the decoder needs it: where it is in the bytes, where in the
// record, and how it is held in each. Built once per version from the table.
struct TDecodeStep {
  uint16_t nIn;      // offset in the header bytes
  uint16_t nOut;     // offset in TFileRecord
  TFieldKind Slot;   // as held in the file
  TFieldKind Field;  // as held in memory
  uint16_t nSlotWidth;
  uint16_t nFieldWidth;
  // The bytes are the field as they stand (the same kind and width on a little-endian machine):
  // one copy of nSlotWidth bytes, which may cover several neighbouring fields.
  bool bCopy;
};

// Walks the table once and keeps a step for each field that the version holds. Offsets in the
// record are measured on a probe object, so they follow the struct's real layout, padding
// included.
std::vector<TDecodeStep> BuildDecodePlan(int version) {
  std::vector<TDecodeStep> plan;
  TFileRecord probe;
  const auto* base = reinterpret_cast<const uint8_t*>(&probe);
  for (const TFieldDef& d : RecordLayout()) {
    const TFieldSlot& s = d.Slot(version);
    // This test must come before `Ref` is called: the filler row has no accessor, its pointer is
    // null.
    if (!s.Present() || d.Kind == K::Zero || s.Kind == K::Zero) continue;
    const auto* field = static_cast<const uint8_t*>(d.Ref(probe));
    const bool copy = Q_BYTE_ORDER == Q_LITTLE_ENDIAN && s.Kind == d.Kind && s.nWidth == d.nWidth;
    const TDecodeStep step{uint16_t(s.nOffset), uint16_t(field - base), s.Kind, d.Kind, s.nWidth, d.nWidth, copy};
    TDecodeStep* last = plan.empty() ? nullptr : &plan.back();
    // Joined only when the fields touch in the file and in memory alike. The four integrals of
    // version 8, at 308, 312, 316 and 320, become one copy of 16 bytes if the struct also holds
    // them side by side; a padding byte in between keeps them apart.
    if (copy && last && last->bCopy && last->nIn + last->nSlotWidth == step.nIn &&
        last->nOut + last->nSlotWidth == step.nOut) {
      // Only the slot width grows. Kind and field width still describe the first field, which does
      // no harm because a copy step uses nothing else.
      last->nSlotWidth = uint16_t(last->nSlotWidth + step.nSlotWidth);  // one copy for both
      continue;
    }
    plan.push_back(step);
  }
  return plan;
}

const std::vector<TDecodeStep>& DecodePlan(int column) {
  // All six plans are built together at the first call, in the column order of the table. `column`
  // must be 0 to 5, so callers sort out -1 first.
  static const std::vector<TDecodeStep> plans[6] = {BuildDecodePlan(8), BuildDecodePlan(7), BuildDecodePlan(6),
                                                    BuildDecodePlan(5), BuildDecodePlan(4), BuildDecodePlan(3)};
  return plans[column];
}

}  // namespace

// Fills `rec` from the header bytes. `in` must hold `HeaderSize(version)` bytes; the length is not
// checked here. Nothing is judged either: impossible lengths or counts arrive in `rec` as they
// stand in the file.
void DecodeHeader(const uint8_t* in, int version, TFileRecord& rec) {
  // Fields that the version lacks keep the defaults set here, and nothing of an earlier record in
  // a reused `rec` survives.
  rec = TFileRecord{};
  rec.unFlt1ID = 65535;  // an old header stands for "no filter" and an excess noise of 1
  rec.unFlt2ID = 65535;
  rec.fExNoiseF = 1.0f;
  const int column = LayoutColumn(version);
  // For an unknown version `rec` holds just the defaults and `in` is not read.
  if (column < 0) return;
  auto* out = reinterpret_cast<uint8_t*>(&rec);
  for (const TDecodeStep& st : DecodePlan(column)) {
    void* field = out + st.nOut;
    const uint8_t* p = in + st.nIn;
    if (st.bCopy) {
      std::memcpy(field, p, st.nSlotWidth);
      continue;
    }
    // On a little-endian machine only slots that differ from their field get here: U8, U7, I16,
    // U16 and the short strings. The other kinds are copied above and need their cases only where
    // the byte order is swapped.
    switch (st.Slot) {
      case K::U8: StoreInt(field, st.Field, *p); break;
      case K::U7: StoreInt(field, st.Field, *p & 0x7F); break;
      // The sign is kept: the length bytes FF FF give -1 in version 3 but 65535 in version 4,
      // whose slot is unsigned.
      case K::I16: StoreInt(field, st.Field, qFromLittleEndian<qint16>(p)); break;
      case K::U16: StoreInt(field, st.Field, qFromLittleEndian<quint16>(p)); break;
      case K::I32: StoreInt(field, st.Field, qFromLittleEndian<qint32>(p)); break;
      case K::U32: StoreInt(field, st.Field, qFromLittleEndian<quint32>(p)); break;
      case K::F32: {
        // The float is moved as a bit pattern, which keeps every value, NaN included, and avoids
        // an unaligned read.
        const quint32 bits = qFromLittleEndian<quint32>(p);
        std::memcpy(field, &bits, 4);
        break;
      }
      case K::Str: {
        // The record's string is at least as wide as the slot (and zero after `rec = {}`).
        uint8_t* raw = StrRaw(field);
        std::memcpy(raw, p, st.nSlotWidth);
        // The length byte may claim more than the slot has. In the 9-byte `sFName` of versions 3
        // and 4, a length of 30 becomes 8, the characters really copied.
        if (st.nSlotWidth < st.nFieldWidth && raw[0] > st.nSlotWidth - 1) raw[0] = uint8_t(st.nSlotWidth - 1);
        break;
      }
      case K::Zero: break;
    }
  }
}

namespace {

// The encoding of one header version, worked out once: the steps from the record's fields to the
// header bytes (fields that are stored as they stand in memory, next to each other in both, are
// one copy), and the fields narrower in the file than in memory, whose values must fit.
struct TEncodeStep {
  // In and out are the other way round than in `TDecodeStep`: here `nIn` is the place in the
  // record and `nOut` the place in the file.
  uint16_t nIn;      // offset in TFileRecord
  uint16_t nOut;     // offset in the header bytes
  TFieldKind Slot;   // as held in the file
  TFieldKind Field;  // as held in memory
  uint16_t nSlotWidth;
  uint16_t nFieldWidth;
  bool bCopy;
};

struct TEncodePlan {
  int nSize = 0;
  std::vector<TEncodeStep> Steps;
  // Points into the table of `RecordLayout`, which lives as long as the program. Empty for
  // versions 5 to 8, where every number has its full width.
  std::vector<const TFieldDef*> Narrow;
};

TEncodePlan BuildEncodePlan(int version) {
  TEncodePlan plan;
  plan.nSize = HeaderSize(version);
  TFileRecord probe;
  const auto* base = reinterpret_cast<const uint8_t*>(&probe);
  for (const TFieldDef& d : RecordLayout()) {
    const TFieldSlot& s = d.Slot(version);
    if (!s.Present()) continue;
    // Collected before the skips below, so the check does not depend on which fields get a step.
    if (IsNarrower(d, s)) plan.Narrow.push_back(&d);
    if (d.Kind == K::Zero || s.Kind == K::Zero) continue;
    // With no step, the four bytes keep the zeros that `EncodeHeader` puts in the whole header
    // first. A value read from a file is therefore not carried into a new one.
    if (std::strcmp(d.sName, "ProtectionCode") == 0) continue;  // always written as 0
    const auto* field = static_cast<const uint8_t*>(d.CRef(probe));
    // A U7 slot must go through the mask in `EncodeHeader`, so it may not be copied even if a
    // field had that kind too.
    const bool copy = Q_BYTE_ORDER == Q_LITTLE_ENDIAN && s.Kind == d.Kind && s.nWidth == d.nWidth &&
                      s.Kind != K::U7;
    const TEncodeStep step{uint16_t(field - base), uint16_t(s.nOffset), s.Kind, d.Kind,
                           uint16_t(s.nWidth),     uint16_t(d.nWidth),  copy};
    TEncodeStep* last = plan.Steps.empty() ? nullptr : &plan.Steps.back();
    if (copy && last && last->bCopy && last->nIn + last->nSlotWidth == step.nIn &&
        last->nOut + last->nSlotWidth == step.nOut) {
      last->nSlotWidth = uint16_t(last->nSlotWidth + step.nSlotWidth);
      continue;
    }
    plan.Steps.push_back(step);
  }
  return plan;
}

const TEncodePlan* EncodePlan(int version) {
  static const TEncodePlan plans[6] = {BuildEncodePlan(8), BuildEncodePlan(7), BuildEncodePlan(6),
                                       BuildEncodePlan(5), BuildEncodePlan(4), BuildEncodePlan(3)};
  // Nullptr also for versions above 8, unlike `TFieldDef::Slot`.
  const int column = LayoutColumn(version);
  return column < 0 ? nullptr : &plans[column];
}

}  // namespace

// Writes `HeaderSize(version)` bytes to `out`, which must have room for them. For an unknown
// version nothing is written and `out` keeps its old content, so the caller has to know the
// version is valid.
void EncodeHeader(const TFileRecord& rec, int version, uint8_t* out) {
  const TEncodePlan* plan = EncodePlan(version);
  if (!plan || plan->nSize <= 0) return;
  // Needed for every byte that has no step: the reserved part, the protection code, the uncovered
  // end of versions 3 to 6 and the rest of a shortened string.
  std::memset(out, 0, size_t(plan->nSize));
  const auto* in = reinterpret_cast<const uint8_t*>(&rec);
  for (const TEncodeStep& st : plan->Steps) {
    const void* field = in + st.nIn;
    uint8_t* p = out + st.nOut;
    if (st.bCopy) {
      std::memcpy(p, field, st.nSlotWidth);
      continue;
    }
    switch (st.Slot) {
      // Keeps the low 8 bits only: a run number of 300 would be stored as 44 in version 4.
      // `HeaderFits` refuses such a header, so it has to be asked first.
      case K::U8: *p = uint8_t(LoadInt(field, st.Field)); break;
      case K::U7: *p = uint8_t(LoadInt(field, st.Field) & 0x7F); break;
      case K::I16: qToLittleEndian<qint16>(qint16(LoadInt(field, st.Field)), p); break;
      case K::U16: qToLittleEndian<quint16>(quint16(LoadInt(field, st.Field)), p); break;
      case K::I32: qToLittleEndian<qint32>(qint32(LoadInt(field, st.Field)), p); break;
      case K::U32: qToLittleEndian<quint32>(quint32(LoadInt(field, st.Field)), p); break;
      case K::F32: {
        quint32 bits;
        std::memcpy(&bits, field, 4);
        qToLittleEndian<quint32>(bits, p);
        break;
      }
      case K::Str: {
        const uint8_t* raw = static_cast<const uint8_t*>(field);
        if (st.nSlotWidth >= st.nFieldWidth) {
          std::memcpy(p, raw, st.nFieldWidth);
        } else {
          // A narrower string keeps its first characters.
          const int cap = st.nSlotWidth - 1;
          // Limited twice: by what the field can hold, so a wrong length byte does not read past
          // it, then by the slot. A 20-character `sFName` in version 4 has min(min(20, 100), 8) =
          // 8 characters written.
          const int len = qMin<int>(qMin<int>(raw[0], st.nFieldWidth - 1), cap);
          p[0] = uint8_t(len);
          std::memcpy(p + 1, raw + 1, size_t(len));
        }
        break;
      }
      case K::Zero: break;
    }
  }
}

QByteArray EncodeHeader(const TFileRecord& rec, int version) {
  // An unknown version gives an empty array, and the call below then returns before it touches the
  // data.
  QByteArray bytes(qMax(0, HeaderSize(version)), '\0');
  EncodeHeader(rec, version, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// Returns an empty string when every number fits its slot, else a message about the first one that
// does not. Shortened strings are not reported. With 40000 points a header fits version 4
// (0..65535) but not version 3 (-32768..32767), and a run of -1 fits neither, as both hold 0..255.
QString HeaderFits(const TFileRecord& rec, int version) {
  if (!KnownVersion(version)) return QStringLiteral("there is no version %1 header").arg(version);
  const TEncodePlan* plan = EncodePlan(version);
  if (!plan) return QString();
  for (const TFieldDef* f : plan->Narrow) {
    const TFieldDef& d = *f;
    const TFieldSlot& s = d.Slot(version);
    int64_t lo, hi;
    SlotRange(s.Kind, lo, hi);
    // Read in the field's own kind, so the comparison sees the full value before any cut.
    const int64_t v = LoadInt(d.CRef(rec), d.Kind);
    if (v < lo || v > hi)
      return QStringLiteral("%1 = %2 does not fit a version %3 header (it holds %4..%5)")
          .arg(QString::fromLatin1(d.sName))
          .arg(v)
          .arg(version)
          .arg(lo)
          .arg(hi);
  }
  return QString();
}
