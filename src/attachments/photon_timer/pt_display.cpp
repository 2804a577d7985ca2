/*
 * Drives the device through the numbered methods of its server and turns their results into the
 * texts and lamp states a window shows. `PTInstalled` has to succeed first, because it obtains the
 * server pointer and sets the open state that a start requires. While an acquisition runs, the
 * timer polls the FIFO status and latches an overflow in `bFifoOverflow`, which the stop then uses
 * for its final lamp. Refusals raised by `Check` are caught inside the install, start, stop and
 * timer methods.
 */
#include "attachments/photon_timer/pt_display.h"

#include <algorithm>

#include "attachments/photon_timer/photon_timer_error.h"
#include "link/log.h"
#include "platform/clock.h"
#include "platform/prompts.h"

namespace {
const QString kPTDisplayTag = QStringLiteral("TfrmPTDisplay");
}

TPTDisplay::TPTDisplay() { Timer1.OnTimer = [this] { Timer1Timer(); }; }

TPTDisplay::~TPTDisplay() {
  // Cleared first, since `ClosePT` ends in `Changed` and would call into an owner that may be
  // going away.
  OnChanged = nullptr;
  Shutdown();
}

void TPTDisplay::Shutdown() noexcept {
  // An exception leaving a noexcept function would terminate the program.
  try {
    if (bOpen || bAcquiring) ClosePT();
  } catch (...) {
  }
  Timer1.Stop();
  server = nullptr;  // released with the program
}

void TPTDisplay::Changed() {
  if (OnChanged) OnChanged();
}

void TPTDisplay::Check(int slot, int result) {
  // Any non-zero result, positive or negative, is a refusal; the text stays in `sLastError` after
  // the exception is caught.
  if (result != 0) {
    sLastError = QString("ORTEC 9353 method %1: %2").arg(slot).arg(result);
    throw EPhotonTimerError(sLastError);
  }
}

void TPTDisplay::Wait(int ms) {
  // The remaining time is read again for each step of at most 10 ms, so 30 ms takes about three
  // steps.
  const qint64 end = Clock().NowMs() + ms;
  while (Clock().NowMs() < end) Clock().Tick(int(std::min<qint64>(10, end - Clock().NowMs())));
}

bool TPTDisplay::PTInstalled(QString& text) {
  LogDebug(kPTDisplayTag + ".PTInstalled", "called");
  text.clear();
  sLastError.clear();
  server = CoIConfig9353Create();
  if (!server) {
    sLastError = "The ORTEC 9353 server is not registered";
    LogError(kPTDisplayTag + ".PTInstalled", sLastError);
    return false;
  }
  try {
    bool ok = false;
    Check(7, server->OpenDevice(QLatin1String(kDeviceName), ok));
    if (!ok) return false;
    // Set before the first configuration call so that the handler below closes the device when one
    // is refused.
    bOpen = true;
    Check(42, server->ReadIdentification(text));
    Check(19, server->Configure19());
    Wait(30);
    Check(68, server->Configure68(-1, 0));
    Wait(30);
    Check(53, server->Configure53(0, 0.5));
    Wait(30);
    Check(68, server->Configure68(0, 0));
    Wait(30);
    Check(53, server->Configure53(1, 0.5));
    Wait(30);
    Check(57, server->Configure57(0, kInput57Value));
    Check(59, server->Configure59(0));
  } catch (const EPhotonTimerError& e) {
    LogError(kPTDisplayTag + ".PTInstalled", e.Message());
    text.clear();
    if (bOpen) {
      server->CloseDevice();
      bOpen = false;
    }
    return false;
  }
  LogTrace(kPTDisplayTag + ".PTInstalled", "finished");
  return true;
}

