#include "link/serial_port.h"

#include <QMetaObject>
#include <QThread>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// The receive thread: waits for input on the owner's open port, collects what arrives and hands
// each burst over once the line has been quiet for one polling cycle (1 ms), or at once when the
// burst ends a line.
class TRecThread : public QThread {
public:
  explicit TRecThread(TSerialPort* owner) : Owner(owner) {}
  TSerialPort* Owner;
  std::atomic<bool> bStop{false};

protected:
  void run() override;
};

namespace {

constexpr int kPollMs = 1;          // quiet time that ends a burst
constexpr int kIdleWaitMs = 200;    // without the wake-up event: how often an idle thread looks
constexpr qint64 kMaxBurstMs = 100; // a stream without pauses is still delivered this often
constexpr int kReadChunk = 4096;
constexpr int kDrainMs = 200;       // longest wait for written bytes to leave at close

void Drain(int fd) {
  if (fd < 0) return;
  uint64_t v;
  while (::read(fd, &v, sizeof v) > 0) {
  }
}

}  // namespace

int BaudRateValue(TBaudRate rate) {
  static const int values[] = {110,   300,   600,   1200,  2400,   4800,  9600,
                               14400, 19200, 38400, 57600, 115200, 256000};
  int i = int(rate);
  return i >= 0 && i < int(sizeof values / sizeof values[0]) ? values[i] : 9600;
}

// ---------------------------------------------------------------------------------------------

void TRecThread::run() {
  TSerialPort* o = Owner;
  char buf[kReadChunk];
  bool arrived = false;
  qint64 firstMs = 0;
  QElapsedTimer burst;
  burst.start();
  while (!bStop.load()) {
    int gen;
    bool open;
    {
      std::lock_guard<std::mutex> lock(o->mtxPort);
      gen = o->nGeneration;
      open = o->Device.IsOpen() && gen != o->nLostGeneration;
    }
    if (!open) {
      // No port: sleep until one opens (or the port object goes); both write the wake-up event,
      // which stays set until drained, so a wake-up given before this wait is not lost. (Without
      // the event, which the system could not give, it looks now and then.)
      arrived = false;
      pollfd p{o->nWakeFd, POLLIN, 0};
      if (::poll(&p, 1, o->nWakeFd >= 0 ? -1 : kIdleWaitMs) == 0) ++o->nIdleWakeups;
      Drain(o->nWakeFd);
      continue;
    }
    // Waiting on the device without the lock: the handle is only used for I/O below, under the
    // lock, after checking that it still belongs to the same open.
    int fd;
    {
      std::lock_guard<std::mutex> lock(o->mtxPort);
      fd = o->Device.Handle();
    }
    // Nothing pending: input, a hang-up or an error on the line wakes the thread, and so does the
    // wake-up event (a close, a new open, the end), so an idle open port costs no wake-ups.
    pollfd p[2] = {{fd, POLLIN, 0}, {o->nWakeFd, POLLIN, 0}};
    int rc = ::poll(p, 2, arrived ? kPollMs : o->nWakeFd >= 0 ? -1 : kIdleWaitMs);
    if (rc > 0 && (p[1].revents & POLLIN)) {
      Drain(o->nWakeFd);
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    }
    bool got = false;
    bool lineEnded = false;
    bool lost = false;
    QString reason;
    {
      std::lock_guard<std::mutex> lock(o->mtxPort);
      if (gen != o->nGeneration || !o->Device.IsOpen()) continue;
      // One read takes what is there (the port does not block): no count asked first.
      const qint64 r = o->Device.Read(buf, kReadChunk);
      if (r < 0) {
        lost = true;
        reason = TSerialDevice::ErrorText(o->Device.LastError());
      } else if (r > 0) {
        o->nBytesRead += r;
        if (o->bStripNulls.load()) {
          for (qint64 i = 0; i < r; ++i)
            if (buf[i] != 0) o->ReadBuffer.append(buf[i]);
        } else {
          o->ReadBuffer.append(buf, r);
        }
        got = true;
        lineEnded = buf[r - 1] == '\n';
      } else if (rc > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && o->Device.HungUp()) {
        // Nothing queued but the line reports a hang-up or an error.
        lost = true;
        reason = QStringLiteral("the line hung up");
      }
      if (lost) o->nLostGeneration = gen;
    }
    if (got) {
      if (!arrived) firstMs = burst.elapsed();
      arrived = true;
      // A burst that ends a line goes over at once: the controller's replies and data lines end
      // there, and waiting for the quiet cycle would cost a second wake-up for every line of a
      // stream. A burst that stops inside a line waits for the rest (or the quiet cycle).
      if (!lineEnded && burst.elapsed() - firstMs < kMaxBurstMs) continue;
    }
    if (arrived) {
      arrived = false;
      QMetaObject::invokeMethod(o, [o] { o->DeliverBurst(); }, Qt::QueuedConnection);
    }
    if (lost) {
      QMetaObject::invokeMethod(o, [o, gen, reason] { o->PortLost(gen, reason); },
                                Qt::QueuedConnection);
    }
  }
}

