#pragma once
// The record header of the luminescence data file (".binx", ".BIN") and its byte layouts.
//
// In memory every header is one `TFileRecord` in the shape of the current version 8; the older
// versions 3 to 7 differ only in where (and how wide) each field sits in the file. All of that is
// one table, `RecordLayout()`: a row per field with its type, its field number, what text it accepts
// and its byte offset (and width, where narrower) in each version. The header codec below reads
// and writes a header field by field from that table, little-endian, into a zero-filled buffer, so
// bytes that a version does not assign are always written as zero.
//
// Versions and header sizes: 3 and 4 -> 272 bytes, 5 -> 423, 6 and 7 -> 447, 8 -> 507.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// A length-prefixed single-byte string of at most N characters in the 8-bit code page: one length
// byte and N character bytes (N + 1 bytes in a file). The bytes after the text carry no meaning;
// they are kept as read so that a header written back is byte for byte the one read.
template <int N>
struct TRecString {
  static constexpr int nMaxLen = N;
  std::array<uint8_t, N + 1> Raw{};

  // The number of characters (a length byte beyond N counts as N).
  int Length() const { return Raw[0] > N ? N : Raw[0]; }
  QString Text() const;
  // Keeps the first N characters; the bytes after them become zero.
  void SetText(const QString& text);
  void SetBytes(const QByteArray& bytes);
  QByteArray Bytes() const {
    return QByteArray(reinterpret_cast<const char*>(Raw.data()) + 1, Length());
  }
  bool operator==(const TRecString&) const = default;
};

// The short strings of a data record.
using TRecString6 = TRecString<6>;
using TRecString20 = TRecString<20>;
using TRecString30 = TRecString<30>;
using TRecString80 = TRecString<80>;
using TRecString100 = TRecString<100>;

struct TMarker {
  float X = 0;
  float Y = 0;
  bool operator==(const TMarker&) const = default;
};

// The version-8 header in memory. A default-constructed header is all zero (see
// `TDataFile::RecHeaderInit` for the header of a new record).
struct TFileRecord {
  uint16_t unVersion = 0;
  int32_t nLength = 0;
  int32_t nPrevious = 0;
  int32_t nNPoints = 0;
  uint8_t bRecType = 0;  // bit 7 set: the ROI trailer's header, never a curve
  int16_t snRun = 0;
  int16_t snSet = 0;
  int16_t snPosition = 0;
  int16_t snGrainNumber = 0;
  int16_t snCurveNo = 0;
  int16_t snXCoord = 0;
  int16_t snYCoord = 0;
  TRecString20 sSample;
  TRecString80 sComment;
  int16_t snSystemID = 0;
  TRecString100 sFName;
  TRecString30 sUser;
  TRecString6 sTime;
  TRecString6 sDate;
  uint8_t bDType = 0;
  float fBl_Time = 0;
  uint8_t bBl_Unit = 0;
  float fNorm1 = 0;
  float fNorm2 = 0;
  float fNorm3 = 0;
  float fBg = 0;
  int16_t snShift = 0;
  uint8_t bTag = 0;
  int16_t snGroupNumber = 0;
  int16_t snNextInGroup = 0;
  int32_t lnIntegral1 = 0;
  int32_t lnIntegral2 = 0;
  int32_t lnIntegral3 = 0;
  int32_t lnIntegral4 = 0;
  uint8_t bLType = 0;
  uint8_t bLightSource = 0;
  float fLightPower = 0;
  float fLow = 0;
  float fHigh = 0;
  float fRate = 0;
  int16_t snTemperature = 0;
  int16_t snMeasTemp = 0;
  float fAn_Temp = 0;
  float fAn_Time = 0;
  int16_t snDelay = 0;
  int16_t snOn = 0;
  int16_t snOff = 0;
  float fIRR_Time = 0;
  uint8_t bIRR_Type = 0;
  float fIRR_DoseRate = 0;
  float fDoseRateErr = 0;
  int32_t nTimeSinceIrr = 0;
  float fTimeTick = 0;
  int32_t nOnTime = 0;
  int32_t nStimPeriod = 0;
  uint8_t bGateEnabled = 0;
  int32_t nGateStart = 0;
  int32_t nGateEnd = 0;
  uint8_t bPTenabled = 0;
  uint8_t bDTenabled = 0;
  float fDeadTime = 0;
  float fMaxLPower = 0;
  float fXrfAcqTime = 0;
  float fXrfHV = 0;
  int32_t nXrfCurr = 0;
  float fXrfDTfraction = 0;
  uint8_t bDtID = 0;
  uint16_t unFlt1ID = 0;
  uint16_t unFlt2ID = 0;
  float fExNoiseF = 0;
  TMarker mMrk[3];
  float fExtrStart = 0;
  float fExtrEnd = 0;
  // `Reserved` (34 bytes in version 8, 11 in version 7) has no meaning: it is not kept and is
  // always written as zero.
  uint32_t Digest = 0;
  uint32_t ProtectionCode = 0;

