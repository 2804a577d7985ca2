/*
 * Defines two cell kinds that each add one fixed section of controller lines to the base
 * translation and report a constant running time. Apart from ID and Name, all their data is the
 * base's.
 */
#include "model/cells/initialise.h"

TpxInitialise::TpxInitialise() {
  ID = pxKind::Initialise;
  Name = "Initialisation";
}

void TpxInitialise::TFRead(TpxSection& nFPtr, const QString& sSec) { TpxCO::TFRead(nFPtr, sSec); }

void TpxInitialise::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCO::TFWrite(nFPtr, sSec);
}

void TpxInitialise::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  // Follows the base call, so switching lines come first; nothing is exchanged, so SampleNumber
  // has no effect.
  Derive("INITIALISATION");
}

std::unique_ptr<TpxCO> TpxInitialise::NewInstance() const {
  return std::make_unique<TpxInitialise>();
}

// With no fields of its own to copy, it needs no cast to its own kind.
void TpxInitialise::Assign(const TpxCO& Source) { TpxCO::Assign(Source); }

int TpxInitialise::RunningTime() { return 60; }

// ---------------------------------------------------------------------------------------------

TpxFinalise::TpxFinalise() {
  ID = pxKind::Finalise;
  Name = "Finalisation";
}

void TpxFinalise::TFRead(TpxSection& nFPtr, const QString& sSec) { TpxCO::TFRead(nFPtr, sSec); }

void TpxFinalise::TFWrite(TKeyWriter& nFPtr, const QString& sSec) { TpxCO::TFWrite(nFPtr, sSec); }

void TpxFinalise::ToLowLevel(int SampleNumber) {
  // This ID is neither an irradiation nor an XRF, so a pending "XRAYOFF" and a due "ALPHAOFF" are
  // emitted here, ahead of the final section.
  TpxCO::ToLowLevel(SampleNumber);
  Derive("FINALISATION");
}

std::unique_ptr<TpxCO> TpxFinalise::NewInstance() const { return std::make_unique<TpxFinalise>(); }

void TpxFinalise::Assign(const TpxCO& Source) { TpxCO::Assign(Source); }

int TpxFinalise::RunningTime() { return 30; }
