/*
 * Turns the actions of the Services tab into controller lines and runs the exchanges that go with
 * them. A typed text is stored beside the last number its box accepted and judged again when a
 * command needs the box, so a refused text ends the command before its line goes out. Switches
 * send one line and return, while longer operations are bracketed by `Complete(true)` and
 * `Complete(false)`. Results go into `View` or the window's shared view and are announced through
 * `Changed`. A count has no flag of its own: its button's caption tells whether it runs, and the
 * link's break state ends it.
 */
#include "console/tabs/services_logic.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

#include "model/store/ini_key_writer.h"
#include "link/config_record.h"
#include "link/reply_number.h"
#include "platform/cp1252.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "console/tabs/typed_value.h"

// The table is built on the first call and then kept until the program ends, so a pointer handed
// out by `FindServiceButton` stays valid.
const std::vector<TServiceButton>& ServiceButtons() {
  static const std::vector<TServiceButton> t = {
      // Simple switches: one command, no waiting.
      {"btnHeaterOn", "On", "HA", nullptr, false},
      {"btnHeaterOff", "Off", "HD", nullptr, false},
      {"btnLampOn", "On", "LO", nullptr, false},
      {"btnLampOff", "Off", "LC", nullptr, false},
      {"btnN2On", "On", "NO", nullptr, false},
      {"btnN2Off", "Off", "NC", nullptr, false},
      {"btnBetaOn", "On", "BI", nullptr, false},
      {"btnBetaOff", "Off", "BC", nullptr, false},
      {"btnAlphaOn", "On", "AI", nullptr, false},
      {"btnAlphaOff", "Off", "AC", nullptr, false},
      {"btnXrayOn", "On", "XI", nullptr, false},
      {"btnXrayOff", "Off", "XC", nullptr, false},
      {"btnVacuumOn", "On", "VO", nullptr, false},
      {"btnVacuumOff", "Off", "VC", nullptr, false},
      {"btnCalLEDOn", "On", "CO", nullptr, false},
      {"btnCalLEDOff", "Off", "CC", nullptr, false},
      {"btnShutterOpen", "Open", "SO", nullptr, false},
      {"btnShutterClosed", "Closed", "SC", nullptr, false},
      {"btnSlowSpeed", "Slow Speed", "MO", nullptr, false},
      {"btnFastSpeed", "Fast Speed", "MF", nullptr, false},
      {"btnStopTurntable", "Stop the Turntable", "MC", nullptr, false},
      // Waiting services: the command, the hint, the wait and the status.
      {"btnLiftUp", "Up", "LU", "Raising lift", true},
      {"btnLiftDown", "Down", "LD", "Lowering lift", true},
      {"btnLX", "LX", "LX", "Lowering lift", true},
      {"btnNextPosition", "Move to Next Position", "NP", "Moving to next position", true},
      {"btnHalfPosition", "\u00bd", "HP", "Moving to half position", true},
      {"btnResetTurntable", "Reset the Turntable", "TR", "Resetting turntable", true},
      {"btnCancel", "CANCEL", "CA", nullptr, true},
  };
  return t;
}

// The name must match exactly, case included. An unknown name gives nullptr, which `ButtonClick`
// takes as nothing to do.
const TServiceButton* FindServiceButton(const QString& name) {
  for (const TServiceButton& b : ServiceButtons())
    if (name == QLatin1String(b.sName)) return &b;
  return nullptr;
}

// `View.nLightSource` is an index into this list, so the order decides the letter sent: index 2
// gives "E" and the line "LS E ON".
const std::vector<TLightSourceItem>& AutomatedLightSources() {
  static const std::vector<TLightSourceItem> t = {
      {"Blue LEDs", "B"}, {"IR LEDs", "I"}, {"Green LEDs", "E"}, {"Ext.1", "1"}, {"Ext.2", "2"},
  };
  return t;
}

// The order is part of the arithmetic in `PulseSetupLine`: each step down the list multiplies the
// unit by 1000.
const QStringList& PulseTimeUnits() {
  static const QStringList t = {QString::fromUtf8("\u00b5s"), "ms", "s"};
  return t;
}

