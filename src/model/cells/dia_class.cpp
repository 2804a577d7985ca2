/*
 * Supplies what the sequence objects share: key reading with defaults and range checks, the text
 * forms of placeholder values, and the base translation of a cell into controller lines. A
 * translation runs in a fixed order: the base clears the line list and emits the nitrogen, X-ray
 * and alpha switching sections, then a kind appends its own section with Derive and fills the
 * placeholders with Exchange. What was switched on is remembered in one process-wide state, so the
 * lines of a cell depend on the cells translated before it.
 */
#include "model/cells/dia_class.h"

#include <cmath>

#include "model/errors.h"
#include "model/store/profile_file.h"
#include "model/store/section.h"
#include "platform/folders.h"
#include "platform/numfmt.h"

namespace {

// Takes codes 0 to 0x20 only, so a non-breaking space (0xA0) counts as text and survives trimming.
bool IsBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

QString TrimText(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.mid(b, e - b);
}

TReaderSetupSource ReaderSource = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TpxDiaClass

bool TpxDiaClass::Valid(int nID, const QString& sVal) {
  switch (nID) {
    case 6: case 9: case 10: case 11: case 32: case 34: case 35: case 36: case 37: case 38:
    case 39: {
      double v = 0;
      return TryStrToFloat(sVal, v, UserLocale());
    }
    case 7: case 12: case 13: case 14: case 15: case 16: case 17: case 22: case 23: case 40:
    case 53: {
      int v = 0;
      return TryStrToInt(sVal, v);
    }
    default:
      return true;
  }
}

double TpxDiaClass::ReadFloatKey(TpxSection& store, const QString& sec, QAnyStringView key,
                                 double Default) {
  const std::optional<QStringView> text = store.ReadValue(sec, key);  // names the section
  if (!text) return Default;
  double v = 0;
  if (!TryStrToFloat(*text, v))
    throw EConvertError(("'" + text->toString() + "' is not a valid floating point value (key " + key.toString() +
                         " in [" + sec + "])")
                            .toStdString());
  return v;
}

void TpxDiaClass::WriteFloatKey(TKeyWriter& store, const QString& sec, QAnyStringView key,
                                double value) {
  store.WriteFloat(sec, key, value);
}

int TpxDiaClass::ReadIntegerStrict(TpxSection& store, const QString& sec, QAnyStringView key,
                                   int Default) {
  const std::optional<QStringView> text = store.ReadValue(sec, key);
  if (!text) return Default;
  int v = 0;
  if (!TryStrToInt(*text, v))
    throw EConvertError(
        ("'" + text->toString() + "' is not a valid integer value (key " + key.toString() + " in [" + sec + "])")
            .toStdString());
  return v;
}

uint16_t TpxDiaClass::ReadWord(TpxSection& store, const QString& sec, QAnyStringView key,
                               uint16_t Default) {
  // Read as a full int so the range is checked before narrowing: a cast alone would turn 65536
  // into 0 and -1 into 65535.
  const int v = store.ReadInteger(sec, key, Default);
  if (v < 0 || v > 0xFFFF)
    throw ERangeError(("Range check error: " + QString::number(v) + " (key " + key.toString() + " in [" +
                       sec + "])")
                          .toStdString());
  return uint16_t(v);
}

// ---------------------------------------------------------------------------------------------
// Translation state, reader set-up, files

TTranslationState& TTranslationState::Current() {
  // Built on first use and handed out by reference, so what one cell changes is what the next cell
  // finds.
  static TTranslationState state;
  return state;
}

void SetReaderSetupSource(TReaderSetupSource source) { ReaderSource = source; }

// The source is asked at each call and nothing is cached, so a changed configuration shows at the
// next call.
TReaderSetup ReaderSetup() { return ReaderSource ? ReaderSource() : TReaderSetup(); }

QString CommandFilePath() { return JoinPath(ProgramDir(), QString::fromLatin1(sCommandFileName)); }

QString UserCommandFilePath() {
  return JoinPath(ProgramDir(), QString::fromLatin1(sUserCommandFileName));
}

// ---------------------------------------------------------------------------------------------
// Placeholder values

QString PhInt(int64_t value) { return QString::number(value); }

QString PhRound(double value) { return QString::number(Round(value)); }

QString PhFixed(double value, int p, int d) {
  return FormatFixedPD(value, p, d, CtrLocale());
}

QString PhExp(double value, int p, int d) {
  return FormatExpPD(value, p, d, CtrLocale());
}

QString PhLetter(int code, TLetterTable table) {
  // The first entry with the code wins; an empty result is what makes ExchangeLetter skip the
  // replacement.
  for (const auto& [c, letter] : table)
    if (c == code) return QString::fromLatin1(letter);
  return QString();
}

// ---------------------------------------------------------------------------------------------
// TpxCO

TpxCO::TpxCO() = default;

TpxCO::~TpxCO() = default;

void TpxCO::TFRead(TpxSection& nFPtr, const QString& sSec) {
  // The defaults for absent keys differ from a new object: a section without nitrogen keys gives
  // flow 1 and stop true, where the constructor leaves 0 and false.
  Nitrogen.snFlow = nFPtr.ReadByte(sSec, "N2Flow", 1);
  Nitrogen.nSeconds = nFPtr.ReadInteger(sSec, "N2Seconds", 10);
  Nitrogen.bStop = nFPtr.ReadBool(sSec, "N2Stop", true);
  // Never stored in the section, so it is cleared here rather than left over from an earlier use
  // of the object.
  Nitrogen.bFlowFromPrevious = false;
}

void TpxCO::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  nFPtr.WriteInteger(sSec, "N2Flow", Nitrogen.snFlow);
  nFPtr.WriteInteger(sSec, "N2Seconds", Nitrogen.nSeconds);
  nFPtr.WriteBool(sSec, "N2Stop", Nitrogen.bStop);
}

