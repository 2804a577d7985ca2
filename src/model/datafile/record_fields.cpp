/*
 * Turns numbered header fields into text and back, driven by the layout table row that
 * `FieldByNumber` finds. Checking and storing share one parser, `Parse`, which converts a text
 * according to the row's kind and rule, so both accept exactly the same texts. Storing touches the
 * record only after the parse has succeeded, writing through the untyped pointer the row supplies.
 * Reading takes the same pointer and formats by kind. Captions come from a separate array and do
 * not consult the table.
 */
#include "model/datafile/record_fields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/cp1252.h"
#include "platform/numfmt.h"

namespace {

// Position in this list is the field number minus one, so entries must not be reordered: number 3
// reads index 2, "Run Number".
const char* const kCaptions[kRecordFieldCaptions] = {
    "Position", "Grain number", "Run Number", "Set Number", "Data Type", "Irrad. Time",
    "Num. Points", "Lumin. Type", "Low", "High", "Rate", "Temperature", "X Coordinate",
    "Y Coordinate", "Chn. Delay", "Chn. On", "Chn. off", "Sample", "Comment", "Light Source",
    "Light Power", "Version", "Length", "Previous", "Time", "Date", "Sequence", "User",
    "System ID", "Irrad. Type", "Irrad. Dose Rate", "Bleach Time", "Bleach Unit", "Anneal Temp",
    "Anneal Time", "Normal. 1", "Normal. 2", "Normal. 3", "Background", "Shift", "Integral 1",
    "Integral 2", "Integral 3", "Integral 4", "Curve No", "TimeTick", "On time",
    "Stimulation Period", "Gating start", "Gating end", "Photon Timer enabled",
    "PMT gating enabled", "Time since Irr.", "PMT dead time", "Max. absolute stim. light power",
    "XRF acquisition time", "XRF X-ray high voltage", "XRF X-ray current",
    "XRF dead time fraction", "Dead time correction enabled", "Irrad. Dose Rate error",
    "Detection unit", "Filter 1", "Filter 2", "Excess noise factor", "Marker 1 X", "Marker 1 Y",
    "Marker 2 X", "Marker 2 Y", "Marker 3 X", "Marker 3 Y", "Record type", "Extraction start",
    "Extraction end"};

// Decimal integer text, blanks around it allowed.
bool ParseInt(const QString& text, int64_t& value) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 20) return false;
  int i = 0;
  bool neg = false;
  if (t[0] == u'+' || t[0] == u'-') {
    neg = t[0] == u'-';
    i = 1;
  }
  // A lone sign has no digits and is refused.
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    if (c < u'0' || c > u'9') return false;
    // Tested before multiplying, because signed overflow is undefined: any `v` that passes leaves
    // room for ten times itself plus a last digit of 9.
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    v = v * 10 + (c - u'0');
  }
  value = neg ? -v : v;
  return true;
}

// Starts from what the storage type can hold, then lets the rule narrow it, never widen it. A `U8`
// field with `UpTo` 127 goes from 0..255 to 0..127; an `I16` field with `NonNeg` becomes 0..32767.
void IntRange(const TFieldDef& d, int64_t& lo, int64_t& hi) {
  switch (d.Kind) {
    case TFieldKind::U8: lo = 0; hi = 255; break;
    case TFieldKind::I16: lo = std::numeric_limits<int16_t>::min(); hi = std::numeric_limits<int16_t>::max(); break;
    case TFieldKind::U16: lo = 0; hi = 65535; break;
    case TFieldKind::I32: lo = std::numeric_limits<int32_t>::min(); hi = std::numeric_limits<int32_t>::max(); break;
    case TFieldKind::U32: lo = 0; hi = std::numeric_limits<uint32_t>::max(); break;
    default: lo = hi = 0; break;
  }
  if (d.Rule == TFieldRule::NonNeg) lo = qMax<int64_t>(lo, 0);
  if (d.Rule == TFieldRule::UpTo) {
    lo = qMax<int64_t>(lo, 0);
    hi = qMin<int64_t>(hi, d.nRuleMax);
  }
}

// The text converted for the field, or false.
struct TParsed {
  // `Parse` fills only the member that matches the field's kind; 64 bits hold both the signed and
  // unsigned 32-bit ranges. After a failed parse the contents must not be used, since an
  // out-of-range integer is already in `nInt`.
  int64_t nInt = 0;
  float fReal = 0;
  QByteArray sBytes;
};

