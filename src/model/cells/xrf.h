#pragma once
// `TpxXRF`: acquires an X-ray fluorescence spectrum with the XRF attachment's tube and pulse
// processor. The translation treats it like an alpha irradiation (the tube shares the alpha
// source's on and off sections).
#include <cstdint>

#include "model/cells/command.h"

class TpxXRF : public TpxCommand {
public:
  TpxXRF();

  int32_t AcqTime = 0;      // acquisition time, s
  float HighVoltage = 0;    // tube voltage, kV
  float XrayCurrent = 0;    // tube current, µA
  bool bSaveMcaFile = false;
  int32_t SpecGain = 0;     // pulse-processor gain

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};
