/*
 * Translates an irradiation cell for one of four sources and keeps the X-ray tube's on and off
 * state across cells. Irr_Type picks the command section and placeholder set, while offSet,
 * derived from it, tells the base which switching lines are due. The two must stay in step, which
 * is why reading and copying go through SetIrrType.
 */
#include "model/cells/irrad.h"

#include "model/cells/cell_keys.h"
#include "model/errors.h"
#include "model/store/section.h"

namespace {
constexpr int nBeta = 0, nAlpha = 1, nXRay = 2, nHotBeta = 3;
}

TpxIrrad::TpxIrrad() {
  ID = pxKind::Irrad;
  Name = "Irrad";
  offSet = 3;
  Irr_Time = 0;
  Irr_Type = nBeta;
  An_Temp = 20.0f;
  An_Time = 1.0f;
  Rate = 5.0f;
}

int TpxIrrad::OffSetOf(int nIrrType) {
  switch (nIrrType) {
    case nAlpha: return offSetAlpha;
    case nXRay: return offSetXRay;
    // Beta and hot beta share 3, which the base takes as neither alpha nor X-ray: after an alpha
    // cell either one brings "ALPHAOFF".
    default: return 3;
  }
}

void TpxIrrad::SetIrrType(uint8_t nIrrType) {
  Irr_Type = nIrrType;
  offSet = OffSetOf(nIrrType);
}

void TpxIrrad::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCO::TFRead(nFPtr, sSec);
  Irr_Time = ReadSingle(nFPtr, sSec, "Irr_Time", 0.0);
  // Kept as an int until the range is checked; narrowed first, 256 would pass as 0, beta.
  const int type = ReadIntegerStrict(nFPtr, sSec, "Irr_Type", 0);
  // A source the reader does not have would translate into no irradiation at all.
  if (type < nBeta || type > nHotBeta)
    throw ERangeError(QString("Section %1: irradiation source %2 is not one of 0 to 3")
                          .arg(sSec).arg(type).toStdString());
  An_Time = ReadSingle(nFPtr, sSec, "An_Time", 0.0);
  An_Temp = ReadSingle(nFPtr, sSec, "An_Temp", 0.0);
  Rate = ReadSingle(nFPtr, sSec, "Rate", 5.0);
  SetIrrType(uint8_t(type));
}

void TpxIrrad::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCO::TFWrite(nFPtr, sSec);
  WriteFloatKey(nFPtr, sSec, "Irr_Time", Irr_Time);
  nFPtr.WriteInteger(sSec, "Irr_Type", Irr_Type);
  WriteFloatKey(nFPtr, sSec, "An_Time", An_Time);
  WriteFloatKey(nFPtr, sSec, "An_Temp", An_Temp);
  WriteFloatKey(nFPtr, sSec, "Rate", Rate);
}

void TpxIrrad::ToLowLevel(int SampleNumber) {
  TTranslationState& st = TTranslationState::Current();
  offSet = OffSetOf(Irr_Type);  // the state sections follow the source, however it was set
  const bool bXRay = Irr_Type == nXRay;
  if (bXRay) st.bXRayOffPending = false;  // no "XRAYOFF" before an X-ray cell
  TpxCO::ToLowLevel(SampleNumber);
  // bXRayOn prevents a second "XRAYON" when X-ray cells follow each other, even if the earlier one
  // asked for a stop.
  if (bXRay && bXRayStart && !st.bXRayOn) {
    Derive("XRAYON");
    st.bXRayOn = true;
  }
  // Set only after the base call, which has by then emitted any "XRAYOFF" still due; for other
  // sources this writes false, and done earlier it would drop that switch-off.
  st.bXRayOffPending = bXRay && bXRayStop;
  switch (Irr_Type) {
    case nBeta: Derive("IRRAD"); break;
    case nAlpha: Derive("IRRADA"); break;
    case nXRay: Derive("IRRADX"); break;
    case nHotBeta: Derive("HOTBETA"); break;
    default: break;
  }
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhFixed(Irr_Time, 6, 0));
  // The numbering differs by section: "$3" is the hold time for X-ray but the temperature for hot
  // beta. Plain beta and alpha use only "$0" and "$1".
  if (bXRay) {
    Exchange(2, PhFixed(An_Temp, 3, 2));
    Exchange(3, PhFixed(An_Time, 3, 2));
    Exchange(6, PhFixed(Rate, 6, 0));
  } else if (Irr_Type == nHotBeta) {
    Exchange(3, PhFixed(An_Temp, 3, 0));
    Exchange(4, PhFixed(An_Time, 3, 0));
    Exchange(5, PhFixed(Rate, 4, 2));
  }
}

std::unique_ptr<TpxCO> TpxIrrad::NewInstance() const { return std::make_unique<TpxIrrad>(); }

void TpxIrrad::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxIrrad&>(Source);
  TpxCO::Assign(Source);
  Irr_Time = s.Irr_Time;
  // The base does not copy offSet, so it is derived again from the source.
  SetIrrType(s.Irr_Type);
  An_Temp = s.An_Temp;
  An_Time = s.An_Time;
  Rate = s.Rate;
}

// Counts the irradiation time alone; An_Time and heating at Rate are not included.
int TpxIrrad::RunningTime() { return RunningSeconds(RoundSeconds(Irr_Time)); }
