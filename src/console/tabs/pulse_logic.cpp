#include "console/tabs/pulse_logic.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "link/privileged_mode.h"
#include "link/reply_number.h"
#include "link/vusk/driver_board.h"
#include "console/tabs/reader_settings_logic.h"
#include "platform/numfmt.h"

namespace {
// Lengths are single-precision products of a mantissa and a power of ten: a limit is broken only
// beyond this relative margin, so that a length the repair has just set is not flagged again.
constexpr double kMargin = 1e-5;

float Pow10f(int e) { return float(std::pow(10.0, e)); }

// The longest pulse allowed when the other pulse has this exponent; 0 when there is no limit,
// -1 when the exponent is outside -6 .. 1.
double Limit(int otherExponent) {
  switch (otherExponent) {
    case -6: return 0.013;
    case -5: return 0.065;
    case -4:
    case -3: return 0.65;
    case -2:
    case -1:
    case 0:
    case 1: return 0;
    default: return -1;
  }
}

bool Above(float length, double limit) { return double(length) > limit * (1 + kMargin); }
bool Below(float length, double limit) { return double(length) < limit * (1 - kMargin); }
}  // namespace

const QStringList& OffGateDelayItems() {
  static const QStringList t = {"0.0", "0.1", "0.4", "0.7"};
  return t;
}

const QStringList& OnGateDelayItems(int offGateIndex) {
  static const QStringList t[4] = {
      {"1.3", "1.9", "3.2", "5.7"},
      {"1.2", "1.8", "3.1", "5.6"},
      {"0.9", "1.5", "2.8", "5.3"},
      {"0.6", "1.2", "2.5", "5.0"},
  };
  return t[std::clamp(offGateIndex, 0, 3)];
}

// ---- Pulse lengths --------------------------------------------------------------------------

float TPulseParams::OnLength() const { return fOnTime * Pow10f(nOnExponent); }
float TPulseParams::OffLength() const { return fOffTime * Pow10f(nOffExponent); }

bool TPulseParams::Invalid() const {
  const float on = OnLength(), off = OffLength();
  const bool onLonger = on >= off;
  const float longer = onLonger ? on : off;
  const double limit = Limit(onLonger ? nOffExponent : nOnExponent);
  if (limit < 0) return true;
  if (limit > 0 && Above(longer, limit)) return true;
  if (nOnExponent < -6 || nOnExponent > 1 || nOffExponent < -6 || nOffExponent > 1) return true;
  return Below(on, 2e-7) || Below(off, 6e-7);
}

void TPulseParams::Repair() {
  const float on = OnLength(), off = OffLength();
  bool onRaised = false, offRaised = false;
  if (Below(on, 2e-7)) {
    fOnTime = 0.2f;
    nOnExponent = -6;
    onRaised = true;
  }
  if (Below(off, 6e-7)) {
    fOffTime = 0.6f;
    nOffExponent = -6;
    offRaised = true;
  }
  const bool offLonger = on < off;
  // The longer pulse by the lengths as they were; when it was itself too short (both pulses
  // were), its raised length is the one to keep, not the old one written back.
  float length = offLonger ? (offRaised ? OffLength() : off) : (onRaised ? OnLength() : on);
  const double limit = Limit(offLonger ? nOnExponent : nOffExponent);
  if (limit > 0 && Above(length, limit)) length = float(limit);
  // The longer pulse again as mantissa and exponent. The exponent stays within what its box
  // holds (-6 .. 1), so that a length below 1e-6 s keeps its value (0.5 x 10^-6, not 5 x 10^-7).
  const int exponent = std::clamp(int(std::floor(std::log10(double(length) * 1.0001))), -6, 1);
  double mantissa = double(length) / std::pow(10.0, exponent);
  mantissa = std::round(mantissa * 1000) / 1000;
  if (offLonger) {
    fOffTime = float(std::clamp(mantissa, 0.3, 9.9));
    nOffExponent = exponent;
  } else {
    fOnTime = float(std::clamp(mantissa, 0.1, 9.9));
    nOnExponent = exponent;
  }
}

// ---- Tab logic ----------------------------------------------------------------------------

TPulseOptionLogic::TPulseOptionLogic(THelmdeckLogic& w, TReaderSettingsLogic& settings)
    : w(w), settings(settings) {
  tmrFlash.setInterval(THelmdeckLogic::nBlinkMs);
  connect(&tmrFlash, &QTimer::timeout, this, &TPulseOptionLogic::FlashTick);
  // The gearbox ratio of the reader settings shares this tab's change handler.
  settings.OnPulseParamChanged = [this] { PulseParamChanged(); };
  w.SetTab(THelmdeckTabId::PulseOption, this);
}

TPulseOptionLogic::~TPulseOptionLogic() {
  tmrFlash.stop();
  settings.OnPulseParamChanged = nullptr;
  if (w.Tab(THelmdeckTabId::PulseOption) == this) w.SetTab(THelmdeckTabId::PulseOption, nullptr);
}

