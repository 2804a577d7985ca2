/*
 * Simulates an X-ray tube controller whose window, start state and high voltage decide how it
 * answers. WindowThere is the common gate: it combines the program clock with a flag set by a real
 * thread, and the start and high-voltage-on commands and the serial number depend on it. The mutex
 * guards only the two flags shared with that thread; the other state belongs to the calling side.
 * OpenMiniX starts the thread and StopThread ends it, from CloseMiniX or the destructor.
 */
#include "attachments/xrf/sim_minix.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

TSimMiniX::~TSimMiniX() { StopThread(); }

void TSimMiniX::StopThread() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(mtx);
    // Set under the lock, so the thread cannot miss the request between testing the flag and
    // starting to wait.
    bCloseRequest = true;
  }
  cv.notify_all();
  worker.join();
  std::lock_guard<std::mutex> lk(mtx);
  // Both flags are reset after the join; a request left standing would end the thread of the next
  // OpenMiniX at once.
  bWindowBuilt = false;
  bCloseRequest = false;
}

bool TSimMiniX::WindowThere() {
  if (Window == mwAlreadyOpen) return true;
  if (!bOpen || Window == mwNever) return false;
  const qint64 since = Clock().NowMs() - nOpenMs;
  // With the default 200 ms, a window opened at 1000 is absent at 1199 and can be there from 1200.
  if (since < nAppearMs) return false;
  if (Window == mwVanishes && since >= nVanishMs) {
    // The loss takes effect when a call first asks for the window after nVanishMs, not at that
    // instant; until then bHV stays as it was.
    if (!bVanished) {
      bVanished = true;
      bHV = false;  // the controller drops its high voltage with its window
      bStarted = false;
    }
    return false;
  }
  // The delay has passed: the window is there as soon as its thread has built it.
  std::unique_lock<std::mutex> lk(mtx);
  cv.wait_for(lk, std::chrono::seconds(10), [this] { return bWindowBuilt; });
  return bWindowBuilt;
}

bool TSimMiniX::isMiniXDlg() {
  Calls << "isMiniXDlg()";
  return WindowThere();
}

void TSimMiniX::OpenMiniX() {
  Calls << "OpenMiniX()";
  if (bOpen) return;
  bOpen = true;
  bVanished = false;
  nOpenMs = Clock().NowMs();
  if (Window == mwNever || Window == mwAlreadyOpen) return;
  ++nThreadsStarted;
  worker = std::thread([this] {
    std::unique_lock<std::mutex> lk(mtx);
    bWindowBuilt = true;  // the control window of the library
    cv.notify_all();
    cv.wait(lk, [this] { return bCloseRequest; });
    bWindowBuilt = false;
  });
}

void TSimMiniX::SendMiniXCommand(uint8_t command) {
  Calls << QString("SendMiniXCommand(%1)").arg(command);
  Commands << command;
  // Handled before the window test, so the high voltage goes off even without a window.
  if (command == mxcHighVoltageOff) {
    bHV = false;
    return;
  }
  if (!WindowThere()) return;
  if (command == mxcStart) bStarted = true;
  // A repeated on command is ignored, so it does not restart the rise of the current from nHVOnMs.
  if (command == mxcHighVoltageOn && bStarted && nSerial > 0 && !bHV) {
    bHV = true;
    nHVOnMs = Clock().NowMs();
  }
}

long TSimMiniX::ReadMiniXSerialNumber() {
  Calls << "ReadMiniXSerialNumber()";
  return WindowThere() && bStarted ? nSerial : 0;
}

void TSimMiniX::SetMiniXHV(double kV) {
  Calls << QString("SetMiniXHV(%1)").arg(kV);
  fSetHV = kV;
}

void TSimMiniX::SetMiniXCurrent(double uA) {
  Calls << QString("SetMiniXCurrent(%1)").arg(uA);
  fSetCurrent = uA;
}

bool TSimMiniX::ReadMiniXSettings(MiniX_Settings& settings) {
  Calls << "ReadMiniXSettings()";
  settings.HighVoltage_kV = fSetHV;
  settings.Current_uA = fSetCurrent;
  return WindowThere();
}

void TSimMiniX::ReadMiniXMonitor(MiniX_Monitor& m) {
  Calls << "ReadMiniXMonitor()";
  const bool there = WindowThere();
  m = MiniX_Monitor();
  m.mxmRefreshed = there ? 1 : 0;
  m.mxmInterLock = 1;
  m.mxmTemperature = fTemperature;
  m.mxmEnabledCmds = bStarted ? 0x07 : 0x01;
  if (!bHV) return;
  const double since = double(Clock().NowMs() - nHVOnMs);
  double part = fNeverFraction;
  // With a set point of 40 µA and a settle time of 4000 ms, the reading 1000 ms after high voltage
  // on is 10 µA.
  if (Current == mcSettles) part = nSettleMs > 0 ? std::min(1.0, since / nSettleMs) : 1.0;
  m.mxmHighVoltage_kV = fSetHV;
  m.mxmCurrent_uA = fSetCurrent * part;
  m.mxmPower_mW = m.mxmHighVoltage_kV * m.mxmCurrent_uA;
  m.mxmHVOn = 1;
  m.mxmStatusInd = 1;
}

void TSimMiniX::CloseMiniX() {
  Calls << "CloseMiniX()";
  StopThread();
  bOpen = false;
  bStarted = false;
}

TSimMiniX& SimulatedMiniX() {
  static TSimMiniX sim;
  return sim;
}

namespace {
TMiniXLib* gMiniX = nullptr;
}

TMiniXLib& MiniXLib() { return gMiniX ? *gMiniX : SimulatedMiniX(); }
void SetMiniXLib(TMiniXLib* lib) { gMiniX = lib; }
