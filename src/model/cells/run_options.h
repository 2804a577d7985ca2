#pragma once
// `TpxRunOptions`: the history of the sample that the user attaches to a measurement command
// (data type, irradiation, bleaching, anneal), kept in the command's cell section under keys
// beginning with "RI_".
#include <QString>
#include <cstdint>

#include "model/cells/dia_class.h"

class TpxRunOptions : public TpxDiaClass {
public:
  TpxRunOptions();  // kind 3, every field 0 or empty

  uint8_t DType = 0;          // data type code
  float Irr_Time = 0;         // irradiation time
  float Irr_DoseRate = 0;
  float Irr_DoseRateErr = 0;
  uint8_t Irr_Type = 0;       // irradiation type code
  int Time_Since_Irr = 0;     // seconds since the last irradiation; filled at run time only
  float BL_Time = 0;          // bleaching time
  uint8_t BL_Unit = 0;        // bleach unit code
  float An_Temp = 0;          // anneal temperature
  float An_Time = 0;          // anneal time
  QString Comment;            // at most 80 characters of the ANSI code page

  static constexpr int nCommentLength = 80;

  // "RI_DType", "RI_Irr_Time", "RI_Irr_DoseRate", "RI_Irr_DoseRateErr", "RI_Irr_Type",
  // "RI_Bl_Time", "RI_Bl_Unit", "RI_An_Temp", "RI_An_Time", "RI_Comment" in this order. The comment
  // is brought into the ANSI code page (other characters become "?") and cut to 80 characters.
  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  // Fields 6, 32, 34 and 35 must be floats in the user's locale; every other field is valid.
  bool Valid(int nID, const QString& sVal) override;
  // Source must be a measurement command (std::bad_cast otherwise): copies ID and every field of
  // its RunInfo except Time_Since_Irr.
  void Assign(const TpxCO& Source);
  void Assign(const TpxRunOptions& Source);

  // A comment as it can be stored: in the ANSI code page and at most 80 characters.
  static QString AnsiComment(const QString& text);
};