void TPulseOptionLogic::CheckPulseParam() {
  View.bWarningVisible = View.Pulse.Invalid();
  Changed();
}

void TPulseOptionLogic::RepairClick() {
  View.Pulse.Repair();
  // The note stays as long as the lengths still break a rule.
  View.bWarningVisible = View.Pulse.Invalid();
  Changed();
}

void TPulseOptionLogic::PulseParamChanged() {
  View.bBlueOn = false;
  View.bIROn = false;
  CheckPulseParam();
}

void TPulseOptionLogic::SetPower(const QString& text) {
  View.sPower = text;
  PulseParamChanged();
}
void TPulseOptionLogic::SetOnTime(float mantissa) {
  View.Pulse.fOnTime = mantissa;
  PulseParamChanged();
}
void TPulseOptionLogic::SetOnExponent(int exponent) {
  View.Pulse.nOnExponent = exponent;
  PulseParamChanged();
}
void TPulseOptionLogic::SetOffTime(float mantissa) {
  View.Pulse.fOffTime = mantissa;
  PulseParamChanged();
}
void TPulseOptionLogic::SetOffExponent(int exponent) {
  View.Pulse.nOffExponent = exponent;
  PulseParamChanged();
}
namespace {
struct TPulseBoxInfo {
  const char* sName;
  double fMin, fMax;
  int nDecimals;
};
const TPulseBoxInfo kPulseBoxes[4] = {{"On time (s)", 0.1, 9.9, 1},
                                      {"On time (s) x 10", -6, 1, 0},
                                      {"Off time (s)", 0.3, 9.9, 1},
                                      {"Off time (s) x 10", -6, 1, 0}};
}  // namespace

double TPulseOptionLogic::PulseValue(int box) const {
  switch (box) {
    case 0: return double(View.Pulse.fOnTime);
    case 1: return View.Pulse.nOnExponent;
    case 2: return double(View.Pulse.fOffTime);
    default: return View.Pulse.nOffExponent;
  }
}

void TPulseOptionLogic::TypedPulse(int box, const QString& text) {
  if (box < 0 || box > 3) return;
  const TPulseBoxInfo& info = kPulseBoxes[box];
  double v = 0;
  if (TypedNumber(text, info.fMin, info.fMax, info.nDecimals, v)) {
    switch (box) {
      case 0: SetOnTime(float(v)); break;
      case 1: SetOnExponent(int(v)); break;
      case 2: SetOffTime(float(v)); break;
      default: SetOffExponent(int(v)); break;
    }
  }
  TTypedEntry& e = View.Typed[box];
  e.bTyped = true;
  e.sText = text;
  e.fValue = PulseValue(box);
}

void TPulseOptionLogic::SetGatePMT(bool on) {
  View.bGatePMT = on;
  PulseParamChanged();
}
void TPulseOptionLogic::SetPTenable(bool on) {
  View.bPTenable = on;
  PulseParamChanged();
}
void TPulseOptionLogic::SetOnGate(int index) {
  View.nOnGate = std::clamp(index, 0, 3);
  PulseParamChanged();
}
void TPulseOptionLogic::SetOffGate(int index) {
  View.nOffGate = std::clamp(index, 0, 3);
  View.OnGateItems = OnGateDelayItems(View.nOffGate);
  PulseParamChanged();
}

bool TPulseOptionLogic::PulseConfigLine(QString& line, QString* message) const {
  int power = 0;
  const QString p = View.sPower.trimmed();
  bool digits = !p.isEmpty();
  for (QChar c : p) digits = digits && c.isDigit();
  if (!digits || !TryStrToInt(p, power) || power < 1 || power > 99) {
    if (message) *message = QStringLiteral("Optical Power (%) must be a whole number from 1 to 99.");
    return false;
  }
  for (int box = 0; box < 4; ++box) {
    const TTypedEntry& e = View.Typed[box];
    if (!e.Counts(PulseValue(box))) continue;
    const TPulseBoxInfo& info = kPulseBoxes[box];
    double v = 0;
    QString reason;
    if (!TypedNumber(e.sText, info.fMin, info.fMax, info.nDecimals, v, &reason)) {
      if (message) *message = TypedRefusal(QString::fromUtf8(info.sName), reason);
      return false;
    }
  }
  const int mode = View.bGatePMT && View.bPTenable ? 3 : View.bPTenable ? 2 : View.bGatePMT ? 1 : 0;
  line = FormatCtr("PC %3.0f %3.1f %d %3.1f %d %d %d %d",
                {double(power), double(View.Pulse.fOnTime), View.Pulse.nOnExponent,
                 double(View.Pulse.fOffTime), View.Pulse.nOffExponent, mode, View.nOnGate + 1,
                 View.nOffGate + 1});
  return true;
}

