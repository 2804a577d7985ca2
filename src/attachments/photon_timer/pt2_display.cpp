/*
 * Runs a measurement on TimeHarp device 0 and streams its records to a file. PTInstalled opens and
 * configures the board, StartPT opens the file and starts measuring, Timer1 then empties the FIFO
 * tick by tick, and StopPT drains the rest and commits the file. ReadBlock is the one path from
 * board to file, used by both the timer and the stop. Results go into display fields, and Changed
 * tells the window to redraw.
 */
#include "attachments/photon_timer/pt2_display.h"

#include <QtEndian>
#include <algorithm>

#include "link/log.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

namespace {
const QString kPT2DisplayTag = QStringLiteral("TfrmPT2Display");
// Reads after the stop until the FIFO is empty; a board that keeps delivering is cut off here.
constexpr int kMaxDrainReads = 4096;
}  // namespace

TPT2Display::TPT2Display() { Timer1.OnTimer = [this] { Timer1Timer(); }; }

TPT2Display::~TPT2Display() {
  OnChanged = nullptr;
  Shutdown();
}

// Runs from destructors, so no exception may leave it. The timer is stopped outside the try block
// and so also after a failed close.
void TPT2Display::Shutdown() noexcept {
  // The boards are closed once when the program ends, whatever happened before.
  try {
    ClosePT();
  } catch (...) {
  }
  Timer1.Stop();
}

void TPT2Display::Changed() {
  if (OnChanged) OnChanged();
}

// Opens and configures device 0, stopping at the first tested call that is refused. sLastError
// then holds the call and its code. On failure SerNo is empty and BaseRes is left as it was. Only
// a failed open shows a message box.
bool TPT2Display::PTInstalled(QString& SerNo, int& BaseRes) {
  LogDebug(kPT2DisplayTag + ".PTInstalled", "called");
  TTH260Lib& lib = TH260Lib();
  SerNo.clear();
  sLastError.clear();
  QByteArray serial;
  if (int r = lib.TH260_OpenDevice(0, serial); r != TH260_ERROR_NONE) {
    sLastError = QString("TH260_OpenDevice: %1").arg(r);
    ShowMessage(" iRetCode <> TH260_ERROR_NONE");
    return false;
  }
  bOpen = true;
  struct TStep {
    const char* name;
    std::function<int()> call;
    bool tested;
  };
  // Called in this order. An entry with `tested` false may fail without ending the set-up.
  const TStep steps[] = {
      {"TH260_Initialize", [&] { return lib.TH260_Initialize(0, kMode); }, true},
      {"TH260_SetSyncDiv", [&] { return lib.TH260_SetSyncDiv(0, 1); }, true},
      {"TH260_SetSyncEdgeTrg", [&] { return lib.TH260_SetSyncEdgeTrg(0, kSyncLevelMv, kSyncEdge); }, true},
      {"TH260_SetInputEdgeTrg", [&] { return lib.TH260_SetInputEdgeTrg(0, 0, kInputLevelMv, kInputEdge); }, true},
      {"TH260_SetSyncChannelOffset", [&] { return lib.TH260_SetSyncChannelOffset(0, 0); }, true},
      {"TH260_SetInputChannelOffset", [&] { return lib.TH260_SetInputChannelOffset(0, 0, 0); }, false},
      {"TH260_SetInputChannelEnable", [&] { return lib.TH260_SetInputChannelEnable(0, 0, 1); }, true},
      {"TH260_SetMeasControl", [&] { return lib.TH260_SetMeasControl(0, 1, 1, 0); }, true},
  };
  double resolution = 0;
  int binSteps = 0;
  int refused = TH260_ERROR_NONE;
  QString refusedCall;
  for (const TStep& s : steps) {
    const int r = s.call();
    if (s.tested && r != TH260_ERROR_NONE) {
      refused = r;
      refusedCall = QLatin1String(s.name);
      break;
    }
  }
  if (refusedCall.isEmpty()) {
    if (int r = lib.TH260_GetBaseResolution(0, resolution, binSteps); r != TH260_ERROR_NONE) {
      refused = r;
      refusedCall = "TH260_GetBaseResolution";
    }
  }
  if (!refusedCall.isEmpty()) {
    // A board that cannot be configured is closed again, so that the next open finds it free.
    sLastError = QString("%1: %2").arg(refusedCall).arg(refused);
    LogError(kPT2DisplayTag + ".PTInstalled", sLastError);
    lib.TH260_CloseDevice(0);
    bOpen = false;
    return false;
  }
  // The number is padded to six places, so 25 is shown with four spaces before it.
  sTimeRes = Format("Time resolution: %6.0f ps", {resolution});
  BaseRes = int(Round(resolution));
  SerNo = QString::fromLatin1(serial.left(kTH260SerialLength));
  Changed();
  LogTrace(kPT2DisplayTag + ".PTInstalled", "finished");
  return true;
}

