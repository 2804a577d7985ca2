#pragma once
// `TpxIllum`: bleaches the sample with a light source, optionally at a temperature reached at a
// heating rate and held.
#include <cstdint>

#include "model/cells/dia_class.h"

class TpxIllum : public TpxCO {
public:
  TpxIllum();

  uint8_t LightSource = 0;  // light-source code
  float Bl_Time = 0;        // illumination time, s
  float LightPower = 0;     // %
  float An_Time = 0;        // hold time, s
  float An_Temp = 0;        // temperature
  float Rate = 0;           // heating rate

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
  // The light-source letters of the translation. The start check looks the cell's code up here
  // and refuses one without a letter, so no line goes out without it.
  static TLetterTable LightSourceLetters();
};
