/*
 * Moves four luminescence measurements between section keys, object fields and translated command
 * text. TFRead and TFWrite let TpxCommand handle the shared keys first and then add those of the
 * kind. ToLowLevel names a command section through Derive and then fills its numbered placeholders
 * from the fields, so Derive has to precede the first Exchange. RunningTime estimates the duration
 * from the same fields without using the translation. Delay and ChnOff are channel counts before
 * and after the stimulation, stored as "Before" and "After" for OSL and RL.
 */
#include "model/cells/osl.h"

#include "model/cells/cell_keys.h"
#include "model/store/section.h"
#include "model/cells/tl.h"
#include "platform/numfmt.h"


namespace {

// Code 11 is the head's own LEDs: "E" on the automated head, the blue LEDs' "B" on the classic one.
const TLetterTable kOSLLettersClassic = {{0, "N"}, {1, "L"}, {2, "I"},  {3, "C"},  {4, "B"},
                                         {8, "S"}, {9, "1"}, {10, "2"}, {11, "B"}};
const TLetterTable kOSLLettersAutomated = {{0, "N"}, {1, "L"}, {2, "I"},  {3, "C"},  {4, "B"},
                                           {8, "S"}, {9, "1"}, {10, "2"}, {11, "E"}};
// The ramp tables have no entry for codes 1, 3, 8, 9 and 10, so those sources have no letter for
// LM-OSL although the OSL tables accept them.
const TLetterTable kRampLettersClassic = {{0, "N"}, {2, "IR"}, {4, "BR"}, {11, "BR"}};
const TLetterTable kRampLettersAutomated = {{0, "N"}, {2, "IR"}, {4, "BR"}, {11, "ER"}};
// One table serves both head types here, with "B" for codes 4 and 11; code 8 has no entry, unlike
// in the OSL tables.
const TLetterTable kTRPOSLLetters = {{0, "N"}, {1, "L"},  {2, "I"}, {3, "C"},
                                     {4, "B"}, {11, "B"}, {9, "1"}, {10, "2"}};

}  // namespace

// The head type is looked up on each call, so a changed reader setup takes effect with the next
// lookup.
TLetterTable TpxOSL::LightSourceLetters() {
  return ReaderSetup().AutomatedHead() ? kOSLLettersAutomated : kOSLLettersClassic;
}

TLetterTable TpxRampOSL::LightSourceLetters() {
  return ReaderSetup().AutomatedHead() ? kRampLettersAutomated : kRampLettersClassic;
}

TLetterTable TpxTRPOSL::LightSourceLetters() { return kTRPOSLLetters; }

// ---------------------------------------------------------------------------------------------
// OSL

TpxOSL::TpxOSL() {
  ID = pxKind::OSL;
  Name = "OSL";
  LType = 1;
  LightSource = 0;
  High = 40.0f;
  NPoints = 230;
  Temperature = 0;
  Rate = 2.0f;
  DUnit = 0;
  FocWL = 340;
  FocHeight = 0;
}

// Runs after the constructor, so a missing key replaces the creation value: without "Before" the
// Delay becomes 0, not 10, and without "Current" the LightPower becomes 0, not 90.
void TpxOSL::TFRead(TpxSection& f, const QString& sec) {
  TpxCommand::TFRead(f, sec);
  // Has to follow the command read, which also sets Temperature; this second read brings in the
  // fallback key.
  Temperature = ReadSingleOrFallback(f, sec, "Temperature", "RI_An_Temp");
  PhTime = ReadSingleOrFallback(f, sec, "PhTime", "RI_An_Time");
  LightPower = ReadSingle(f, sec, "Current", 0.0);
  bFlashHeat = f.ReadBool(sec, "FlashHeat", false);
  Delay = f.ReadInteger(sec, "Before", 0);
  ChnOff = f.ReadInteger(sec, "After", 0);
  // With DUnit at 200 or above, the focus fields keep the values they had before the read.
  if (DUnit < 200) {
    FocWL = f.ReadInteger(sec, "FocusWL", 340);
    FocHeight = ReadSingle(f, sec, "FocusHeight", 0.0);
  }
  if (SpectrometerUnit()) {
    Grating = f.ReadInteger(sec, "Grating", -1);
    Wavelength = ReadSingle(f, sec, "Wavelength", 0.0);
  }
}

