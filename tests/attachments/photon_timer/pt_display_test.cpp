// The ORTEC 9353 photon timer against its simulated server, on the test clock.
#include <gtest/gtest.h>

#include <cstring>

#include "attachments/photon_timer/pt_display.h"
#include "attachments/photon_timer/sim_9353.h"
#include "support/test_support.h"

namespace {

// Runs the photon timer TPTDisplay against a simulated ORTEC 9353 server that records the number,
// arguments and time of each call it gets. The fixture installs that server and a test clock; the
// tests then open the device, start, poll the status timer, stop or close, and compare the
// recorded calls with the expected sequence. A start needs an open device, and a close during an
// acquisition has to stop it first. Failures are set in the simulator by method number and must
// come back as texts, a false result or a message to the user.
class PTDisplay : public testing::Test {
protected:
  PTDisplay() : clock(0), scoped(&clock) { SetConfig9353Server(&server); }
  // The server is a member and dies after this body, so the program must let go of it first.
  ~PTDisplay() override { SetConfig9353Server(nullptr); }
  void Install(TPTDisplay& pt) {
    QString text;
    ASSERT_TRUE(pt.PTInstalled(text));
  }
  TTempMachine machine;
  TScriptedPrompter prompter;
  TTestClock clock;
  TScopedClock scoped;
  TSim9353 server;
};

TEST_F(PTDisplay, InstalledOpensReadsAndConfiguresWithItsPauses) {
  TPTDisplay pt;
  QString text;
  ASSERT_TRUE(pt.PTInstalled(text));
  EXPECT_EQ(text, "ORTEC 9353 S/N 2210");
  // Methods 68 and 53 come twice, once for each value 0 and 1 of their first argument; the
  // argument list below tells the two rounds apart.
  EXPECT_EQ(server.Slots(), (QList<int>{7, 42, 19, 68, 53, 68, 53, 57, 59}));
  QStringList args;
  for (const auto& c : server.Calls) args << c.sArgs;
  EXPECT_EQ(args, (QStringList{"ORTEC9353-0", "", "", "-1,0", "0,0.5", "0,0", "1,0.5", "0,1096213344", "0"}));
  // 30 ms after each of the first five configuration calls, none after the last two.
  QList<qint64> gaps;
  // Starts at the fourth call, so the first gap is the one after method 19 and the last lies
  // between methods 57 and 59.
  for (int i = 3; i < server.Calls.size(); ++i) gaps << server.Calls[i].nMs - server.Calls[i - 1].nMs;
  EXPECT_EQ(gaps, (QList<qint64>{30, 30, 30, 30, 30, 0}));
  // The value of method 57 is the single-precision float 13.430511474609375.
  float f;
  const uint32_t bits = TPTDisplay::kInput57Value;
  // Copies the bits without converting the number: the integer 1096213344 sent to method 57 and
  // this float are the same 32 bits.
  std::memcpy(&f, &bits, 4);
  EXPECT_EQ(f, 13.430511474609375f);
}

TEST_F(PTDisplay, FailedOpenOrRefusedCallGivesFalseAndClosesTheDevice) {
  server.bOpenSucceeds = false;
  TPTDisplay pt;
  QString text = "old";
  EXPECT_FALSE(pt.PTInstalled(text));
  EXPECT_TRUE(text.isEmpty());
  // A failed open sends no close (method 8), as there is nothing to close.
  EXPECT_EQ(server.Slots(), QList<int>{7});

  // Each method of the opening sequence in turn. For 68 and 53 the first of their two calls
  // already fails, and the close must still be the last call.
  for (int slot : {42, 19, 68, 53, 57, 59}) {
    SCOPED_TRACE(slot);
    TSim9353 s;
    SetConfig9353Server(&s);
    s.Fail(slot, -5);
    TPTDisplay p;
    QString t = "old";
    EXPECT_FALSE(p.PTInstalled(t));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(p.sLastError, QString("ORTEC 9353 method %1: -5").arg(slot));
    EXPECT_EQ(s.Slots().last(), 8);
    EXPECT_FALSE(s.Open());
  }
  TSim9353 none;
  // An unregistered server cannot be created at all, so not even the open is recorded.
  none.bRegistered = false;
  SetConfig9353Server(&none);
  TPTDisplay p;
  QString t;
  EXPECT_FALSE(p.PTInstalled(t));
  EXPECT_TRUE(none.Calls.isEmpty());
}

TEST_F(PTDisplay, FifoStatusShowsOneLampAndDecidesTheLampAfterTheStop) {
  struct Case {
    int status;
    bool green, yellow, red;
    const char* text;
    const char* after;
  } cases[] = {
      {0, true, false, false, "No overflow", "No overflow during last aquisition"},
      {1, false, true, false, "Fast FIFO overflow", "FIFO overflow during last aquisition"},
      {2, false, false, true, "Slow FIFO overflow", "FIFO overflow during last aquisition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TPTDisplay pt;
    Install(pt);
    pt.StartPT(machine.Path("data") + "/");
    EXPECT_EQ(pt.sPTacq, "Acquisition in progress...");
    EXPECT_TRUE(pt.bIndicatorVisible);
    server.nFIFOStatus = c.status;
    clock.Advance(1000);
    ASSERT_TRUE(pt.Timer1.Poll());
    EXPECT_EQ(pt.bGreenVisible, c.green);
    EXPECT_EQ(pt.bYellowVisible, c.yellow);
    EXPECT_EQ(pt.bRedVisible, c.red);
    EXPECT_EQ(pt.sFIFOWarning, c.text);
    // The status goes back to 0 before the stop, so the red lamp afterwards can come only from the
    // overflow remembered at the poll.
    server.nFIFOStatus = 0;
    pt.StopPT(machine.Path("run1_030201.TRD"));
    EXPECT_EQ(pt.sFIFOWarning, c.after);
    EXPECT_EQ(pt.bRedVisible, c.status != 0);
    EXPECT_EQ(pt.bGreenVisible, c.status == 0);
    EXPECT_FALSE(pt.bYellowVisible);
    EXPECT_FALSE(pt.bIndicatorVisible);
    server.Calls.clear();
  }
  EXPECT_TRUE(prompter.Shown.isEmpty());
}

TEST_F(PTDisplay, StartAndStopCallTheServerAndSaveTheFile) {
  TPTDisplay pt;
  Install(pt);
  server.Calls.clear();
  const QString folder = machine.Path("data") + "/";
  pt.StartPT(folder);
  ASSERT_EQ(server.Slots(), (QList<int>{51, 66}));
  EXPECT_EQ(server.Calls[0].sArgs, folder + ",10000000,10000,1000000,10,1");
  server.Calls.clear();
  pt.StopPT(machine.Path("run1_030201.TRD"));
  // The stop calls method 20 twice before method 25 saves the file; the order matters, since the
  // acquisition must have ended when its data are saved.
  EXPECT_EQ(server.Slots(), (QList<int>{20, 20, 25}));
  EXPECT_EQ(server.Calls[2].sArgs, machine.Path("run1_030201.TRD"));
  EXPECT_EQ(TTempMachine::ReadFile(machine.Path("run1_030201.TRD")).size(), 64);
  EXPECT_TRUE(prompter.Shown.isEmpty());

  // Two ways for a save to fail: the call succeeds but reports no file, or the call itself is
  // refused. The user gets the same message for both, and the refusal also leaves its method and
  // code in the status text.
  server.bSaveSucceeds = false;
  pt.StartPT(folder);
  pt.StopPT(machine.Path("run1_030202.TRD"));
  EXPECT_EQ(prompter.Texts(), QStringList{"File not saved"});
  server.Fail(25, -3);
  pt.StartPT(folder);
  pt.StopPT(machine.Path("run1_030203.TRD"));
  EXPECT_EQ(prompter.Texts(), (QStringList{"File not saved", "File not saved"}));
  EXPECT_EQ(pt.sPTacq, "ORTEC 9353 method 25: -3");
}

TEST_F(PTDisplay, ARefusedStartIsAFailureInTheDevicesWords) {
  TPTDisplay pt;
  Install(pt);
  server.Fail(51, -7);
  // A refused start must leave nothing behind: no running flag, no indicator and no timer that
  // would go on polling.
  EXPECT_FALSE(pt.StartPT(machine.Path("data") + "/"));
  EXPECT_EQ(pt.sPTacq, "ORTEC 9353 method 51: -7");
  EXPECT_FALSE(pt.bAcquiring);
  EXPECT_FALSE(pt.bIndicatorVisible);
  EXPECT_FALSE(pt.Timer1.Enabled());
  // Not open: no call reaches the server.
  server.Heal(51);
  pt.ClosePT();
  server.Calls.clear();
  EXPECT_FALSE(pt.StartPT(machine.Path("data") + "/"));
  EXPECT_EQ(pt.sPTacq, "Photon timer not open");
  EXPECT_TRUE(server.Calls.isEmpty());
  // Open again, the start goes through.
  Install(pt);
  EXPECT_TRUE(pt.StartPT(machine.Path("data") + "/"));
  EXPECT_TRUE(pt.bAcquiring);
}

TEST_F(PTDisplay, CloseStopsARunningAcquisitionFirst) {
  {
    TPTDisplay pt;
    Install(pt);
    pt.StartPT(machine.Path("data") + "/");
    server.Calls.clear();
    pt.ClosePT();
    // A close calls method 20 once and then closes with 8. Nothing is saved, so method 25 does not
    // appear.
    EXPECT_EQ(server.Slots(), (QList<int>{20, 8}));
    EXPECT_FALSE(server.Acquiring());
    EXPECT_FALSE(pt.Timer1.Enabled());
    pt.StartPT(machine.Path("data") + "/");
    EXPECT_EQ(pt.sPTacq, "Photon timer not open");
    Install(pt);
    pt.StartPT(machine.Path("data") + "/");
    // Emptied as the last step of the block, so the calls checked below are those of the
    // destructor alone.
    server.Calls.clear();
  }
  // The end of the program does the same.
  EXPECT_EQ(server.Slots(), (QList<int>{20, 8}));
  EXPECT_FALSE(server.Open());
}

}  // namespace
