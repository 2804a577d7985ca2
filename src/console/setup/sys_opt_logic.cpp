/*
 * Holds the settings in two places while they are edited: View is what the window displays, Copy
 * is the record being changed. Show fills both from Config and has to run before Activate or OK.
 * Port, temperature, timing, photon timer and system choices go into Copy as they are picked,
 * while the tick boxes and the head stay in View until OK gathers them. The Apply rules serve both
 * Show and the click handlers, so a loaded record and a click end in the same state. Config
 * changes only at the end of a successful OK.
 */
#include "console/setup/sys_opt_logic.h"

#include "link/serial_port.h"
#include "model/catalogue/datadefs.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

namespace {

const char* const kNoComPorts = "No valid COM ports found on this system";
const char* const kPortChoiceInvalid =
    "Previous choice of COM port was invalid.\r\nFirst available COM port chosen instead.";
const char* const kCameraRestart =
    "Restart of the the Runwright is needed to allow use of the Sample Camera.\r\n"
    "Sample Camera Driver and ActiveX need to be installed to run the Runwright with Sample Camera";
const char* const kDeadTime1NaN = "Dead time for Det 1 is not a number";
const char* const kDeadTime2NaN = "Dead time for Det 2 is not a number";
constexpr double kDeadTimeLimitNs = 100.0;

// The -1 for a value that is not in the list serves directly as the "nothing selected" index of
// the view.
template <size_t N>
int IndexOf(const std::array<int, N>& values, int v) {
  for (size_t i = 0; i < N; ++i)
    if (values[i] == v) return int(i);
  return -1;
}

}  // namespace

// The index is not checked here and must be 0 to 2.
QString TSysOptLogic::MaxTempItem(int i) { return QString::number(MaxTemps[size_t(i)]) + QStringLiteral("°C"); }

// The captions run in step with Timings, whose values are tenths of a second: 25 belongs to
// "2.5s". Change both lists together.
QString TSysOptLogic::TimingItem(int i) {
  return QString::fromLatin1(std::array<const char*, 5>{"0.5s", "2.5s", "4.5s", "6.5s", "8.5s"}[size_t(i)]);
}

QString TSysOptLogic::LightSourceCaption(int i) {
  // The head list without its "None".
  return QString::fromLatin1(HeadLightSourceNames[size_t(i) + 1]);
}

TSysOptLogic::TSysOptLogic() {
  // The default probe. COM numbers start at 1 and TCommPort at 0, so COM3 is opened as value 2.
  // The port is closed again before the answer is returned.
  PortOpens = [](int n) {
    TSerialPort probe;
    const bool ok = probe.OpenPort(TCommPort(n - 1));
    probe.ClosePort();
    return ok;
  };
}

void TSysOptLogic::SetWaitCursor(bool on) {
  View.bWaitCursor = on;
  if (OnWaitCursor) OnWaitCursor(on);
}

void TSysOptLogic::Show() {
  // The hourglass while the ports are probed.
  SetWaitCursor(true);
  // The ports that open, and the one the link holds.
  View.lComPorts.clear();
  // 0 stands for no held port and matches nothing below, since the loop starts at 1.
  const int held = HeldPort ? HeldPort() : 0;
  // The held port is compared first, so it is listed without being probed. Only COM1 to COM8 are
  // considered; a stored port outside the resulting list gives index -1, which Activate deals
  // with.
  for (int n = 1; n <= 8; ++n)
    if (n == held || (PortOpens && PortOpens(n))) View.lComPorts << n;
  // The private copy.
  Copy = Config;
  // Selections.
  View.nComIndex = int(View.lComPorts.indexOf(int(Copy.nComPort)));
  // A stored temperature or timing that is not in its list shows as no selection. Copy keeps the
  // odd value, and OK saves it unchanged unless the user picks another.
  View.nMaxTempIndex = IndexOf(MaxTemps, int(Copy.nMaxTemp));
  View.nTimingIndex = IndexOf(Timings, int(Copy.nCarouselTiming));
  // Boxes and groups.
  const int system = int(Copy.nSystemType);
  // Record codes and list rows differ in order: code 1 is row 2, code 2 is row 1, and other codes
  // show as row 0. The types table in ApplySystemRule is the inverse and must be kept in step.
  View.nSystemIndex = system == 1 ? 2 : system == 2 ? 1 : 0;
  View.nHeadIndex = Copy.nHeadType == 1 ? 1 : 0;
  // A timer code above 2 has no row and shows as 0, which OK then stores.
  View.nPhotonTimer = Copy.nPhotonTimer <= 2 ? int(Copy.nPhotonTimer) : 0;
  View.bFltChanger = Copy.bFltChanger;
  View.bSingleGrain = Copy.bSingleGrain;
  View.bPulsing = Copy.bPulsing;
  View.bRL = Copy.bRL;
  View.bRLHeater = Copy.bRLHeater;
  View.bCamera = Copy.bCamera;
  View.bDetChanger = Copy.bDetChanger;
  View.bXRF = Copy.bXRF;
  View.bEMCCD = Copy.bEMCCD;
  View.bSpectrometer = Copy.bSpectrometer;
  View.bBlueDisabled = Copy.bBlueDisabled;
  View.bDTCorrection = Copy.bDTCorrection;
  // The record holds seconds and the window nanoseconds: 2.5e-8 is shown as 25.0. The one decimal
  // also hides the rounding of the float, so a stored limit of 100 ns reads as 100.0 and passes OK
  // again.
  View.sDeadTime1 = Format("%5.1f", {double(float(Copy.fDeadTime[1])) * 1e9});
  View.sDeadTime2 = Format("%5.1f", {double(float(Copy.fDeadTime[2])) * 1e9});
  // Light sources and cooler.
  for (size_t i = 0; i < LightSourceCodes.size(); ++i)
    View.LightSources[i] = Copy.bLSInstalled[LightSourceCodes[i]];
  View.bCoolerOn = Copy.bCoolerOnAtStart;
  // The dependent rules as a click applies them: detector changer, spectrometer, system type,
  // head.
  View.bDeadTimesEnabled = View.bDTCorrection;
  View.bPhotonTimerEnabled = View.bPulsing;
  View.bRLHeaterEnabled = View.bRL;
  // The head rule has to come last: for a classic head it switches off the cooler that the
  // spectrometer rule may just have enabled, and it settles the second dead time from the final
  // head and detector changer.
  ApplyDetChangerEnabling();
  ApplySpectrometerRule();
  ApplySystemRule(View.nSystemIndex);
  ApplyHeadRule(View.nHeadIndex);
  SetWaitCursor(false);
  // Arms the next Activate, which does nothing without a preceding Show.
  bPortCheckDue = true;
}