  bool operator==(const TFileRecord&) const = default;
};

// The ROI block of the version-8 trailer (504 bytes). The outline coordinates are carried as
// their bytes.
struct TROI {
  int32_t NofPoints = 0;
  std::array<uint8_t, 48> UsedFor{};   // position 1..48 at index 0..47
  std::array<uint8_t, 48> ShownFor{};
  uint32_t Color = 0;
  std::array<uint8_t, 200> X{};
  std::array<uint8_t, 200> Y{};
  bool operator==(const TROI&) const = default;
};
constexpr int kROISize = 504;
void DecodeROI(const uint8_t* in, TROI& roi);
void EncodeROI(const TROI& roi, uint8_t* out);

// ---- the layout table ----

// How a field is held in a file.
enum class TFieldKind : uint8_t {
  U8,    // 8-bit unsigned
  U7,    // 8-bit, only the low 7 bits kept (the Boolean flags of version 4)
  I16,   // 16-bit signed
  U16,   // 16-bit unsigned
  I32,   // 32-bit signed
  U32,   // 32-bit unsigned
  F32,   // IEEE single
  Str,   // length-prefixed string: width = 1 + the most characters
  Zero,  // bytes without meaning, written as zero
};

// What the text of a numbered field must be (besides fitting the field's storage).
enum class TFieldRule : uint8_t {
  None,    // the field has no number
  Any,     // any integer (real for floats) that the field can hold
  NonNeg,  // >= 0
  UpTo,    // integer 0..nRuleMax
  Text,    // at most the string's characters
};

// Where a field sits in one version: offset -1 when the version lacks it; the kind and width
// are the field's own unless the version holds it narrower.
struct TFieldSlot {
  int16_t nOffset = -1;
  TFieldKind Kind = TFieldKind::Zero;
  uint8_t nWidth = 0;
  bool Present() const { return nOffset >= 0; }
};

// The versions of the table's columns, in column order.
constexpr int kLayoutVersions[6] = {8, 7, 6, 5, 4, 3};
// Column of a version in the table (8 -> 0 ... 3 -> 5), -1 for another version.
int LayoutColumn(int version);

struct TFieldDef {
  const char* sName;    // the field's name ("snRun", "mMrk[0].X")
  int nNumber;          // field number, 0 when it has none
  TFieldKind Kind;      // the type in memory and in version 8
  uint8_t nWidth;       // bytes in version 8
  TFieldRule Rule;
  int nRuleMax;         // for UpTo
  TFieldSlot Slots[6];  // versions 8, 7, 6, 5, 4, 3
  // The field's storage in a header (nullptr for `Reserved`).
  void* (*Ref)(TFileRecord&);

  const void* CRef(const TFileRecord& rec) const { return Ref(const_cast<TFileRecord&>(rec)); }
  const TFieldSlot& Slot(int version) const;  // the version-8 column for a version above 8
};

// The one table, in version-8 file order.
const std::vector<TFieldDef>& RecordLayout();
// The row of a field number, nullptr when no field has it.
const TFieldDef* FieldByNumber(int number);
// The row of a field name, nullptr when unknown.
const TFieldDef* FieldByName(const char* name);

// Header bytes of a version: 3, 4 -> 272; 5 -> 423; 6, 7 -> 447; 8 -> 507; 0 for other versions.
int HeaderSize(int version);
inline bool KnownVersion(int version) { return HeaderSize(version) > 0; }

// Reads a header of `version` (3..8) from `in` (HeaderSize(version) bytes) into `rec`. Fields the
// version lacks get the values an old header stands for (filters 65535, excess noise 1.0, the
// rest 0). `unVersion` is the one in the bytes.
void DecodeHeader(const uint8_t* in, int version, TFileRecord& rec);
// Writes `rec` as a header of `version` (3..8) into `out` (HeaderSize(version) bytes): every field
// of that version from the table, everything else zero; `ProtectionCode` is written as 0.
// The caller sets `unVersion`, `nLength` and `nPrevious` and has checked `HeaderFits` first:
// a value that does not fit is cut to its width.
void EncodeHeader(const TFileRecord& rec, int version, uint8_t* out);
QByteArray EncodeHeader(const TFileRecord& rec, int version);
// Empty when every field of `rec` fits `version`, else why not ("run 300 does not fit in one
// byte of a version 3 header").
QString HeaderFits(const TFileRecord& rec, int version);
