/*
 * Handles two kinds of pulsed OSL cell that differ in how the pulse timing is expressed. The
 * templates in the unnamed namespace treat the fields that both classes declare separately, and
 * each class adds its own timing keys and placeholders around them. On reading, the mantissa and
 * exponent kind also derives its times in seconds and looks up its gate delays, while the other
 * kind reads its times in seconds directly. The shared templates expect the command part to have
 * been read, written or copied beforehand.
 */
#include "model/cells/posl.h"

#include <cmath>

#include "model/cells/cell_keys.h"
#include "model/errors.h"
#include "model/store/section.h"
#include "platform/numfmt.h"

// The header's extern declaration gives these constants external linkage, which a namespace-scope
// const would otherwise lack. The two tables belong together: in a given column, the on-gate delay
// plus the off-gate delay of the row is constant, for example 1.3 + 0.0, 1.2 + 0.1, 0.9 + 0.4 and
// 0.6 + 0.7 in the first.
const double POSLOnGateDelay[4][4] = {
    {1.3, 1.9, 3.2, 5.7},
    {1.2, 1.8, 3.1, 5.6},
    {0.9, 1.5, 2.8, 5.3},
    {0.6, 1.2, 2.5, 5.0},
};
const double POSLOffGateDelay[4] = {0.0, 0.1, 0.4, 0.7};

