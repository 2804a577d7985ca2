#pragma once
// Pulsed OSL measurements.
//
// `TpxPOSL` gives the pulse timing as mantissa and exponent and picks the photomultiplier gate
// delays by index from the tables of the console's pulse option. `TpxCPOSL` is the same
// measurement for the detection-and-stimulation head: period, on-time and counting gate are given
// directly in seconds. Both can record with the photon timer.
#include <cstdint>

#include "model/cells/command.h"

// Gate delays (microseconds). On-gate delay by off-gate index (rows) and on-gate index (columns),
// off-gate delay by off-gate index; indices run from 1 to 4.
extern const double POSLOnGateDelay[4][4];
extern const double POSLOffGateDelay[4];

class TpxPOSL : public TpxCommand {
public:
  TpxPOSL();

  float LightPower = 0;  // stimulation power, %
  int32_t ChnOff = 0;    // channels after the stimulation
  int32_t Delay = 0;     // channels before the stimulation
  float PhTime = 0;      // hold time before the measurement, s
  float OnTime = 0;      // pulse on-time, s (derived on reading)
  float OffTime = 0;     // pulse off-time, s (derived on reading)
  bool GateEnabled = false;
  bool PTenabled = false;
  float OnGateDelay = 0;   // s, derived on reading
  float OffGateDelay = 0;  // s, derived on reading
  bool bFlashHeat = false; // not stored in the file
  float PulseOnMan = 0;
  int32_t PulseOnExp = 0;
  float PulseOffMan = 0;
  int32_t PulseOffExp = 0;
  int32_t GateOnDelayIdx = 0;   // 1..4
  int32_t GateOffDelayIdx = 0;  // 1..4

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

class TpxCPOSL : public TpxCommand {
public:
  TpxCPOSL();

  float LightPower = 0;  // %
  int32_t ChnOff = 0;
  int32_t Delay = 0;
  float PhTime = 0;      // s
  float StimPeriod = 0;  // stimulation period, s
  float OnTime = 0;      // pulse on-time, s
  float GateStart = 0;   // start of the counting gate within the period, s
  float GateEnd = 0;     // end of the counting gate, s
  bool PTenabled = false;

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
