/*
 * Stores, copies and translates the settings of an X-ray spectrum. TFRead and TFWrite add five
 * keys to those of TpxCommand, and ToLowLevel passes the same five values, the sample number and
 * NPoints to the section "XRF". The acquisition time doubles as the running time.
 */
#include "model/cells/xrf.h"

#include "model/cells/cell_keys.h"
#include "model/store/section.h"

TpxXRF::TpxXRF() {
  ID = pxKind::XRF;
  Name = "XRF";
  LType = 13;
  Low = 0;
  NPoints = 1024;
  AcqTime = 60;
  HighVoltage = 10.0f;
  XrayCurrent = 50.0f;
  bSaveMcaFile = false;
  SpecGain = 75;
}

void TpxXRF::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCommand::TFRead(nFPtr, sSec);
  // A missing key gives -1, which a real acquisition time cannot be, and not the 60 s of a new
  // cell. SpecGain is read in the same way.
  AcqTime = ReadIntegerStrict(nFPtr, sSec, "AcqTime", -1);
  HighVoltage = ReadSingle(nFPtr, sSec, "HighVoltage", 0.0);
  XrayCurrent = ReadSingle(nFPtr, sSec, "XrayCurrent", 0.0);
  bSaveMcaFile = nFPtr.ReadBool(sSec, "SaveMcaFile", false);
  SpecGain = ReadIntegerStrict(nFPtr, sSec, "SpecGain", -1);
  LType = 13;
}

void TpxXRF::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCommand::TFWrite(nFPtr, sSec);
  nFPtr.WriteInteger(sSec, "AcqTime", AcqTime);
  WriteFloatKey(nFPtr, sSec, "HighVoltage", HighVoltage);
  WriteFloatKey(nFPtr, sSec, "XrayCurrent", XrayCurrent);
  nFPtr.WriteBool(sSec, "SaveMcaFile", bSaveMcaFile);
  nFPtr.WriteInteger(sSec, "SpecGain", SpecGain);
}

void TpxXRF::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  Derive("XRF");
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhInt(AcqTime));
  Exchange(2, PhInt(NPoints));
  Exchange(3, PhFixed(HighVoltage, 6, 2));
  Exchange(4, PhFixed(XrayCurrent, 6, 2));
  // The section receives the flag as the text "1" or "0".
  Exchange(5, bSaveMcaFile ? "1" : "0");
  Exchange(6, PhInt(SpecGain));
}

std::unique_ptr<TpxCO> TpxXRF::NewInstance() const { return std::make_unique<TpxXRF>(); }

void TpxXRF::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxXRF&>(Source);
  TpxCommand::Assign(Source);
  AcqTime = s.AcqTime;
  HighVoltage = s.HighVoltage;
  XrayCurrent = s.XrayCurrent;
  bSaveMcaFile = s.bSaveMcaFile;
  SpecGain = s.SpecGain;
}

// Unlike the heating commands, this adds no fixed 30 s: the preset counts as 60 s.
int TpxXRF::RunningTime() { return AcqTime; }
