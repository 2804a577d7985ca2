/*
 * Sets up, stores, translates and times two laser measurements that visit grains one at a time,
 * one at constant power and one with a power ramp. Each class adds its own keys to those of
 * TpxCommand, and its ToLowLevel derives a command section and fills the numbered placeholders
 * from the fields. Both share the laser letters and the time estimate. Rate and High differ in
 * meaning between them: in TpxSGOSL they are the heating rate and the stimulation time per grain,
 * in TpxSGLMOSL the stimulation time per grain and the end power.
 */
#include "model/cells/sgosl.h"

#include "model/cells/cell_keys.h"
#include "model/store/section.h"

namespace {

// The laser letter; an empty text leaves the placeholder in place.
const TLetterTable kLaserLetters = {{6, "G"}, {7, "A"}};

// Number of grains from first to last (negative for a reversed range, as the estimate counts).
double GrainCount(int32_t first, int32_t last) { return double(last) - double(first) + 1.0; }

// Heating to the temperature, 120 s, the hold and per grain its stimulation time and 2 s; 30 s
// more for the cell.
int GrainRunningTime(double fTemp, double fRate, double phTime, double perGrain, int32_t first,
                     int32_t last) {
  // Both ends count: grains 1 to 100 make 100, and a single grain has first equal to last and
  // gives 1.
  const double n = GrainCount(first, last);
  // With the TpxSGOSL defaults, 120 s, a hold of 15 s and 100 grains at 1 + 2 s make 435 s besides
  // the heating; the 30 s are added after rounding.
  return RunningSeconds(
      RoundSeconds(HeatTime(fTemp, fRate) + 120.0 + phTime + (perGrain + 2.0) * n) + 30);
}

}  // namespace

TLetterTable TpxSGOSL::LightSourceLetters() { return kLaserLetters; }

TLetterTable TpxSGLMOSL::LightSourceLetters() { return kLaserLetters; }

// ---------------------------------------------------------------------------------------------

TpxSGOSL::TpxSGOSL() {
  ID = pxKind::SGOSL;
  Name = "SG OSL";
  LType = 1;
  LightSource = 6;
  High = 1.0f;
  NPoints = 60;
  ChnOn = 50;
  LightPower = 90.0f;
  Delay = 5;
  ChnOff = 5;
  PhTime = 15.0f;
  Temperature = 125.0f;
  Rate = 2.0f;
  FirstGrain = 1;
  LastGrain = 100;
}

void TpxSGOSL::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCommand::TFRead(nFPtr, sSec);
  // After the command keys, which read "Temperature" with the default 0.
  Temperature = ReadSingleOrFallback(nFPtr, sSec, "Temperature", "RI_An_Temp");
  // The second key is the one under which TpxRunOptions stores its anneal time.
  PhTime = ReadSingleOrFallback(nFPtr, sSec, "PhTime", "RI_An_Time");
  FirstGrain = nFPtr.ReadInteger(sSec, "FirstGrain", 1);
  LastGrain = nFPtr.ReadInteger(sSec, "LastGrain", 100);
  LightPower = ReadSingle(nFPtr, sSec, "Current", 90.0);
  // The channel keys are not named after their fields: "Before" is Delay, "After" is ChnOff and
  // "On" is ChnOn. TFWrite has to keep the same pairs.
  Delay = nFPtr.ReadInteger(sSec, "Before", 5);
  ChnOff = nFPtr.ReadInteger(sSec, "After", 5);
  ChnOn = nFPtr.ReadInteger(sSec, "On", 50);
  bFDbefore = nFPtr.ReadBool(sSec, "FDbefore", false);
}

void TpxSGOSL::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCommand::TFWrite(nFPtr, sSec);
  WriteFloatKey(nFPtr, sSec, "PhTime", PhTime);
  nFPtr.WriteInteger(sSec, "FirstGrain", FirstGrain);
  nFPtr.WriteInteger(sSec, "LastGrain", LastGrain);
  WriteFloatKey(nFPtr, sSec, "Current", LightPower);
  nFPtr.WriteInteger(sSec, "Before", Delay);
  nFPtr.WriteInteger(sSec, "After", ChnOff);
  nFPtr.WriteInteger(sSec, "On", ChnOn);
  nFPtr.WriteBool(sSec, "FDbefore", bFDbefore);
}

void TpxSGOSL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  // Derive comes before the Exchange calls because they fill the placeholders of the derived
  // section.
  Derive(bFDbefore ? "SGOSL2" : "SGOSL");
  // The two-digit placeholders are filled before "$1": a plain text replacement of "$1" would also
  // hit the start of "$12", and with FirstGrain 5 leave "52" where the laser letter belongs.
  Exchange(9, PhInt(Delay));
  Exchange(10, PhInt(ChnOff));
  Exchange(11, PhInt(ChnOn));
  ExchangeLetter(12, LightSource, LightSourceLetters());
  // Translation also brings the data type in line with the laser: 6 gives 1, any other code 2.
  LType = LightSource == 6 ? 1 : 2;
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhInt(FirstGrain));
  Exchange(2, PhInt(LastGrain));
  Exchange(3, PhFixed(High, 5, 1));
  Exchange(4, PhInt(NPoints));
  Exchange(5, PhFixed(Rate, 4, 2));
  Exchange(6, PhRound(Temperature));
  Exchange(7, PhRound(PhTime));
  Exchange(8, PhFixed(LightPower, 2, 0));
}