void TpxOSL::TFWrite(TKeyWriter& f, const QString& sec) {
  TpxCommand::TFWrite(f, sec);
  WriteFloatKey(f, sec, "PhTime", PhTime);
  WriteFloatKey(f, sec, "Current", LightPower);
  f.WriteBool(sec, "FlashHeat", bFlashHeat);
  f.WriteInteger(sec, "Before", Delay);
  f.WriteInteger(sec, "After", ChnOff);
  WriteDetectorKeys(f, sec, *this);
}

// The reference cast throws std::bad_cast for a source of another kind, and it stands first so
// that nothing has been copied by then.
void TpxOSL::Assign(const TpxCO& Source) {
  const TpxOSL& s = dynamic_cast<const TpxOSL&>(Source);
  TpxCommand::Assign(Source);
  PhTime = s.PhTime;
  ChnOff = s.ChnOff;
  Delay = s.Delay;
  bFlashHeat = s.bFlashHeat;
  LightPower = s.LightPower;
  FocWL = s.FocWL;
  FocHeight = s.FocHeight;
  Grating = s.Grating;
  Wavelength = s.Wavelength;
}

// Heating, stimulation and hold in seconds plus a fixed 30. For example, Temperature 120 at Rate 2
// gives 60, and with High 40 and PhTime 15 the sum is 115, so 145 goes to RunningSeconds.
int TpxOSL::RunningTime() {
  return RunningSeconds(RoundSeconds(SafeQuotient(Temperature, Rate) + double(High) + double(PhTime)) + 30);
}

// Channels before or after the stimulation take precedence over flash heat: a cell with both gets
// variant "2", and "OSL1" is reached only when Delay and ChnOff are both 0.
QString TpxOSL::SectionName() const {
  QString variant;
  if (Delay != 0 || ChnOff != 0)
    variant = "2";
  else if (bFlashHeat)
    return "OSL1";  // for every detection unit
  else
    variant = "0";
  return DetectorSection(*this, "OSL", variant);
}

// Two-digit placeholders are exchanged before number 1; keep that order when adding one, because
// "$1" is also the beginning of "$10" to "$13".
void TpxOSL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive(SectionName());
  // Light source 2, the one with letter "I", has its own measurement type; the translation updates
  // the field in the cell itself.
  LType = LightSource == 2 ? 2 : 1;
  // Placeholders 8 to 10 take the three channel counts separately, in addition to their sum in
  // placeholder 3.
  if (ChnOff > 0 || Delay > 0) {
    Exchange(8, PhInt(Delay));
    Exchange(9, PhInt(ChnOff));
    Exchange(10, PhInt(NPoints));
  }
  // The channel width divides High by all channels, not just NPoints: 230 + 10 + 10 = 250 channels
  // over 40 s make 0.16 s each.
  const int total = NPoints + Delay + ChnOff;
  Exchange(11, PhFixed(float(SafeQuotient(High, float(total))), 4, 3));
  Exchange(12, PhInt(Grating));
  Exchange(13, PhFixed(Wavelength, 4, 1));
  Exchange(0, PhInt(SampleNumber));
  ExchangeLetter(1, LightSource, LightSourceLetters());
  Exchange(2, PhFixed(High, 6, 3));
  Exchange(3, PhInt(total));
  Exchange(4, PhFixed(Rate, 4, 2));
  Exchange(6, PhRound(Temperature));
  Exchange(5, PhRound(PhTime));
  Exchange(7, PhFixed(LightPower, 3, 1));
}

// ---------------------------------------------------------------------------------------------
// LM-OSL

TpxRampOSL::TpxRampOSL() {
  ID = pxKind::RampOSL;
  Name = "LM-OSL";
  LType = 8;
  LightSource = 0;
  Low = 0;
  High = 100.0f;
  Rate = 100.0f;
  NPoints = 250;
  Temperature = 125.0f;
}