// A line end inside the text would split it into two commands, hence the test of each character.
// Blank lines are dropped by `SendFreeCommand` before it asks here. The length is taken after the
// conversion by `ToAnsi`, in bytes.
bool CheckCommandLine(const QString& line, QString* message) {
  for (QChar c : line)
    if (c.unicode() < 32 || c.unicode() == 127) {
      if (message)
        *message = QStringLiteral(
            "The command holds a line end or another control character and was not sent.");
      return false;
    }
  // One line, CR LF included, holds at most 255 bytes.
  if (ToAnsi(line).size() > 253) {
    if (message)
      *message = QStringLiteral("The command is longer than 253 characters and was not sent.");
    return false;
  }
  return true;
}

// Registers this object as the window's Services tab; the destructor takes the entry back.
TServicesLogic::TServicesLogic(THelmdeckLogic& w) : w(w) {
  w.SetTab(THelmdeckTabId::Services, this);
}

// The entry is cleared only while it still points here, so another object registered in the
// meantime keeps its place.
TServicesLogic::~TServicesLogic() {
  if (w.Tab(THelmdeckTabId::Services) == this) w.SetTab(THelmdeckTabId::Services, nullptr);
}

void TServicesLogic::BusyChanged(bool busy) {
  // The count group stays enabled while a count runs, so that it can be stopped.
  w.View.bPMTGroupEnabled = !busy || Counting();
}

// ---- Typed values -----------------------------------------------------------------------------

namespace {
// Limits of one box as `TypedNumber` applies them; the name opens the refusal message.
struct TServicesBoxInfo {
  const char* sName;
  double fMin, fMax;
  int nDecimals;
};
// The rows are found by the enum's number, so they must stand in the order of `TServicesBox`, and
// a new box needs its row at the same place. `Count` is only the size and must not be passed.
const TServicesBoxInfo& ServicesBoxInfo(TServicesBox box) {
  static const TServicesBoxInfo t[int(TServicesBox::Count)] = {
      {"Optical power (%)", 0.1, 100.0, 1}, {"Lower filter", 1, 4, 0},
      {"Upper filter", 1, 4, 0},            {"Detector", 1, 3, 0},
      {"Focus", 0, 65535, 0},               {"Integration time (s)", 1, 100, 0},
  };
  return t[int(box)];
}
}  // namespace

// Power and integration time are held by this tab, the four positions by the window's view, which
// other code can change as well. That is why the value is fetched anew each time and not kept in
// the typed entry alone.
double TServicesLogic::HeldValue(TServicesBox box) const {
  switch (box) {
    case TServicesBox::Power: return View.fPower;
    case TServicesBox::Flt1Pos: return w.View.nFlt1Pos;
    case TServicesBox::Flt2Pos: return w.View.nFlt2Pos;
    case TServicesBox::DetPos: return w.View.nDetPos;
    case TServicesBox::FocusPos: return w.View.nFocusPos;
    case TServicesBox::IntTime: return View.nIntTime;
    case TServicesBox::Count: break;
  }
  return 0;
}

// If `TypedNumber` refuses the text, the held value stays and only the text is recorded. With 90
// held as power, a refused "250" leaves `fPower` at 90 and is stored together with 90; the refusal
// is reported when a command asks for the box.
void TServicesLogic::TypedInto(TServicesBox box, const QString& text) {
  TTypedEntry& e = View.Typed[int(box)];
  const TServicesBoxInfo& info = ServicesBoxInfo(box);
  double v = 0;
  // A number the box takes becomes its value at once (the yellow of a position edited shows).
  if (TypedNumber(text, info.fMin, info.fMax, info.nDecimals, v)) {
    switch (box) {
      case TServicesBox::Power: View.fPower = v; break;
      case TServicesBox::Flt1Pos: PositionEdited(0, int(v)); break;
      case TServicesBox::Flt2Pos: PositionEdited(1, int(v)); break;
      case TServicesBox::DetPos: PositionEdited(2, int(v)); break;
      case TServicesBox::FocusPos: PositionEdited(3, int(v)); break;
      case TServicesBox::IntTime: View.nIntTime = int(v); break;
      case TServicesBox::Count: break;
    }
  }
  // Recorded last, because `fValue` must be the value held after the text was taken; the switch
  // above may just have changed it.
  e.bTyped = true;
  e.sText = text;
  e.fValue = HeldValue(box);
}

