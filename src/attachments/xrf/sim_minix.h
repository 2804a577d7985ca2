#pragma once
// The simulated X-ray tube controller: a demo device behind the library interface of minix_lib.h.
//
// Opening it starts the library's control-window thread; the window is there once the thread has
// built it and the program's clock has passed the appear delay after opening, so a test clock and
// the thread never race: a caller that asks after the delay waits (briefly, in real time) for the
// thread rather than seeing a window that depends on scheduling. The window may also be open
// already (another program holds the controller), never appear, or vanish a while after opening
// (the controller then drops its high voltage).
//
// Commands are recorded; the start command starts the controller, high voltage on is obeyed only
// by a started controller with a tube (serial number above 0) and high voltage off always. Closing
// the library does not switch the high voltage off: only the off command does, so `HighVoltageOn`
// tells whether a program left the tube on. The monitor record's current rises linearly to its
// set point within the settle time after high voltage on, or never gets nearer than a fraction.
#include <QList>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "attachments/xrf/minix_lib.h"

class TSimMiniX : public TMiniXLib {
public:
  enum TWindow { mwAppears, mwAlreadyOpen, mwNever, mwVanishes };
  enum TCurrent { mcSettles, mcNever };

  TSimMiniX() = default;
  ~TSimMiniX() override;
  TSimMiniX(const TSimMiniX&) = delete;
  TSimMiniX& operator=(const TSimMiniX&) = delete;

  // ---- settings -----------------------------------------------------------------------------
  TWindow Window = mwAppears;
  int nAppearMs = 200;      // program time from opening until the window shows
  int nVanishMs = 5000;     // mwVanishes: program time from opening until it goes
  long nSerial = 2301;      // 0: no tube
  TCurrent Current = mcSettles;
  int nSettleMs = 4000;     // from high voltage on until the current is at its set point
  double fNeverFraction = 0.5;  // mcNever: the current stays at this part of its set point
  double fTemperature = 31.5;

  // ---- what happened ------------------------------------------------------------------------
  bool HighVoltageOn() const { return bHV; }
  bool Opened() const { return bOpen; }
  bool Started() const { return bStarted; }
  QList<int> Commands;     // every command sent, in order
  QStringList Calls;       // every call, in order ("OpenMiniX()", "SetMiniXHV(40)", ...)
  double fSetHV = 0, fSetCurrent = 0;
  int nThreadsStarted = 0;
  bool ThreadRunning() const { return worker.joinable(); }
  // True once the window has been seen to vanish.
  bool Vanished() const { return bVanished; }

  // ---- the library --------------------------------------------------------------------------
  bool isMiniXDlg() override;
  void OpenMiniX() override;
  void SendMiniXCommand(uint8_t command) override;
  long ReadMiniXSerialNumber() override;
  void SetMiniXHV(double kV) override;
  void SetMiniXCurrent(double uA) override;
  bool ReadMiniXSettings(MiniX_Settings& settings) override;
  void ReadMiniXMonitor(MiniX_Monitor& monitor) override;
  void CloseMiniX() override;

private:
  bool WindowThere();  // the window's state now, without logging
  void StopThread();
  bool bOpen = false, bStarted = false, bHV = false, bVanished = false;
  qint64 nOpenMs = 0, nHVOnMs = 0;
  std::thread worker;
  std::mutex mtx;
  std::condition_variable cv;
  bool bWindowBuilt = false;   // set by the window thread
  bool bCloseRequest = false;
};

// The simulated tube controller that answers when no other library is installed.
TSimMiniX& SimulatedMiniX();
