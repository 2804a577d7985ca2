#pragma once
// The serial port component and its receive thread.
//
// `TSerialPort` opens one of the ports "COM1" to "COM8", applies line settings and time-outs,
// writes byte blocks and runs one background thread, `TRecThread`, that collects incoming bytes
// and hands each burst (what arrived until the line fell quiet for a polling cycle) to the
// user-interface thread. The hand-over is a queued call: the receive thread never waits for the
// receiver, so a receiver that processes events (and starts another query from a timer) cannot
// stall the reception of its own reply. Bursts are delivered in the order they arrived.
//
// The COM names map to device paths through the environment: HELMDECK_COM1 .. HELMDECK_COM8
// (for example HELMDECK_COM3=/dev/pts/7); without a variable COMn is /dev/ttyS<n-1>.
//
// A device that disappears while open (a pulled USB adaptor, a closed pseudo-terminal: reads
// fail or the line hangs up) is closed by the receive thread, and `OnPortLost` reports it on the
// user-interface thread; nothing spins.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/serial_device.h"

enum TCommPort { cpCOM1, cpCOM2, cpCOM3, cpCOM4, cpCOM5, cpCOM6, cpCOM7, cpCOM8 };
enum TBaudRate {
  br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br57600,
  br115200, br256000
};
enum TParityType { pcNone, pcEven, pcOdd, pcMark, pcSpace };
enum TStopBits { sbOne, sbOnePtFive, sbTwo };
enum TDataBits { db4, db5, db6, db7, db8 };
enum TFlowControl { fcNone, fcXON_XOFF, fcRTS_CTS, fsDSR_DTR };

// Bits per second of a `TBaudRate`.
int BaudRateValue(TBaudRate rate);

class TSerialPort;
class TRecThread;

// Data events: (sender, data as 8-bit text).
using TSerialDataEvent = std::function<void(TSerialPort* sender, const QByteArray& data)>;
// The device went away: (sender, the reason as text).
using TSerialLostEvent = std::function<void(TSerialPort* sender, const QString& reason)>;

class TSerialPort : public QObject {
  Q_OBJECT
public:
  // `LastErr` when an operation needs an open port and none is open.
  static constexpr int kErrNotOpen = 999;

  explicit TSerialPort(QObject* owner = nullptr);
  ~TSerialPort() override;

  // The device path that "COMn" stands for (HELMDECK_COMn, else /dev/ttyS<n-1>).
  static QString DevicePath(TCommPort port);
  // "COM1" .. "COM8".
  static QString PortName(TCommPort port);

  bool OpenPort(TCommPort port);
  bool ClosePort();
  bool PortIsOpen() const;
  void FlushRX();
  void FlushTX();
  void SendData(const char* data, int size);
  // Delivers the collected bytes: fires `OnReceive` and `AfterReceive` and returns them. Runs on
  // the user-interface thread (the receive thread's hand-over calls it there).
  QByteArray GetData();

