// The record layout: the fields cover each version's header exactly, at their offsets, each
// numbered field once; every version's round trip, what old versions cannot hold, strings and
// the region-of-interest block.
#include <gtest/gtest.h>

#include <set>

#include "model/datafile/data_file_fixtures.h"
#include "model/datafile/file_record.h"

namespace {

// Pins the byte layout of the record header and of the region-of-interest block. Two tests walk
// RecordLayout() itself, one claiming bytes and one collecting field numbers; others encode a
// record, look at the raw bytes or decode them again, and one asks HeaderFits what an old version
// can hold. The expected numbers are written out by hand. kUnassigned serves both the coverage
// test and the round trip, so a layout change has to be carried into it, the list of places and
// the header sizes.
struct TUnassigned {
  int nVersion;
  std::vector<std::pair<int, int>> Ranges;  // first, last (inclusive)
};

// The bytes of each version that no field holds.
const std::vector<TUnassigned> kUnassigned = {
    {8, {{465, 498}}},           {7, {{432, 442}}},           {6, {{423, 446}}},
    {5, {{419, 422}}},           {4, {{73, 73}, {266, 271}}}, {3, {{73, 73}, {238, 271}}},
};

TEST(RecordLayout, FieldsCoverEachHeaderExactlyWithoutOverlap) {
  for (const TUnassigned& u : kUnassigned) {
    SCOPED_TRACE(u.nVersion);
    const int size = HeaderSize(u.nVersion);
    // One entry per header byte: -1 while unclaimed, then the index of the row whose slot covers
    // it. A second claim on the same byte fails and names both fields.
    std::vector<int> owner(size_t(size), -1);
    const auto& rows = RecordLayout();
    for (size_t r = 0; r < rows.size(); ++r) {
      const TFieldSlot& s = rows[r].Slot(u.nVersion);
      // Zero slots claim nothing, so their bytes stay at -1 and have to be listed in kUnassigned
      // like real gaps.
      if (!s.Present() || s.Kind == TFieldKind::Zero) continue;
      // This has to stop the test before the loop below, which would otherwise index past the end
      // of owner.
      ASSERT_LE(s.nOffset + s.nWidth, size) << rows[r].sName;
      for (int i = s.nOffset; i < s.nOffset + s.nWidth; ++i) {
        ASSERT_EQ(owner[size_t(i)], -1) << rows[r].sName << " overlaps " << rows[size_t(owner[size_t(i)])].sName;
        owner[size_t(i)] = int(r);
      }
    }
    std::set<int> expectFree;
    for (auto [a, b] : u.Ranges)
      for (int i = a; i <= b; ++i) expectFree.insert(i);
    // Works in both directions: a gap missing from kUnassigned fails, and so does a listed byte
    // that a field covers. For version 4 the free bytes are 73 and 266 to 271, seven in all.
    for (int i = 0; i < size; ++i) EXPECT_EQ(owner[size_t(i)] == -1, expectFree.count(i) == 1) << "byte " << i;
  }
  EXPECT_EQ(HeaderSize(3), 272);
  EXPECT_EQ(HeaderSize(4), 272);
  EXPECT_EQ(HeaderSize(5), 423);
  EXPECT_EQ(HeaderSize(6), 447);
  EXPECT_EQ(HeaderSize(7), 447);
  EXPECT_EQ(HeaderSize(8), 507);
  EXPECT_EQ(HeaderSize(2), 0);
  EXPECT_EQ(HeaderSize(9), 0);
}

TEST(RecordLayout, EveryNumberedFieldOnceAndNumbersOneToSeventyFour) {
  std::set<int> numbers;
  for (const TFieldDef& d : RecordLayout())
    if (d.nNumber) {
      // insert().second is false for a number that is already in the set, which is how a duplicate
      // shows.
      EXPECT_TRUE(numbers.insert(d.nNumber).second) << d.nNumber;
    }
  for (int n = 1; n <= 74; ++n) EXPECT_TRUE(numbers.count(n)) << n;
  for (int n : {100, 101, 102}) EXPECT_TRUE(numbers.count(n)) << n;
  // 74 plus the three numbers from 100 to 102 makes 77, so a stray number outside these ranges
  // fails here.
  EXPECT_EQ(numbers.size(), 77u);
  for (const char* unnumbered : {"snMeasTemp", "Reserved", "Digest", "ProtectionCode"})
    EXPECT_EQ(FieldByName(unnumbered)->nNumber, 0) << unnumbered;
}

// Where the bytes of a header field land, read straight from the encoded bytes.
struct TPlace {
  const char* sField;
  int nVersion;
  int nOffset;  // -1: the version lacks it
  char cKind;   // 'b' byte, 'h' int16, 'H' uint16, 'i' int32, 'f' float, 's' string
  // A double holds each int32, uint16 and float value exactly, so one column serves the numeric
  // kinds; strings use sExpect instead.
  double fExpect;
  const char* sExpect = nullptr;
};

TEST(RecordLayout, DistinctValuesLandAtTheirOffsets) {
  const TFileRecord h = DistinctHeader();
  const std::vector<TPlace> places = {
      {"bRecType", 8, 14, 'b', 3},        {"snRun", 8, 15, 'h', 201},          {"snRun", 7, 14, 'h', 201},
      {"snRun", 4, 34, 'b', 201},         {"snRun", 3, 34, 'b', 201},          {"snSet", 4, 208, 'b', 202},
      {"snPosition", 5, 18, 'h', 203},    {"snPosition", 3, 33, 'b', 203},     {"snCurveNo", 4, 238, 'h', 1005},
      {"snXCoord", 4, 23, 'h', 1006},     {"sSample", 8, 29, 's', 0, "sample-abcdefghijklm"},
      {"sSample", 4, 105, 's', 0, "sample-abcdefghijklm"},
      {"sFName", 8, 133, 's', 0, "seqfile1.SEQ"}, {"sFName", 4, 49, 's', 0, "seqfile1"},
      {"sUser", 3, 58, 's', 0, "operator"},   {"sTime", 7, 264, 's', 0, "140509"},
      {"sDate", 4, 42, 's', 0, "141226"},     {"bDType", 8, 279, 'b', 6},        {"fBl_Time", 4, 74, 'f', 11.5},
      {"snShift", 3, 103, 'h', -16},      {"bTag", 4, 209, 'b', 17},           {"snGroupNumber", 8, 304, 'h', 1018},
      {"lnIntegral2", 5, 311, 'i', -100021}, {"lnIntegral4", 3, 234, 'i', 100023}, {"bLType", 4, 8, 'b', 10},
      {"bLightSource", 4, 207, 'b', 11},  {"fLightPower", 3, 212, 'f', 24.25}, {"fHigh", 4, 13, 'f', 26.25},
      {"snMeasTemp", 5, 343, 'h', 1029},  {"fIRR_Time", 4, 68, 'f', 35.125},   {"bIRR_Type", 3, 72, 'b', 4},
      {"fIRR_DoseRate", 6, 364, 'f', 0.0625}, {"fDoseRateErr", 6, 368, 'f', 0.125},
      {"nTimeSinceIrr", 5, 368, 'i', 100038}, {"nTimeSinceIrr", 4, 262, 'i', 100038},
      {"fTimeTick", 4, 240, 'f', 0.5},    {"bGateEnabled", 4, 252, 'b', 42},   {"nGateEnd", 5, 389, 'i', 100044},
      {"bPTenabled", 4, 261, 'b', 45},    {"fXrfDTfraction", 5, 415, 'f', 0.25}, {"bDtID", 7, 423, 'b', 53},
      {"unFlt1ID", 8, 425, 'H', 10054},   {"unFlt2ID", 7, 426, 'H', 55},       {"fExNoiseF", 7, 428, 'f', 1.5},
      {"mMrk[0].X", 8, 433, 'f', 57.5},   {"mMrk[2].Y", 8, 453, 'f', -62.5},   {"fExtrEnd", 8, 461, 'f', 64.5},
      {"Digest", 8, 499, 'i', double(int32_t(0xA1B2C3D4u))},
      {"nTimeSinceIrr", 3, -1, 'i', 0},   {"fDoseRateErr", 5, -1, 'f', 0},     {"bRecType", 7, -1, 'b', 0},
  };
  for (const TPlace& p : places) {
    SCOPED_TRACE(std::string(p.sField) + " v" + std::to_string(p.nVersion));
    const TFieldDef* d = FieldByName(p.sField);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Slot(p.nVersion).nOffset, p.nOffset);
    // For an absent field the slot's offset of -1 has been checked, and there are no bytes to look
    // at.
    if (p.nOffset < 0) continue;
    const QByteArray b = EncodeHeader(h, p.nVersion);
    switch (p.cKind) {
      // The cast matters because char may be signed: 201 would otherwise read as -55.
      case 'b': EXPECT_EQ(uint8_t(b[p.nOffset]), p.fExpect); break;
      case 'h': EXPECT_EQ(GetI16(b, p.nOffset), p.fExpect); break;
      case 'H': EXPECT_EQ(GetU16(b, p.nOffset), p.fExpect); break;
      case 'i': EXPECT_EQ(GetI32(b, p.nOffset), p.fExpect); break;
      case 'f': EXPECT_EQ(qFromLittleEndian<float>(b.constData() + p.nOffset), float(p.fExpect)); break;
      case 's': {
        // The first byte of a stored string is its length. sFName in version 4 has the length 8 at
        // offset 49 and its text from offset 50.
        const int len = uint8_t(b[p.nOffset]);
        EXPECT_EQ(b.mid(p.nOffset + 1, len), QByteArray(p.sExpect));
        break;
      }
    }
  }
}

