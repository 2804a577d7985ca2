#pragma once
// The heating measurements: TL (`TpxTL`, a curve recorded while the sample is heated at a
// constant rate to a final temperature, optionally after a preheat and a hold, with optional
// recording during both and an optional background curve) and TOL (`TpxTOL`, a heating curve
// during which the stimulation light is switched on and off in channel cycles).
#include "model/cells/command.h"

class TpxTL : public TpxCommand {
public:
  TpxTL();

  float PhTime = 0;   // hold time at the preheat temperature, s
  float PhTemp = 0;   // preheat temperature
  int ChnOn = 0;      // channels recorded during the hold (computed by ToLowLevel)
  int ChnOff = 0;     // channels recorded during the final ramp (computed)
  int Delay = 0;      // channels recorded during the preheat (computed)
  bool bDuringPause = false;
  bool bDuringPreheat = false;
  bool bBackground = false;

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override { return std::make_unique<TpxTL>(); }
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;

  // The section ToLowLevel derives after its channel split, e.g. "TL5", "TLE1", "TLS0".
  QString SectionName() const;

private:
  void SplitChannels();
  float fTimePerChannel = 0;  // seconds per channel of the last channel split ("$9")
};

class TpxTOL : public TpxCommand {
public:
  TpxTOL();

  int ChnOn = 1;         // channels with the light on per cycle
  int ChnOff = 9;        // channels with the light off per cycle
  int Delay = 0;         // channels before the first cycle
  float LightPower = 90; // %

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override { return std::make_unique<TpxTOL>(); }
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
  // The light-source letters of the translation. The start check looks the cell's code up here
  // and refuses one without a letter, so no line goes out without it.
  static TLetterTable LightSourceLetters();

  QString SectionName() const;  // "TOL", "TOLE" or "TOLS"
};

// A quotient of the running-time and channel formulas: 0 when the divisor is 0 (a heating rate of
// 0 has no defined ramp time) or when the result is not finite.
double SafeQuotient(double a, double b);