// Gives the held value unless the typed text still counts against it; then the text is parsed
// again with the limits used while typing. With `message` the caller shows the refusal, without it
// the message is shown here, so such callers simply return on false.
bool TServicesLogic::BoxValue(TServicesBox box, double& value, QString* message) const {
  const TTypedEntry& e = View.Typed[int(box)];
  value = HeldValue(box);
  if (!e.Counts(value)) return true;
  const TServicesBoxInfo& info = ServicesBoxInfo(box);
  QString reason;
  if (TypedNumber(e.sText, info.fMin, info.fMax, info.nDecimals, value, &reason)) return true;
  const QString text = TypedRefusal(QString::fromUtf8(info.sName), reason);
  if (message) *message = text;
  else ShowError(text);
  return false;
}

// ---- Fixed commands -------------------------------------------------------------------------

void TServicesLogic::ButtonClick(const QString& name) {
  const TServiceButton* b = FindServiceButton(name);
  if (!b) return;
  // `bWaits` alone chooses the path. CANCEL has no hint and still waits, so a null hint must not
  // be taken for a simple switch.
  if (b->bWaits)
    WaitingService(b->sCommand, b->sHint ? QString::fromUtf8(b->sHint) : QString());
  else
    Switch(b->sCommand);
}

void TServicesLogic::Switch(const QString& command) { w.SendCommand(command); }

// `use` lives until the function returns and so spans the command, the wait and the status. Both
// early returns come before `Complete(true)`, so no busy state is left behind by them.
void TServicesLogic::WaitingService(const QString& command, const QString& hint) {
  if (w.RefusedWhileUploading()) return;
  if (!w.QNC) return;
  THelmdeckLogic::TLinkUse use(w);
  w.Complete(true);
  w.SendCommand(command);
  if (!hint.isEmpty()) w.ShowActivity(hint);
  // After an error there is nothing to wait for, but `Complete(false)` below still runs and ends
  // the busy state.
  if (w.nErrorCode == 0) {
    w.QNC->WaitToComplete();
    w.ReadStatus();
  }
  w.Complete(false);
}

// ---- Temperatures ---------------------------------------------------------------------------

void TServicesLogic::SetTemperatureGo() {
  // The configured limit counts only from 100 to 700; otherwise 700 is used. With 500 configured a
  // typed 501 is refused, with 50 configured the limit becomes 700.
  const int hw = int(Config.nMaxTemp);
  const int maxTemp = (hw >= 100 && hw <= 700) ? hw : 700;
  int t = 0;
  const QString text = View.sSetTemp.trimmed();
  // The tests for "$" and "0x" keep hexadecimal notation out whatever `TryStrToInt` accepts, so
  // "$64" is never sent as 100.
  if (!TryStrToInt(text, t) || t < 0 || t > maxTemp || text.startsWith('$') ||
      text.contains("0x", Qt::CaseInsensitive)) {
    ShowError(QStringLiteral("The set temperature must be a whole number from 0 to %1 \u00b0C.")
                  .arg(maxTemp));
    return;
  }
  WaitingService(QStringLiteral("ST %1").arg(t), QStringLiteral("Setting temperature"));
}

// Sends the same "HD" as the heater's Off button, so this does more than empty the box.
void TServicesLogic::ClearTemperature() {
  Switch("HD");
  View.sSetTemp.clear();
  Changed();
}

void TServicesLogic::ReadTemperatures() {
  if (w.RefusedWhileUploading()) return;
  if (!w.QNC) return;
  THelmdeckLogic::TLinkUse use(w);
  w.Complete(true);
  View.bReadTempEnabled = false;
  Changed();
  // The position in this array is the number given to `ReadTemp`: 0 point, 1 sample, 2 room.
  QString* labels[3] = {&View.sTempPoint, &View.sTempSample, &View.sTempRoom};
  for (int n = 0; n <= 2; ++n) {
    // The first reading after a change can be stale; the second one is shown. A reading the
    // controller does not give ends the operation.
    w.QNC->ReadTemp(n);
    if (!w.QNC->bBreak) w.QNC->ReadTemp(n);
    // The labels not yet reached keep their earlier text, and leaving by break rather than return
    // lets the lines below end the busy state and enable the button again.
    if (w.QNC->bBreak) break;
    *labels[n] = QString::number(w.QNC->nQTemp);
    Changed();
  }
  w.Complete(false);
  View.bReadTempEnabled = true;
  Changed();
}

// ---- Light sources --------------------------------------------------------------------------

