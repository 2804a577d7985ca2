/*
 * Stores, copies, translates and times two heating cells that record no data and derive directly
 * from TpxCO. The preheat carries temperature, rate and hold, whereas the set-temperature cell has
 * only a temperature. In both, ToLowLevel calls Derive for the command section before filling its
 * placeholders.
 */
#include "model/cells/preheat.h"

#include "model/cells/cell_keys.h"
#include "model/store/section.h"

TpxPreHeat::TpxPreHeat() {
  ID = pxKind::PreHeat;
  Name = "Pre-Heat";
  An_Time = 10.0f;
  An_Temp = 160.0f;
  Rate = 5.0f;
}

// Missing keys read as 0, replacing the creation values of 10 s, 160 and 5.
void TpxPreHeat::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCO::TFRead(nFPtr, sSec);
  An_Time = ReadSingle(nFPtr, sSec, "An_Time", 0.0);
  An_Temp = ReadSingle(nFPtr, sSec, "An_Temp", 0.0);
  Rate = ReadSingle(nFPtr, sSec, "Rate", 0.0);
}

void TpxPreHeat::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCO::TFWrite(nFPtr, sSec);
  WriteFloatKey(nFPtr, sSec, "An_Time", An_Time);
  WriteFloatKey(nFPtr, sSec, "An_Temp", An_Temp);
  WriteFloatKey(nFPtr, sSec, "Rate", Rate);
}

void TpxPreHeat::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("PREHEAT");
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhFixed(An_Temp, 3, 0));
  Exchange(2, PhFixed(Rate, 4, 2));
  Exchange(3, PhFixed(An_Time, 3, 0));
}

std::unique_ptr<TpxCO> TpxPreHeat::NewInstance() const { return std::make_unique<TpxPreHeat>(); }

// A source of another kind throws std::bad_cast before any field changes.
void TpxPreHeat::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxPreHeat&>(Source);
  TpxCO::Assign(Source);
  An_Time = s.An_Time;
  An_Temp = s.An_Temp;
  Rate = s.Rate;
}

// The heating time at the cell's own rate and the hold are added before rounding, followed by the
// fixed 30 s.
int TpxPreHeat::RunningTime() {
  return RunningSeconds(RoundSeconds(HeatTime(An_Temp, Rate) + double(An_Time)) + 30);
}

// ---------------------------------------------------------------------------------------------

TpxSetTemp::TpxSetTemp() {
  ID = pxKind::SetTemp;
  Name = "Set Temp";
}

void TpxSetTemp::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCO::TFRead(nFPtr, sSec);
  An_Temp = ReadSingle(nFPtr, sSec, "An_Temp", 0.0);
}

void TpxSetTemp::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCO::TFWrite(nFPtr, sSec);
  WriteFloatKey(nFPtr, sSec, "An_Temp", An_Temp);
}

void TpxSetTemp::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("SETTEMP");
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhFixed(An_Temp, 3, 0));
}

std::unique_ptr<TpxCO> TpxSetTemp::NewInstance() const { return std::make_unique<TpxSetTemp>(); }

void TpxSetTemp::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxSetTemp&>(Source);
  TpxCO::Assign(Source);
  An_Temp = s.An_Temp;
}

// This cell has no rate, so the estimate assumes 10 degrees per second: 200 gives 20 + 30 = 50 s.
int TpxSetTemp::RunningTime() { return RunningSeconds(RoundSeconds(double(An_Temp) / 10.0) + 30); }