namespace {

// Light-source letters; a code missing from a table leaves the placeholder in place.
const TLetterTable kPOSLLetters = {{0, "N"}, {1, "L"}, {2, "I"}, {3, "C"}, {4, "B"}, {11, "B"}};
// Differs from the table above in the codes 9 and 10, which it adds, and in code 11, which is "E"
// instead of "B".
const TLetterTable kCPOSLLetters = {{0, "N"}, {1, "L"}, {2, "I"},  {3, "C"},
                                    {4, "B"}, {9, "1"}, {10, "2"}, {11, "E"}};

// The gate-delay tables have the indices 1 to 4.
void CheckGateIndex(int idx, const QString& key, const QString& sec) {
  if (idx < 1 || idx > 4)
    throw ERangeError(("Range check error: " + key + "=" + QString::number(idx) + " in [" + sec +
                       "] lies outside 1 to 4")
                          .toStdString());
}

// Mantissa times ten to the exponent, in single precision.
float PulseTime(float man, int exp) {
  // A zero mantissa returns early because a very large exponent makes the power infinite, and zero
  // times infinity is not a number.
  if (man == 0) return 0;
  // Mantissa 1.0 with exponent -3 gives 0.001 s; the product is formed in double and narrowed only
  // at the end.
  return ToSingle(double(man) * std::pow(10.0, double(exp)), "pulse time");
}

// The creation defaults that both kinds share.
template <class T>
void SetCommonDefaults(T& c) {
  c.LType = 10;
  c.LightSource = 0;
  c.High = 40.0f;
  c.NPoints = 230;
  c.LightPower = 90.0f;
  c.Delay = 10;
  c.ChnOff = 10;
  c.Temperature = 0;
  c.PhTime = 15.0f;
  c.Rate = 2.0f;
}

// The keys both kinds read after the command keys, which read "Temperature" with the default 0.
template <class T>
void ReadCommon(T& c, TpxSection& f, const QString& sec) {
  c.Temperature = ReadSingleOrFallback(f, sec, "Temperature", "RI_An_Temp");
  c.PhTime = ReadSingleOrFallback(f, sec, "PhTime", "RI_An_Time");
  c.LightPower = ReadSingle(f, sec, "Current", 0.0);
  c.Delay = f.ReadInteger(sec, "Before", 0);
  c.ChnOff = f.ReadInteger(sec, "After", 0);
}

// The keys both kinds write after the command keys.
template <class T>
void WriteCommon(const T& c, TKeyWriter& f, const QString& sec) {
  TpxDiaClass::WriteFloatKey(f, sec, "PhTime", c.PhTime);
  TpxDiaClass::WriteFloatKey(f, sec, "Current", c.LightPower);
  f.WriteInteger(sec, "Before", c.Delay);
  f.WriteInteger(sec, "After", c.ChnOff);
}

// The fields both kinds copy after the command part.
template <class T>
void AssignCommon(T& c, const T& s) {
  c.LightPower = s.LightPower;
  c.ChnOff = s.ChnOff;
  c.Delay = s.Delay;
  c.PhTime = s.PhTime;
}

// Heating, the recorded time and the hold, plus 30 s.
template <class T>
int CommonRunningTime(const T& c) {
  return RunningSeconds(
      RoundSeconds(HeatTime(c.Temperature, c.Rate) + double(c.High) + double(c.PhTime)) + 30);
}

// Placeholders $2 to $9, shared by both kinds.
template <class T>
void ExchangeCommon(T& c) {
  TpxCO::Exchange(2, PhFixed(c.High, 6, 2), c.QNLL);
  // Widening the first operand makes the whole sum 64-bit, so large channel counts from a section
  // cannot overflow int.
  TpxCO::Exchange(3, PhInt(int64_t(c.NPoints) + c.Delay + c.ChnOff), c.QNLL);
  TpxCO::Exchange(4, PhInt(c.Delay), c.QNLL);
  TpxCO::Exchange(5, PhInt(c.ChnOff), c.QNLL);
  TpxCO::Exchange(6, PhFixed(c.Rate, 4, 2), c.QNLL);
  TpxCO::Exchange(8, PhRound(c.Temperature), c.QNLL);
  TpxCO::Exchange(7, PhRound(c.PhTime), c.QNLL);
  TpxCO::Exchange(9, PhFixed(c.LightPower, 2, 0), c.QNLL);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TpxPOSL::TpxPOSL() {
  ID = pxKind::POSL;
  Name = "POSL";
  SetCommonDefaults(*this);
  PulseOnMan = 1.0f;
  PulseOnExp = -3;
  PulseOffMan = 1.0f;
  PulseOffExp = -3;
  GateOnDelayIdx = 3;
  GateOffDelayIdx = 4;
}

void TpxPOSL::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCommand::TFRead(nFPtr, sSec);
  ReadCommon(*this, nFPtr, sSec);
  PulseOnMan = ReadSingle(nFPtr, sSec, "PulseOnMan", 1.0);
  PulseOnExp = nFPtr.ReadInteger(sSec, "PulseOnExp", -3);
  PulseOffMan = ReadSingle(nFPtr, sSec, "PulseOffMan", 1.0);
  PulseOffExp = nFPtr.ReadInteger(sSec, "PulseOffExp", -3);
  GateOnDelayIdx = nFPtr.ReadInteger(sSec, "GateOnDelayIndex", 3);
  GateOffDelayIdx = nFPtr.ReadInteger(sSec, "GateOffDelayIndex", 4);
  // When "EnableFlags" is present it overrides the two separate keys: bit 1 is the gate and bit 2
  // the photon timer, so 3 enables both and 2 the timer alone. The value -1 stands for a missing
  // key.
  const int flags = nFPtr.ReadInteger(sSec, "EnableFlags", -1);
  if (flags != -1) {
    PTenabled = (flags & 2) != 0;
    GateEnabled = (flags & 1) != 0;
  } else {
    PTenabled = nFPtr.ReadBool(sSec, "PTenabled", false);
    GateEnabled = nFPtr.ReadBool(sSec, "GateEnabled", false);
  }
  LType = 10;
  OnTime = PulseTime(PulseOnMan, PulseOnExp);
  OffTime = PulseTime(PulseOffMan, PulseOffExp);
  // Both checks have to precede the lookups below.
  CheckGateIndex(GateOnDelayIdx, "GateOnDelayIndex", sSec);
  CheckGateIndex(GateOffDelayIdx, "GateOffDelayIndex", sSec);
  // The off-gate index picks the row and the on-gate index the column. The defaults, on 3 and off
  // 4, give 2.5 and 0.7 microseconds, scaled here to seconds.
  OnGateDelay = float(POSLOnGateDelay[GateOffDelayIdx - 1][GateOnDelayIdx - 1] * 1e-6);
  OffGateDelay = float(POSLOffGateDelay[GateOffDelayIdx - 1] * 1e-6);
}

// The derived times are not written, since reading computes them again from mantissas, exponents
// and indices. The two switches go out as separate keys, not as "EnableFlags".
void TpxPOSL::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCommand::TFWrite(nFPtr, sSec);
  WriteCommon(*this, nFPtr, sSec);
  nFPtr.WriteString(sSec, "PulseOnMan", FormatFixedPD(PulseOnMan, 3, 1, UserLocale()));
  nFPtr.WriteInteger(sSec, "PulseOnExp", PulseOnExp);
  nFPtr.WriteString(sSec, "PulseOffMan", FormatFixedPD(PulseOffMan, 3, 1, UserLocale()));
  nFPtr.WriteInteger(sSec, "PulseOffExp", PulseOffExp);
  nFPtr.WriteInteger(sSec, "GateOnDelayIndex", GateOnDelayIdx);
  nFPtr.WriteInteger(sSec, "GateOffDelayIndex", GateOffDelayIdx);
  nFPtr.WriteBool(sSec, "PTenabled", PTenabled);
  nFPtr.WriteBool(sSec, "GateEnabled", GateEnabled);
}

TLetterTable TpxPOSL::LightSourceLetters() { return kPOSLLetters; }

