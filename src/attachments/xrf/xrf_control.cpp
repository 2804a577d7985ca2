/*
 * Runs an XRF acquisition on two devices, a pulse processor and an X-ray tube controller. StartXRF
 * checks its arguments and lets DoStart prepare both, waiting in program time; afterwards Timer1
 * copies the growing spectrum until the time is up and sets AcqFinished. XrayMonitorTimer
 * refreshes the dead time and the tube readings, on which the wait for the tube current depends.
 * CloseAll releases both devices for a failed start, a new start, EndXRF and Shutdown. It also
 * raises nGeneration, which tells a start still waiting that its devices are gone.
 */
#include "attachments/xrf/xrf_control.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "attachments/xrf/xrf_files.h"
#include "link/log.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

namespace {

const QString kXRFControlTag = QStringLiteral("TfrmXRFcontrol");

// Only negative results are errors, and the exception text carries the code, as in "PauseDppData:
// -11".
void Check(const char* call, int result) {
  if (result < 0) throw EXRFError(QString("%1: %2").arg(QLatin1String(call)).arg(result));
}

// A data read may report a negative count or more channels than the buffer holds; clamping keeps
// later copies inside DataBuffer.
int ClampChannels(int n) { return std::clamp(n, 0, kDppDataChannels); }

// Runs one closing step; a failure is logged and the next step runs all the same.
template <typename F>
void Step(const char* what, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    LogError(kXRFControlTag + ".EndXRF", QString("%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
  } catch (...) {
    LogError(kXRFControlTag + ".EndXRF", QString("%1 failed").arg(QLatin1String(what)));
  }
}

}  // namespace

TXRFcontrol::TXRFcontrol() {
  Timer1.OnTimer = [this] { Timer1Timer(); };
  XrayMonitorTimer.OnTimer = [this] { XrayMonitorTimerTimer(); };
  timeDelayTimer.OnTimer = [this] { timeDelayTimerTimer(); };
}

TXRFcontrol::~TXRFcontrol() {
  // The derived part of the object is already destroyed here, so a hook into it must not be called
  // while the devices close.
  OnChanged = nullptr;
  Shutdown();
}

void TXRFcontrol::Shutdown() noexcept {
  if (IsOpen()) CloseAll();
  Timer1.Stop();
  XrayMonitorTimer.Stop();
  timeDelayTimer.Stop();
}

void TXRFcontrol::Changed() {
  if (OnChanged) OnChanged();
}

QString TXRFcontrol::ConfigPath() const {
  if (sConfigFolder.isEmpty()) return MakerFile(QLatin1String(kDppConfigFileName));
  return JoinPath(sConfigFolder, QLatin1String(kDppConfigFileName));
}

// Blocks the caller but moves the program clock on until timeDelayTimer fires. The acquisition may
// be ended during the wait, so DoStart calls CheckNotEnded afterwards.
void TXRFcontrol::Delay(int ms) {
  timeDelayFlag = false;
  timeDelayTimer.SetInterval(ms > 0 ? ms : 1);
  timeDelayTimer.Start();
  // Steps are 1 to 10 ms: a delay of 500 advances by 10 at a time, a delay of 5 by 5 at once.
  const int step = std::clamp(ms, 1, 10);
  while (!timeDelayFlag) {
    Clock().Tick(step);
    timeDelayTimer.Poll();
  }
  timeDelayTimer.Stop();
}

void TXRFcontrol::timeDelayTimerTimer() {
  timeDelayFlag = true;
  timeDelayTimer.Stop();
}

// DoStart notes nGeneration at its beginning. If it noted 4 and a CloseAll has since made it 5,
// the handle and the tube are closed and the start must not go on.
void TXRFcontrol::CheckNotEnded(unsigned generation) const {
  if (generation != nGeneration) throw EXRFError("XRF acquisition ended while it was starting");
}

bool TXRFcontrol::StartXRF(int AcqTime, int Dpoints, int SpecGain, double XrayHV,
                           double XrayCurrent, const bool* brk) {
  LogDebug(kXRFControlTag + ".StartXRF", "called");
  if (bStarting) throw EXRFError("XRF acquisition is being started already");
  // The arguments are checked before an older acquisition is closed, so a bad value leaves that
  // one running.
  if (AcqTime < 1)
    throw EXRFError(QString("XRF acquisition time %1 s: it must be 1 s or more").arg(AcqTime));
  if (Dpoints < 1 || Dpoints > kDppDataChannels)
    throw EXRFError(QString("XRF data points %1: they must be from 1 to %2")
                        .arg(Dpoints)
                        .arg(kDppDataChannels));
  // An acquisition that nobody ended is ended now, so its tube does not stay on.
  if (IsOpen()) CloseAll();
  bStarting = true;
  // Clears bStarting on return and on an exception alike; without it one failed start would block
  // all later ones.
  struct TReset {
    bool& b;
    ~TReset() { b = false; }
  } reset{bStarting};
  try {
    const bool result = DoStart(AcqTime, Dpoints, SpecGain, XrayHV, XrayCurrent, brk);
    LogTrace(kXRFControlTag + ".StartXRF", "finished");
    return result;
  } catch (...) {
    // bStarting is still true here, so a new start during the closing delays is refused.
    CloseAll();
    throw;
  }
}

// Returns true when high voltage was commanded and the wait ended by a reached current or by brk.
// Without a tube, or after a timeout, it returns false with sStartError set, but counting starts
// all the same.
bool TXRFcontrol::DoStart(int AcqTime, int Dpoints, int SpecGain, double XrayHV,
                          double XrayCurrent, const bool* brk) {
  TDppApi& dpp = DppApi();
  TMiniXLib& minix = MiniXLib();
  const unsigned generation = nGeneration;
  sStartError.clear();
  // The pulse processor.
  objDppApi = dpp.OpenDppApi();
  if (!objDppApi) throw EXRFError("DPP API error");
  // Set before the open call, so CloseAll also closes the device after an open that failed or
  // found none.
  bUsbOpen = true;
  numdev = dpp.OpenUSBDevice(objDppApi);
  if (numdev < 1) throw EXRFError("DPP API error");
  // Counting paused and cleared, its configuration into the file.
  TDppStatusStruct status;
  dpp.GetStatusStruct(objDppApi, -1, status);
  // Counting stays paused from here until the last steps of the start, so the cleared spectrum
  // does not fill while the tube is being prepared.
  Check("PauseDppData", dpp.PauseDppData(objDppApi, 1));
  Check("ClearDppData", dpp.ClearDppData(objDppApi, 1));
  Check("GetConfigFromDpp", dpp.GetConfigFromDpp(objDppApi));
  const QString config = ConfigPath();
  Check("SaveConfigToFile", dpp.SaveConfigToFile(objDppApi, config, 10));
  // Channel count and gain into the file.
  PatchDppConfigFile(config, Dpoints, SpecGain);
  // The file back into the device, one data read.
  Check("GetConfigFromFile", dpp.GetConfigFromFile(objDppApi, config, 10, 4));
  Check("SendConfigToDpp", dpp.SendConfigToDpp(objDppApi));
  NumChan = ClampChannels(dpp.GetDppData(objDppApi, DataBuffer));
  // The window.
  sHighVoltage = "0";
  sCurrent = "0";
  sStatus = QString::number(TotTime);
  sDeadTime = "0%";
  Changed();
  // The tube controller. A reading of an earlier acquisition must not end the current wait.
  MiniXMonitor = MiniX_Monitor();
  readyXray = false;
  // A window that exists before the open belongs to another user of the controller. Throwing
  // before bMiniXOpened is set keeps CloseAll from switching off or closing a controller this
  // start did not open.
  if (minix.isMiniXDlg()) throw EXRFError("fail to _isMiniXDlg");
  bMiniXOpened = true;
  minix.OpenMiniX();
  Delay(500);
  CheckNotEnded(generation);
  if (!minix.isMiniXDlg()) throw EXRFError("fail to _isMiniXDlg");
  minix.SendMiniXCommand(mxcStart);
  Delay(1000);
  CheckNotEnded(generation);
  const long serial = minix.ReadMiniXSerialNumber();
  Delay(50);
  CheckNotEnded(generation);
  // High voltage on and the wait for the current.
  bool result = false;
  if (serial > 0) {
    minix.SetMiniXHV(XrayHV);
    minix.SetMiniXCurrent(XrayCurrent);
    MiniX_Settings settings;
    minix.ReadMiniXSettings(settings);
    Delay(50);
    CheckNotEnded(generation);
    // Zeroed before the monitor timer starts, because its handler counts the ticks that limit the
    // wait below.
    InitXrayTimer = 0;
    XrayMonitorTimer.Start();
    minix.SendMiniXCommand(mxcHighVoltageOn);
    result = true;
    Delay(100);
    CheckNotEnded(generation);
    for (;;) {
      // The flag is read again on each pass, so it can be set during a clock tick. It ends only
      // the wait: result stays true and counting begins.
      if (brk && *brk) break;
      // The tolerance is about 3 % of the set point: for 100 µA the wait ends once the reading is
      // within 3.03 µA of it.
      if (std::fabs(MiniXMonitor.mxmCurrent_uA - XrayCurrent) < XrayCurrent / 33) break;
      // Gives up at the 301st monitor tick. The handler counts failed readings too, so a silent
      // controller cannot hold the wait forever.
      if (InitXrayTimer > 300) {
        result = false;
        sStartError = QString::fromUtf8("the tube current did not reach %1 µA (last reading %2 µA)")
                          .arg(FloatToStr(XrayCurrent), FloatToStr(MiniXMonitor.mxmCurrent_uA));
        break;
      }
      Clock().Tick(50);
      XrayMonitorTimer.Poll();
      CheckNotEnded(generation);
    }
    readyXray = true;
    Delay(100);
    CheckNotEnded(generation);
  } else {
    sStartError = QString("the tube reports serial number %1: its high voltage was not switched on").arg(serial);
    LogWarn(kXRFControlTag + ".StartXRF", sStartError);
  }
  // The spectrum.
  Spectrum.assign(size_t(Dpoints), 0);
  // The time, progress and flags are set before counting is released and Timer1 starts, since its
  // first tick already relies on them.
  TotTime = AcqTime;
  TimePassed = 0;
  nProgressMax = TotTime;
  nProgress = 0;
  sAcqError.clear();
  AcqFinished = false;
  NewSpecRdy = false;
  Check("PauseDppData", dpp.PauseDppData(objDppApi, 0));
  Timer1.Start();
  Changed();
  return result;
}

// Takes each tick as one second of acquisition. The device's counts are running totals, so
// Spectrum is overwritten rather than added to.
void TXRFcontrol::Timer1Timer() {
  if (!objDppApi) {
    Timer1.Stop();
    return;
  }
  try {
    NumChan = ClampChannels(DppApi().GetDppData(objDppApi, DataBuffer));
    // The shorter length wins: with 2048 channels read and 1024 data points asked for, only the
    // first 1024 are copied.
    const size_t n = std::min(size_t(NumChan), Spectrum.size());
    std::copy_n(DataBuffer.begin(), n, Spectrum.begin());
    TimePassed += 1;
    NewSpecRdy = true;
    // For a time of 60 the first tick shows "59 sec" and the sixtieth "0 sec", which also ends the
    // acquisition.
    sStatus = QString::number(TotTime - TimePassed) + " sec";
    nProgress = std::min(TimePassed, nProgressMax);
    if (TimePassed >= TotTime) {
      Timer1.Stop();
      AcqFinished = true;
    }
  } catch (const std::exception& e) {
    // The waits end on `AcqFinished`; the caller reports `sAcqError`.
    sAcqError = QString::fromUtf8(e.what());
    LogError(kXRFControlTag + ".Timer1Timer", sAcqError);
    Timer1.Stop();
    AcqFinished = true;
  }
  Changed();
}

void TXRFcontrol::XrayMonitorTimerTimer() {
  try {
    if (objDppApi) {
      TDppStatusBuffer buffer{};
      // A failed status read keeps the last dead time on show.
      if (DppApi().GetStatusBuffer(objDppApi, 1, buffer) >= 0) {
        deadTimeRatio = DeadTimeRatio(StatusFastCount(buffer), StatusSlowCount(buffer));
        sDeadTime = QString::number(deadTimeRatio) + "%";
      }
    }
    TMiniXLib& minix = MiniXLib();
    if (minix.isMiniXDlg()) {
      minix.ReadMiniXMonitor(MiniXMonitor);
      sHighVoltage = FloatToStr(MiniXMonitor.mxmHighVoltage_kV) + " kV";
      sCurrent = FloatToStr(MiniXMonitor.mxmCurrent_uA) + QString::fromUtf8(" µA");
    }
  } catch (const std::exception& e) {
    LogError(kXRFControlTag + ".XrayMonitorTimerTimer", QString::fromUtf8(e.what()));
  }
  // Outside the try block, so a tick counts even when reading the devices threw.
  InitXrayTimer += 1;
  Changed();
}

// Switches the tube off before closing the pulse processor and returns true when the tube's window
// was already gone. Each ownership mark is cleared before its closing steps, so a nested or
// repeated call does not run them twice.
bool TXRFcontrol::CloseAll() noexcept {
  ++nGeneration;
  bool missing = false;
  XrayMonitorTimer.Stop();
  if (bMiniXOpened) {
    bMiniXOpened = false;
    TMiniXLib& minix = MiniXLib();
    // If the query itself throws, missing stays false and the off command still follows.
    Step("isMiniXDlg", [&] { missing = !minix.isMiniXDlg(); });
    // The off command goes even when the window has gone: it cannot harm.
    Step("SendMiniXCommand", [&] { minix.SendMiniXCommand(mxcHighVoltageOff); });
    Step("Delay", [&] { Delay(100); });
    Step("CloseMiniX", [&] { minix.CloseMiniX(); });
    Step("Delay", [&] { Delay(100); });
  }
  Timer1.Stop();
  TDppApi& dpp = DppApi();
  if (bUsbOpen) {
    bUsbOpen = false;
    if (objDppApi) Step("CloseUSBDevice", [&] { dpp.CloseUSBDevice(objDppApi); });
  }
  if (objDppApi) {
    // The member is zeroed before the close, so the timer handlers no longer see a handle that is
    // about to become invalid.
    const TDppHandle h = objDppApi;
    objDppApi = 0;
    Step("CloseDppApi", [&] { dpp.CloseDppApi(h); });
  }
  return missing;
}

void TXRFcontrol::EndXRF() {
  LogDebug(kXRFControlTag + ".EndXRF", "called");
  sHighVoltage = "0 kV";
  sCurrent = "0 uA";
  sStatus = "0 sec";
  sDeadTime = "0%";
  sStatus = "0";
  Changed();
  const bool missing = CloseAll();
  Changed();
  // Thrown only after everything is closed and shown, so a caller that gets this exception has no
  // devices left to release.
  if (missing) throw EXRFError("fail to _isMiniXDlg");
  LogTrace(kXRFControlTag + ".EndXRF", "finished");
}

// Writes DataBuffer, the last full read, not Spectrum, so it covers NumChan channels whatever
// number of data points was asked for.
void TXRFcontrol::SaveSpectrum(const QString& FName) {
  LogDebug(kXRFControlTag + ".SaveSpectrum", "called with: " + FName);
  const QString name = McaFileNameFor(FName);
  // After EndXRF there is no handle: the dead time keeps its last value and the buffered data can
  // still be saved.
  if (objDppApi) {
    TDppStatusBuffer buffer{};
    if (DppApi().GetStatusBuffer(objDppApi, 1, buffer) >= 0)
      deadTimeRatio = DeadTimeRatio(StatusFastCount(buffer), StatusSlowCount(buffer));
  }
  QString error;
  if (!WriteFileSafely(name, McaText(DataBuffer.data(), ClampChannels(NumChan)), &error))
    throw EXRFError("The XRF spectrum cannot be saved as " + name + ": " + error);
  LogTrace(kXRFControlTag + ".SaveSpectrum", "finished");
}

bool TXRFcontrol::StoreSetup() {
  ShowMessage("XRF setup stored");
  return true;
}
