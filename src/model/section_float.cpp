// The float keys of the section store (kept apart: they need the number formats).
#include "model/section.h"
#include "platform/numfmt.h"

void TpxSection::WriteFloat(const QString& Section, const QString& Ident, double Value) {
  WriteString(Section, Ident, FloatToStr(Value));
}

double TpxSection::ReadFloat(const QString& Section, const QString& Ident, double Default) {
  double value = 0;
  return TryStrToFloat(ReadString(Section, Ident, QString()), value) ? value : Default;
}
