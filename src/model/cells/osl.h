#pragma once
// Measurements at a temperature reached by heating at a rate, after a hold time: continuous-wave
// OSL (`TpxOSL`), linearly modulated OSL with a power ramp (`TpxRampOSL`, "LM-OSL"), time-resolved
// pulsed OSL with accumulation (`TpxTRPOSL`) and radioluminescence (`TpxRL`).
#include "model/cells/command.h"

class TpxOSL : public TpxCommand {
public:
  TpxOSL();

  float LightPower = 90;  // %
  float PhTime = 15;      // hold time, s
  int ChnOff = 10;        // channels after the stimulation
  int Delay = 10;         // channels before it
  bool bFlashHeat = false;

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override { return std::make_unique<TpxOSL>(); }
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;

  QString SectionName() const;
  // The light-source letters of the translation. The start check looks the cell's code up here
  // and refuses one without a letter, so no line goes out without it.
  static TLetterTable LightSourceLetters();
};

class TpxRampOSL : public TpxCommand {
public:
  TpxRampOSL();

  float PhTime = 15;      // preheat (hold) time, s
  float LightPower = 0;
  float HeatRate = 2;     // heating rate to the measurement temperature (Rate is the ramp time)
  bool bFlashHeat = false;

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override { return std::make_unique<TpxRampOSL>(); }
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
  // The light-source letters of the translation. The start check looks the cell's code up here
  // and refuses one without a letter, so no line goes out without it.
  static TLetterTable LightSourceLetters();
};

class TpxTRPOSL : public TpxCommand {
public:
  TpxTRPOSL();

  float PhTime = 15;      // pause, s
  int ChnOn = 240;
  int ChnOff = 5;
  int Delay = 5;
  float LightPower = 90;  // %
  int Accumulate = 1;     // accumulated cycles

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override { return std::make_unique<TpxTRPOSL>(); }
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
  // The light-source letters of the translation. The start check looks the cell's code up here
  // and refuses one without a letter, so no line goes out without it.
  static TLetterTable LightSourceLetters();
};

class TpxRL : public TpxCommand {
public:
  TpxRL();

  float PhTime = 0;  // hold time, s
  int ChnOff = 0;
  int Delay = 0;

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override { return std::make_unique<TpxRL>(); }
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;

  QString SectionName() const;  // "RL0" with the RL heater, else "RL1"
};
