/*
 * Loads, stores, checks and copies the sample history that belongs to a measurement command.
 * TFRead and TFWrite use the same key names, so a key renamed in one must be renamed in the other
 * or its value is lost on the next load. Time_Since_Irr takes no part in this round trip, and
 * Assign leaves the target's own value in place.
 */
#include "model/cells/run_options.h"

#include "model/cells/command.h"
#include "model/cells/cell_keys.h"
#include "model/store/section.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"

TpxRunOptions::TpxRunOptions() { ID = pxKind::RunOptions; }

QString TpxRunOptions::AnsiComment(const QString& text) {
  // The cut comes after the conversion, so the limit counts bytes of the ANSI code page: a comment
  // of 100 letters keeps its first 80.
  return FromAnsi(ToAnsi(text).left(nCommentLength));
}

void TpxRunOptions::TFRead(TpxSection& f, const QString& sec) {
  DType = f.ReadByte(sec, "RI_DType", 0);
  Irr_Time = ReadSingle(f, sec, "RI_Irr_Time", 0);
  Irr_DoseRate = ReadSingle(f, sec, "RI_Irr_DoseRate", 0);
  Irr_DoseRateErr = ReadSingle(f, sec, "RI_Irr_DoseRateErr", 0);
  Irr_Type = f.ReadByte(sec, "RI_Irr_Type", 0);
  BL_Time = ReadSingle(f, sec, "RI_Bl_Time", 0);
  BL_Unit = f.ReadByte(sec, "RI_Bl_Unit", 0);
  An_Temp = ReadSingle(f, sec, "RI_An_Temp", 0);
  An_Time = ReadSingle(f, sec, "RI_An_Time", 0);
  Comment = AnsiComment(f.ReadString(sec, "RI_Comment", QString()));
}

void TpxRunOptions::TFWrite(TKeyWriter& f, const QString& sec) {
  f.WriteInteger(sec, "RI_DType", DType);
  WriteFloatKey(f, sec, "RI_Irr_Time", Irr_Time);
  WriteFloatKey(f, sec, "RI_Irr_DoseRate", Irr_DoseRate);
  WriteFloatKey(f, sec, "RI_Irr_DoseRateErr", Irr_DoseRateErr);
  f.WriteInteger(sec, "RI_Irr_Type", Irr_Type);
  WriteFloatKey(f, sec, "RI_Bl_Time", BL_Time);
  f.WriteInteger(sec, "RI_Bl_Unit", BL_Unit);
  WriteFloatKey(f, sec, "RI_An_Temp", An_Temp);
  WriteFloatKey(f, sec, "RI_An_Time", An_Time);
  f.WriteString(sec, "RI_Comment", Comment);
}

bool TpxRunOptions::Valid(int nID, const QString& sVal) {
  switch (nID) {
    case 6: case 32: case 34: case 35: {
      double v = 0;
      // The parsed number is dropped: only its form is checked, not its range.
      return TryStrToFloat(sVal, v, UserLocale());
    }
    default:
      return true;
  }
}

void TpxRunOptions::Assign(const TpxCO& Source) {
  // The reference cast throws before any field is changed. RunInfo must point to an object.
  Assign(*dynamic_cast<const TpxCommand&>(Source).RunInfo);
}

void TpxRunOptions::Assign(const TpxRunOptions& s) {
  const int keep = Time_Since_Irr;
  ID = s.ID;
  DType = s.DType;
  Irr_Time = s.Irr_Time;
  Irr_DoseRate = s.Irr_DoseRate;
  Irr_DoseRateErr = s.Irr_DoseRateErr;
  Irr_Type = s.Irr_Type;
  BL_Time = s.BL_Time;
  BL_Unit = s.BL_Unit;
  An_Temp = s.An_Temp;
  An_Time = s.An_Time;
  Comment = s.Comment;
  Time_Since_Irr = keep;
}
