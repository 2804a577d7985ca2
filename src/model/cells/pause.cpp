/*
 * Stores, copies, translates and times two cells that derive directly from TpxCO and carry one
 * time in seconds. The pause keeps An_Time in its section and sends it in its command. For the
 * photo the time is copied and estimated, but neither stored nor sent.
 */
#include "model/cells/pause.h"

#include "model/cells/cell_keys.h"
#include "model/store/section.h"

TpxPause::TpxPause() {
  ID = pxKind::Pause;
  Name = "Pause";
}

void TpxPause::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCO::TFRead(nFPtr, sSec);
  An_Time = ReadSingle(nFPtr, sSec, "An_Time", 0.0);
}

void TpxPause::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCO::TFWrite(nFPtr, sSec);
  WriteFloatKey(nFPtr, sSec, "An_Time", An_Time);
}

void TpxPause::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("PAUSE");
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhFixed(An_Time, 6, 0));
}

std::unique_ptr<TpxCO> TpxPause::NewInstance() const { return std::make_unique<TpxPause>(); }

void TpxPause::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxPause&>(Source);
  TpxCO::Assign(Source);
  An_Time = s.An_Time;
}

// A pause of 60 s counts as 90 s, and one of 0 still counts as 30.
int TpxPause::RunningTime() { return RunningSeconds(RoundSeconds(An_Time) + 30); }

// ---------------------------------------------------------------------------------------------

TpxPhoto::TpxPhoto() {
  ID = pxKind::Photo;
  Name = "Photo";
}

// An_Time is left as it was, so a new cell filled from a section keeps 0 and is estimated at 30 s.
void TpxPhoto::TFRead(TpxSection& nFPtr, const QString& sSec) { TpxCO::TFRead(nFPtr, sSec); }

void TpxPhoto::TFWrite(TKeyWriter& nFPtr, const QString& sSec) { TpxCO::TFWrite(nFPtr, sSec); }

void TpxPhoto::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("PHOTO");
  Exchange(0, PhInt(SampleNumber));
}

std::unique_ptr<TpxCO> TpxPhoto::NewInstance() const { return std::make_unique<TpxPhoto>(); }

// This copy is the one place here that carries a photo's An_Time to another cell.
void TpxPhoto::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxPhoto&>(Source);
  TpxCO::Assign(Source);
  An_Time = s.An_Time;
}

int TpxPhoto::RunningTime() { return RunningSeconds(RoundSeconds(An_Time) + 30); }
