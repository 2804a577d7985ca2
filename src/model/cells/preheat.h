#pragma once
// Heating operations without a measurement: a preheat to a temperature at a heating rate with a
// hold (`TpxPreHeat`), and setting a temperature (`TpxSetTemp`).
#include "model/cells/dia_class.h"

class TpxPreHeat : public TpxCO {
public:
  TpxPreHeat();

  float An_Time = 0;  // hold time, s
  float An_Temp = 0;  // temperature
  float Rate = 0;     // heating rate per s

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};

class TpxSetTemp : public TpxCO {
public:
  TpxSetTemp();

  float An_Temp = 0;

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};