bool TServicesLogic::PowerText(QString& text, QString* message) const {
  double typed = 0;
  if (!BoxValue(TServicesBox::Power, typed, message)) return false;
  // Rounded to the single decimal the line carries before the range is tested, so the number
  // tested is the number sent: 33.33 becomes 333 tenths and goes out as 33.3.
  const double p = std::round(typed * 10.0) / 10.0;
  if (!std::isfinite(p) || p < 0.1 || p > 100.0) {
    if (message) *message = QStringLiteral("The optical power must be from 0.1 to 100 %.");
    return false;
  }
  text = FormatCtr("%.1f", {p});
  return true;
}

void TServicesLogic::BlueOn() {
  if (!w.View.bBlueOnEnabled) return;
  QString p, msg;
  if (!PowerText(p, &msg)) {
    ShowError(msg);
    return;
  }
  // The power of the blue LEDs goes out as "IR SET" too, and before "BD ON" so that it is set when
  // they are switched on.
  w.SendCommand("IR SET " + p);
  w.SendCommand("BD ON");
}

void TServicesLogic::BlueOff() { w.SendCommand("BD OFF"); }

void TServicesLogic::IrOn() {
  QString p, msg;
  if (!PowerText(p, &msg)) {
    ShowError(msg);
    return;
  }
  w.SendCommand("IR SET " + p);
  w.SendCommand("IR ON");
}

void TServicesLogic::IrOff() { w.SendCommand("IR OFF"); }

bool TServicesLogic::PulseSetupLine(QString& line, QString* message) const {
  const QString* texts[4] = {&View.sPeriod, &View.sOnTime, &View.sGateStart, &View.sGateEnd};
  double v[4];
  for (int i = 0; i < 4; ++i) {
    // Only the period, at index 0, must be above zero; the on time and both gate times may be 0.
    if (!TryStrToFloat(*texts[i], v[i]) || !std::isfinite(v[i]) || v[i] < 0 ||
        (i == 0 && v[i] <= 0)) {
      if (message)
        *message = QStringLiteral(
            "The pulse parameters must be numbers: the stimulation period above 0, the on "
            "time and the gating start and end 0 or more.");
      return false;
    }
  }
  const int unit = (View.nTimeUnit >= 0 && View.nTimeUnit <= 2) ? View.nTimeUnit : 0;
  // Converts to seconds: unit 0 gives 10^-6, unit 1 gives 10^-3 and unit 2 gives 1. The default
  // period of 200 µs is thus sent as 0.0002 in exponent form.
  const double factor = std::pow(10.0, 3 * unit - 6);
  line = FormatCtr("SP 29 0 %.4e %.4e %.4e %.4e",
                   {v[0] * factor, v[1] * factor, v[2] * factor, v[3] * factor});
  return true;
}

void TServicesLogic::LightSourceOn() {
  if (w.RefusedWhileUploading()) return;
  if (!w.QNC) return;
  const auto& sources = AutomatedLightSources();
  // An index outside the list falls back to the first source.
  const int ls = (View.nLightSource >= 0 && View.nLightSource < int(sources.size()))
                     ? View.nLightSource
                     : 0;
  const QString letter = sources[size_t(ls)].sLetter;
  QString p, pulse, msg;
  // All texts are checked before the filter question, so a wrong value is reported before any
  // filter can move.
  if (!PowerText(p, &msg) || (View.bPulsing && !PulseSetupLine(pulse, &msg))) {
    ShowError(msg);
    return;
  }
  THelmdeckLogic::TLinkUse use(w);
  if (w.AskSafeFilters(true) == mbCancel) return;
  if (w.NoAnswer()) {
    // A filter move went unanswered: the source stays off, and its lines are named as not sent.
    w.QNC->HeldBack("IR SET " + p);
    // Names the same lines, in the same order, as the normal path below would send: power, then
    // "ON", or with pulsing the set-up line and "PON".
    w.QNC->HeldBack(View.bPulsing ? pulse : "LS " + letter + " ON");
    if (View.bPulsing) w.QNC->HeldBack("LS " + letter + " PON");
    return;
  }
  // Stopped meanwhile (the window closes): nothing is switched on.
  if (w.QNC->bBreak) return;
  w.SendCommand("IR SET " + p);
  if (!View.bPulsing) {
    w.SendCommand("LS " + letter + " ON");
    return;
  }
  w.ShowActivity(QString::fromUtf8(HelmdeckText::Sending) + pulse);
  w.QNC->GetMultipleParams(pulse, 3);
  // Reply values are decimal digits; anything else is a damaged answer (a wrong one below).
  int first = -1, third = 0;
  if (!ReplyToInt(w.QNC->sMultipleParams[0], first)) first = -1;
  if (!ReplyToInt(w.QNC->sMultipleParams[2], third)) third = 0;
  // A set-up the controller did not answer is told when the operation ends; one it refused is
  // told here. Either way the source is not switched to pulsed mode without its pulse set-up.
  if (w.NoAnswer()) {
    w.QNC->HeldBack("LS " + letter + " PON");
    return;
  }
  // The first field must repeat the 29 of the "SP" line and the third must not be 0. The fallbacks
  // -1 and 0 fail this test, so an unreadable reply is handled like a refusal.
  if (first != 29 || third == 0) {
    ShowError(HelmdeckText::SpiError);
    return;
  }
  w.SendCommand("LS " + letter + " PON");
}