bool TPulseOptionLogic::SendPulseConfig() {
  QString line, message;
  if (!PulseConfigLine(line, &message)) {
    ShowError(message);
    return false;
  }
  View.sQNstring = line;
  Changed();
  w.SendCommand(line);
  return true;
}

void TPulseOptionLogic::BlueOn() {
  if (!w.View.bBlueOnEnabled || !w.QNC) return;
  if (!SendPulseConfig()) return;
  w.SendCommand(QStringLiteral("BD ON"));
  View.bBlueOn = true;
  Changed();
}
void TPulseOptionLogic::BlueOff() {
  if (!w.QNC) return;
  w.SendCommand(QStringLiteral("BD OFF"));
  View.bBlueOn = false;
  Changed();
}
void TPulseOptionLogic::IrOn() {
  if (!w.QNC) return;
  if (!SendPulseConfig()) return;
  w.SendCommand(QStringLiteral("IR ON"));
  View.bIROn = true;
  Changed();
}
void TPulseOptionLogic::IrOff() {
  if (!w.QNC) return;
  w.SendCommand(QStringLiteral("IR OFF"));
  View.bIROn = false;
  Changed();
}

void TPulseOptionLogic::FlashTick() {
  View.bCalLabelVisible = !View.bCalLabelVisible;
  Changed();
}

bool TPulseOptionLogic::StopForClose() {
  if (!View.bCalibrating) return false;
  bCalAbort = true;
  return true;
}

void TPulseOptionLogic::CalibrationClick() {
  if (!w.QNC || View.bCalibrating) return;
  THelmdeckLogic::TLinkUse use(w);  // no status poll during the calibration
  TPrivilegedSession session(w);
  if (!session.OpenForOperation()) return;
  TIn_Ctr& q = *w.QNC;
  View.bCalibrating = true;
  View.bAbortVisible = true;
  bCalAbort = false;
  View.bEnterCalEnabled = false;
  View.bCalLabelVisible = true;
  tmrFlash.start();
  w.View.sHints = PulseText::CalStarted;
  Changed();
  w.SendCommand(QStringLiteral("SP 3"));
  w.SendCommand(QStringLiteral("SP 2"));

  bool running = true;
  int damaged = 0;
  do {
    q.GetMultipleParams(QStringLiteral("SP 8"), 3);
    // No answer from the board (told when the operation ends) or the connection went: counted
    // as aborted.
    if (q.bBreak || !w.bOnline) break;
    w.ShowActivity(QStringLiteral("Sending: SP8"));
    // Only a sound reply tells what the board does; a damaged one (a value that is no byte, the
    // wrong command, a last value 0) is no reply, and the board is asked again.
    uint8_t r[3] = {};
    if (PassThroughReplySound(q, 8, 3, r, 3)) {
      damaged = 0;
      running = (r[1] & 0x80) != 0;
    } else {
      q.RecordMinorError(QStringLiteral("Damaged reply to SP 8: %1 %2 %3")
                             .arg(q.sMultipleParams[0], q.sMultipleParams[1], q.sMultipleParams[2]));
      if (++damaged >= nMaxDamagedReplies) break;
    }
    QCoreApplication::processEvents();
  } while (running && !bCalAbort);
  tmrFlash.stop();
  View.bCalLabelVisible = false;
  View.bAbortVisible = false;
  View.bEnterCalEnabled = true;
  View.bCalibrating = false;
  if (running) {
    SendPulseConfig();
    w.SendCommand(QStringLiteral("SP 2"));
    w.View.sHints = PulseText::CalAborted;
    if (damaged >= nMaxDamagedReplies)
      ShowError(QStringLiteral("The pulse board's replies to SP 8 came damaged %1 times in a row: "
                               "the end of the calibration could not be confirmed, and it was "
                               "aborted.")
                    .arg(nMaxDamagedReplies));
  } else {
    w.View.sHints = PulseText::CalEnded;
  }
  Changed();
  // The session closes the privileged mode with "EP".
}

void TPulseOptionLogic::ReadVersionsClick() {
  if (!w.QNC) return;
  THelmdeckLogic::TLinkUse use(w);
  TIn_Ctr& q = *w.QNC;
  w.View.bWaitCursor = true;
  const auto read = [&](int cmd, QString& label) {
    q.GetMultipleParams(QStringLiteral("SP %1").arg(cmd), 3);
    w.ShowActivity(QStringLiteral("Sending: SP%1").arg(cmd));
    // No answer: the window tells the user when the operation ends.
    if (q.bBreak) return false;
    // The version is decimal digits; anything else is a damaged reply.
    int v = 0;
    const QString reply = q.sMultipleParams[1];
    if (!ReplyToInt(reply, v)) {
      ShowError(QStringLiteral("'%1' is not a valid integer value").arg(reply));
      return false;
    }
    label = Format("%d.%2.2d", {v / 100, v % 100});
    return true;
  };
  if (read(9, View.sPulserVersion)) read(10, View.sAVRVersion);
  w.View.bWaitCursor = false;
  Changed();
}