void TpxCO::ToLowLevel(int SampleNumber) {
  TTranslationState& st = TTranslationState::Current();
  QNLL.clear();
  const bool asksFlow = Nitrogen.snFlow == 2 || Nitrogen.bFlowFromPrevious;
  // Nitrogen off at the start of the cell.
  if (!asksFlow && (Nitrogen.snFlow == 1 || st.bLastN2Stop) && st.bNitrogenOn) {
    st.bNitrogenOn = false;
    Derive("NITROGENOFF");
  }
  // X-ray tube off before a cell that is no X-ray irradiation.
  if (st.bXRayOffPending && !(ID == pxKind::Irrad && offSet == offSetXRay)) {
    Derive("XRAYOFF");
    st.bXRayOn = false;
    st.bXRayOffPending = false;
  }
  // Alpha source: on for an alpha irradiation or an XRF acquisition, off before anything else.
  if ((ID == pxKind::Irrad && offSet == offSetAlpha) || ID == pxKind::XRF) {
    if (!st.bAlphaOn) {
      Derive("ALPHAON");
      st.bAlphaOn = true;
    }
  } else if (st.bAlphaOn) {
    Derive("ALPHAOFF");
    st.bAlphaOn = false;
  }
  // Nitrogen on.
  if (asksFlow && !st.bNitrogenOn) {
    st.bNitrogenOn = true;
    Derive("NITROGENON");
    // Exchange covers all of QNLL, so this must happen while only the switching sections are in
    // it; a kind's own "$1" arrives later and gets its own value.
    Exchange(1, PhFixed(Nitrogen.nSeconds, 4, 0));
  }
  // Stored last because the nitrogen-off test above needs the value of the previous cell.
  st.bLastN2Stop = Nitrogen.bStop;
}

std::unique_ptr<TpxCO> TpxCO::NewInstance() const { return std::make_unique<TpxCO>(); }

void TpxCO::Assign(const TpxCO& Source) {
  // QNLL, offSet and the inherited sIniFile and sSection are not copied, so a clone holds no lines
  // until it is translated.
  Nitrogen = Source.Nitrogen;
  Name = Source.Name;
}

int TpxCO::RunningTime() { return 0; }

std::unique_ptr<TpxCO> TpxCO::Clone() const {
  // Both calls are virtual, so the copy has the kind that NewInstance returns; a kind without its
  // own override would come out as its parent's kind.
  std::unique_ptr<TpxCO> copy = NewInstance();
  copy->Assign(*this);
  return copy;
}

void TpxCO::Exchange(int nNum, const QString& sTo, QStringList& sInMe) {
  const QString to = TrimText(sTo);
  const QString tag = QStringLiteral("$") + QString::number(nNum);
  for (QString& line : sInMe) {
    qsizetype pos = 0;
    while ((pos = line.indexOf(tag, pos)) >= 0) {
      // Only the whole placeholder: "$1" is not the start of "$12" (a placeholder left unfilled).
      const qsizetype end = pos + tag.size();
      // With tag "$1" and value "7", the line "$12 $1" becomes "$12 7": the digit after the first
      // match moves the search on past it.
      if (end < line.size() && line.at(end) >= u'0' && line.at(end) <= u'9') {
        pos = end;
        continue;
      }
      line.replace(pos, tag.size(), to);
      // Skipping the inserted text keeps a value that itself contains the tag from being replaced
      // again without end.
      pos += to.size();
    }
    line = TrimText(line);
  }
}

void TpxCO::Derive(QStringList& List, const QString& sFile, const QString& sSec) {
  // The definition file is parsed once per change, not once per cell.
  const std::shared_ptr<const TProfileFile> file = TProfileFile::Shared(sFile);
  // Each value is a copy, because it is cut below while the parsed file is shared and const.
  for (QString value : file->ReadSectionValues(sSec)) {
    const qsizetype semi = value.indexOf(u';');
    if (semi >= 0) value.truncate(semi);
    // Trimmed after the cut, so blanks before the ";" go as well: "A $1 ; note" gives "A $1".
    List << TrimText(value);
  }
}