  // Properties (each setter re-applies the settings to an open port when the value changes).
  int ComHandle() const;
  TCommPort CommPort() const { return FCommPort; }
  void SetCommPort(TCommPort v);
  TBaudRate BaudRate() const { return FBaudRate; }
  void SetBaudRate(TBaudRate v);
  TParityType ParityType() const { return FParityType; }
  void SetParityType(TParityType v);
  bool ParityErrorChecking() const { return FParityErrorChecking; }
  void SetParityErrorChecking(bool v);
  unsigned char ParityErrorChar() const { return FParityErrorChar; }
  void SetParityErrorChar(unsigned char v);
  bool ParityErrorReplacement() const { return FParityErrorReplacement; }
  void SetParityErrorReplacement(bool v);
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits v);
  TDataBits DataBits() const { return FDataBits; }
  void SetDataBits(TDataBits v);
  unsigned char XONChar() const { return FXONChar; }
  void SetXONChar(unsigned char v);
  unsigned char XOFFChar() const { return FXOFFChar; }
  void SetXOFFChar(unsigned char v);
  quint16 XONLim() const { return FXONLim; }
  void SetXONLim(quint16 v);
  quint16 XOFFLim() const { return FXOFFLim; }
  void SetXOFFLim(quint16 v);
  unsigned char ErrorChar() const { return FErrorChar; }
  void SetErrorChar(unsigned char v);
  TFlowControl FlowControl() const { return FFlowControl; }
  void SetFlowControl(TFlowControl v);
  bool StripNullChars() const { return FStripNullChars; }
  void SetStripNullChars(bool v);
  unsigned char EOFChar() const { return FEOFChar; }
  void SetEOFChar(unsigned char v);
  quint16 ReadTO() const { return FReadTO; }
  void SetReadTO(quint16 v);
  quint16 WriteTO() const { return FWriteTO; }
  void SetWriteTO(quint16 v);

  TSerialDataEvent OnTransmit, AfterTransmit, OnReceive, AfterReceive;
  TSerialLostEvent OnPortLost;

  // 0 after a successful operation, the platform's error code after a failed write or settings
  // call, `kErrNotOpen` when an operation needs an open port and none is open.
  int LastErr = 0;
  // Why the last OpenPort failed (an errno value; 0 when it opened), for a caller that names the
  // reason beside its own message.
  int nOpenError = 0;
  // Settings the platform could not apply at the last settings step (texts), for diagnostics.
  QStringList UnsupportedSettings;
  // How many times settings were written to the device (for tests: an unchanged value writes none).
  int nSettingsApplied = 0;
  // True while the receive thread runs.
  bool ThreadIsRunning() const { return bThreadIsRunning.load(); }
  // How often the receive thread woke up on its own while no port was open (it sleeps until a
  // port opens or the port object goes, so this stays 0; for tests).
  int IdleWakeups() const { return nIdleWakeups.load(); }
  // Device path of the open port (empty when closed).
  QString OpenPath() const;
  // What went over the line: bytes written to and read from the device since the port was made,
  // how often bytes coming in may have been thrown away (flushes, opens, closes, a lost device),
  // how often the device was opened or closed (bytes going out may be lost too), and whether
  // bytes have been read that `OnReceive` has not had yet (collected, or waiting in the device).
  // A test that pairs the port with a simulated peer compares these with the peer's own counts
  // to tell whether anything is still on its way.
  struct TTraffic {
    qint64 nWritten = 0;
    qint64 nRead = 0;
    int nResets = 0;
    int nOpens = 0;
    bool bUndelivered = false;
    bool bOpen = false;
  };
  TTraffic Traffic();
  // Baud rate the open device is set to (0 when closed).
  int DeviceBaud() const;

private:
  friend class TRecThread;
  void ApplySettings();
  void DeliverBurst();
  void PortLost(int generation, const QString& reason);
  void Wake();

  TCommPort FCommPort = cpCOM2;
  TBaudRate FBaudRate = br9600;
  TParityType FParityType = pcNone;
  bool FParityErrorChecking = false;
  unsigned char FParityErrorChar = 0;
  bool FParityErrorReplacement = false;
  TStopBits FStopBits = sbOne;
  TDataBits FDataBits = db8;
  unsigned char FXONChar = 17;
  unsigned char FXOFFChar = 19;
  quint16 FXONLim = 1024;
  quint16 FXOFFLim = 2048;
  unsigned char FErrorChar = 0;
  TFlowControl FFlowControl = fcNone;
  bool FStripNullChars = false;
  unsigned char FEOFChar = 0;
  quint16 FReadTO = 5000;
  quint16 FWriteTO = 5000;

  // Guards the device and `ReadBuffer`; held by the receive thread only around reads.
  mutable std::mutex mtxPort;
  TSerialDevice Device;
  int nLostGeneration = -1;  // the open that the receive thread found gone
  int nGeneration = 0;  // bumped at every open and close, so the thread never reads a stale handle
  QByteArray ReadBuffer;
  qint64 nBytesRead = 0;     // under mtxPort
  qint64 nBytesWritten = 0;  // user-interface thread only
  int nResets = 0;           // under mtxPort
  int nOpens = 0;            // under mtxPort
  std::atomic<bool> bStripNulls{false};
  int nWakeFd = -1;  // eventfd that wakes the receive thread
  std::unique_ptr<TRecThread> RecThread;
  std::atomic<bool> bThreadIsRunning{false};
  std::atomic<int> nIdleWakeups{0};
};
