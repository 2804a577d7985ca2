/*
 * Loads, stores and copies the settings common to measurement commands. Each step runs the base
 * class first and passes the run options to the owned `RunInfo`, which shares the command's
 * section.
 */
#include "model/cells/command.h"

#include "model/cells/cell_keys.h"
#include "model/store/section.h"

TpxCommand::TpxCommand() : RunInfo(std::make_unique<TpxRunOptions>()) {}

TpxCommand::~TpxCommand() = default;

void TpxCommand::TFRead(TpxSection& f, const QString& sec) {
  TpxCO::TFRead(f, sec);
  RunInfo->TFRead(f, sec);
  NPoints = f.ReadInteger(sec, "NPoints", 0);
  // Absent keys take these defaults: rate 5 from 0 to 450. A value that doesn't convert throws,
  // leaving the fields read before it already changed.
  Rate = ReadSingle(f, sec, "Rate", 5.0);
  Low = ReadSingle(f, sec, "Low", 0.0);
  High = ReadSingle(f, sec, "High", 450.0);
  Temperature = ReadSingle(f, sec, "Temperature", 0.0);
  LType = f.ReadByte(sec, "LType", 0);
  ExNoiseF = ReadSingle(f, sec, "ExNoiseFact", 1.0);
  Flt1 = ReadWord(f, sec, "Filter1", 1);
  Flt2 = ReadWord(f, sec, "Filter2", 0);
  DUnit = f.ReadByte(sec, "DetectorUnit", 1);
  LightSource = f.ReadByte(sec, "Lightsource", 0);
}

void TpxCommand::TFWrite(TKeyWriter& f, const QString& sec) {
  TpxCO::TFWrite(f, sec);
  RunInfo->TFWrite(f, sec);
  f.WriteInteger(sec, "NPoints", NPoints);
  WriteFloatKey(f, sec, "Rate", Rate);
  WriteFloatKey(f, sec, "Low", Low);
  WriteFloatKey(f, sec, "High", High);
  WriteFloatKey(f, sec, "Temperature", Temperature);
  f.WriteString(sec, "SampleName", SampleName);
  f.WriteInteger(sec, "LType", LType);
  f.WriteInteger(sec, "DetectorUnit", DUnit);
  WriteFloatKey(f, sec, "ExNoiseFact", ExNoiseF);
  f.WriteInteger(sec, "Filter1", Flt1);
  f.WriteInteger(sec, "Filter2", Flt2);
  f.WriteInteger(sec, "DetectorUnit", DUnit);
  f.WriteInteger(sec, "Lightsource", LightSource);
}

std::unique_ptr<TpxCO> TpxCommand::NewInstance() const { return std::make_unique<TpxCommand>(); }

void TpxCommand::Assign(const TpxCO& Source) {
  // The reference cast throws `std::bad_cast` when Source is not a `TpxCommand`, before any field
  // changes.
  const TpxCommand& s = dynamic_cast<const TpxCommand&>(Source);
  TpxCO::Assign(Source);
  NPoints = s.NPoints;
  LType = s.LType;
  Low = s.Low;
  High = s.High;
  Rate = s.Rate;
  Temperature = s.Temperature;
  DUnit = s.DUnit;
  ExNoiseF = s.ExNoiseF;
  Flt1 = s.Flt1;
  Flt2 = s.Flt2;
  LightSource = s.LightSource;
  // Copies the contents, not the pointer: each command owns its options, so later edits to one
  // don't reach the other.
  RunInfo->Assign(*s.RunInfo);
}