void TpxRampOSL::TFRead(TpxSection& f, const QString& sec) {
  TpxCommand::TFRead(f, sec);
  Temperature = ReadSingleOrFallback(f, sec, "Temperature", "PreHeat");
  HeatRate = ReadSingle(f, sec, "HeatRate", 0.0);
  PhTime = ReadSingle(f, sec, "PreHeatTime", 0.0);
  bFlashHeat = f.ReadBool(sec, "FlashHeat", false);
}

void TpxRampOSL::TFWrite(TKeyWriter& f, const QString& sec) {
  TpxCommand::TFWrite(f, sec);
  f.WriteInteger(sec, "ID", pxKind::RampOSL);
  WriteFloatKey(f, sec, "HeatRate", HeatRate);
  WriteFloatKey(f, sec, "PreHeatTime", PhTime);
  f.WriteBool(sec, "FlashHeat", bFlashHeat);
}

void TpxRampOSL::Assign(const TpxCO& Source) {
  const TpxRampOSL& s = dynamic_cast<const TpxRampOSL&>(Source);
  TpxCommand::Assign(Source);
  PhTime = s.PhTime;
  LightPower = s.LightPower;
  HeatRate = s.HeatRate;
  bFlashHeat = s.bFlashHeat;
}

// Heating divides by HeatRate, and Rate is added as a time. Temperature 120 at HeatRate 2 with
// PhTime 15 and Rate 100 gives 60 + 15 + 100 + 30 = 205 s.
int TpxRampOSL::RunningTime() {
  return RunningSeconds(RoundSeconds(SafeQuotient(Temperature, HeatRate) + double(PhTime) + double(Rate)) + 30);
}

void TpxRampOSL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("RAMPOSL");
  Exchange(0, PhInt(SampleNumber));
  ExchangeLetter(1, LightSource, LightSourceLetters());
  // As for OSL, source 2 selects a type of its own, here 7 instead of 8.
  LType = LightSource == 2 ? 7 : 8;
  Exchange(2, PhFixed(Rate, 7, 1));
  Exchange(3, PhInt(NPoints));
  Exchange(4, PhRound(Low));
  Exchange(5, PhRound(High));
  Exchange(6, PhFixed(HeatRate, 4, 2));
  Exchange(7, PhRound(Temperature));
  Exchange(8, PhRound(PhTime));
}

// ---------------------------------------------------------------------------------------------
// Time-resolved OSL

TpxTRPOSL::TpxTRPOSL() {
  ID = pxKind::TRPOSL;
  Name = "TRPOSL";
  LType = 6;
  LightSource = 0;
  High = 100.0f;
  NPoints = 250;
  Temperature = 0;
  Rate = 2.0f;
}

void TpxTRPOSL::TFRead(TpxSection& f, const QString& sec) {
  TpxCommand::TFRead(f, sec);
  Delay = f.ReadInteger(sec, "Delay", 5);
  ChnOn = f.ReadInteger(sec, "ChnOn", 240);
  ChnOff = f.ReadInteger(sec, "ChnOff", 5);
  // A section without this key gives 0 cycles, whereas a newly created cell starts with 1; at 0
  // the running time contains no measuring part.
  Accumulate = f.ReadInteger(sec, "Accumulate", 0);
  PhTime = ReadSingle(f, sec, "Pause", 0.0);
  LightPower = ReadSingle(f, sec, "Current", 90.0);
  LType = 6;
}

void TpxTRPOSL::TFWrite(TKeyWriter& f, const QString& sec) {
  TpxCommand::TFWrite(f, sec);
  f.WriteInteger(sec, "Delay", Delay);
  f.WriteInteger(sec, "ChnOn", ChnOn);
  f.WriteInteger(sec, "ChnOff", ChnOff);
  f.WriteInteger(sec, "Accumulate", Accumulate);
  WriteFloatKey(f, sec, "Pause", PhTime);
  WriteFloatKey(f, sec, "Current", LightPower);
}