// The file is opened before the board starts, so records always have somewhere to go. False means
// that nothing is measuring.
bool TPT2Display::StartPT(const QString& DataFileName) {
  LogDebug(kPT2DisplayTag + ".StartPT", "called with: " + DataFileName);
  // A measurement that nobody stopped is stopped now, so that its records reach its own file.
  if (bAcquiring) StopPT();
  // Reset only after the StopPT above, which still needs the earlier run's file name and error
  // flags for its report.
  bWriteFailed = false;
  sWriteError.clear();
  sLastError.clear();
  bMeasEnded = false;
  nRecordsWritten = 0;
  sDataFileName = DataFileName;
  auto f = std::make_unique<TSafeFile>(DataFileName);
  if (!f->Open()) {
    sPTacq = "Photon records cannot be written to " + DataFileName + ": " + f->ErrorString();
    LogError(kPT2DisplayTag + ".StartPT", sPTacq);
    Changed();
    return false;
  }
  // Zero makes the first timer tick read the rates at once.
  nTick = 0;
  bFifoOverflow = false;
  if (const int r = TH260Lib().TH260_StartMeas(0, kAcqTimeMs); r != TH260_ERROR_NONE) {
    // Nothing is measuring: no timer, no stream file (an older file of that name stays).
    sPTacq = "Measurement start failed";
    sLastError = QString("TH260_StartMeas: %1").arg(r);
    LogError(kPT2DisplayTag + ".StartPT", sLastError);
    f->Cancel();
    bRatesVisible = false;
    Changed();
    return false;
  }
  // Handed over only once the board runs, so `file` is set just while a measurement owns it.
  file = std::move(f);
  Timer1.Start();
  bAcquiring = true;
  bRatesVisible = true;
  sPTacq = "Acquisition in progress...";
  Changed();
  return true;
}

// Moves one block from the FIFO to the file. Returns the number of records, 0 for an empty FIFO
// and -1 for a read error. A failed write does not change the result, so draining goes on.
int TPT2Display::ReadBlock() {
  int n = 0;
  if (TH260Lib().TH260_ReadFiFo(0, Buffer.data(), kTH260FifoBlock, n) != TH260_ERROR_NONE) {
    sPTacq = "Read fifo error";
    return -1;
  }
  // The count comes from the library and bounds the loop over Buffer, so it is held to the block
  // size asked for.
  n = std::clamp(n, 0, kTH260FifoBlock);
  if (n == 0) {
    sBytesRead.clear();
    return 0;
  }
  QByteArray bytes(qsizetype(n) * 4, Qt::Uninitialized);
  // Fixes the file's byte order whatever the machine's: 3 records become 12 bytes, lowest byte
  // first.
  for (int i = 0; i < n; ++i) qToLittleEndian(Buffer[size_t(i)], bytes.data() + qsizetype(i) * 4);
  // After one failed write nothing more is written, so the file gets no gap followed by later
  // records; the board is still emptied.
  if (file && !bWriteFailed) {
    if (file->Write(bytes)) {
      nRecordsWritten += n;
    } else {
      bWriteFailed = true;
      sWriteError = file->ErrorString();
      LogError(kPT2DisplayTag + ".Timer1Timer", "photon records not written: " + sWriteError);
    }
  }
  // Bytes of this read alone, not a running total.
  sBytesRead = QString::number(qint64(n) * 4);
  return n;
}

