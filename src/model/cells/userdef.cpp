/*
 * Stores, copies and translates a command whose lines are written by the user. ToLowLevel picks a
 * section of the user's command file by CommandNumber and fills "$0" to "$20" from two sets of
 * curve parameters. The placeholder numbers are therefore a contract with files that users keep: a
 * changed number gives their lines a different value. Both light sources use one letter table, in
 * which codes 4 and 11 share the letter "B".
 */
#include "model/cells/userdef.h"

#include "model/cells/cell_keys.h"
#include "model/store/section.h"

namespace {

// The light-source letter; an empty text leaves the placeholder in place.
const TLetterTable kUserDefLetters = {{0, "N"}, {1, "L"},  {2, "I"}, {3, "C"},
                                      {4, "B"}, {11, "B"}, {5, "W"}, {6, "G"}};

}  // namespace

TpxUserDef::TpxUserDef() {
  ID = pxKind::UserDef;
  Name = "User Def.";
  LType = 9;
  CommandNumber = 0;
  NPoints = 250;
  Low = 0;
  High = 450.0f;
  Rate = 5.0f;
  Temperature = 0;
  PhTime = 0;
  LightSource = 0;
  LightPower = 90.0f;
  Delay = 0;
  ChnOff = 0;
  NPoints2 = 0;
  // The second set starts out empty apart from its light power, so a new cell describes one curve.
  Low2 = High2 = Rate2 = An_Temp2 = An_Time2 = 0;
  Lightsource2 = 0;
  LightPower2 = 90.0f;
  Delay2 = 0;
  ChnOff2 = 0;
}

void TpxUserDef::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCommand::TFRead(nFPtr, sSec);
  CommandNumber = nFPtr.ReadInteger(sSec, "CommandNumber", 0);
  PhTime = ReadSingle(nFPtr, sSec, "PhTime", 0.0);
  LightPower = ReadSingle(nFPtr, sSec, "Power", 90.0);
  Delay = nFPtr.ReadInteger(sSec, "Delay", 0);
  ChnOff = nFPtr.ReadInteger(sSec, "ChnOff", 0);
  NPoints2 = nFPtr.ReadInteger(sSec, "NPoints2", 0);
  Low2 = ReadSingle(nFPtr, sSec, "Low2", 0.0);
  // A section without "High2" or "Rate2" gets 450 and 5, the values of the first curve in a new
  // cell, and not the 0 that a new cell has here.
  High2 = ReadSingle(nFPtr, sSec, "High2", 450.0);
  Rate2 = ReadSingle(nFPtr, sSec, "Rate2", 5.0);
  // An_Temp2 and An_Time2 are stored as "PhTemp2" and "PhTime2"; TFWrite uses the same names.
  An_Temp2 = ReadSingle(nFPtr, sSec, "PhTemp2", 0.0);
  An_Time2 = ReadSingle(nFPtr, sSec, "PhTime2", 0.0);
  Lightsource2 = nFPtr.ReadInteger(sSec, "Lightsource2", 0);
  LightPower2 = ReadSingle(nFPtr, sSec, "Power2", 90.0);
  Delay2 = nFPtr.ReadInteger(sSec, "Delay2", 0);
  ChnOff2 = nFPtr.ReadInteger(sSec, "ChnOff2", 0);
  // Set after the command keys, so the type stays 9 whatever the section held.
  LType = 9;
}

void TpxUserDef::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCommand::TFWrite(nFPtr, sSec);
  nFPtr.WriteInteger(sSec, "CommandNumber", CommandNumber);
  WriteFloatKey(nFPtr, sSec, "PhTime", PhTime);
  WriteFloatKey(nFPtr, sSec, "Power", LightPower);
  nFPtr.WriteInteger(sSec, "Delay", Delay);
  nFPtr.WriteInteger(sSec, "ChnOff", ChnOff);
  nFPtr.WriteInteger(sSec, "NPoints2", NPoints2);
  WriteFloatKey(nFPtr, sSec, "Low2", Low2);
  WriteFloatKey(nFPtr, sSec, "High2", High2);
  WriteFloatKey(nFPtr, sSec, "Rate2", Rate2);
  WriteFloatKey(nFPtr, sSec, "PhTemp2", An_Temp2);
  WriteFloatKey(nFPtr, sSec, "PhTime2", An_Time2);
  nFPtr.WriteInteger(sSec, "Lightsource2", Lightsource2);
  WriteFloatKey(nFPtr, sSec, "Power2", LightPower2);
  nFPtr.WriteInteger(sSec, "Delay2", Delay2);
  nFPtr.WriteInteger(sSec, "ChnOff2", ChnOff2);
}

void TpxUserDef::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  // The number is appended without padding: command 3 uses the section "UserDef3".
  Derive(QNLL, UserCommandFilePath(), "UserDef" + QString::number(CommandNumber));
  // "$10" to "$20" go before the one-digit placeholders, since "$1" and "$2" are also the
  // beginnings of longer ones. Were "$1" replaced first as plain text, NPoints 250 would turn
  // "$17" into "2507".
  Exchange(10, PhInt(ChnOff));
  Exchange(11, PhInt(NPoints2));
  Exchange(12, PhFixed(Low2, 3, 2));
  Exchange(13, PhFixed(High2, 3, 2));
  Exchange(14, PhFixed(Rate2, 3, 2));
  Exchange(15, PhFixed(An_Temp2, 3, 0));
  Exchange(16, PhFixed(An_Time2, 3, 0));
  ExchangeLetter(17, Lightsource2, kUserDefLetters);
  Exchange(18, PhFixed(LightPower2, 2, 2));
  Exchange(19, PhInt(Delay2));
  Exchange(20, PhInt(ChnOff2));
  Exchange(0, PhInt(SampleNumber));
  Exchange(1, PhInt(NPoints));
  Exchange(2, PhFixed(Low, 3, 2));
  Exchange(3, PhFixed(High, 3, 2));
  Exchange(4, PhFixed(Rate, 4, 2));
  Exchange(5, PhFixed(Temperature, 3, 0));
  Exchange(6, PhFixed(PhTime, 3, 0));
  ExchangeLetter(7, LightSource, kUserDefLetters);
  Exchange(8, PhFixed(LightPower, 2, 2));
  Exchange(9, PhInt(Delay));
}

std::unique_ptr<TpxCO> TpxUserDef::NewInstance() const { return std::make_unique<TpxUserDef>(); }

void TpxUserDef::Assign(const TpxCO& Source) {
  // Throws std::bad_cast for a source of another class before anything is copied.
  const auto& s = dynamic_cast<const TpxUserDef&>(Source);
  TpxCommand::Assign(Source);
  PhTime = s.PhTime;
  ChnOff = s.ChnOff;
  Delay = s.Delay;
  LightPower = s.LightPower;
  CommandNumber = s.CommandNumber;
  NPoints2 = s.NPoints2;
  Lightsource2 = s.Lightsource2;
  Delay2 = s.Delay2;
  ChnOff2 = s.ChnOff2;
  Low2 = s.Low2;
  High2 = s.High2;
  Rate2 = s.Rate2;
  An_Temp2 = s.An_Temp2;
  An_Time2 = s.An_Time2;
  LightPower2 = s.LightPower2;
}

// Only the two hold times and a fixed 30 s count, as the steps in the user's section are not
// looked at. Holds of 10 and 20 s give 60 s; heating and stimulation are not included.
int TpxUserDef::RunningTime() { return RunningSeconds(RoundSeconds(double(PhTime) + double(An_Time2)) + 30); }
