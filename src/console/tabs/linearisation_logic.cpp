/*
 * Reads the polynomial coefficients from the controller into a grid of texts, lets one cell at a
 * time be edited, and turns the cells back into write commands. The grid holds text, not numbers,
 * so each step parses again: replies with the controller's locale, typed text with the user's
 * first. Reading replaces a column only as a whole, and sending takes whatever the grid holds at
 * that moment.
 */
#include "console/tabs/linearisation_logic.h"

#include <algorithm>
#include <cmath>

#include "link/privileged_mode.h"
#include "platform/numfmt.h"

namespace {
// A coefficient as the controller gives it back: "." (or the "," it was sent), an exponent.
bool ReplyNumber(const QString& text, double& value) {
  QString t = text.trimmed();
  // Only a lone comma without a point counts as a decimal separator: "1,5E-3" becomes "1.5E-3".
  if (t.count(',') == 1 && !t.contains('.')) t.replace(',', '.');
  bool ok = false;
  value = CtrLocale().toDouble(t, &ok);
  return ok && std::isfinite(value);
}
// A coefficient the user typed (user's locale; "." is taken as well).
bool TypedNumber(const QString& text, double& value) {
  // The user's locale goes first, so a text valid in both keeps the meaning the user expects.
  if (TryStrToFloat(text, value) && std::isfinite(value)) return true;
  return TryStrToFloat(text, value, CtrLocale()) && std::isfinite(value);
}
}  // namespace

TLinearisationLogic::TLinearisationLogic(THelmdeckLogic& w) : w(w) {
  w.SetTab(THelmdeckTabId::Linearisation, this);
}

TLinearisationLogic::~TLinearisationLogic() {
  if (w.Tab(THelmdeckTabId::Linearisation) == this)
    w.SetTab(THelmdeckTabId::Linearisation, nullptr);
}

int TLinearisationLogic::FirstParam(int source) {
  static const int first[3] = {51, 68, 73};
  return first[std::clamp(source, 0, 2)];
}

QStringList TLinearisationLogic::RowCaptions() { return {"A4", "A3", "A2", "A1", "A0"}; }
QStringList TLinearisationLogic::ColumnCaptions() { return {"Heater", "Blue LED", "IR LED"}; }

QString TLinearisationLogic::CoeffText(double value) {
  return FloatToStrF(value, TFloatFormat::ffExponent, 4, 2);
}

int TLinearisationLogic::Sources() const { return w.View.nLinColumns >= 4 ? 3 : 1; }

bool TLinearisationLogic::ReadClick() {
  if (!w.QNC || !w.bOnline) return false;
  THelmdeckLogic::TLinkUse use(w);
  TIn_Ctr& q = *w.QNC;
  w.View.bWaitCursor = true;
  w.View.sHints = LinearisationText::Reading;
  Changed();
  bool ok = true;
  const auto column = [&](int source) {
    const int first = FirstParam(source);
    // For source 1 this gives "RA 68 72", whose five replies are taken in order as A4 to A0.
    const QString command = FormatCtr("RA %d %d", {first, first + 4});
    const bool exact = q.GetMultipleParamsExactly(command, 5);
    // No answer: the window tells the user when the operation ends.
    if (q.bBreak) return false;
    if (!exact) {
      // A damaged question ("RA 41 55") brings other parameters: which line is which
      // coefficient cannot be told, and a heater coefficient sent back from it would be wrong.
      ShowError(QStringLiteral("Reading the linearisation parameters failed: %1 was answered with "
                               "%2 lines where 5 were asked. The column was not changed; read "
                               "again.")
                    .arg(command)
                    .arg(q.nParamsRead));
      return false;
    }
    // Collected apart from the view, so that a bad value in a later row leaves the whole column as
    // it was.
    std::array<QString, TLinearisationView::nRows> cells;
    for (int row = 0; row < TLinearisationView::nRows; ++row) {
      double v = 0;
      const QString reply = q.sMultipleParams[size_t(row)].trimmed();
      if (!ReplyNumber(reply, v)) {
        ShowError(QStringLiteral("'%1' is not a valid floating point value").arg(reply));
        return false;
      }
      cells[size_t(row)] = CoeffText(v);
    }
    View.Cells[size_t(source)] = cells;
    return true;
  };
  // The first failing column ends the read, but columns already read stay updated. Below revision
  // 3.6 nothing is asked and the result is still true.
  if (w.FromRevision(3, 6)) ok = column(0);
  if (ok && w.FromRevision(3, 16)) ok = column(1) && column(2);
  w.View.bWaitCursor = false;
  w.View.sHints.clear();
  Changed();
  return ok;
}

void TLinearisationLogic::CellClick(int source, int row) {
  // The editing methods index Cells with nSource and nRow unchecked, so out-of-range values must
  // be stopped here.
  if (source < 0 || source >= Sources() || row < 0 || row >= TLinearisationView::nRows) return;
  View.nSource = source;
  View.nRow = row;
  View.sInput = View.Cells[size_t(source)][size_t(row)];
  View.sFocus = QStringLiteral("edtInput");
  Changed();
}

void TLinearisationLogic::InputChanged(const QString& text) {
  View.sInput = text;
  View.Cells[size_t(View.nSource)][size_t(View.nRow)] = text;
  Changed();
}

void TLinearisationLogic::InputLeave() {
  double v = 0;
  QString& cell = View.Cells[size_t(View.nSource)][size_t(View.nRow)];
  // The rounded text is what gets sent later: 1.23456 goes out with four significant digits. Text
  // that is no number empties the cell, and SendLines then skips it.
  cell = TypedNumber(View.sInput.trimmed(), v) ? CoeffText(v) : QString();
  Changed();
}

void TLinearisationLogic::InputEnter() {
  InputLeave();
  View.sFocus = QStringLiteral("sgLinCoeff");
  // On the last row the selection stays on A0 instead of moving to the next column.
  if (View.nRow < TLinearisationView::nRows - 1) ++View.nRow;
  View.sInput = View.Cells[size_t(View.nSource)][size_t(View.nRow)];
  Changed();
}

QStringList TLinearisationLogic::SendLines() const {
  QStringList lines;
  const int sources = w.FromRevision(3, 16) ? 3 : 1;
  for (int s = 0; s < sources; ++s) {
    for (int row = 0; row < TLinearisationView::nRows; ++row) {
      double v = 0;
      if (!TypedNumber(View.Cells[size_t(s)][size_t(row)].trimmed(), v)) continue;
      // The number comes from the row, so skipped cells do not shift the others: source 2, row 3
      // gives "SA 76".
      lines << QStringLiteral("SA %1 ").arg(FirstParam(s) + row) +
               FloatToStrF(v, TFloatFormat::ffExponent, 4, 2, CtrLocale());  // the controller reads "."
    }
  }
  return lines;
}

void TLinearisationLogic::SendClick() {
  if (!w.QNC) return;
  THelmdeckLogic::TLinkUse use(w);
  // Declared after the link use and therefore destroyed before it, so the session ends while the
  // link is still held.
  TPrivilegedSession session(w);
  if (!session.OpenForOperation()) return;
  for (const QString& line : SendLines()) w.SendCommand(line);
  w.QNC->SendInt(QStringLiteral("WP"));
  // The session closes the privileged mode with "EP".
}
