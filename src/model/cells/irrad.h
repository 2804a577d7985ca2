#pragma once
// `TpxIrrad`: a dose from one of the reader's sources (0 beta, 1 alpha, 2 X-ray, 3 beta at an
// elevated temperature). An X-ray irradiation also drives the X-ray part of the translation
// state: it can switch the tube on before itself and leave it to be switched off before the next
// cell that is no X-ray irradiation.
#include <cstdint>

#include "model/cells/dia_class.h"

class TpxIrrad : public TpxCO {
public:
  TpxIrrad();

  float Irr_Time = 0;       // irradiation time, s
  uint8_t Irr_Type = 0;     // source: 0 beta, 1 alpha, 2 X-ray, 3 beta at elevated temperature
  float An_Time = 0;        // X-ray and elevated-temperature variants
  float An_Temp = 0;
  float Rate = 0;           // for the X-ray tube the sequence sets its warm-up time here
  bool bXRayStart = false;  // switch the tube on before this cell (set by the sequence)
  bool bXRayStop = false;   // switch the tube off after this cell (set by the sequence)

  // The source as the translation state sees it in offSet: beta 3, alpha 2, X-ray 4, hot beta 3.
  static int OffSetOf(int nIrrType);
  // Irr_Type and offSet together.
  void SetIrrType(uint8_t nIrrType);

  // "Irr_Time", "Irr_Type", "An_Time", "An_Temp", "Rate". A source outside 0..3 is a read error.
  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  // Copies the cell operation part, the source (and offSet), the times, temperature and rate;
  // not the X-ray flags.
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};
