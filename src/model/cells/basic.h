#pragma once
// `TpxBasic`: a cell of raw controller lines typed by the user. The lines go to the runner
// unchanged (they may themselves be "#" or "%" pseudo-commands); no section and no placeholders.
#include <QStringList>

#include "model/cells/dia_class.h"

class TpxBasic : public TpxCO {
public:
  // More lines than these, in one cell or in all the cells of a sequence, can only come from a
  // damaged or crafted file (a few bytes of "Lines=" would otherwise cost gigabytes).
  static constexpr int nMaxLines = 10000;
  static constexpr int nMaxSequenceLines = 100000;

  TpxBasic();

  QStringList lstBasics;  // the raw lines, in order

  // "Lines" (the count), then "Line1" .. "Line<n>". Reading replaces the lines the cell held.
  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  void ToLowLevel(int SampleNumber) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  // Copies the nitrogen fields and the name, and replaces the lines by a copy of Source's.
  void Assign(const TpxCO& Source) override;
  int RunningTime() override;
};