void TpxTRPOSL::Assign(const TpxCO& Source) {
  const TpxTRPOSL& s = dynamic_cast<const TpxTRPOSL&>(Source);
  TpxCommand::Assign(Source);
  PhTime = s.PhTime;
  ChnOn = s.ChnOn;
  ChnOff = s.ChnOff;
  Delay = s.Delay;
  LightPower = s.LightPower;
  Accumulate = s.Accumulate;
}

// High counts once per accumulated cycle, the pause only once: 3 cycles of 100 s with a 15 s pause
// and no heating give 300 + 15 + 30 = 345 s.
int TpxTRPOSL::RunningTime() {
  return RunningSeconds(
      RoundSeconds(SafeQuotient(Temperature, Rate) + double(Accumulate) * double(High) + double(PhTime)) + 30);
}

void TpxTRPOSL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("TRPOSL");
  // Numbers 11 and 10 go before number 1, whose "$1" is also how they begin.
  Exchange(11, PhFixed(LightPower, 2, 0));
  Exchange(10, PhFixed(PhTime, 3, 0));
  Exchange(0, PhInt(SampleNumber));
  ExchangeLetter(1, LightSource, LightSourceLetters());
  Exchange(2, PhFixed(High, 3, 0));
  Exchange(3, PhFixed(Delay, 3, 0));
  Exchange(4, PhInt(NPoints));
  Exchange(5, PhFixed(ChnOn, 3, 0));
  Exchange(6, PhFixed(ChnOff, 3, 0));
  Exchange(7, PhFixed(Accumulate, 3, 0));
  Exchange(8, PhFixed(Temperature, 3, 0));
  Exchange(9, PhFixed(Rate, 4, 2));
}

// ---------------------------------------------------------------------------------------------
// RL

TpxRL::TpxRL() {
  ID = pxKind::RL;
  Name = "RL";
  LType = 12;
  High = 40.0f;
  NPoints = 250;
  Temperature = 0;
  Rate = 5.0f;
}

// Uses the same keys and fallbacks as OSL for temperature, hold and channels, but has no light
// power, flash heat, focus or grating.
void TpxRL::TFRead(TpxSection& f, const QString& sec) {
  TpxCommand::TFRead(f, sec);
  Temperature = ReadSingleOrFallback(f, sec, "Temperature", "RI_An_Temp");
  PhTime = ReadSingleOrFallback(f, sec, "PhTime", "RI_An_Time");
  Delay = f.ReadInteger(sec, "Before", 0);
  ChnOff = f.ReadInteger(sec, "After", 0);
  LType = 12;
}

void TpxRL::TFWrite(TKeyWriter& f, const QString& sec) {
  TpxCommand::TFWrite(f, sec);
  WriteFloatKey(f, sec, "PhTime", PhTime);
  f.WriteInteger(sec, "Before", Delay);
  f.WriteInteger(sec, "After", ChnOff);
}

void TpxRL::Assign(const TpxCO& Source) {
  const TpxRL& s = dynamic_cast<const TpxRL&>(Source);
  TpxCommand::Assign(Source);
  PhTime = s.PhTime;
  ChnOff = s.ChnOff;
  Delay = s.Delay;
}

int TpxRL::RunningTime() {
  return RunningSeconds(RoundSeconds(SafeQuotient(Temperature, Rate) + double(High) + double(PhTime)) + 30);
}

// The choice depends on the reader setup alone, so the same cell can translate to a different
// section on another reader.
QString TpxRL::SectionName() const { return ReaderSetup().bRLHeater ? "RL0" : "RL1"; }

void TpxRL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive(SectionName());
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhFixed(High, 6, 2));
  // The total goes out along with its three parts in placeholders 6 to 8, so a change to one count
  // has to reach both.
  Exchange(2, PhInt(NPoints + Delay + ChnOff));
  Exchange(3, PhFixed(Rate, 4, 2));
  Exchange(4, PhRound(PhTime));
  Exchange(5, PhRound(Temperature));
  Exchange(6, PhInt(Delay));
  Exchange(7, PhInt(NPoints));
  Exchange(8, PhInt(ChnOff));
}
