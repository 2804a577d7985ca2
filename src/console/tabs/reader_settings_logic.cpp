/*
 * Reads the controller's numbered system parameters into editable values and writes them back,
 * with one table describing the kind, range, items and revision gates of each parameter.
 * Connecting starts QNRead, whose "RA" replies pass through ReadMultiple or ReadSingle into
 * ApplyRead, which turns them into text, a tick or an item index. Those values live in
 * View.Params, keyed by parameter number, and the user's edits change the same entries. SendClick
 * goes the other way: it checks the two temperature limits, builds all "SA" lines, and only then
 * opens the privileged mode, sends them and finishes with "WP". Reading order matters, because
 * later steps depend on parameters already read.
 */
#include "console/tabs/reader_settings_logic.h"

#include <QRegularExpression>

#include <climits>
#include <cmath>

#include "link/privileged_mode.h"
#include "link/reply_number.h"
#include "platform/numfmt.h"

namespace {
// The full int range stands for "no limit of its own". SendValue compares the minimum with kIntMin
// to leave the range out of its message. A double holds both values exactly, so that comparison is
// reliable.
constexpr double kIntMin = INT_MIN, kIntMax = INT_MAX;
const QStringList kNoYes = {"No", "Yes"};
}  // namespace

// The row order is also the order in which the "SA" lines are sent, so 114 goes before 113. For a
// choice, Items and Values run in parallel: item 2 of parameter 10 is "48" and is sent as 48.
const std::vector<TSysParam>& SystemParams() {
  using K = TParamKind;
  using R = TParamRule;
  static const std::vector<TSysParam> t = {
      {1, "txtLiftStopDelay", "Lift Stop Delay (ms)", K::pkInt, 1, 5000, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {2, "txtLiftTimeout", "Lift timeout  (s):", K::pkInt, 5, 300, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {3, "txtTurntableTimeout", "Turntable timeout (s):", K::pkInt, 5, 60, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {4, "txtTurntableStopDelay", "Turntable stop delay (ms):", K::pkInt, 1, 500, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {5, "txtTurntableStartDelay", "Turntable start delay (ms):", K::pkInt, 200, 2000, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {6, "txtTurntableHalfPosition", "Turntable half position (ms):", K::pkInt, kIntMin, kIntMax, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {7, "rdb500", "Maximum Hardware Temp:", K::pkChoice, 0, 0, {"500\u00b0C", "700\u00b0C"}, {500, 700}, 0, 0, 0, 0, false, R::prMaxTemp, "1", nullptr},
      {8, "txtHeaterMaxRate", "Max. heating rate (\u00b0C/s):", K::pkInt, kIntMin, kIntMax, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {9, "txtMonochromatorTimeout", "Monochromator timeout (s):", K::pkInt, kIntMin, kIntMax, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {10, "rgSamples", "Num. Positions on the Carousel", K::pkChoice, 0, 0, {"24", "36", "48"}, {24, 36, 48}, 0, 0, 0, 0, false, R::prCarousel, "2", nullptr},
      {11, "rdgMultiSpeed", "Multi-speed turntable", K::pkChoice, 0, 0, kNoYes, {0, 1}, 0, 0, 0, 0, false, R::prNone, "0", nullptr},
      {12, "rgReader", "Reader type", K::pkChoice, 0, 0, {"Old", "New"}, {0, 1}, 0, 0, 0, 0, false, R::prNone, "1", nullptr},
      {13, "txtComOut", "&Com port output delay (ms):", K::pkInt, 200, 500, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {14, "txtIRLevel", "Default Diode Power (%):", K::pkInt, 0, 100, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr},
      {15, "rdgHeatCheck", "Check Heating?", K::pkChoice, 0, 0, kNoYes, {0, 1}, 0, 0, 0, 0, false, R::prNone, "1", nullptr},
      {16, "txtIrradOffset", "Irradiation offset (ms):", K::pkInt, -1000, 1000, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr, 10},
      {17, "rdgSingleGrain", "Single Grain Reader", K::pkChoice, 0, 0, kNoYes, {0, 1}, 0, 0, 0, 0, false, R::prSingleGrain, "0", nullptr},
      {18, "txtSoftwareTempLimit", "Software temperature limit (\u00b0C):", K::pkInt, 0, 700, {}, {}, 0, 0, 0, 0, false, R::prNone, "", nullptr, 10},
      {39, "spnYCalib", "Y \u00b5m per 10000 encoder steps:", K::pkInt, 1000, 10000, {}, {}, 0, 0, 0, 0, false, R::prNone, "2158", nullptr, 1},
      {40, "spnXCalib", "X \u00b5m per 10000 encoder steps:", K::pkInt, 1000, 10000, {}, {}, 0, 0, 0, 0, false, R::prNone, "2158", nullptr, 1},
      {41, "spnMaxXMicrons", "Maximum X travel (\u00b5m):", K::pkInt, 1000, 25000, {}, {}, 0, 0, 0, 0, false, R::prNone, "12000", nullptr, 1000},
      {42, "spnMaxYMicrons", "Maximum Y travel (\u00b5m):", K::pkInt, 1000, 25000, {}, {}, 0, 0, 0, 0, false, R::prNone, "12000", nullptr, 1000},
      {56, "spnGBratio", "XY gearbox ratio", K::pkDecimal, 0.1, 100, {}, {}, 3, 7, 0, 0, true, R::prNone, "35.55", "Early model =16, Later model = 35.55", 0.01},
      {66, "chbCheckDiode", "Enable OSL checkdiode", K::pkCheck, 0, 0, {}, {}, 3, 16, 3, 16, false, R::prNone, "1", nullptr},
      {88, "chbBetaCheck", "Enable beta irradiator check", K::pkCheck, 0, 0, {}, {}, 3, 18, 3, 18, true, R::prNone, "0", nullptr},
      {114, "spnMaxGreen", "Green 100% power  (2048-4095):", K::pkInt, 2048, 4095, {}, {}, 3, 30, 3, 30, false, R::prNone, "4095", nullptr, 1},
      {113, "spnMaxIR", "IR 100% power (32768-65535):", K::pkInt, 32768, 65535, {}, {}, 3, 30, 3, 30, false, R::prNone, "65535", nullptr, 1},
      {115, "rgHead", "Stim. and Detection Head", K::pkChoice, 0, 0, {"Classic", "Automated"}, {0, 1}, 4, 0, 0, 0, true, R::prHead, "0", nullptr},
  };
  // The table is built on the first call and never changes, so pointers to its rows stay valid for
  // callers of FindSystemParam.
  return t;
}

const TSysParam* FindSystemParam(int number) {
  for (const TSysParam& p : SystemParams())
    if (p.nNumber == number) return &p;
  // Null means that the table has no such parameter; the caller must allow for it unless the
  // number is known to be listed.
  return nullptr;
}

namespace {
// The label as a sentence names it: without accelerator, colon and doubled blanks.
QString LabelName(QString label) {
  label.remove('&');
  label = label.trimmed();
  // The trim before this lets a colon followed by blanks be found. "Lift timeout  (s):" becomes
  // "Lift timeout (s)" once the doubled blank is reduced as well.
  if (label.endsWith(':')) label.chop(1);
  static const QRegularExpression blanks(QStringLiteral(" {2,}"));
  label.replace(blanks, QStringLiteral(" "));
  return label.trimmed();
}

// A whole number in decimal digits (an optional sign), nothing else.
bool StrictInt(const QString& text, int& value) {
  // Ten digits are enough for every int and cannot overflow the 64-bit conversion below.
  // 9999999999 therefore passes the pattern and is refused by the range test. On refusal the
  // caller's value is left untouched.
  static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]{1,10}$"));
  const QString t = text.trimmed();
  if (!re.match(t).hasMatch()) return false;
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok);
  if (!ok || v < INT_MIN || v > INT_MAX) return false;
  value = int(v);
  return true;
}

// A decimal number from the controller: it writes "." (or gives back the "," it was sent).
bool ReplyDecimal(const QString& text, double& value) {
  QString t = text.trimmed();
  // Only a lone comma without a point is taken as the decimal separator: "35,55" is read as 35.55,
  // while "1,234.5" keeps its comma and fails the pattern.
  if (t.count(',') == 1 && !t.contains('.')) t.replace(',', '.');
  static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
  if (!re.match(t).hasMatch()) return false;
  bool ok = false;
  value = t.toDouble(&ok);
  return ok && std::isfinite(value);
}

// A gate of 0.0 is open for every revision, so ungated rows need no revision test.
bool Gate(const THelmdeckLogic& w, int major, int minor) {
  return (major == 0 && minor == 0) || w.FromRevision(major, minor);
}
}  // namespace

// Every table row gets an entry here, which SendValue relies on: it looks parameters up with at()
// and would throw for a missing one.
TReaderSettingsLogic::TReaderSettingsLogic(THelmdeckLogic& w) : w(w) {
  for (const TSysParam& p : SystemParams()) {
    TParamValue v;
    switch (p.kind) {
      case TParamKind::pkInt:
      case TParamKind::pkDecimal: v.sText = QString::fromUtf8(p.sDefault); break;
      case TParamKind::pkChoice: v.nIndex = QByteArray(p.sDefault).toInt(); break;
      case TParamKind::pkCheck: v.bChecked = QByteArray(p.sDefault) == "1"; break;
    }
    // The default gets the same two decimals that ApplyRead gives a reply, so the text looks alike
    // before and after reading.
    if (p.kind == TParamKind::pkDecimal) {
      double d = 0;
      if (ReplyDecimal(v.sText, d)) v.sText = Format("%.2f", {d});
    }
    View.Params[p.nNumber] = v;
  }
  w.SetTab(THelmdeckTabId::ReaderSettings, this);
}

TReaderSettingsLogic::~TReaderSettingsLogic() {
  // The registration is withdrawn only if it still points to this object, so another object
  // registered in the meantime stays in place.
  if (w.Tab(THelmdeckTabId::ReaderSettings) == this)
    w.SetTab(THelmdeckTabId::ReaderSettings, nullptr);
}

void TReaderSettingsLogic::Connected() { QNRead(); }

// ---- Reading --------------------------------------------------------------------------------

bool TReaderSettingsLogic::ApplyRead(int number, const QString& reply) {
  const TSysParam* p = FindSystemParam(number);
  // A number without a row is skipped as a success, so that it does not end a block read.
  if (!p) return true;
  TParamValue& v = View.Params[number];
  // Decimals are handled before the integer parse, which would refuse a reply such as "35.55".
  if (p->kind == TParamKind::pkDecimal) {
    double d = 0;
    if (!ReplyDecimal(reply, d)) {
      ShowError(QStringLiteral("'%1' is not a valid floating point value").arg(reply.trimmed()));
      return false;
    }
    v.sText = Format("%.2f", {d});
    return true;
  }
  // A parameter may be negative (the irradiation offset); nothing else but digits belongs to it.
  int n = 0;
  if (!ReplyToInt(reply, n, TReplySign::Signed)) {
    ShowError(QStringLiteral("'%1' is not a valid integer value").arg(reply));
    return false;
  }
  switch (p->kind) {
    case TParamKind::pkInt: v.sText = QString::number(n); break;
    case TParamKind::pkCheck: v.bChecked = n == 1; break;
    case TParamKind::pkChoice:
      if (p->rule == TParamRule::prMaxTemp) {
        // Only 500 selects the first item; every other number selects 700.
        v.nIndex = n == 500 ? 0 : 1;
      } else if (p->rule == TParamRule::prCarousel) {
        // 24, 36 and 48 give 0, 1 and 2. The remainder is tested as well, because 30 would also
        // give index 0 after the integer division.
        const int index = n / 12 - 2;
        // A value that names no item leaves no item selected ("Send" then refuses it).
        v.nIndex = (index >= 0 && index < p->Items.size() && n % 12 == 0) ? index : -1;
      } else {
        // The item is found by its value in the table, not by taking the reply as an index. With
        // no match the selection stays empty.
        v.nIndex = -1;
        for (size_t i = 0; i < p->Values.size(); ++i)
          if (p->Values[i] == n) v.nIndex = int(i);
      }
      break;
    case TParamKind::pkDecimal: break;
  }
  return true;
}

bool TReaderSettingsLogic::ReadFailed() {
  TIn_Ctr& q = *w.QNC;
  // A reply that did not come ends the reading; the window tells the user when it ends. A lost
  // connection has told its own message.
  if (!q.bBreak) return false;
  // What remains here is a deliberate stop: the board did answer and the connection is up. The
  // break is cleared before the message, and the reading still counts as failed.
  if (!q.bNoAnswer && q.bConnected) {
    q.Stop.ClearBreak();
    ShowError(QStringLiteral("Reading the system parameters was stopped."));
  }
  return true;
}

// Asks for a whole block but can apply just its beginning: with first 1, last 16 and keepUpTo 4,
// sixteen lines are required and parameters 1 to 4 are stored. A keepUpTo of 0 stores the whole
// block.
bool TReaderSettingsLogic::ReadMultiple(int first, int last, int keepUpTo) {
  TIn_Ctr& q = *w.QNC;
  const int n = last - first + 1;
  const QString command = FormatCtr("RA %d %d", {first, last});
  const bool exact = q.GetMultipleParamsExactly(command, n);
  // Tested before the line count, so that a break is not reported as a wrong number of lines.
  if (ReadFailed()) return false;
  if (!exact) {
    // More lines than asked: the question or the reply was damaged on the way, and which line
    // is which parameter cannot be told. Nothing of it is shown.
    ShowError(QStringLiteral("Reading the system parameters failed: %1 was answered with %2 lines "
                             "where %3 were asked. The values shown were not changed; read "
                             "again.")
                  .arg(command)
                  .arg(q.nParamsRead)
                  .arg(n));
    return false;
  }
  for (int i = 0; i < n; ++i) {
    const int number = first + i;
    if (keepUpTo > 0 && number > keepUpTo) break;
    if (!ApplyRead(number, q.sMultipleParams[size_t(i)])) return false;
  }
  return true;
}

bool TReaderSettingsLogic::ReadSingle(int number) {
  TIn_Ctr& q = *w.QNC;
  // The link keeps the instrument number in the same field as the last parameter read.
  const int instrument = q.nSystem;
  const int value = q.ReadSystem(number);
  // Restored before any return, so a failed read does not leave a parameter value in the
  // instrument number.
  q.nSystem = instrument;
  if (ReadFailed()) return false;
  // A reply that is no number is not the controller's value (the link reads it as 0).
  if (!q.bIntReplyNumber) {
    ShowError(QStringLiteral("The reply to RA %1 is not a valid integer value.").arg(number));
    return false;
  }
  // The number goes back to text so that ApplyRead remains the one place that maps replies to
  // items and ticks.
  return ApplyRead(number, QString::number(value));
}

bool TReaderSettingsLogic::QNRead() {
  if (!w.QNC || !w.bOnline) return false;
  THelmdeckLogic::TLinkUse use(w);
  w.View.bWaitCursor = true;
  w.View.sHints = ReaderSettingsText::Reading;
  View.bReadEnabled = false;
  Changed();
  // Once the wait cursor is set, each exit must go through finish, or the cursor, the hint and the
  // disabled read button would remain.
  const auto finish = [this](bool ok) {
    w.View.bWaitCursor = false;
    w.View.sHints.clear();
    View.bReadEnabled = true;
    Changed();
    return ok;
  };

  // This block must come first: it brings parameter 12, which decides below whether 17 is read.
  if (!ReadMultiple(1, 16)) return finish(false);
  if (!ReadMultiple(39, 42)) return finish(false);
  // Parameters behind a revision gate: shown and read from their revision on.
  for (int number : {56, 88, 66}) {
    const TSysParam* p = FindSystemParam(number);
    TParamValue& v = View.Params[number];
    if (Gate(w, p->nReadMajor, p->nReadMinor)) {
      v.bVisible = true;
      // Parameter 56 has decimals, and ReadSingle passes the value through an int, which cannot
      // hold 35.55. The block read keeps the reply as text.
      if (!(number == 56 ? ReadMultiple(56, 56) : ReadSingle(number))) return finish(false);
    } else if (p->bHideBelowGate) {
      v.bVisible = false;
    }
  }
  if (w.FromRevision(3, 30)) {
    if (!ReadSingle(114) || !ReadSingle(113)) return finish(false);
  }
  TParamValue& head = View.Params[115];
  if (w.FromRevision(4, 0)) {
    head.bVisible = true;
    if (!ReadSingle(115)) return finish(false);
  } else {
    head.bVisible = false;
    // Below revision 4.0 the head is set to "Classic" without asking, replacing a choice left from
    // an earlier reading.
    head.nIndex = 0;
  }
  w.ApplyHeadChoice(head.nIndex);

  TParamValue& sg = View.Params[17];
  if (View.Params[12].nIndex == 1) {
    sg.bVisible = true;
    w.View.sHints = QString::fromUtf8(ReaderSettingsText::ReadingOne) + "17";
    Changed();
    if (!ReadSingle(17)) return finish(false);
    // The block is read again, but 5 to 16 keep the values from the first reading.
    if (!ReadMultiple(1, 16, 4)) return finish(false);
  } else {
    sg.bVisible = false;
  }
  w.View.sHints = QString::fromUtf8(ReaderSettingsText::ReadingOne) + "18";
  Changed();
  if (!ReadSingle(18)) return finish(false);
  return finish(true);
}

// ---- Writing --------------------------------------------------------------------------------

bool TReaderSettingsLogic::CheckTemperatures() {
  const int hardware = View.Params[7].nIndex == 0 ? 500 : 700;
  int software = 0;
  // Text that is no whole number passes here and is refused later by SendValue. With 500 selected,
  // 600 is refused and 500 itself is allowed.
  if (StrictInt(View.Params[18].sText, software) && software > hardware) {
    ShowError(ReaderSettingsText::TempLimit);
    View.sFocus = QStringLiteral("txtSoftwareTempLimit");
    Changed();
    return false;
  }
  return true;
}

// An empty result means refusal, with the reason in message if the caller passed one. No accepted
// value is empty, so BuildSendLines can test for that alone.
QString TReaderSettingsLogic::SendValue(const TSysParam& p, QString* message) const {
  const TParamValue& v = View.Params.at(p.nNumber);
  const QString name =
      LabelName(p.nNumber == 13 ? w.View.sComOutLabel : QString::fromUtf8(p.sLabel));
  switch (p.kind) {
    case TParamKind::pkInt: {
      int n = 0;
      if (StrictInt(v.sText, n) && n >= p.fMin && n <= p.fMax) return QString::number(n);
      if (message) {
        *message = p.fMin == kIntMin ? QStringLiteral("%1 must be a whole number.").arg(name)
                                     : QStringLiteral("%1 must be a whole number from %2 to %3.")
                                           .arg(name)
                                           .arg(qint64(p.fMin))
                                           .arg(qint64(p.fMax));
      }
      return QString();
    }
    case TParamKind::pkDecimal: {
      double d = 0;
      if (TryStrToFloat(v.sText.trimmed(), d) && std::isfinite(d)) {
        // Rounding comes before the range test, so the number tested is the number sent: 100.004
        // becomes 100 and is accepted.
        d = std::round(d * 100) / 100;
        if (d >= p.fMin && d <= p.fMax) return FloatToStr(d, CtrLocale());  // the controller reads "."
      }
      if (message)
        *message = QStringLiteral("%1 must be a number from %2 to %3.")
                       .arg(name, FloatToStr(p.fMin), FloatToStr(p.fMax));
      return QString();
    }
    case TParamKind::pkCheck: return v.bChecked ? QStringLiteral("1") : QStringLiteral("0");
    case TParamKind::pkChoice: {
      // Unless the reader type is "New", 0 is sent whatever item is stored, because the choice is
      // hidden then and the user could not correct it.
      if (p.rule == TParamRule::prSingleGrain && View.Params.at(12).nIndex != 1)
        return QStringLiteral("0");
      if (v.nIndex >= 0 && v.nIndex < int(p.Values.size()))
        return QString::number(p.Values[size_t(v.nIndex)]);
      if (message)
        *message = QStringLiteral("Choose one of %1 for %2.").arg(p.Items.join(", "), name);
      return QString();
    }
  }
  return QString();
}

bool TReaderSettingsLogic::BuildSendLines(QStringList& lines, QString* message,
                                          QString* control) const {
  lines.clear();
  for (const TSysParam& p : SystemParams()) {
    // A parameter whose write gate is closed is neither sent nor checked, so a bad value in it
    // cannot block the others.
    if (!Gate(w, p.nWriteMajor, p.nWriteMinor)) continue;
    const QString value = SendValue(p, message);
    if (value.isEmpty()) {
      // The lines built so far are dropped, so a refusal never leaves a partial set to send.
      lines.clear();
      if (control) *control = QString::fromUtf8(p.sControl);
      return false;
    }
    lines << QStringLiteral("SA %1 %2").arg(p.nNumber).arg(value);
  }
  return true;
}

void TReaderSettingsLogic::SendClick() {
  if (!View.bSendEnabled || !w.QNC) return;
  if (!CheckTemperatures()) return;
  QStringList lines;
  QString message, control;
  if (!BuildSendLines(lines, &message, &control)) {
    ShowError(message);
    View.sFocus = control;
    Changed();
    return;
  }
  // The link use is declared before the session and so destroyed after it: the link is still held
  // while the session closes.
  THelmdeckLogic::TLinkUse use(w);
  TPrivilegedSession session(w);
  if (!session.OpenForOperation()) return;
  for (const QString& line : lines) w.SendCommand(line);
  w.QNC->SendInt(QStringLiteral("WP"));
  // The session closes the privileged mode with "EP".
}

// ---- Changes by the user ----------------------------------------------------------------------

void TReaderSettingsLogic::SetText(int number, const QString& text) {
  TParamValue& v = View.Params[number];
  if (v.sText == text) return;
  v.sText = text;
  // The gearbox ratio counts as a pulse parameter. The handler is empty while no pulse tab logic
  // exists, hence the test.
  if (number == 56 && OnPulseParamChanged) OnPulseParamChanged();
  Changed();
}

void TReaderSettingsLogic::SetIndex(int number, int index) {
  TParamValue& v = View.Params[number];
  if (v.nIndex == index) return;
  v.nIndex = index;
  // The main window follows a choice by the user just as it follows one read from the controller.
  if (number == 115) w.ApplyHeadChoice(index);
  Changed();
}

void TReaderSettingsLogic::SetChecked(int number, bool checked) {
  View.Params[number].bChecked = checked;
  Changed();
}