void TSysOptLogic::Activate() {
  if (!bPortCheckDue) return;
  // Cleared before any message appears, so that a further activation does not repeat the check.
  bPortCheckDue = false;
  if (View.nComIndex >= 0) return;
  if (View.lComPorts.isEmpty()) {
    ShowError(QString::fromLatin1(kNoComPorts));
    return;
  }
  // Only the view changes here. The replacement port reaches the record when OK is pressed, so
  // leaving the window without OK keeps the stored one.
  View.nComIndex = 0;
  ShowMessage(QString::fromLatin1(kPortChoiceInvalid));
}

// An index outside the list, such as -1 for no selection, is ignored here and in the other Pick
// methods.
void TSysOptLogic::PickComPort(int index) {
  if (index < 0 || index >= View.lComPorts.size()) return;
  View.nComIndex = index;
  Copy.nComPort = uint8_t(View.lComPorts[index]);
}

void TSysOptLogic::PickMaxTemp(int index) {
  if (index < 0 || index >= int(MaxTemps.size())) return;
  View.nMaxTempIndex = index;
  Copy.nMaxTemp = MaxTemps[size_t(index)];
}

void TSysOptLogic::PickTiming(int index) {
  if (index < 0 || index >= int(Timings.size())) return;
  View.nTimingIndex = index;
  Copy.nCarouselTiming = Timings[size_t(index)];
}

void TSysOptLogic::PickPhotonTimer(int index) {
  if (index < 0 || index > 2) return;
  View.nPhotonTimer = index;
  Copy.nPhotonTimer = uint8_t(index);
}

void TSysOptLogic::ApplySystemEnabling() { View.bOptionsEnabled = View.nSystemIndex != 2; }

void TSysOptLogic::PickSystem(int index) {
  if (index < 0 || index > 2) return;
  ApplySystemRule(index);
}

// Writes the system type and its baud rate together: row 0 gives type 0 at 57600, row 1 type 2 at
// 9600, row 2 type 1 at 9600. OK does not set these two again, so this is where they enter Copy.
void TSysOptLogic::ApplySystemRule(int index) {
  View.nSystemIndex = index;
  static constexpr std::array<int, 3> types{0, 2, 1};
  static constexpr std::array<int, 3> bauds{57600, 9600, 9600};
  Copy.nSystemType = types[size_t(index)];
  Copy.nBaudRate = bauds[size_t(index)];
  if (index == 2) {
    View.bSingleGrain = View.bPulsing = View.bRL = View.bRLHeater = View.bXRF = View.bCamera =
        View.bDetChanger = View.bBlueDisabled = View.bDTCorrection = false;
    View.nPhotonTimer = 0;
    Copy.nPhotonTimer = 0;
    // Zeros rather than blanks, because OK parses both texts even when the boxes are disabled.
    View.sDeadTime1 = View.sDeadTime2 = QStringLiteral("0");
    View.bDeadTimesEnabled = false;
    View.bPhotonTimerEnabled = false;
    View.bRLHeaterEnabled = false;
    // The detector changer was cleared above, so the second dead time has to be hidden as well.
    ApplyDetChangerEnabling();
  }
  ApplySystemEnabling();
}

void TSysOptLogic::ApplyHeadEnabling() {
  const bool automated = View.nHeadIndex == 1;
  View.bFltChangerEnabled = View.bDetChangerEnabled = View.bEMCCDEnabled =
      View.bSpectrometerEnabled = automated;
  View.bLightSourcesVisible = automated;
  ApplyDetChangerEnabling();
}

