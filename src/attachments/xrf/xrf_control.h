#pragma once
// The XRF acquisition without widgets: the pulse processor collects a spectrum while the X-ray
// tube shines on the sample. `StartXRF` configures the pulse processor, opens the tube
// controller, switches the high voltage on and waits for the tube current; the spectrum timer then
// reads the spectrum every second until the acquisition time has passed; `SaveSpectrum` writes it
// as a ".mca" file and `EndXRF` switches the tube off and closes both libraries.
//
// The tube is never left on: a start that fails undoes what it opened before it raises, `EndXRF`
// closes whatever is open on every path and may be called any number of times, and destroying
// the object ends a running acquisition. Every wait and timer runs on the program clock.
//
// The runner reads `AcqFinished`, `NewSpecRdy`, `Spectrum`, `TimePassed`, `deadTimeRatio` and
// `sAcqError` and sets `McaFileName`; the window shows the texts and the progress.
#include <QString>
#include <functional>
#include <vector>

#include "attachments/common/device_timer.h"
#include "attachments/xrf/dpp_api.h"
#include "attachments/xrf/minix_lib.h"
#include "attachments/xrf/xrf_error.h"

class TXRFcontrol {
public:
  TXRFcontrol();
  virtual ~TXRFcontrol();
  TXRFcontrol(const TXRFcontrol&) = delete;
  TXRFcontrol& operator=(const TXRFcontrol&) = delete;

  // ---- the acquisition ----------------------------------------------------------------------
  int TotTime = 0;               // acquisition time in seconds
  bool timeDelayFlag = false;    // set by the one-shot delay timer
  TDppHandle objDppApi = 0;      // the pulse processor's library object
  int numdev = 0;                // USB devices found
  int NumChan = 0;               // channels of the last data read (0 .. 8193)
  TDppDataBuffer DataBuffer{};   // counts of the last data read
  int TimePassed = 0;            // seconds of acquisition done
  int InitXrayTimer = 0;         // monitor ticks since the tube was switched on
  std::vector<int32_t> Spectrum; // one entry per configured data point
  bool AcqFinished = false;      // the acquisition time has run out (or the acquisition failed)
  bool NewSpecRdy = false;       // `Spectrum` was refreshed since the runner last read it
  bool readyXray = false;        // the wait for the tube current is over
  MiniX_Monitor MiniXMonitor;    // last monitor reading of the tube
  int deadTimeRatio = 0;         // dead time in percent
  QString McaFileName;           // the run's data file name (set by the runner)
  QString sAcqError;             // why the spectrum timer gave up; empty when it did not
  QString sStartError;           // why the last start returned false; empty when it did not

  // ---- what the window shows ----------------------------------------------------------------
  QString sStatus = "0";         // remaining time
  QString sHighVoltage = "0";
  QString sCurrent = "0";
  QString sDeadTime = "0%";
  int nProgressMax = 100, nProgress = 0;
  std::function<void()> OnChanged;

  // The folder of the pulse processor's configuration file; empty: the maker folder.
  QString sConfigFolder;
  QString ConfigPath() const;

  // ---- operations ---------------------------------------------------------------------------
  // Starts an acquisition of AcqTime seconds into Dpoints channels with the spectrum gain, the
  // tube at XrayHV kV and XrayCurrent µA; `brk` (may be null) is the runner's break flag, which
  // ends the wait for the current. True when the tube reached its current (or the wait was
  // broken); false when it has no tube or the current did not settle within 300 monitor ticks:
  // the acquisition runs all the same and the caller ends it with `EndXRF`. Throws EXRFError
  // (after closing what it opened) when it cannot start.
  bool StartXRF(int AcqTime, int Dpoints, int SpecGain, double XrayHV, double XrayCurrent,
                const bool* brk);
  // High voltage off, both libraries closed. Throws EXRFError("fail to _isMiniXDlg") when the
  // tube controller's window had gone (everything is closed all the same).
  void EndXRF();
  // Writes the last data read as FName + ".mca". Throws EXRFError when it cannot be written.
  void SaveSpectrum(const QString& FName);
  // Shows "XRF setup stored"; stores nothing.
  bool StoreSetup();
  // Waits `ms` milliseconds of program time, processing window messages.
  void Delay(int ms);
  // True while a library is open (between a start and its end).
  bool IsOpen() const { return objDppApi != 0 || bUsbOpen || bMiniXOpened; }

  // ---- timers (public so that tests may tick them) -------------------------------------------
  TDeviceTimer Timer1{"Timer1", 1000};                      // spectrum
  TDeviceTimer XrayMonitorTimer{"XrayMonitorTimer", 1000};  // monitor
  TDeviceTimer timeDelayTimer{"timeDelayTimer", 1000};      // one-shot delay
  void Timer1Timer();
  void XrayMonitorTimerTimer();
  void timeDelayTimerTimer();

protected:
  // Ends a running acquisition without raising (destructors).
  void Shutdown() noexcept;
  void Changed();

private:
  bool DoStart(int AcqTime, int Dpoints, int SpecGain, double XrayHV, double XrayCurrent,
               const bool* brk);
  // Closes whatever is open; true when the tube controller's window had gone. Never raises.
  bool CloseAll() noexcept;
  void CheckNotEnded(unsigned generation) const;
  bool bUsbOpen = false;
  bool bMiniXOpened = false;
  bool bStarting = false;
  unsigned nGeneration = 0;  // counts the closings, so a start sees an end during its waits
};
