/*
 * Stores, translates and times two measurements made while the sample is heated. For TL,
 * ToLowLevel first divides NPoints among preheat, hold and final ramp, then picks the command
 * section from that division and fills its placeholders, so these steps cannot change places. TOL
 * uses its channel counts as they are stored and only works out the time of one channel.
 * SafeQuotient keeps a heating rate of 0 from spoiling the times of either class.
 */
#include "model/cells/tl.h"

#include <cmath>

#include "model/cells/cell_keys.h"
#include "model/store/section.h"
#include "platform/numfmt.h"

double SafeQuotient(double a, double b) {
  if (b == 0) return 0;
  const double q = a / b;
  return std::isfinite(q) ? q : 0;
}

namespace {

float SafeQuotientF(float a, float b) { return float(SafeQuotient(a, b)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TL

TpxTL::TpxTL() {
  ID = pxKind::TL;
  Name = "TL";
  LType = 0;
  High = 450.0f;
  Rate = 5.0f;
  Temperature = 450.0f;
  NPoints = 250;
  LightSource = 0;
  FocWL = 340;
  FocHeight = 0;
  Grating = 0;
  Wavelength = 500.0f;
}

// Missing keys do not always give the values of a new cell: Grating becomes -1 instead of 0 and
// Wavelength 0 instead of 500. The channel counts read here last only until SplitChannels computes
// them again.
void TpxTL::TFRead(TpxSection& f, const QString& sec) {
  TpxCommand::TFRead(f, sec);
  PhTime = ReadSingleOrFallback(f, sec, "PhTime", "RI_An_Time");
  PhTemp = ReadSingleOrFallback(f, sec, "PhTemp", "RI_An_Temp");
  Delay = f.ReadInteger(sec, "Before", 0);
  ChnOff = f.ReadInteger(sec, "After", 0);
  ChnOn = f.ReadInteger(sec, "During", 0);
  bDuringPreheat = f.ReadBool(sec, "DuringPreheat", false);
  bBackground = f.ReadBool(sec, "Background", false);
  bDuringPause = f.ReadBool(sec, "DuringPause", false);
  FocWL = f.ReadInteger(sec, "FocusWL", 340);
  FocHeight = ReadSingle(f, sec, "FocusHeight", 0.0);
  Grating = f.ReadInteger(sec, "Grating", -1);
  Wavelength = ReadSingle(f, sec, "Wavelength", 0.0);
  // Set last, so a TL cell has type 0 whatever the section held.
  LType = 0;
}

void TpxTL::TFWrite(TKeyWriter& f, const QString& sec) {
  TpxCommand::TFWrite(f, sec);
  WriteFloatKey(f, sec, "PhTime", PhTime);
  WriteFloatKey(f, sec, "PhTemp", PhTemp);
  f.WriteInteger(sec, "Before", Delay);
  f.WriteInteger(sec, "After", ChnOff);
  f.WriteInteger(sec, "During", ChnOn);
  f.WriteBool(sec, "DuringPreheat", bDuringPreheat);
  f.WriteBool(sec, "Background", bBackground);
  f.WriteBool(sec, "DuringPause", bDuringPause);
  WriteDetectorKeys(f, sec, *this);
}

void TpxTL::Assign(const TpxCO& Source) {
  const TpxTL& s = dynamic_cast<const TpxTL&>(Source);
  TpxCommand::Assign(Source);
  PhTemp = s.PhTemp;
  PhTime = s.PhTime;
  ChnOn = s.ChnOn;
  ChnOff = s.ChnOff;
  Delay = s.Delay;
  bDuringPause = s.bDuringPause;
  bDuringPreheat = s.bDuringPreheat;
  bBackground = s.bBackground;
  DUnit = s.DUnit;
  ExNoiseF = s.ExNoiseF;
  FocWL = s.FocWL;
  FocHeight = s.FocHeight;
  Grating = s.Grating;
  Wavelength = s.Wavelength;
}

int TpxTL::RunningTime() {
  // Ramp, preheat, hold and 30 s. With High 450, PhTemp 200, Rate 5 and PhTime 10 this is 50 + 40
  // + 10 + 30 = 130 s.
  const double t = RoundSeconds(SafeQuotient(std::fabs(double(High) - PhTemp), Rate) +
                                SafeQuotient(PhTemp, Rate) + double(PhTime)) +
                   30;
  // A background curve repeats the whole run and adds a quarter of High as seconds: the 130 s
  // above become 260 + 112 = 372 s.
  if (!bBackground) return RunningSeconds(t);
  // round(High) div 4: the quotient cut toward zero.
  return RunningSeconds(2 * t + std::trunc(RoundSeconds(High) / 4));
}

// Shares the channels in proportion to the recorded times. With PhTemp 200, High 450, Rate 5,
// PhTime 10, NPoints 250 and both recordings on, the times are 40, 10 and 50 s, so Delay is 100,
// ChnOn 25, ChnOff 125 and a channel lasts 0.4 s. A phase that is not recorded adds nothing to T
// and gets no channels.
void TpxTL::SplitChannels() {
  // Preheat time, final ramp time and the recorded time, in single precision. A heating rate of
  // 0 has no ramp time: both times count as 0.
  const float tp = SafeQuotientF(PhTemp, Rate);
  const float tr = std::fabs(SafeQuotientF(High - PhTemp, Rate));
  float T = tr;
  if (bDuringPreheat) T += tp;
  if (bDuringPause) T += PhTime;
  Delay = bDuringPreheat && tp > 0 && T > 0 ? int(Round(double(tp) / T * NPoints)) : 0;
  ChnOn = bDuringPause && PhTime > 0 && T > 0 ? int(Round(double(PhTime) / T * NPoints)) : 0;
  // Two halves rounded up can give one channel more than there are; the hold gives it back.
  if (ChnOn + Delay > NPoints && ChnOn > 0) ChnOn = std::max(0, NPoints - Delay);
  // The ramp takes the remainder, so the three counts add up to NPoints. With no ramp time,
  // preheat and hold of 40 s each and 251 points, both shares round to 126; the hold drops to 125
  // and nothing is left for the ramp.
  ChnOff = NPoints - ChnOn - Delay;
  // The ramp sets the channel time when it has channels, otherwise the hold, and the preheat last.
  if (ChnOff != 0)
    fTimePerChannel = SafeQuotientF(tr, float(ChnOff));
  else if (ChnOn != 0)
    fTimePerChannel = SafeQuotientF(PhTime, float(ChnOn));
  else
    fTimePerChannel = SafeQuotientF(tp, float(Delay));  // no channels at all: 0
}

QString TpxTL::SectionName() const {
  // The code adds 1 for a recorded preheat and 4 for a recorded hold, and a background adds 2:
  // both recordings give 5, or 7 with background. A phase whose share rounded to 0 channels is
  // left out, so Delay and ChnOn must be up to date.
  const int split = (bDuringPreheat && Delay > 0 ? 1 : 0) + (bDuringPause && ChnOn > 0 ? 4 : 0);
  return DetectorSection(*this, "TL", QString::number(split),
                         QString::number(split + (bBackground ? 2 : 0)));
}

void TpxTL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  // Must run before SectionName and before "$4", "$6", "$8" and "$9" are filled, as all of them
  // use its results.
  SplitChannels();
  Derive(SectionName());
  // "$10" and "$11" are filled before "$1", which is also how they begin.
  Exchange(10, PhInt(Grating));
  Exchange(11, PhFixed(Wavelength, 4, 1));
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhFixed(PhTemp, 3, 0));
  Exchange(2, PhFixed(PhTime, 3, 0));
  Exchange(3, PhFixed(High, 3, 0));
  Exchange(5, PhFixed(Rate, 4, 2));
  Exchange(6, PhInt(ChnOff));
  Exchange(4, PhInt(Delay));
  Exchange(7, PhInt(NPoints));
  Exchange(8, PhInt(ChnOn));
  Exchange(9, PhFixed(fTimePerChannel, 4, 3));
}

// ---------------------------------------------------------------------------------------------
// TOL

TpxTOL::TpxTOL() {
  ID = pxKind::TOL;
  Name = "TOL";
  LType = 5;
  LightSource = 0;
  High = 250.0f;
  Rate = 10.0f;
  NPoints = 250;
  Temperature = 0;
}

void TpxTOL::TFRead(TpxSection& f, const QString& sec) {
  TpxCommand::TFRead(f, sec);
  // Without these keys ChnOn and ChnOff become 0, while a new cell has 1 and 9.
  Delay = f.ReadInteger(sec, "Delay", 0);
  ChnOn = f.ReadInteger(sec, "ChnOn", 0);
  ChnOff = f.ReadInteger(sec, "ChnOff", 0);
  LightPower = ReadSingle(f, sec, "Power", 90);
  LType = 5;
}

void TpxTOL::TFWrite(TKeyWriter& f, const QString& sec) {
  TpxCommand::TFWrite(f, sec);
  f.WriteInteger(sec, "Delay", Delay);
  f.WriteInteger(sec, "ChnOn", ChnOn);
  f.WriteInteger(sec, "ChnOff", ChnOff);
  WriteFloatKey(f, sec, "Power", LightPower);
}

void TpxTOL::Assign(const TpxCO& Source) {
  const TpxTOL& s = dynamic_cast<const TpxTOL&>(Source);
  TpxCommand::Assign(Source);
  ChnOn = s.ChnOn;
  ChnOff = s.ChnOff;
  Delay = s.Delay;
  LightPower = s.LightPower;
}

// The preset 250 at a rate of 10 takes 25 s, 55 s with the fixed part.
int TpxTOL::RunningTime() { return RunningSeconds(RoundSeconds(SafeQuotient(High, Rate)) + 30); }

QString TpxTOL::SectionName() const {
  return DetectorSection(*this, "TOL");
}

namespace {
// Codes 4 and 11 share the letter "B". A code missing from the table, such as 5, has no letter.
const TLetterTable kTOLLetters = {{0, "N"}, {1, "L"},  {2, "I"}, {3, "C"},
                                  {4, "B"}, {11, "B"}, {9, "1"}, {10, "2"}};
}  // namespace

TLetterTable TpxTOL::LightSourceLetters() { return kTOLLetters; }

void TpxTOL::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive(SectionName());
  Exchange(0, PhInt(SampleNumber));
  ExchangeLetter(1, LightSource, LightSourceLetters());
  Exchange(2, PhFixed(High, 3, 0));
  // The time of one channel (High / Rate over NPoints channels): the camera's frame time of a
  // TOL on the EMCCD, which takes one frame per channel. 0 without channels or heating rate.
  const double perChannel = NPoints > 0 && Rate > 0 ? double(High) / double(Rate) / double(NPoints) : 0.0;
  // The preset 250 at rate 10 over 250 channels gives 0.1 s.
  Exchange(3, PhFixed(perChannel, 4, 3));
  Exchange(4, PhFixed(Rate, 4, 2));
  Exchange(5, PhInt(NPoints));
  Exchange(6, PhFixed(Delay, 3, 0));
  Exchange(7, PhFixed(ChnOn, 3, 0));
  Exchange(8, PhFixed(ChnOff, 3, 0));
  Exchange(9, PhFixed(LightPower, 2, 0));
}