// One tick: rates when due, overflow flag, one FIFO block, then the check for an early end. A
// failing library call only changes a text, so the FIFO is still read after a flag error.
void TPT2Display::Timer1Timer() {
  if (!bAcquiring) return;
  try {
    TTH260Lib& lib = TH260Lib();
    if (nTick == 0) {
      int rate = 0;
      sStartRate = lib.TH260_GetSyncRate(0, rate) == TH260_ERROR_NONE ? Format("%.0n", {double(rate)})
                                                                       : QString("Read Error");
      sStopRate = lib.TH260_GetCountRate(0, 0, rate) == TH260_ERROR_NONE
                      ? Format("%.0n", {double(rate)})
                      : QString("Read Error");
    }
    // Counts 0 to 49, so the rates are read on ticks 1, 51, 101 and so on.
    nTick = (nTick + 1) % 50;
    int flags = 0;
    if (lib.TH260_GetFlags(0, flags) != TH260_ERROR_NONE) {
      sPTacq = "Read flag error";
    } else if (flags & TH260_FLAG_FIFOFULL) {
      bGreenVisible = false;
      bRedVisible = true;
      sFIFOWarning = "FIFO overflow";
      // Stays set until the next StartPT, so StopPT can report an overflow seen on a single tick.
      bFifoOverflow = true;
    }
    ReadBlock();
    int ended = 0;
    if (!bMeasEnded && lib.TH260_GetMeasEnded(0, ended) == TH260_ERROR_NONE && ended) {
      // Logged once per measurement. The timer keeps running and emptying the FIFO until StopPT.
      bMeasEnded = true;
      LogWarn(kPT2DisplayTag + ".Timer1Timer", "the board ended the measurement by itself");
    }
  } catch (const std::exception& e) {
    sPTacq = QString::fromUtf8(e.what());
    LogError(kPT2DisplayTag + ".Timer1Timer", sPTacq);
  }
  Changed();
}

// Stops the board, drains it and settles the file. True only if a measurement was running, no read
// failed and the file was committed; a call while idle returns false.
bool TPT2Display::StopPT() {
  LogDebug(kPT2DisplayTag + ".StopPT", "called");
  TTH260Lib& lib = TH260Lib();
  QStringList report;
  if (lib.TH260_StopMeas(0) != TH260_ERROR_NONE) report << "Stop Error";
  // What the board still holds goes into the file before it is closed.
  bool drained = true;
  if (bAcquiring) {
    for (int i = 0; i < kMaxDrainReads; ++i) {
      const int n = ReadBlock();
      if (n < 0) {
        drained = false;
        report << "Read fifo error";
      }
      if (n <= 0) break;
    }
    int ended = 0;
    if (!bMeasEnded && lib.TH260_GetMeasEnded(0, ended) == TH260_ERROR_NONE && ended) bMeasEnded = true;
  }
  bool complete = bAcquiring && drained && !bWriteFailed;
  if (file) {
    // Commit is tried only if every write succeeded; a failed write or commit ends in Cancel.
    if (!bWriteFailed && !file->Commit()) {
      bWriteFailed = true;
      sWriteError = file->ErrorString();
    }
    if (bWriteFailed) {
      file->Cancel();
      complete = false;
    }
    file.reset();
  }
  if (bWriteFailed) report << "Photon records not saved in " + sDataFileName + ": " + sWriteError;
  if (bMeasEnded) report << "The measurement ended by itself before the stop";
  // Empty when nothing went wrong, which clears the acquisition text; otherwise the problems are
  // joined in the order found.
  sPTacq = report.join("; ");
  Timer1.Stop();
  bAcquiring = false;
  bRatesVisible = false;
  if (bFifoOverflow) {
    bRedVisible = true;
    bGreenVisible = false;
    sFIFOWarning = "FIFO overflow during last aquisition";
  } else {
    bRedVisible = false;
    bGreenVisible = true;
    sFIFOWarning = "No overflow during last aquisition";
  }
  sStartRate.clear();
  sStopRate.clear();
  if (!sPTacq.isEmpty()) LogWarn(kPT2DisplayTag + ".StopPT", sPTacq);
  Changed();
  LogTrace(kPT2DisplayTag + ".StopPT", "finished");
  return complete;
}

// Stops a running measurement first, so its records are saved while the board is still open.
// Devices 0 to 3 are all closed, though PTInstalled opens only 0.
void TPT2Display::ClosePT() {
  LogDebug(kPT2DisplayTag + ".ClosePT", "called");
  if (bAcquiring) StopPT();
  TTH260Lib& lib = TH260Lib();
  for (int dev = 0; dev <= 3; ++dev) lib.TH260_CloseDevice(dev);
  bOpen = false;
  Changed();
}
