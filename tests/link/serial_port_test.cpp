// The serial port and its receive thread, on a pseudo-terminal of the test's own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

#include "link/serial_port.h"
#include "platform/clock.h"
#include "support/test_support.h"

namespace {

// The far end of a port: a pseudo-terminal master. The port opens the slave.
class TPty {
public:
  TPty() {
    nMaster = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(nMaster);
    unlockpt(nMaster);
    sSlave = QString::fromLocal8Bit(ptsname(nMaster));
    termios t{};
    tcgetattr(nMaster, &t);
    cfmakeraw(&t);
    tcsetattr(nMaster, TCSANOW, &t);
  }
  ~TPty() { Close(); }
  void Close() {
    if (nMaster >= 0) ::close(nMaster);
    nMaster = -1;
  }
  void Write(const QByteArray& b) {
    qint64 done = 0;
    while (done < b.size()) {
      ssize_t n = ::write(nMaster, b.constData() + done, size_t(b.size() - done));
      if (n > 0) done += n;
      else ::usleep(200);
    }
  }
  QByteArray Read(int timeoutMs) {
    QByteArray out;
    pollfd p{nMaster, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) > 0) {
      char buf[1024];
      ssize_t n = ::read(nMaster, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, n);
      timeoutMs = 20;
    }
    return out;
  }
  int nMaster = -1;
  QString sSlave;
};

class SerialPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    qputenv("HELMDECK_COM3", pty.sSlave.toLocal8Bit());
    port = std::make_unique<TSerialPort>();
    port->OnReceive = [this](TSerialPort*, const QByteArray& d) {
      Bursts.append(d);
      Order.append(QStringLiteral("On"));
    };
    port->AfterReceive = [this](TSerialPort*, const QByteArray&) { Order.append(QStringLiteral("After")); };
  }
  void TearDown() override {
    port.reset();
    qunsetenv("HELMDECK_COM3");
  }
  template <class F>
  bool WaitUntil(F done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      Clock().Tick(5);
    }
    return true;
  }
  // Waits, processing no events (so nothing is handed over), until the receive thread has read
  // `n` bytes in all.
  bool WaitRead(qint64 n) {
    QElapsedTimer t;
    t.start();
    while (port->Traffic().nRead < n) {
      if (t.elapsed() > 10000) return false;
      QThread::msleep(1);
    }
    return true;
  }

  TPty pty;
  std::unique_ptr<TSerialPort> port;
  QList<QByteArray> Bursts;
  QStringList Order;
};

TEST_F(SerialPortTest, DefaultsAndPortNames) {
  EXPECT_EQ(port->CommPort(), cpCOM2);
  EXPECT_EQ(port->BaudRate(), br9600);
  EXPECT_EQ(port->DataBits(), db8);
  EXPECT_EQ(port->ReadTO(), 5000);
  EXPECT_EQ(port->XOFFLim(), 2048);
  EXPECT_EQ(port->ComHandle(), -1);
  EXPECT_EQ(port->LastErr, 0);
  EXPECT_TRUE(port->ThreadIsRunning());
  EXPECT_EQ(TSerialPort::PortName(cpCOM1), QStringLiteral("COM1"));
  EXPECT_EQ(TSerialPort::DevicePath(cpCOM3), pty.sSlave);
  qunsetenv("HELMDECK_COM1");
  EXPECT_EQ(TSerialPort::DevicePath(cpCOM1), QStringLiteral("/dev/ttyS0"));
}

TEST_F(SerialPortTest, OpensTheMappedDeviceRawAndExclusively) {
  port->SetCommPort(cpCOM3);
  ASSERT_TRUE(port->OpenPort(port->CommPort()));
  EXPECT_EQ(port->OpenPath(), pty.sSlave);
  EXPECT_GE(port->ComHandle(), 0);
  // Raw both ways: no CR/LF translation, no echo.
  port->SendData("RS 3\r\n\n", 7);
  EXPECT_EQ(pty.Read(500), QByteArray("RS 3\r\n\n"));
  pty.Write("12\r\n\r");
  ASSERT_TRUE(WaitUntil([&] { return !Bursts.isEmpty(); }));
  EXPECT_EQ(Bursts.join(), QByteArray("12\r\n\r"));
  EXPECT_EQ(Order, QStringList({"On", "After"}));
  // A second port cannot open the same device.
  TSerialPort other;
  EXPECT_FALSE(other.OpenPort(cpCOM3));
  EXPECT_EQ(other.LastErr, TSerialPort::kErrNotOpen);
  // Closing lets it in.
  EXPECT_TRUE(port->ClosePort());
  EXPECT_FALSE(port->PortIsOpen());
  EXPECT_TRUE(other.OpenPort(cpCOM3));
}

