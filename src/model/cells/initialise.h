#pragma once
// The fixed operations that every sequence runs before its first cell (`TpxInitialise`) and after
// its last (`TpxFinalise`). They have no fields and no placeholders.
#include "model/cells/dia_class.h"

class TpxInitialise : public TpxCO {
public:
  TpxInitialise();

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};

class TpxFinalise : public TpxCO {
public:
  TpxFinalise();

  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};
