/*
 * Stores, translates and estimates the time of an illumination cell. The light-source code chooses
 * the command section as well as the letter put into it, and the remaining fields fill numbered
 * placeholders. Two keys are named differently from their fields: "Power" holds LightPower and
 * "Temperature" holds An_Temp.
 */
#include "model/cells/illum.h"

#include "model/cells/cell_keys.h"
#include "model/store/section.h"

namespace {
constexpr int nBleachingLight = 5;
}

TpxIllum::TpxIllum() {
  ID = pxKind::Illum;
  Name = "Illum";
  LightSource = 0;
  Bl_Time = 0;
  LightPower = 90.0f;
  An_Temp = 0;
  An_Time = 0;
  Rate = 5.0f;
}

void TpxIllum::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCO::TFRead(nFPtr, sSec);
  // The defaults for this kind's own keys equal the constructor's values, so both places must
  // change together.
  LightSource = nFPtr.ReadByte(sSec, "LightSource", 0);
  Bl_Time = ReadSingle(nFPtr, sSec, "Bl_Time", 0.0);
  LightPower = ReadSingle(nFPtr, sSec, "Power", 90.0);
  An_Temp = ReadSingle(nFPtr, sSec, "Temperature", 0.0);
  An_Time = ReadSingle(nFPtr, sSec, "An_Time", 0.0);
  Rate = ReadSingle(nFPtr, sSec, "Rate", 5.0);
}

void TpxIllum::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCO::TFWrite(nFPtr, sSec);
  nFPtr.WriteByte(sSec, "LightSource", LightSource);
  WriteFloatKey(nFPtr, sSec, "Bl_Time", Bl_Time);
  WriteFloatKey(nFPtr, sSec, "Power", LightPower);
  WriteFloatKey(nFPtr, sSec, "Temperature", An_Temp);
  WriteFloatKey(nFPtr, sSec, "An_Time", An_Time);
  WriteFloatKey(nFPtr, sSec, "Rate", Rate);
}

TLetterTable TpxIllum::LightSourceLetters() {
  // Must be static: an initializer_list only refers to its array, which would otherwise be gone on
  // return.
  static const TLetterTable letters = {{1, "L"}, {2, "I"}, {3, "C"}, {4, "B"}, {5, "W"}};
  return letters;
}

void TpxIllum::ToLowLevel(int SampleNumber) {
  // Comes first because it clears QNLL; lines derived earlier would be lost.
  TpxCO::ToLowLevel(SampleNumber);
  Derive(LightSource == nBleachingLight ? "ILLUMB" : "ILLUM");
  Exchange(0, PhInt(SampleNumber));
  // Code 0, the creation default, has no letter, so "$1" then stays in the line.
  ExchangeLetter(1, LightSource, LightSourceLetters());
  Exchange(2, PhFixed(Bl_Time, 6, 1));
  Exchange(3, PhFixed(LightPower, 3, 0));
  Exchange(4, PhFixed(An_Temp, 3, 0));
  Exchange(5, PhFixed(An_Time, 3, 0));
  Exchange(6, PhFixed(Rate, 4, 2));
}

std::unique_ptr<TpxCO> TpxIllum::NewInstance() const { return std::make_unique<TpxIllum>(); }

void TpxIllum::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxIllum&>(Source);
  TpxCO::Assign(Source);
  LightSource = s.LightSource;
  Bl_Time = s.Bl_Time;
  LightPower = s.LightPower;
  An_Time = s.An_Time;
  An_Temp = s.An_Temp;
  Rate = s.Rate;
}

int TpxIllum::RunningTime() {
  // Each part is rounded before adding, plus a fixed 30 s: 100 s of light and a 10 s hold give 140
  // plus the heating time.
  return RunningSeconds(RoundSeconds(Bl_Time) + RoundSeconds(HeatTime(An_Temp, Rate)) +
                        RoundSeconds(An_Time) + 30);
}