TEST_F(SerialPortTest, MissingDeviceFailsWith999) {
  qputenv("HELMDECK_COM4", "/nonexistent/tty");
  EXPECT_FALSE(port->OpenPort(cpCOM4));
  EXPECT_EQ(port->LastErr, TSerialPort::kErrNotOpen);
  qunsetenv("HELMDECK_COM4");
}

TEST_F(SerialPortTest, ClosedPortOperations) {
  int transmitted = 0;
  port->OnTransmit = [&](TSerialPort*, const QByteArray&) { ++transmitted; };
  port->SendData("X\r\n", 3);
  EXPECT_EQ(port->LastErr, TSerialPort::kErrNotOpen);
  EXPECT_EQ(transmitted, 0);
  port->LastErr = 0;
  port->FlushRX();
  EXPECT_EQ(port->LastErr, TSerialPort::kErrNotOpen);
  port->LastErr = 0;
  port->SetBaudRate(br57600);  // stored; no port to apply it to
  EXPECT_EQ(port->LastErr, TSerialPort::kErrNotOpen);
  EXPECT_EQ(port->BaudRate(), br57600);
}

TEST_F(SerialPortTest, SettingsAreAppliedOnlyWhenChanged) {
  ASSERT_TRUE(port->OpenPort(cpCOM3));
  const int applied = port->nSettingsApplied;
  port->SetBaudRate(br9600);
  port->SetDataBits(db8);
  EXPECT_EQ(port->nSettingsApplied, applied);
  port->SetBaudRate(br57600);
  EXPECT_EQ(port->nSettingsApplied, applied + 1);
  EXPECT_EQ(port->DeviceBaud(), 57600);
  EXPECT_EQ(port->LastErr, 0);
  // What Linux cannot do is reported in LastErr and otherwise left out.
  port->SetStopBits(sbOnePtFive);
  EXPECT_NE(port->LastErr, 0);
  EXPECT_EQ(port->DeviceBaud(), 57600);
  port->SetStopBits(sbOne);
  EXPECT_EQ(port->LastErr, 0);
  port->SetDataBits(db4);
  EXPECT_NE(port->LastErr, 0);
  port->SetDataBits(db8);
  port->SetFlowControl(fsDSR_DTR);
  EXPECT_NE(port->LastErr, 0);
  port->SetFlowControl(fcNone);
  port->SetBaudRate(br14400);
  EXPECT_NE(port->LastErr, 0);
}

TEST_F(SerialPortTest, BurstsAreCutAtQuietLineAndBigOnesArriveWhole) {
  ASSERT_TRUE(port->OpenPort(cpCOM3));
  QByteArray big;
  for (int i = 0; i < 10000; ++i) big.append(char('a' + i % 26));
  // What the receive thread collected before the hand-over runs goes over in one piece, however
  // many reads (and quiet moments of a loaded machine) it took.
  pty.Write(big);
  ASSERT_TRUE(WaitRead(big.size()));
  EXPECT_TRUE(Bursts.isEmpty());
  EXPECT_TRUE(port->Traffic().bUndelivered);
  ASSERT_TRUE(WaitUntil([&] { return Bursts.join().size() >= big.size(); }));
  EXPECT_EQ(Bursts.size(), 1);
  EXPECT_EQ(Bursts.join(), big);
  EXPECT_FALSE(port->Traffic().bUndelivered);
  // Bursts keep their order and lose nothing when the line goes quiet between them.
  Bursts.clear();
  pty.Write("first");
  ASSERT_TRUE(WaitUntil([&] { return Bursts.size() == 1; }));
  QThread::msleep(20);
  pty.Write("second");
  ASSERT_TRUE(WaitUntil([&] { return Bursts.size() == 2; }));
  EXPECT_EQ(Bursts, QList<QByteArray>({"first", "second"}));
}

