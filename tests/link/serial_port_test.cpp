// The serial port and its receive thread, on a pseudo-terminal of the test's own (the test plays
// the far end). How much processor time an idle or lost port takes, and how long its destruction
// takes, are figures of bench/serial_port_cpu.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "link/serial_port.h"
#include "support/test_support.h"

namespace {

class SerialPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    qputenv("HELMDECK_COM3", pty.Path().toLocal8Bit());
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
  // Waits, processing events (the receive thread's hand-overs), until `done`.
  bool WaitUntil(const std::function<bool()>& done) { return WaitForEvents(done); }
  // Waits, processing no events (so nothing is handed over), until the receive thread has read
  // `n` bytes in all.
  bool WaitRead(qint64 n) {
    return WaitFor([&] { return port->Traffic().nRead >= n; });
  }

  TBarePty pty;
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
  EXPECT_EQ(TSerialPort::DevicePath(cpCOM3), pty.Path());
  qunsetenv("HELMDECK_COM1");
  EXPECT_EQ(TSerialPort::DevicePath(cpCOM1), QStringLiteral("/dev/ttyS0"));
}

TEST_F(SerialPortTest, OpensTheMappedDeviceRawAndExclusively) {
  port->SetCommPort(cpCOM3);
  ASSERT_TRUE(port->OpenPort(port->CommPort()));
  EXPECT_EQ(port->OpenPath(), pty.Path());
  EXPECT_GE(port->ComHandle(), 0);
  // Raw both ways: no CR/LF translation, no echo.
  port->SendData("RS 3\r\n\n", 7);
  EXPECT_EQ(pty.Read(7), QByteArray("RS 3\r\n\n"));
  pty.Write("12\r\n\r");
  ASSERT_TRUE(WaitUntil([&] { return !Bursts.isEmpty(); }));
  EXPECT_EQ(Bursts.join(), QByteArray("12\r\n\r"));
  EXPECT_EQ(Order, QStringList({"On", "After"}));
  // A second port cannot open the same device.
  TSerialPort other;
  EXPECT_FALSE(other.OpenPort(cpCOM3));
  EXPECT_EQ(other.LastErr, 999);
  // Closing lets it in.
  EXPECT_TRUE(port->ClosePort());
  EXPECT_FALSE(port->PortIsOpen());
  EXPECT_TRUE(other.OpenPort(cpCOM3));
}

TEST_F(SerialPortTest, MissingDeviceFailsWith999) {
  qputenv("HELMDECK_COM4", "/nonexistent/tty");
  EXPECT_FALSE(port->OpenPort(cpCOM4));
  EXPECT_EQ(port->LastErr, 999);
  qunsetenv("HELMDECK_COM4");
}

TEST_F(SerialPortTest, ClosedPortOperations) {
  int transmitted = 0;
  port->OnTransmit = [&](TSerialPort*, const QByteArray&) { ++transmitted; };
  port->SendData("X\r\n", 3);
  EXPECT_EQ(port->LastErr, 999);
  EXPECT_EQ(transmitted, 0);
  port->LastErr = 0;
  port->FlushRX();
  EXPECT_EQ(port->LastErr, 999);
  port->LastErr = 0;
  port->SetBaudRate(br57600);  // stored; no port to apply it to
  EXPECT_EQ(port->LastErr, 999);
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
      WaitForEvents([&] { return Bursts.size() >= 2; });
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
  port->FlushRX();
  EXPECT_TRUE(port->GetData().isEmpty());
  // What comes after the flush is the first thing delivered: the stale line never arrives.
  pty.Write("fresh\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Bursts.join().size() >= 7; }));
  EXPECT_EQ(Bursts.join(), QByteArray("fresh\r\n"));
}

TEST_F(SerialPortTest, AVanishedDeviceIsReportedAndClosed) {
  ASSERT_TRUE(port->OpenPort(cpCOM3));
  QString reason;
  port->OnPortLost = [&](TSerialPort*, const QString& r) { reason = r; };
  pty.Write("last words\r\n");
  ASSERT_TRUE(WaitRead(12));
  pty.Close();
  ASSERT_TRUE(WaitUntil([&] { return !reason.isEmpty(); }));
  EXPECT_FALSE(port->PortIsOpen());
  EXPECT_TRUE(reason.startsWith(pty.Path() + QStringLiteral(": ")));
  EXPECT_EQ(Bursts.join(), QByteArray("last words\r\n"));  // delivered before the loss
  // Nothing is sent to a lost device.
  port->LastErr = 0;
  port->SendData("X\r\n", 3);
  EXPECT_EQ(port->LastErr, 999);
}

TEST_F(SerialPortTest, APortClosedAndOpenedAgainDeliversAtOnce) {
  // A closed port's receive thread sleeps until the port opens; every open wakes it.
  for (const QByteArray& text : {QByteArray("first open"), QByteArray("opened again")}) {
    Bursts.clear();
    ASSERT_TRUE(port->OpenPort(cpCOM3));
    pty.Write(text);
    ASSERT_TRUE(WaitUntil([&] { return Bursts.join().size() >= text.size(); }));
    EXPECT_EQ(Bursts.join(), text);
    EXPECT_TRUE(port->ClosePort());
  }
}

TEST_F(SerialPortTest, DestroyClosesTheDevice) {
  ASSERT_TRUE(port->OpenPort(cpCOM3));
  port.reset();
  // The device is free again for the next port.
  TSerialPort next;
  EXPECT_TRUE(next.OpenPort(cpCOM3));
  EXPECT_EQ(next.LastErr, 0);
}

}  // namespace
