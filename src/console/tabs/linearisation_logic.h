#pragma once
// The "Linearisation" tab of the main window without widgets: the polynomial coefficients A4..A0
// that linearise the heater (parameters 51..55, from revision 3.06 on) and the blue (68..72) and
// IR LEDs (73..77, both from revision 3.16 on). The grid `sgLinCoeff` shows them in scientific
// form with four significant digits; the "Input:" box edits the current cell; "Send" writes the
// cells that hold numbers in the privileged mode and closes it with "EP".
#include <QString>
#include <QStringList>

#include <array>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_logic.h"

struct TLinearisationView {
  static constexpr int nRows = 5;  // A4 .. A0
  static constexpr int nSources = 3;  // heater, blue LED, IR LED
  // Cells[source][row]: the coefficient texts (empty: no value).
  std::array<std::array<QString, nRows>, nSources> Cells{};
  int nRow = 0;     // current cell
  int nSource = 0;
  QString sInput;   // the "Input:" box
  QString sFocus;   // "sgLinCoeff" or "edtInput" when the focus should move
};

class TLinearisationLogic : public THelmdeckTabLogic {
public:
  explicit TLinearisationLogic(THelmdeckLogic& w);
  ~TLinearisationLogic() override;

  // First parameter number (A4) of a source column: 51, 68, 73.
  static int FirstParam(int source);
  static QStringList RowCaptions();     // "A4" .. "A0"
  static QStringList ColumnCaptions();  // "Heater", "Blue LED", "IR LED"
  // A coefficient in the grid's form: four significant digits, at least two exponent digits.
  static QString CoeffText(double value);
  // Source columns the controller's revision has (1 or 3).
  int Sources() const;

  // "Read": the coefficients of every column the revision has. False after a message.
  bool ReadClick();
  // Editing: a click on a cell, typing in "Input:", leaving it, Enter in it.
  void CellClick(int source, int row);
  void InputChanged(const QString& text);
  void InputLeave();
  void InputEnter();
  // The "SA" lines "Send" would write (cells holding numbers only).
  QStringList SendLines() const;
  // "Send": password, "EP", the "SA" lines, "WP", "EP".
  void SendClick();

  TLinearisationView View;

private:
  void Changed() { w.NotifyChanged(); }
  THelmdeckLogic& w;
};

namespace LinearisationText {
inline const char* const Reading = "Reading linearisation parameters";
inline const char* const Warning =
    "NB!   Wrong heater linearity parameters may cause unwanted high heater temperatures";
}  // namespace LinearisationText
