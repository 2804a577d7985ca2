#pragma once
// A number the user typed into a box whose value goes into a controller line. The boxes clamp and
// normalise their text as they are left (a spin edit shows 100.0 for a typed 150), so the value
// the box gives is not always the one the user meant: a line goes out only when the typed text
// is itself a number in the box's range with no more decimals than the line carries.
#include <QString>

// True with the value when `typed` is such a number; false with the reason otherwise ("the box
// is empty", "abc is not a number", "150 is outside 0.1 to 100", "15.04 has more than one
// decimal", "2.5 is not a whole number").
bool TypedNumber(const QString& typed, double min, double max, int decimals, double& value,
                 QString* reason = nullptr);
// The message for a refused box: "<box>: <reason>. Nothing was sent."
QString TypedRefusal(const QString& box, const QString& reason);
// Both in one: false after showing the refusal as an error box.
bool CheckTyped(const QString& box, const QString& typed, double min, double max, int decimals,
                double& value);

// What the user typed into such a box, with the value the box held then: once the value is set
// otherwise (a move made, a repair, a reading), the typed text no longer counts.
struct TTypedEntry {
  bool bTyped = false;
  QString sText;
  double fValue = 0;
  // The text to judge: the typed one while it counts for `held`, else none (the held value is
  // used as it is).
  bool Counts(double held) const { return bTyped && fValue == held; }
};
