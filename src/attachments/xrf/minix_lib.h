#pragma once
// The X-ray tube controller's library as this program calls it. The library runs its own
// control window on a thread of its own; the program reaches it only through these calls, and
// `isMiniXDlg` tells whether that window exists. A real driver implements `TMiniXLib` and is
// installed with `SetMiniXLib`; without one the simulated tube controller (sim_minix.h) answers.
#include <cstddef>
#include <cstdint>

// Commands of `SendMiniXCommand`.
enum TMiniXCommand : uint8_t {
  mxcStart = 1,           // start the controller
  mxcHighVoltageOn = 2,
  mxcHighVoltageOff = 4,
};

// The monitor record as the library fills it: 48 bytes, little-endian.
struct MiniX_Monitor {
  double mxmHighVoltage_kV = 0;  // tube voltage in kV
  double mxmCurrent_uA = 0;      // tube current in µA
  double mxmPower_mW = 0;
  double mxmTemperature = 0;     // board temperature
  uint8_t mxmRefreshed = 0;
  uint8_t mxmInterLock = 0;
  uint8_t mxmEnabledCmds = 0;
  uint8_t mxmStatusInd = 0;
  uint8_t mxmOutOfRange = 0;
  uint8_t mxmHVOn = 0;
  uint8_t mxmPadding[2] = {0, 0};
  double mxmReserved = 0;
};
static_assert(sizeof(MiniX_Monitor) == 48, "the monitor record is 48 bytes");
static_assert(offsetof(MiniX_Monitor, mxmCurrent_uA) == 8);
static_assert(offsetof(MiniX_Monitor, mxmTemperature) == 24);
static_assert(offsetof(MiniX_Monitor, mxmRefreshed) == 32);
static_assert(offsetof(MiniX_Monitor, mxmHVOn) == 37);
static_assert(offsetof(MiniX_Monitor, mxmReserved) == 40);

// The settings the library reports (the program ignores them).
struct MiniX_Settings {
  double HighVoltage_kV = 0;
  double Current_uA = 0;
};

class TMiniXLib {
public:
  virtual ~TMiniXLib() = default;
  // True while the library's control window exists.
  virtual bool isMiniXDlg() = 0;
  // Opens the controller: the control window appears shortly after, on the library's thread.
  virtual void OpenMiniX() = 0;
  virtual void SendMiniXCommand(uint8_t command) = 0;
  // The tube's serial number; 0 (or less) when there is no tube to switch on.
  virtual long ReadMiniXSerialNumber() = 0;
  virtual void SetMiniXHV(double kV) = 0;
  virtual void SetMiniXCurrent(double uA) = 0;
  virtual bool ReadMiniXSettings(MiniX_Settings& settings) = 0;
  // Fills the 48-byte record.
  virtual void ReadMiniXMonitor(MiniX_Monitor& monitor) = 0;
  // Closes the control window and the controller.
  virtual void CloseMiniX() = 0;
};

// The process-wide tube controller library: the installed one, else the simulated one.
TMiniXLib& MiniXLib();
// Installs `lib` (not owned); nullptr goes back to the simulated one.
void SetMiniXLib(TMiniXLib* lib);
