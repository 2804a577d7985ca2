#pragma once
// The TimeHarp 260 photon timer without widgets. `PTInstalled` opens and configures the board,
// `StartPT` starts a measurement that streams the board's records into a file, the 20 ms timer
// reads the FIFO and shows rates and overflow, `StopPT` stops the measurement and closes the
// file, `ClosePT` closes the board.
//
// No record is lost: the file is created before the measurement starts (a failure is reported
// and nothing starts), stopping reads the FIFO until it is empty before the file is closed, and
// `ClosePT` and the end of the program stop a running measurement first, so the stream file is
// always complete and closed. The file is written to a temporary name and takes its name only
// when it is complete. A measurement that the board ended by itself before the stop, and a file
// that could not be written, are reported in the status text after the stop.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "attachments/common/device_timer.h"
#include "attachments/photon_timer/th260_lib.h"

class TSafeFile;

class TPT2Display {
public:
  TPT2Display();
  virtual ~TPT2Display();
  TPT2Display(const TPT2Display&) = delete;
  TPT2Display& operator=(const TPT2Display&) = delete;

  // ---- settings of the measurement ----------------------------------------------------------
  static constexpr int kMode = TH260_MODE_T2;
  static constexpr int kAcqTimeMs = 60000;
  static constexpr int kSyncLevelMv = 500, kSyncEdge = 0;
  static constexpr int kInputLevelMv = 500, kInputEdge = 0;

  // ---- state --------------------------------------------------------------------------------
  int nTick = 0;               // 0 .. 49; the rates show at 0
  bool bFifoOverflow = false;  // survives until the next start
  bool bAcquiring = false;
  bool bMeasEnded = false;     // the board ended the measurement before the stop
  bool bWriteFailed = false;
  QString sWriteError;
  QString sDataFileName;
  int64_t nRecordsWritten = 0;
  std::vector<uint32_t> Buffer = std::vector<uint32_t>(kTH260FifoBlock);
  bool bOpen = false;          // the board is open

  // ---- what the window shows ----------------------------------------------------------------
  QString sPTacq;              // lblPTacq
  bool bGreenVisible = false;  // imgGreen
  bool bRedVisible = false;    // imgRed
  QString sFIFOWarning;        // lblFIFOWarning
  bool bRatesVisible = false;  // grpRates
  QString sStartRate, sStopRate;
  QString sBytesRead;
  QString sTimeRes = "Time resolution:";
  std::function<void()> OnChanged;

  // ---- operations ---------------------------------------------------------------------------
  // Opens and configures board 0; its serial number and base resolution (ps, rounded). False,
  // with the board closed again, when the open or a configuration call is refused.
  bool PTInstalled(QString& SerNo, int& BaseRes);
  // Starts a measurement into DataFileName; false when the file cannot be created or the board
  // refuses the start (`sLastError` names the call and its code). Nothing runs then, and no
  // stream file is made.
  bool StartPT(const QString& DataFileName);
  // Stops the measurement, reads what the FIFO still holds and closes the file; true when every
  // record is in the file.
  bool StopPT();
  // Stops a running measurement, then closes boards 0 to 3.
  void ClosePT();

  TDeviceTimer Timer1{"Timer1", 20};
  void Timer1Timer();

  // The last refused call ("TH260_Initialize: -3"); empty when none was.
  QString sLastError;

protected:
  void Shutdown() noexcept;
  void Changed();

private:
  // One FIFO read appended to the file: the records read, or -1 when the read was refused.
  int ReadBlock();
  std::unique_ptr<TSafeFile> file;
};