void TServicesLogic::LightSourceOff() {
  const auto& sources = AutomatedLightSources();
  const int ls = (View.nLightSource >= 0 && View.nLightSource < int(sources.size()))
                     ? View.nLightSource
                     : 0;
  w.SendCommand(QStringLiteral("LS %1 OFF").arg(sources[size_t(ls)].sLetter));
}

// Only records the choice; it takes effect at the next `LightSourceOn`.
void TServicesLogic::SetPulsing(bool pulsing) {
  View.bPulsing = pulsing;
  Changed();
}

void TServicesLogic::SetOnTime(const QString& text) {
  View.sOnTime = text;
  // The handler is optional, and calling an empty `std::function` would throw.
  if (OnPulseParamChanged) OnPulseParamChanged();
  Changed();
}

// Counts the filters from 0, whereas `FilterMove` counts its changers from 1. An unknown number
// changes nothing and announces nothing.
void TServicesLogic::PositionEdited(int which, int value) {
  THelmdeckView& v = w.View;
  switch (which) {
    case 0: v.nFlt1Pos = value; v.bFlt1Edited = true; break;
    case 1: v.nFlt2Pos = value; v.bFlt2Edited = true; break;
    case 2: v.nDetPos = value; v.bDetEdited = true; break;
    case 3: v.nFocusPos = value; v.bFocusEdited = true; break;
    default: return;
  }
  Changed();
}

void TServicesLogic::FilterMove(int changer) {
  if (w.RefusedWhileUploading()) return;
  if (changer != 1 && changer != 2) return;
  double typed = 0;
  if (!BoxValue(changer == 1 ? TServicesBox::Flt1Pos : TServicesBox::Flt2Pos, typed)) return;
  const int pos = int(typed);
  // `BoxValue` returns a held value without testing it when no typed text counts, so the range is
  // tested again here.
  if (pos < 1 || pos > 4) {
    ShowError(QStringLiteral("The filter position must be from 1 to 4."));
    return;
  }
  w.Complete(true);
  w.SetFilterPos(changer, pos);
  w.Complete(false);
}

void TServicesLogic::DetectorMove() {
  if (w.RefusedWhileUploading()) return;
  double typed = 0;
  if (!BoxValue(TServicesBox::DetPos, typed)) return;
  const int pos = int(typed);
  if (pos < 1 || pos > 3) {
    ShowError(QStringLiteral("The detector position must be from 1 to 3."));
    return;
  }
  w.Complete(true);
  w.SetDetectorPos(pos);
  w.Complete(false);
}

void TServicesLogic::FocusMove() {
  if (w.RefusedWhileUploading()) return;
  double typed = 0;
  if (!BoxValue(TServicesBox::FocusPos, typed)) return;
  const int pos = int(typed);
  if (pos < 0 || pos > 65535) {
    ShowError(QStringLiteral("The focus position must be from 0 to 65535."));
    return;
  }
  w.Complete(true);
  // The filter and detector moves leave their exchange to the window's logic; this one sends its
  // own line and therefore sets the focus flags itself.
  w.View.bFocusEnabled = false;
  Changed();
  w.SendAndWait(FormatCtr("SF %d", {pos}));
  w.View.bFocusEdited = false;
  w.View.bFocusEnabled = true;
  w.Complete(false);
}

