#pragma once
// The ORTEC 9353 photon timer without widgets, reached through its server (config9353.h).
// `PTInstalled` opens and configures it, `StartPT` starts an acquisition into a folder, the
// display timer shows the FIFO status every second (an overflow there decides the lamp after the
// stop), `StopPT` stops and saves the data to a file, `ClosePT` closes the device.
//
// A refused server call is reported in the status text (or, for the open, in the result) and the
// operation goes on as far as it can; a refused configuration closes the device it opened and
// gives false. `ClosePT` and the end of the program stop a running acquisition first.
#include <QString>
#include <functional>

#include "attachments/common/device_timer.h"
#include "attachments/photon_timer/config9353.h"

class TPTDisplay {
public:
  TPTDisplay();
  virtual ~TPTDisplay();
  TPTDisplay(const TPTDisplay&) = delete;
  TPTDisplay& operator=(const TPTDisplay&) = delete;

  static constexpr const char* kDeviceName = "ORTEC9353-0";
  static constexpr uint32_t kInput57Value = 1096213344u;  // 13.430511474609375 as a float

  // ---- state --------------------------------------------------------------------------------
  bool bFifoOverflow = false;
  bool bAcquiring = false;
  bool bOpen = false;
  QString sLastError;          // the last refused call ("ORTEC 9353 method 53: -5")

  // ---- what the window shows ----------------------------------------------------------------
  QString sPTacq;
  bool bGreenVisible = false, bYellowVisible = false, bRedVisible = false;
  QString sFIFOWarning;
  bool bIndicatorVisible = false;  // the acquiring indicator
  QString sStartRate, sStopRate;   // the server reports no rates: they stay empty
  std::function<void()> OnChanged;

  // ---- operations ---------------------------------------------------------------------------
  // Opens "ORTEC9353-0", reads its identification into `text` and configures it; false (text
  // empty, device closed again) when the server is missing, the open fails or a call is refused.
  bool PTInstalled(QString& text);
  // Starts an acquisition into the folder of the run's data file; false, with the reason in the
  // status text ("ORTEC 9353 method 51: -7"), when the device is not open or refuses the start
  // (nothing acquires then).
  bool StartPT(const QString& folder);
  // Stops the acquisition and saves its data to FileName; "File not saved" (and false) when
  // that fails.
  bool StopPT(const QString& FileName);
  void ShowFIFOStatus();
  // Stops a running acquisition, then closes the device.
  void ClosePT();

  TDeviceTimer Timer1{"Timer1", 1000};
  void Timer1Timer();

protected:
  void Shutdown() noexcept;
  void Changed();

private:
  // Tests a server result; a failure raises EPhotonTimerError naming the method.
  void Check(int slot, int result);
  // Waits `ms` of program time, processing window messages.
  static void Wait(int ms);
  IIConfig9353LV* server = nullptr;
};