std::unique_ptr<TpxCO> TpxSGOSL::NewInstance() const { return std::make_unique<TpxSGOSL>(); }

void TpxSGOSL::Assign(const TpxCO& Source) {
  // A source of another class throws std::bad_cast here, before the target has changed.
  const auto& s = dynamic_cast<const TpxSGOSL&>(Source);
  TpxCommand::Assign(Source);
  PhTime = s.PhTime;
  ChnOn = s.ChnOn;
  Delay = s.Delay;
  ChnOff = s.ChnOff;
  LightPower = s.LightPower;
  FirstGrain = s.FirstGrain;
  LastGrain = s.LastGrain;
  bFDbefore = s.bFDbefore;
}

int TpxSGOSL::RunningTime() {
  // High is passed as the stimulation time of one grain.
  return GrainRunningTime(Temperature, Rate, PhTime, High, FirstGrain, LastGrain);
}

// ---------------------------------------------------------------------------------------------

TpxSGLMOSL::TpxSGLMOSL() {
  ID = pxKind::SGLMOSL;
  Name = "SG LM-OSL";
  LType = 8;
  LightSource = 6;
  Low = 0;
  High = 100.0f;
  HeatRate = 2.0f;
  NPoints = 50;
  PhTime = 15.0f;
  Temperature = 125.0f;
  Rate = 1.0f;
  FirstGrain = 1;
  LastGrain = 100;
}

void TpxSGLMOSL::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCommand::TFRead(nFPtr, sSec);
  // After the command keys, which read "Temperature" with the default 0.
  Temperature = ReadSingleOrFallback(nFPtr, sSec, "Temperature", "RI_An_Temp");
  PhTime = ReadSingleOrFallback(nFPtr, sSec, "PhTime", "RI_An_Time");
  // A section without this key gets 5, while a newly built cell starts with 2.
  HeatRate = ReadSingle(nFPtr, sSec, "HeatRate", 5.0);
  FirstGrain = nFPtr.ReadInteger(sSec, "FirstGrain", 1);
  LastGrain = nFPtr.ReadInteger(sSec, "LastGrain", 100);
}

void TpxSGLMOSL::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCommand::TFWrite(nFPtr, sSec);
  WriteFloatKey(nFPtr, sSec, "PhTime", PhTime);
  // Rate, here the stimulation time per grain, goes out under the key "Time".
  WriteFloatKey(nFPtr, sSec, "Time", Rate);
  WriteFloatKey(nFPtr, sSec, "HeatRate", HeatRate);
  nFPtr.WriteInteger(sSec, "FirstGrain", FirstGrain);
  nFPtr.WriteInteger(sSec, "LastGrain", LastGrain);
}

void TpxSGLMOSL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("SGLMOSL");
  // "$10" goes first for the same reason as in TpxSGOSL: it begins with "$1".
  Exchange(10, PhInt(LastGrain));
  Exchange(0, PhInt(SampleNumber));
  ExchangeLetter(1, LightSource, LightSourceLetters());
  // The ramp has its own pair of data types: 8 for laser code 6, otherwise 7.
  LType = LightSource == 6 ? 8 : 7;
  Exchange(2, PhFixed(Rate, 3, 0));
  Exchange(3, PhInt(NPoints));
  Exchange(4, PhFixed(Low, 5, 1));
  Exchange(5, PhFixed(High, 5, 1));
  Exchange(6, PhFixed(HeatRate, 4, 2));
  Exchange(7, PhRound(Temperature));
  Exchange(8, PhRound(PhTime));
  Exchange(9, PhInt(FirstGrain));
}

std::unique_ptr<TpxCO> TpxSGLMOSL::NewInstance() const { return std::make_unique<TpxSGLMOSL>(); }

void TpxSGLMOSL::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxSGLMOSL&>(Source);
  TpxCommand::Assign(Source);
  PhTime = s.PhTime;
  LightPower = s.LightPower;
  FirstGrain = s.FirstGrain;
  LastGrain = s.LastGrain;
  HeatRate = s.HeatRate;
}

int TpxSGLMOSL::RunningTime() {
  // The heating rate comes from HeatRate, and Rate takes the place that High has in TpxSGOSL. The
  // defaults give 3 s per grain, 300 s for 100 grains.
  return GrainRunningTime(Temperature, HeatRate, PhTime, Rate, FirstGrain, LastGrain);
}
