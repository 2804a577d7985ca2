#pragma once
// `TpxUserDef`: a measurement command whose controller lines come from the user's own
// command-definition file "USERQNLL.CMD" (section "UserDef" + the command number). It carries a
// second set of curve parameters (ending in "2") that the section's lines may use freely.
#include <cstdint>

#include "model/cells/command.h"

class TpxUserDef : public TpxCommand {
public:
  TpxUserDef();

  float PhTime = 0;  // s
  int32_t ChnOff = 0;
  int32_t Delay = 0;
  float LightPower = 0;  // %
  int32_t CommandNumber = 0;
  int32_t NPoints2 = 0;
  int32_t Lightsource2 = 0;  // light-source code
  int32_t Delay2 = 0;
  int32_t ChnOff2 = 0;
  float Low2 = 0;
  float High2 = 0;
  float Rate2 = 0;
  float An_Temp2 = 0;
  float An_Time2 = 0;
  float LightPower2 = 0;

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};
