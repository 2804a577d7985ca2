/*
 * Keeps a list of raw text lines, stores it under numbered keys and appends it unchanged to `QNLL`
 * when the sequence is lowered. The base class runs first in reading, writing, lowering and
 * assigning.
 */
#include "model/cells/basic.h"

#include "model/errors.h"
#include "model/store/section.h"

TpxBasic::TpxBasic() {
  ID = pxKind::Basic;
  Name = "Commands:";
}

void TpxBasic::TFRead(TpxSection& nFPtr, const QString& sSec) {
  TpxCO::TFRead(nFPtr, sSec);
  const int n = nFPtr.ReadInteger(sSec, "Lines", 0);
  if (n > nMaxLines)
    throw ERangeError(QString("Section %1: %2 command lines are more than %3")
                          .arg(sSec).arg(n).arg(nMaxLines).toStdString());
  // Collected aside and assigned at the end, so a count above the limit leaves the old lines in
  // place. A missing, zero or negative count gives an empty list.
  QStringList lines;
  for (int i = 1; i <= n; ++i) lines.append(nFPtr.ReadString(sSec, "Line" + QString::number(i), ""));
  lstBasics = lines;
}

void TpxBasic::TFWrite(TKeyWriter& nFPtr, const QString& sSec) {
  TpxCO::TFWrite(nFPtr, sSec);
  nFPtr.WriteInteger(sSec, "Lines", int(lstBasics.size()));
  for (int i = 0; i < lstBasics.size(); ++i)
    nFPtr.WriteString(sSec, "Line" + QString::number(i + 1), lstBasics[i]);
}

void TpxBasic::ToLowLevel(int SampleNumber) {
  TpxCO::ToLowLevel(SampleNumber);
  QNLL.append(lstBasics);
}

std::unique_ptr<TpxCO> TpxBasic::NewInstance() const { return std::make_unique<TpxBasic>(); }

void TpxBasic::Assign(const TpxCO& Source) {
  const auto& s = dynamic_cast<const TpxBasic&>(Source);
  TpxCO::Assign(Source);
  if (&s != this) lstBasics = s.lstBasics;
}

int TpxBasic::RunningTime() { return 30; }