TEST_F(SerialPortTest, TheHandOverNeverBlocksTheReceiveThread) {
  // A receiver that waits (processing events) for the next burst inside its handler, as a query
  // started from a timer inside the reply parser does: the next burst still arrives.
  ASSERT_TRUE(port->OpenPort(cpCOM3));
  bool nested = false;
  port->OnReceive = [&](TSerialPort*, const QByteArray& d) {
    Bursts.append(d);
    if (d == "one" && !nested) {
      nested = true;
      pty.Write("two");
      QElapsedTimer t;
      t.start();
      while (Bursts.size() < 2 && t.elapsed() < 2000) Clock().Tick(5);
    }
  };
  pty.Write("one");
  ASSERT_TRUE(WaitUntil([&] { return Bursts.size() >= 2; }));
  EXPECT_EQ(Bursts, QList<QByteArray>({"one", "two"}));
}

TEST_F(SerialPortTest, FlushRXEmptiesWhatWasCollected) {
  ASSERT_TRUE(port->OpenPort(cpCOM3));
  pty.Write("stale\r\n");
  // Collected by the receive thread, its hand-over on the way.
  ASSERT_TRUE(WaitRead(7));
  const int resets = port->Traffic().nResets;
  port->FlushRX();
  EXPECT_FALSE(port->Traffic().bUndelivered);
  EXPECT_EQ(port->Traffic().nResets, resets + 1);
  for (int i = 0; i < 20; ++i) Clock().Tick(5);
  EXPECT_TRUE(Bursts.isEmpty()) << Bursts.join().toStdString();
  EXPECT_TRUE(port->GetData().isEmpty());
  // What comes after the flush arrives.
  Bursts.clear();
  pty.Write("fresh\r\n");
  ASSERT_TRUE(WaitUntil([&] { return !Bursts.isEmpty(); }));
  EXPECT_EQ(Bursts.join(), QByteArray("fresh\r\n"));
}

TEST_F(SerialPortTest, AVanishedDeviceIsReportedAndClosedWithoutSpinning) {
  ASSERT_TRUE(port->OpenPort(cpCOM3));
  QString reason;
  port->OnPortLost = [&](TSerialPort*, const QString& r) { reason = r; };
  pty.Write("last words\r\n");
  QThread::msleep(20);
  pty.Close();
  ASSERT_TRUE(WaitUntil([&] { return !reason.isEmpty(); }));
  EXPECT_FALSE(port->PortIsOpen());
  EXPECT_TRUE(reason.startsWith(pty.sSlave + QStringLiteral(": ")));
  EXPECT_EQ(Bursts.join(), QByteArray("last words\r\n"));  // delivered before the loss
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  QThread::msleep(300);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  const double ms = (b.tv_sec - a.tv_sec) * 1000.0 + (b.tv_nsec - a.tv_nsec) / 1e6;
  EXPECT_LT(ms, 60.0);
}

TEST_F(SerialPortTest, AClosedPortSleepsUntilItIsOpened) {
  // Nothing open: the receive thread does not wake up to look (an idle console costs nothing);
  // an open wakes it at once.
  QThread::msleep(450);
  EXPECT_EQ(port->IdleWakeups(), 0);
  for (const QByteArray& text : {QByteArray("first open"), QByteArray("opened again")}) {
    Bursts.clear();
    ASSERT_TRUE(port->OpenPort(cpCOM3));
    pty.Write(text);
    ASSERT_TRUE(WaitUntil([&] { return Bursts.join().size() >= text.size(); }));
    EXPECT_EQ(Bursts.join(), text);
    EXPECT_TRUE(port->ClosePort());
    QThread::msleep(450);
    EXPECT_EQ(port->IdleWakeups(), 0);
  }
}

TEST_F(SerialPortTest, DestroyIsQuick) {
  ASSERT_TRUE(port->OpenPort(cpCOM3));
  QElapsedTimer t;
  t.start();
  port.reset();
  EXPECT_LT(t.elapsed(), 500);
}

}  // namespace