bool TPTDisplay::StartPT(const QString& folder) {
  LogDebug(kPTDisplayTag + ".StartPT", "called with: " + folder);
  sLastError.clear();
  if (bAcquiring && server) {
    // Nobody stopped the last one: stopped now; its data stays with the server, unsaved.
    server->Stop();
    LogWarn(kPTDisplayTag + ".StartPT", "the last acquisition was not stopped; its data was not saved");
    Timer1.Stop();
    bAcquiring = false;
    bIndicatorVisible = false;
  }
  if (!server || !bOpen) {
    sPTacq = "Photon timer not open";
    Changed();
    return false;
  }
  bFifoOverflow = false;
  try {
    Check(51, server->StartAcquisition(folder, 10000000, 10000, 1000000, 10, 1));
  } catch (const EPhotonTimerError& e) {
    // Nothing acquires: no timer, no indicator.
    sPTacq = e.Message();
    LogError(kPTDisplayTag + ".StartPT", sPTacq);
    Changed();
    return false;
  }
  Timer1.Start();
  bAcquiring = true;
  bIndicatorVisible = true;
  sPTacq = "Acquisition in progress...";
  // Shows the status at once instead of after the first 1000 ms; a refusal here changes the text
  // but the acquisition goes on.
  try {
    ShowFIFOStatus();
  } catch (const EPhotonTimerError& e) {
    sPTacq = e.Message();
    LogError(kPTDisplayTag + ".StartPT", sPTacq);
  }
  Changed();
  return true;
}

bool TPTDisplay::StopPT(const QString& FileName) {
  LogDebug(kPTDisplayTag + ".StopPT", "called with: " + FileName);
  QString error;
  if (server) {
    // A refusal is kept for later, so the timer, lamps and rates are still reset.
    try {
      Check(20, server->Stop());
    } catch (const EPhotonTimerError& e) {
      error = e.Message();
    }
  }
  sPTacq.clear();
  Timer1.Stop();
  bAcquiring = false;
  bIndicatorVisible = false;
  bYellowVisible = false;
  // The latched flag decides, not the latest status: a 1 followed by a 0 shows green while running
  // but red after the stop.
  bRedVisible = bFifoOverflow;
  bGreenVisible = !bFifoOverflow;
  sFIFOWarning = bFifoOverflow ? "FIFO overflow during last aquisition" : "No overflow during last aquisition";
  sStartRate.clear();
  sStopRate.clear();
  bool saved = false;
  if (server) {
    try {
      // The save is reached only when this call gives 0; a -5 leaves `saved` false and the text
      // "ORTEC 9353 method 20: -5".
      Check(20, server->Stop());
      Check(25, server->SaveToFile(FileName, saved));
    } catch (const EPhotonTimerError& e) {
      error = e.Message();
      saved = false;
    }
  }
  if (!error.isEmpty()) {
    sPTacq = error;
    LogError(kPTDisplayTag + ".StopPT", error);
  }
  Changed();
  if (!saved) ShowMessage("File not saved");
  return saved;
}

void TPTDisplay::ShowFIFOStatus() {
  if (!server) return;
  int status = 0;
  Check(66, server->FIFOStatus(status));
  bGreenVisible = status == 0;
  bYellowVisible = status == 1;
  bRedVisible = status == 2;
  switch (status) {
    case 0: sFIFOWarning = "No overflow"; break;
    case 1: sFIFOWarning = "Fast FIFO overflow"; break;
    case 2: sFIFOWarning = "Slow FIFO overflow"; break;
    default: sFIFOWarning = QString("FIFO status %1").arg(status); break;
  }
  // A status outside 0 to 2 lights no lamp but still counts as overflow: 3 shows "FIFO status 3"
  // and sets the flag.
  if (status != 0) bFifoOverflow = true;
  Changed();
}

void TPTDisplay::Timer1Timer() {
  if (!bAcquiring) return;
  try {
    ShowFIFOStatus();
  } catch (const EPhotonTimerError& e) {
    sPTacq = e.Message();
    LogError(kPTDisplayTag + ".Timer1Timer", sPTacq);
    Changed();
  }
}

void TPTDisplay::ClosePT() {
  LogDebug(kPTDisplayTag + ".ClosePT", "called");
  if (!server) return;
  if (bAcquiring) {
    // Nobody stopped it: stopped here; its data stays with the server, unsaved.
    if (server->Stop() != 0) LogError(kPTDisplayTag + ".ClosePT", "stop refused");
    LogWarn(kPTDisplayTag + ".ClosePT", "acquisition stopped by the close; its data was not saved");
    Timer1.Stop();
    bAcquiring = false;
    bIndicatorVisible = false;
  }
  if (int r = server->CloseDevice(); r != 0) {
    sLastError = QString("ORTEC 9353 method 8: %1").arg(r);
    sPTacq = sLastError;
  }
  // Cleared even when the close is refused, so a new start needs `PTInstalled` again.
  bOpen = false;
  Changed();
}