void TpxPOSL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("POSL");
  // Numbers 10 to 16 come before number 1, because "$1" is also the beginning of each of them.
  Exchange(10, PhFixed(PulseOnMan, 3, 1));
  Exchange(11, PhInt(PulseOnExp));
  Exchange(12, PhFixed(PulseOffMan, 3, 1));
  Exchange(13, PhInt(PulseOffExp));
  // Sends the gate switch as a digit; the two indices after it go out whether or not the gate is
  // enabled.
  Exchange(14, GateEnabled ? "1" : "0");
  Exchange(15, PhInt(GateOnDelayIdx));
  Exchange(16, PhInt(GateOffDelayIdx));
  Exchange(0, PhInt(SampleNumber));
  ExchangeLetter(1, LightSource, LightSourceLetters());
  ExchangeCommon(*this);
}

std::unique_ptr<TpxCO> TpxPOSL::NewInstance() const { return std::make_unique<TpxPOSL>(); }

void TpxPOSL::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxPOSL&>(Source);
  TpxCommand::Assign(Source);
  AssignCommon(*this, s);
  bFlashHeat = s.bFlashHeat;
  PulseOnMan = s.PulseOnMan;
  PulseOnExp = s.PulseOnExp;
  PulseOffMan = s.PulseOffMan;
  PulseOffExp = s.PulseOffExp;
  GateOnDelayIdx = s.GateOnDelayIdx;
  GateOffDelayIdx = s.GateOffDelayIdx;
  GateEnabled = s.GateEnabled;
  PTenabled = s.PTenabled;
}

int TpxPOSL::RunningTime() {
  return CommonRunningTime(*this);
}

// ---------------------------------------------------------------------------------------------

TpxCPOSL::TpxCPOSL() {
  // The ID is what tells this kind from TpxPOSL, as both carry the name "POSL".
  ID = pxKind::CPOSL;
  Name = "POSL";
  SetCommonDefaults(*this);
  StimPeriod = 250e-6f;
  OnTime = 50e-6f;
  // The default gate opens 1.1 microseconds after the 50 microsecond pulse ends and closes 0.1
  // before the 250 microsecond period is over.
  GateStart = 51.1e-6f;
  GateEnd = 249.9e-6f;
}

void TpxCPOSL::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCommand::TFRead(nFPtr, sSec);
  ReadCommon(*this, nFPtr, sSec);
  // Missing timing keys read as 0 and do not fall back to the creation values.
  StimPeriod = ReadSingle(nFPtr, sSec, "StimPeriod", 0.0);
  OnTime = ReadSingle(nFPtr, sSec, "OnTime", 0.0);
  GateStart = ReadSingle(nFPtr, sSec, "GateStart", 0.0);
  GateEnd = ReadSingle(nFPtr, sSec, "GateEnd", 0.0);
  PTenabled = nFPtr.ReadBool(sSec, "PTenabled", false);
  LType = 10;
}

void TpxCPOSL::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCommand::TFWrite(nFPtr, sSec);
  WriteCommon(*this, nFPtr, sSec);
  nFPtr.WriteString(sSec, "StimPeriod", FormatExpPD(StimPeriod, 5, 2, UserLocale()));
  nFPtr.WriteString(sSec, "OnTime", FormatExpPD(OnTime, 5, 2, UserLocale()));
  nFPtr.WriteString(sSec, "GateStart", FormatExpPD(GateStart, 5, 2, UserLocale()));
  nFPtr.WriteString(sSec, "GateEnd", FormatExpPD(GateEnd, 5, 2, UserLocale()));
  nFPtr.WriteBool(sSec, "PTenabled", PTenabled);
}

TLetterTable TpxCPOSL::LightSourceLetters() { return kCPOSLLetters; }

void TpxCPOSL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("POSL-CB");
  // Uses the same width and digits as TFWrite, so the section and the command carry the times at
  // equal precision.
  Exchange(10, PhExp(StimPeriod, 5, 2));
  Exchange(11, PhExp(OnTime, 5, 2));
  Exchange(12, PhExp(GateStart, 5, 2));
  Exchange(13, PhExp(GateEnd, 5, 2));
  Exchange(0, PhInt(SampleNumber));
  ExchangeLetter(1, LightSource, LightSourceLetters());
  ExchangeCommon(*this);
}

std::unique_ptr<TpxCO> TpxCPOSL::NewInstance() const { return std::make_unique<TpxCPOSL>(); }

void TpxCPOSL::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxCPOSL&>(Source);
  TpxCommand::Assign(Source);
  AssignCommon(*this, s);
  StimPeriod = s.StimPeriod;
  OnTime = s.OnTime;
  GateStart = s.GateStart;
  GateEnd = s.GateEnd;
  PTenabled = s.PTenabled;
}

int TpxCPOSL::RunningTime() {
  return CommonRunningTime(*this);
}
