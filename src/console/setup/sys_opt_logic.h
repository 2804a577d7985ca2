#pragma once
// The rules of the "System Options" window, without widgets: the hardware description of the
// configuration record edited on a private copy, which OK copies back whole into `Config` in
// memory (no file is written here).
//
// Decisions of this window:
// - The port the controller link holds open is listed as available although a probe cannot open
//   it. OK stores the port the window shows, also the first port that activation chose for want
//   of the stored one; when no port is listed at all the stored port is kept, not set to 0.
// - The available ports are probed once per showing, under the hourglass (`OnWaitCursor`).
// - Showing applies the rules of the detector changer, the spectrometer, the system type and the
//   head as a click would: what the shown record cannot have (a classic head's changers and
//   cameras, an older system's options) is cleared, so that no box is ticked behind a disabled one.
// - Dead times are checked in nanoseconds as typed: 100.0 is accepted, 100.1 refused.
#include <QList>
#include <QString>

#include <array>
#include <functional>

#include "link/config_record.h"

struct TSysOptView {
  QList<int> lComPorts;  // numbers n of the items "COMn"
  int nComIndex = -1;
  int nMaxTempIndex = -1;  // "500°C", "600°C", "700°C"
  int nTimingIndex = -1;   // "0.5s" .. "8.5s"
  int nSystemIndex = 0;    // "Quenta", "Quenta (9600 baud only)", "Old System (Pexa/Ombrel)"
  int nHeadIndex = 0;      // "Classic", "Automated"
  int nPhotonTimer = 0;    // "None", "MCS 9353", "TimeHarp 260"
  bool bFltChanger = false, bSingleGrain = false, bPulsing = false, bRL = false,
       bRLHeater = false, bCamera = false, bDetChanger = false, bXRF = false, bEMCCD = false,
       bSpectrometer = false, bBlueDisabled = false, bDTCorrection = false, bCoolerOn = false;
  QString sDeadTime1, sDeadTime2;  // ns, "%5.1f"
  std::array<bool, 9> LightSources{};  // chbLS1..chbLS9

  bool bOptionsEnabled = true;
  bool bFltChangerEnabled = true, bDetChangerEnabled = true, bEMCCDEnabled = true,
       bSpectrometerEnabled = true;
  bool bLightSourcesVisible = true;
  bool bDeadTime2Visible = true;
  bool bDeadTimesEnabled = true;
  bool bPhotonTimerEnabled = true;
  bool bRLHeaterEnabled = true;
  bool bCoolerEnabled = true;
  bool bWaitCursor = false;
};

class TSysOptLogic {
public:
  static constexpr std::array<int, 3> MaxTemps{500, 600, 700};
  static constexpr std::array<int, 5> Timings{5, 25, 45, 65, 85};
  // Light-source codes of chbLS1..chbLS9.
  static constexpr std::array<int, 9> LightSourceCodes{4, 2, 11, 8, 9, 10, 6, 7, 3};
  static QString MaxTempItem(int i);
  static QString TimingItem(int i);
  static QString LightSourceCaption(int i);

  enum class TOkResult { KeepOpen, Saved, NotSaved };

  TSysOptLogic();

  // Whether COMn opens (a temporary serial port by default; tests replace it).
  std::function<bool(int n)> PortOpens;
  // The port the controller link holds open, 0 for none (not set: none).
  std::function<int()> HeldPort;
  // The hourglass on (true) and off (false) around the port probe (`View.bWaitCursor`).
  std::function<void(bool)> OnWaitCursor;

  void Show();
  // Activation: the once-per-showing port check.
  void Activate();

  // The user's choices.
  void PickComPort(int index);
  void PickMaxTemp(int index);
  void PickTiming(int index);
  void PickSystem(int index);
  void PickHead(int index);
  void PickPhotonTimer(int index);
  void ClickDetChanger(bool on);
  void ClickDTCorrection(bool on);
  void ClickPulsing(bool on);
  void ClickRL(bool on);
  void ClickSpectrometer(bool on);
  void ClickCamera(bool on);

  // "Use the settings".
  TOkResult OK();

  TSysOptView View;
  TConfigRecord Copy;

private:
  void ApplySystemEnabling();
  void ApplyHeadEnabling();
  void ApplyDetChangerEnabling();
  void ApplySpectrometerRule();
  void ApplySystemRule(int index);
  void ApplyHeadRule(int index);
  void SetWaitCursor(bool on);
  bool bPortCheckDue = false;
};