// ---- Free command ---------------------------------------------------------------------------

void TServicesLogic::SendFreeCommand() {
  const QString line = View.sCommand;
  if (line.trimmed().isEmpty()) return;
  QString msg;
  if (!CheckCommandLine(line, &msg)) {
    ShowError(msg);
    return;
  }
  w.SendCommand(line);
  // Emptied only after sending; a refused line stays in the box to be corrected.
  View.sCommand.clear();
  Changed();
}

// ---- Photomultiplier counts -----------------------------------------------------------------

void TServicesLogic::PMTClick() {
  if (Counting())
    StopCounts();
  else
    StartCounts();
}

void TServicesLogic::StartCounts() {
  if (!w.QNC || w.RefusedWhileUploading()) return;
  double typed = 0;
  if (!BoxValue(TServicesBox::IntTime, typed)) return;
  View.nIntTime = int(typed);
  if (View.nIntTime < 1 || View.nIntTime > 100) {
    ShowError(QStringLiteral("The integration time must be from 1 to 100 s."));
    return;
  }
  THelmdeckLogic::TLinkUse use(w);
  TIn_Ctr& q = *w.QNC;
  // Set before `Complete(true)`, because `Counting()` reads the caption and `BusyChanged` would
  // otherwise disable the count group together with its Stop button.
  View.sPMTCaption = HelmdeckText::Stop;
  w.Complete(true);
  // The time is padded to three places, so 5 is sent with two extra blanks before it.
  const QString sb = FormatCtr("SB %3d", {View.nIntTime});
  w.SendAndWait("LV OFF");
  do {
    // Lets the click on Stop through. `StopCounts` then runs nested inside this loop, so the view
    // may have changed when this call returns.
    QCoreApplication::processEvents();
    w.SendAndWait(sb);
    if (q.bBreak) {
      View.sCounts.clear();
    } else {
      q.ReadBG();
      // `ReadBG` can itself end in a break, and then there is no count to show.
      View.sCounts = q.bBreak ? QString() : QString::number(q.nQBG);
    }
    Changed();
  } while (!q.bBreak);
  // The break that ended the loop is cleared first, so that "CA" and later commands do not start
  // with it still set.
  q.Stop.ClearBreak();
  q.SendInt("CA");
  // A loop that ended without the Stop button (the link gave up) leaves the window usable.
  if (Counting()) {
    View.sPMTCaption = HelmdeckText::Start;
    View.sCounts.clear();
    w.Complete(false);
  }
  Changed();
}

// Returns true when a count was running. `StartCounts` may still be on the call stack then and
// finishes only after control has returned to its loop.
bool TServicesLogic::StopForClose() {
  if (!Counting()) return false;
  StopCounts();
  return true;
}

// Only requests the end; `StartCounts` sends "CA" once its loop sees the break. The caption set
// here tells it that the view is already tidied, so `Complete(false)` is not called twice.
void TServicesLogic::StopCounts() {
  if (w.QNC) w.QNC->Stop.Break();
  View.sPMTCaption = HelmdeckText::Start;
  View.sCounts.clear();
  w.Complete(false);
}

// ---- Lamp time ------------------------------------------------------------------------------

void TServicesLogic::ResetLampTime() {
  QString folder;
  try {
    folder = RequireProgramDir();
  } catch (const EFolderError& e) {
    ShowError(QString::fromUtf8(e.what()) + QStringLiteral(".\r\nThe lamp time was not reset."));
    return;
  }
  const QString path = FindFileNoCase(folder, QStringLiteral("tlqnll.cmd"));
  // Tested beforehand so that a missing file gets its own message and never reaches the writer.
  if (!QFileInfo::exists(path)) {
    ShowError(QStringLiteral("The command file tlqnll.cmd was not found in %1.\r\n"
                             "The lamp time was not reset.")
                  .arg(folder));
    return;
  }
  QString error;
  if (!WriteIniKey(path, QStringLiteral("Settings"), QStringLiteral("Lamp"), QStringLiteral("0"),
                   &error)) {
    ShowError(QStringLiteral("%1 cannot be written (%2).\r\nThe lamp time was not reset.")
                  .arg(path, error));
    return;
  }
  // Shown only after the file was written; each failure above returns with the old time still on
  // display.
  View.sLampTime = "0";
  Changed();
}