TEST(RecordLayout, EveryVersionRoundTripsItsFieldsAndDefaultsTheRest) {
  const TFileRecord h = DistinctHeader();
  for (int v : {3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(v);
    const QByteArray b = EncodeHeader(h, v);
    // DecodeHeader gets a bare pointer without a length, so the size has to be right before it
    // reads.
    ASSERT_EQ(b.size(), HeaderSize(v));
    TFileRecord back;
    DecodeHeader(reinterpret_cast<const uint8_t*>(b.constData()), v, back);
    for (const TFieldDef& d : RecordLayout()) {
      if (d.Kind == TFieldKind::Zero || std::string(d.sName) == "ProtectionCode") continue;
      const bool present = d.Slot(v).Present();
      const TFieldSlot& s = d.Slot(v);
      const void* got = d.CRef(back);
      if (present && d.Kind == TFieldKind::Str && s.nWidth < d.nWidth) {
        // A narrower string keeps its first characters.
        const uint8_t* raw = static_cast<const uint8_t*>(got);
        const uint8_t* src = static_cast<const uint8_t*>(d.CRef(h));
        // One byte of the slot is the length, hence the width minus 1. "seqfile1.SEQ" has 12
        // characters, of which version 4 keeps 8, so its length byte goes from 12 to 8.
        EXPECT_EQ(raw[0], std::min<int>(src[0], s.nWidth - 1)) << d.sName;
        EXPECT_EQ(0, std::memcmp(raw + 1, src + 1, raw[0])) << d.sName;
        continue;
      }
      if (present) {
        // Compares the whole field in memory, so a string's bytes after its text count as well.
        EXPECT_EQ(0, std::memcmp(got, d.CRef(h), d.nWidth)) << d.sName;
      } else {
        TFileRecord def;
        // A version without these fields must read back as 65535 for both filter numbers and 1 for
        // the noise factor, so the expected record sets them explicitly.
        def.unFlt1ID = def.unFlt2ID = 65535;
        def.fExNoiseF = 1.0f;
        EXPECT_EQ(0, std::memcmp(got, d.CRef(def), d.nWidth)) << d.sName;
      }
    }
    // Unassigned and reserved bytes are zero and the protection code is written as 0.
    for (const TUnassigned& u : kUnassigned) {
      if (u.nVersion != v) continue;
      for (auto [a, z] : u.Ranges)
        for (int i = a; i <= z; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
    }
  }
  TFileRecord p = h;
  p.ProtectionCode = 0x12345678;
  // 503 is 507 - 4 and 443 is 447 - 4: the code takes the last four bytes of the header. The
  // record holds a nonzero code here, so a plain copy would show.
  EXPECT_EQ(GetI32(EncodeHeader(p, 8), 503), 0);
  EXPECT_EQ(GetI32(EncodeHeader(p, 7), 443), 0);
}

TEST(RecordLayout, OldVersionsRefuseWhatTheyCannotHold) {
  TFileRecord h = DistinctHeader();
  // HeaderFits returns an empty string when the header fits. The unchanged header has to pass, or
  // a refusal below could not be put down to the one field a case changes.
  EXPECT_TRUE(HeaderFits(h, 3).isEmpty());
  EXPECT_TRUE(HeaderFits(h, 4).isEmpty());
  struct TCase {
    void (*Change)(TFileRecord&);
    int nVersion;
    bool bFits;
  };
  // The limits follow from the stored width: a byte takes 255 but not 256 or -1, and nLength may
  // reach 65535 in version 4 while version 3 refuses 32768. The two flags stop at 127 in version
  // 4.
  const std::vector<TCase> cases = {
      {[](TFileRecord& r) { r.snRun = 300; }, 3, false},
      {[](TFileRecord& r) { r.snRun = 255; }, 3, true},
      {[](TFileRecord& r) { r.snRun = 300; }, 5, true},
      {[](TFileRecord& r) { r.snSet = 256; }, 4, false},
      {[](TFileRecord& r) { r.snPosition = -1; }, 4, false},
      {[](TFileRecord& r) { r.nLength = 65535; }, 4, true},
      {[](TFileRecord& r) { r.nLength = 65536; }, 4, false},
      {[](TFileRecord& r) { r.nLength = 32768; }, 3, false},
      {[](TFileRecord& r) { r.nPrevious = 32767; }, 3, true},
      {[](TFileRecord& r) { r.nNPoints = 70000; }, 4, false},
      {[](TFileRecord& r) { r.bGateEnabled = 128; }, 4, false},
      {[](TFileRecord& r) { r.bPTenabled = 127; }, 4, true},
      {[](TFileRecord& r) { r.bGateEnabled = 200; }, 3, true},  // version 3 has no gate flag
      {[](TFileRecord& r) { r.bPTenabled = 200; }, 5, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TFileRecord r = h;
    cases[i].Change(r);
    EXPECT_EQ(HeaderFits(r, cases[i].nVersion).isEmpty(), cases[i].bFits) << "case " << i;
  }
  TFileRecord r = h;
  r.snRun = 300;
  EXPECT_EQ(HeaderFits(r, 3), QStringLiteral("snRun = 300 does not fit a version 3 header (it holds 0..255)"));
}

TEST(RecordLayout, StringsKeepTheirBytesAndCutLongText) {
  TRecString6 s;
  s.SetText(QStringLiteral("1234567890"));
  EXPECT_EQ(s.Text(), QStringLiteral("123456"));
  s.SetText(QString::fromUtf8("Größe"));
  // One byte per character, so five characters give five bytes. The literal is split because \xDF
  // followed directly by e would be read as one longer hex escape.
  EXPECT_EQ(s.Bytes(), QByteArray("Gr\xF6\xDF" "e"));
  EXPECT_EQ(s.Text(), QString::fromUtf8("Größe"));
  // A length byte beyond the string's room reads as the room; the header goes back unchanged.
  TFileRecord h;
  // The array has room for six characters after the length byte, so a length of 200 must not make
  // Text() read beyond them.
  h.sTime.Raw = {200, '1', '2', '3', '4', '5', '6'};
  EXPECT_EQ(h.sTime.Text(), QStringLiteral("123456"));
  h.sSample.SetText("ab");
  h.sSample.Raw[5] = 'x';  // bytes after the text: no meaning, but kept
  const QByteArray b = EncodeHeader(h, 8);
  TFileRecord back;
  DecodeHeader(reinterpret_cast<const uint8_t*>(b.constData()), 8, back);
  EXPECT_EQ(back.sSample.Raw, h.sSample.Raw);
  EXPECT_EQ(back.sTime.Raw, h.sTime.Raw);
  // Encoding what was decoded gives the same bytes, including the length byte of 200 and the stray
  // 'x'.
  EXPECT_EQ(EncodeHeader(back, 8), b);
}

TEST(RecordLayout, RoiBlockFields) {
  QByteArray b(kROISize, '\0');
  PutI32(b, 0, 17);
  b[4 + 4] = 1;     // position 5
  // Both arrays count from 0 for position 1. UsedFor takes bytes 4 to 51, ShownFor starts at 52 =
  // 4 + 48, the colour at 100 = 52 + 48, X at 104 and Y at 304 = 104 + 200.
  b[52 + 47] = 2;   // shown for position 48
  qToLittleEndian<quint32>(0x00FF8040u, b.data() + 100);
  b[104] = 'x';
  b[304 + 199] = 'y';
  TROI roi;
  DecodeROI(reinterpret_cast<const uint8_t*>(b.constData()), roi);
  EXPECT_EQ(roi.NofPoints, 17);
  EXPECT_EQ(roi.UsedFor[4], 1);
  EXPECT_EQ(roi.ShownFor[47], 2);
  EXPECT_EQ(roi.Color, 0x00FF8040u);
  EXPECT_EQ(roi.X[0], 'x');
  EXPECT_EQ(roi.Y[199], 'y');
  // Filled with a nonzero pattern so that a byte EncodeROI leaves unwritten differs from the zeros
  // in b.
  QByteArray out(kROISize, '\x55');
  EncodeROI(roi, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(out, b);
}

}  // namespace