// Depends on both the head and the detector changer, so each method that changes one of them calls
// this afterwards.
void TSysOptLogic::ApplyDetChangerEnabling() {
  View.bDeadTime2Visible = View.nHeadIndex == 1 && View.bDetChanger;
}

void TSysOptLogic::PickHead(int index) {
  if (index < 0 || index > 1) return;
  ApplyHeadRule(index);
}

// Going back to the automated head enables the boxes but does not restore the ticks cleared for
// the classic one. The cooler stays disabled until the spectrometer is ticked again.
void TSysOptLogic::ApplyHeadRule(int index) {
  View.nHeadIndex = index;
  if (index == 0) {
    View.bFltChanger = View.bDetChanger = View.bEMCCD = View.bSpectrometer = false;
    View.bCoolerOn = false;
    View.bCoolerEnabled = false;
  }
  ApplyHeadEnabling();
}

void TSysOptLogic::ClickDetChanger(bool on) {
  View.bDetChanger = on;
  ApplyDetChangerEnabling();
}

void TSysOptLogic::ClickDTCorrection(bool on) {
  View.bDTCorrection = on;
  View.bDeadTimesEnabled = on;
}

void TSysOptLogic::ClickPulsing(bool on) {
  View.bPulsing = on;
  View.bPhotonTimerEnabled = on;
  // The timer choice falls back to 0 whichever way the box is clicked, so it has to be chosen
  // again after pulsing is switched on.
  View.nPhotonTimer = 0;
  Copy.nPhotonTimer = 0;
}

void TSysOptLogic::ClickRL(bool on) {
  View.bRL = on;
  View.bRLHeaterEnabled = on;
  // The heater tick is dropped on switching on as well as off; it is never carried over from an
  // earlier choice.
  View.bRLHeater = false;
}

void TSysOptLogic::ClickSpectrometer(bool on) {
  View.bSpectrometer = on;
  ApplySpectrometerRule();
}

void TSysOptLogic::ApplySpectrometerRule() {
  View.bCoolerEnabled = View.bSpectrometer;
  if (!View.bSpectrometer) View.bCoolerOn = false;
}

void TSysOptLogic::ClickCamera(bool on) {
  View.bCamera = on;
  // Copy still holds the loaded setting until OK, so the message appears only when the camera was
  // not already configured.
  if (on && !Copy.bCamera) ShowMessage(QString::fromLatin1(kCameraRestart));
}

// Both texts are parsed and checked before Copy is touched, so a refused entry leaves Copy and
// Config as they were.
TSysOptLogic::TOkResult TSysOptLogic::OK() {
  double dt1 = 0, dt2 = 0;
  if (!TryStrToFloat(View.sDeadTime1, dt1)) {
    ShowError(QString::fromLatin1(kDeadTime1NaN));
    return TOkResult::KeepOpen;
  }
  if (!TryStrToFloat(View.sDeadTime2, dt2)) {
    ShowError(QString::fromLatin1(kDeadTime2NaN));
    return TOkResult::KeepOpen;
  }
  // Compared in ns as typed, so that 100.0 is within the limit.
  if (dt1 > kDeadTimeLimitNs || dt2 > kDeadTimeLimitNs) {
    ShowMessage(Format("A dead time exeeds the dead time limit (%3.0f ns). ", {kDeadTimeLimitNs}) +
                QStringLiteral("The System Options were not saved"));
    return TOkResult::NotSaved;
  }
  Copy.bSingleGrain = View.bSingleGrain;
  Copy.nPhotonTimer = uint8_t(View.nPhotonTimer);
  Copy.bPulsing = View.bPulsing;
  Copy.bRL = View.bRL;
  Copy.bXRF = View.bXRF;
  Copy.bEMCCD = View.bEMCCD;
  Copy.bSpectrometer = View.bSpectrometer;
  Copy.bCamera = View.bCamera;
  Copy.bDetChanger = View.bDetChanger;
  Copy.bRLHeater = View.bRLHeater;
  // The port the window shows; with none listed the stored one stays.
  if (View.nComIndex >= 0 && View.nComIndex < View.lComPorts.size())
    Copy.nComPort = uint8_t(View.lComPorts[View.nComIndex]);
  Copy.bBlueDisabled = View.bBlueDisabled;
  Copy.bDTCorrection = View.bDTCorrection;
  // Back from nanoseconds to the seconds of the record: 25.0 becomes 2.5e-8.
  Copy.fDeadTime[1] = float(dt1 * 1e-9);
  Copy.fDeadTime[2] = float(dt2 * 1e-9);
  Copy.nHeadType = uint8_t(View.nHeadIndex);
  Copy.bFltChanger = View.bFltChanger;
  Copy.bCoolerOnAtStart = View.bCoolerOn;
  // Box order is not code order: the first box stands for code 4, the second for code 2. Show
  // reads through the same table.
  for (size_t i = 0; i < LightSourceCodes.size(); ++i)
    Copy.bLSInstalled[LightSourceCodes[i]] = View.LightSources[i];
  // The whole record is replaced, including the fields that the Pick methods wrote and those this
  // window does not show.
  Config = Copy;
  return TOkResult::Saved;
}