bool Parse(const TFieldDef& d, const QString& text, TParsed& out) {
  switch (d.Kind) {
    case TFieldKind::U8:
    case TFieldKind::I16:
    case TFieldKind::U16:
    case TFieldKind::I32:
    case TFieldKind::U32: {
      int64_t lo, hi;
      IntRange(d, lo, hi);
      return ParseInt(text, out.nInt) && out.nInt >= lo && out.nInt <= hi;
    }
    case TFieldKind::F32: {
      double v = 0;
      if (!TryStrToFloat(text, v, UserLocale()) || !std::isfinite(v)) return false;
      // Must precede the cast below, as converting a double beyond float's range is undefined.
      if (std::fabs(v) > double(std::numeric_limits<float>::max())) return false;
      if (d.Rule == TFieldRule::NonNeg && v < 0) return false;
      out.fReal = float(v);
      return std::isfinite(out.fReal);
    }
    case TFieldKind::Str: {
      // Only characters that the 8-bit code page holds, at most the string's length.
      out.sBytes = ToAnsi(text);
      // The width includes the length byte, so a 21-byte field takes 20 characters. Converting
      // back and comparing refuses text that the code page would alter.
      return text.size() <= d.nWidth - 1 && out.sBytes.size() <= d.nWidth - 1 &&
             FromAnsi(out.sBytes) == text;
    }
    default: return false;
  }
}

}  // namespace

QString RecordFieldCaption(int number) {
  if (number < 1 || number > kRecordFieldCaptions) return QString();
  return QString::fromLatin1(kCaptions[number - 1]);
}

bool ValidRecordField(int number, const QString& text) {
  const TFieldDef* d = FieldByNumber(number);
  if (!d) return true;
  TParsed parsed;
  return Parse(*d, text, parsed);
}

bool SetRecordField(TFileRecord& rec, int number, const QString& text) {
  const TFieldDef* d = FieldByNumber(number);
  if (!d) return true;  // accepted, nothing to change
  TParsed v;
  if (!Parse(*d, text, v)) return false;
  void* field = d->Ref(rec);
  switch (d->Kind) {
    // The narrowing casts in this switch lose nothing, because `Parse` has already held the value
    // to the field's range.
    case TFieldKind::U8: *static_cast<uint8_t*>(field) = uint8_t(v.nInt); break;
    case TFieldKind::I16: *static_cast<int16_t*>(field) = int16_t(v.nInt); break;
    case TFieldKind::U16: *static_cast<uint16_t*>(field) = uint16_t(v.nInt); break;
    case TFieldKind::I32: *static_cast<int32_t*>(field) = int32_t(v.nInt); break;
    case TFieldKind::U32: *static_cast<uint32_t*>(field) = uint32_t(v.nInt); break;
    case TFieldKind::F32: *static_cast<float*>(field) = v.fReal; break;
    case TFieldKind::Str: {
      uint8_t* raw = static_cast<uint8_t*>(field);
      // Clears the whole field first so that no tail of a longer old text remains: "abc" is stored
      // as 3, the three characters, then zeros.
      std::memset(raw, 0, d->nWidth);
      raw[0] = uint8_t(v.sBytes.size());
      std::memcpy(raw + 1, v.sBytes.constData(), size_t(v.sBytes.size()));
      break;
    }
    default: break;
  }
  return true;
}

QString GetRecordField(const TFileRecord& rec, int number) {
  const TFieldDef* d = FieldByNumber(number);
  if (!d) return QString();
  const void* field = d->CRef(rec);
  switch (d->Kind) {
    case TFieldKind::U8: return QString::number(*static_cast<const uint8_t*>(field));
    case TFieldKind::I16: return QString::number(*static_cast<const int16_t*>(field));
    case TFieldKind::U16: return QString::number(*static_cast<const uint16_t*>(field));
    case TFieldKind::I32: return QString::number(*static_cast<const int32_t*>(field));
    case TFieldKind::U32: return QString::number(*static_cast<const uint32_t*>(field));
    // Widening to double exposes the float's rounding: a stored 0.1 can read as 0.100000001490116.
    case TFieldKind::F32: return FloatToStr(double(*static_cast<const float*>(field)), UserLocale());
    case TFieldKind::Str: {
      const uint8_t* raw = static_cast<const uint8_t*>(field);
      // The length byte may come from a file and exceed the field, so it is capped: 200 in a
      // 21-byte field reads 20 characters.
      const int len = qMin<int>(raw[0], d->nWidth - 1);
      return FromAnsi(reinterpret_cast<const char*>(raw) + 1, len);
    }
    default: return QString();
  }
}
