#pragma once
// Single-grain OSL measurements: the grains of a single-grain disc are stimulated one by one with
// a laser (light source 6 the green laser, 7 the IR laser), at constant power (`TpxSGOSL`,
// optionally after locating the disc) or with a linear power ramp (`TpxSGLMOSL`).
#include <cstdint>

#include "model/cells/command.h"

class TpxSGOSL : public TpxCommand {
public:
  TpxSGOSL();

  float PhTime = 0;      // hold time, s
  int32_t ChnOn = 0;     // channels with the laser on
  int32_t ChnOff = 0;    // channels after
  int32_t Delay = 0;     // channels before
  float LightPower = 0;  // %
  int32_t FirstGrain = 0;
  int32_t LastGrain = 0;
  bool bFDbefore = false;  // locate the disc before the measurement

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
  // The light-source letters of the translation (its "$12"). The start check looks the cell's
  // code up here and refuses one without a letter, so no line goes out without it.
  static TLetterTable LightSourceLetters();
};

// `Low` and `High` are the start and end power (%), `Rate` the stimulation time per grain (s).
class TpxSGLMOSL : public TpxCommand {
public:
  TpxSGLMOSL();

  float LightPower = 0;  // neither read nor written
  float PhTime = 0;      // hold time, s
  float HeatRate = 0;
  int32_t FirstGrain = 0;
  int32_t LastGrain = 0;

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
