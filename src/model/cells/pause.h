#pragma once
// Waiting operations: a pause of a number of seconds (`TpxPause`) and a sample photograph
// (`TpxPhoto`), whose time only enters the running-time estimate.
#include "model/cells/dia_class.h"

class TpxPause : public TpxCO {
public:
  TpxPause();

  float An_Time = 0;  // s

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};

class TpxPhoto : public TpxCO {
public:
  TpxPhoto();

  float An_Time = 0;  // not stored in the file

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};
