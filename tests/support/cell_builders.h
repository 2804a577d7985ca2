#pragma once
// Cells that tests build sequences from.
#include <QString>

#include <memory>

#include "model/cells/osl.h"

// An OSL cell with light source `lightSource`, detection unit `det` and filters `flt1`, `flt2`,
// `points` points over `seconds` of stimulation, the rest as a new cell has it.
inline std::unique_ptr<TpxOSL> OslCell(int lightSource, int det, int flt1, int flt2, int points = 10,
                                       float seconds = 1, const QString& name = QStringLiteral("OSL")) {
  auto osl = std::make_unique<TpxOSL>();
  osl->Name = name;
  osl->LightSource = uint8_t(lightSource);
  osl->DUnit = uint8_t(det);
  osl->Flt1 = uint16_t(flt1);
  osl->Flt2 = uint16_t(flt2);
  osl->NPoints = points;
  osl->High = seconds;
  return osl;
}