// ---------------------------------------------------------------------------------------------

TSerialPort::TSerialPort(QObject* owner) : QObject(owner) {
  LastErr = 0;
  nWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  RecThread = std::make_unique<TRecThread>(this);
  // The system's name of the thread (a process's thread list shows it).
  RecThread->setObjectName(QStringLiteral("hd-receive"));
  bThreadIsRunning = true;
  connect(RecThread.get(), &QThread::finished, this, [this] { bThreadIsRunning = false; },
          Qt::DirectConnection);
  RecThread->start();
}

TSerialPort::~TSerialPort() {
  ClosePort();
  RecThread->bStop = true;
  Wake();
  RecThread->wait();
  bThreadIsRunning = false;
  RecThread.reset();
  if (nWakeFd >= 0) ::close(nWakeFd);
}

void TSerialPort::Wake() {
  if (nWakeFd < 0) return;
  uint64_t one = 1;
  ssize_t r = ::write(nWakeFd, &one, sizeof one);
  (void)r;
}

QString TSerialPort::PortName(TCommPort port) { return QStringLiteral("COM%1").arg(int(port) + 1); }

QString TSerialPort::DevicePath(TCommPort port) {
  int n = int(port) + 1;
  QByteArray env = qgetenv(QStringLiteral("HELMDECK_COM%1").arg(n).toLatin1().constData());
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

bool TSerialPort::OpenPort(TCommPort port) {
  ClosePort();
  {
    std::lock_guard<std::mutex> lock(mtxPort);
    Device.Open(DevicePath(port));
    nOpenError = Device.IsOpen() ? 0 : (Device.LastError() ? Device.LastError() : EIO);
    ++nGeneration;
    ++nResets;
    ++nOpens;
  }
  ApplySettings();
  Wake();
  return PortIsOpen();
}

bool TSerialPort::ClosePort() {
  if (!PortIsOpen()) return true;
  // What was written last (the "CA" of a disconnect) goes out before the purge; an output queue
  // that has drained needs no purge (on a pseudo-terminal the purge would also take back bytes
  // that the other side has not read yet).
  FlushTX();
  FlushRX();
  bool ok;
  {
    std::lock_guard<std::mutex> lock(mtxPort);
    ok = Device.Close();
    ++nGeneration;
    ++nResets;
    ++nOpens;
    ReadBuffer.clear();
  }
  Wake();
  return ok;
}

bool TSerialPort::PortIsOpen() const { return Device.IsOpen(); }

int TSerialPort::ComHandle() const { return Device.Handle(); }

QString TSerialPort::OpenPath() const { return Device.Path(); }

int TSerialPort::DeviceBaud() const { return Device.CurrentBaud(); }

TSerialPort::TTraffic TSerialPort::Traffic() {
  TTraffic t;
  t.nWritten = nBytesWritten;
  std::lock_guard<std::mutex> lock(mtxPort);
  t.nRead = nBytesRead;
  t.nResets = nResets;
  t.nOpens = nOpens;
  t.bOpen = Device.IsOpen() && nGeneration != nLostGeneration;
  t.bUndelivered = !ReadBuffer.isEmpty() || (t.bOpen && Device.BytesWaiting() > 0);
  return t;
}

void TSerialPort::FlushRX() {
  if (!PortIsOpen()) {
    LastErr = kErrNotOpen;
    return;
  }
  std::lock_guard<std::mutex> lock(mtxPort);
  Device.FlushInput();
  ReadBuffer.clear();
  ++nResets;
}

void TSerialPort::FlushTX() {
  if (!PortIsOpen()) {
    LastErr = kErrNotOpen;
    return;
  }
  // A line already written goes out first (a command followed at once by a wait that clears the
  // buffers must still reach the controller): only output that cannot leave is purged.
  if (Device.DrainOutput(kDrainMs)) return;
  std::lock_guard<std::mutex> lock(mtxPort);
  Device.FlushOutput();
  ++nResets;
}

void TSerialPort::SendData(const char* data, int size) {
  if (!PortIsOpen()) {
    LastErr = kErrNotOpen;
    return;
  }
  QByteArray text(data, qstrnlen(data, size_t(size < 0 ? 0 : size)));
  if (OnTransmit) OnTransmit(this, text);
  qint64 n = size > 0 ? Device.Write(data, size, FWriteTO) : 0;
  if (n > 0) nBytesWritten += n;
  if (n < size) {
    LastErr = Device.LastError() ? Device.LastError() : EIO;
  } else {
    LastErr = 0;
  }
  if (AfterTransmit) AfterTransmit(this, text);
}

QByteArray TSerialPort::GetData() {
  QByteArray data;
  {
    std::lock_guard<std::mutex> lock(mtxPort);
    data.swap(ReadBuffer);
  }
  if (OnReceive) OnReceive(this, data);
  if (AfterReceive) AfterReceive(this, data);
  return data;
}

void TSerialPort::DeliverBurst() {
  {
    std::lock_guard<std::mutex> lock(mtxPort);
    if (ReadBuffer.isEmpty()) return;  // an earlier hand-over took these bytes already
  }
  GetData();
}

void TSerialPort::PortLost(int generation, const QString& reason) {
  {
    std::lock_guard<std::mutex> lock(mtxPort);
    if (generation != nGeneration || !Device.IsOpen()) return;  // closed or reopened meanwhile
  }
  QString path = Device.Path();
  // Deliver what arrived before the loss, then close without purging (the device is gone).
  DeliverBurst();
  {
    std::lock_guard<std::mutex> lock(mtxPort);
    Device.Close();
    ++nGeneration;
    ++nResets;
    ++nOpens;
    ReadBuffer.clear();
  }
  Wake();
  if (OnPortLost) OnPortLost(this, path + QStringLiteral(": ") + reason);
}

void TSerialPort::ApplySettings() {
  if (!PortIsOpen()) {
    LastErr = kErrNotOpen;
    return;
  }
  LastErr = 0;
  TSerialSettings s;
  s.nBaud = BaudRateValue(FBaudRate);
  switch (FParityType) {
    case pcNone: s.Parity = TSerialParity::None; break;
    case pcEven: s.Parity = TSerialParity::Even; break;
    case pcOdd: s.Parity = TSerialParity::Odd; break;
    case pcMark: s.Parity = TSerialParity::Mark; break;
    case pcSpace: s.Parity = TSerialParity::Space; break;
  }
  s.nStopHalves = FStopBits == sbOne ? 2 : FStopBits == sbOnePtFive ? 3 : 4;
  s.nDataBits = 4 + int(FDataBits);
  s.bParityCheck = FParityErrorChecking;
  switch (FFlowControl) {
    case fcNone: s.Flow = TSerialFlow::None; break;
    case fcXON_XOFF: s.Flow = TSerialFlow::XonXoff; break;
    case fcRTS_CTS: s.Flow = TSerialFlow::RtsCts; break;
    case fsDSR_DTR: s.Flow = TSerialFlow::DsrDtr; break;
  }
  s.cXon = FXONChar;
  s.cXoff = FXOFFChar;
  bStripNulls = FStripNullChars;
  UnsupportedSettings.clear();
  if (FParityErrorReplacement) UnsupportedSettings.append(QStringLiteral("parity error replacement"));
  bool ok = Device.Apply(s, &UnsupportedSettings);
  ++nSettingsApplied;
  if (!ok) {
    LastErr = Device.LastError();
  } else if (!UnsupportedSettings.isEmpty()) {
    LastErr = EINVAL;
  }
}

#define HD_SETTER(Name, Type)              \
  void TSerialPort::Set##Name(Type v) {    \
    if (F##Name == v) return;              \
    F##Name = v;                           \
    ApplySettings();                       \
  }

HD_SETTER(CommPort, TCommPort)
HD_SETTER(BaudRate, TBaudRate)
HD_SETTER(ParityType, TParityType)
HD_SETTER(ParityErrorChecking, bool)
HD_SETTER(ParityErrorChar, unsigned char)
HD_SETTER(ParityErrorReplacement, bool)
HD_SETTER(StopBits, TStopBits)
HD_SETTER(DataBits, TDataBits)
HD_SETTER(XONChar, unsigned char)
HD_SETTER(XOFFChar, unsigned char)
HD_SETTER(XONLim, quint16)
HD_SETTER(XOFFLim, quint16)
HD_SETTER(ErrorChar, unsigned char)
HD_SETTER(FlowControl, TFlowControl)
HD_SETTER(StripNullChars, bool)
HD_SETTER(EOFChar, unsigned char)
HD_SETTER(ReadTO, quint16)
HD_SETTER(WriteTO, quint16)

#undef HD_SETTER
