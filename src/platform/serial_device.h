#pragma once
// A serial device on POSIX termios: opened raw (no CR/LF translation, no echo, no signals),
// exclusively (TIOCEXCL plus an advisory lock, so a second program cannot open the same line),
// without becoming the controlling terminal, and non-blocking. Reads ask only for what is queued;
// writes are synchronous with a total time-out.
//
// Not thread-safe by itself: the serial port object serialises every call with its own lock.
#include <QByteArray>
#include <QString>
#include <QStringList>

enum class TSerialParity { None, Odd, Even, Mark, Space };
enum class TSerialFlow { None, XonXoff, RtsCts, DsrDtr };

struct TSerialSettings {
  int nBaud = 9600;
  TSerialParity Parity = TSerialParity::None;
  int nStopHalves = 2;  // stop bits times two: 2 = one, 3 = one and a half, 4 = two
  int nDataBits = 8;    // 4..8
  bool bParityCheck = false;
  TSerialFlow Flow = TSerialFlow::None;
  unsigned char cXon = 17;
  unsigned char cXoff = 19;
};

// What a wait for input saw.
enum class TSerialWait { swData, swTimeout, swWoken, swHangUp, swError };

class TSerialDevice {
public:
  TSerialDevice();
  ~TSerialDevice();
  TSerialDevice(const TSerialDevice&) = delete;
  TSerialDevice& operator=(const TSerialDevice&) = delete;

  // Opens `path` for reading and writing. False when it does not exist, is in use or is not a
  // terminal; `LastError` holds the reason (an errno value).
  bool Open(const QString& path);
  // Closes the device (nothing when closed). False when the close itself failed.
  bool Close();
  bool IsOpen() const { return nFd >= 0; }
  int Handle() const { return nFd; }
  QString Path() const { return sPath; }

  // Applies the line settings. Settings that the platform cannot apply (1.5 stop bits, 4 data
  // bits, DSR/DTR flow control, a baud rate without a termios speed) are left out and reported in
  // `unsupported` (one text each); the result is false only when the device refused the rest.
  bool Apply(const TSerialSettings& settings, QStringList* unsupported = nullptr);
  // The baud rate the device is set to now (0 when unknown or closed).
  int CurrentBaud() const;

  // Bytes waiting in the input queue (FIONREAD); -1 when the query failed (device gone).
  int BytesWaiting();
  // Reads at most `max` queued bytes without blocking: the count read, 0 when none, -1 on error.
  qint64 Read(char* buffer, qint64 max);
  // Writes all bytes, waiting at most `timeoutMs` in total; the count written, -1 on error.
  qint64 Write(const char* data, qint64 size, int timeoutMs);
  // Waits up to `timeoutMs` for input, for a hang-up, or for a byte on `wakeFd` (-1: none).
  TSerialWait WaitForInput(int timeoutMs, int wakeFd);
  // True when the other side has hung up or the device reports an error (polled without waiting).
  bool HungUp();

  // Waits (at most `timeoutMs`) until the output queue has gone out on the line (TIOCOUTQ).
  bool DrainOutput(int timeoutMs);
  // Discard the driver's input or output queue (tcflush).
  bool FlushInput();
  bool FlushOutput();

  // errno of the last failed call, 0 after a successful one.
  int LastError() const { return nLastError; }
  static QString ErrorText(int error);

  // The termios speed for a baud rate; false when the platform has none.
  static bool SpeedFor(int baud, unsigned& speed);

private:
  int nFd = -1;
  int nLastError = 0;
  QString sPath;
};
