// The photon-timer windows: what they show and the pictures of the screenshots run.
#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include "attachments/common/lamp.h"
#include "attachments/photon_timer/frm_pt2display.h"
#include "attachments/photon_timer/frm_ptdisplay.h"
#include "attachments/photon_timer/photon_timer_windows.h"
#include "attachments/photon_timer/sim_9353.h"
#include "attachments/photon_timer/sim_th260.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

// Runs the two photon-timer windows against simulated devices and a test clock, and checks what
// their labels, lamps and rate box show. The fixture installs its simulated TimeHarp library and
// its simulated 9353 server as the program's current ones, and a test creates a window, opens the
// timer through it and starts a measurement. Time moves on request, so a test advances the clock
// and polls the window's timer itself. The last test calls the screenshots run and checks that it
// puts the clock, the library and the server back as they were.
class PhotonTimerWindows : public testing::Test {
protected:
  PhotonTimerWindows() : clock(0), scoped(&clock) {
    SetTH260Lib(&th);
    SetConfig9353Server(&server);
    SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  // The installed pointers refer to members of this fixture, so they are withdrawn here, before
  // those members are destroyed.
  ~PhotonTimerWindows() override {
    SetTH260Lib(nullptr);
    SetConfig9353Server(nullptr);
    SetUserLocale(QLocale::c());
  }
  TTempMachine machine;
  TScriptedPrompter prompter;
  TTestClock clock;
  TScopedClock scoped;
  TSimTH260 th;
  TSim9353 server;
};

TEST_F(PhotonTimerWindows, TimeHarpWindowShowsRatesDuringAndLampsAfterTheMeasurement) {
  std::unique_ptr<TfrmPT2Display> w(CreatePT2DisplayWindow());
  EXPECT_EQ(frmPT2Display, w.get());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Photon Timer");
  EXPECT_EQ(w->findChild<QGroupBox*>("grpRates"), w->grpRates);
  EXPECT_EQ(w->findChild<TLampLabel*>("imgRed"), w->imgRed);
  w->show();
  th.nSyncRate = 12345678;
  th.FifoFullAtCall = 3;
  QString serial;
  int res = 0;
  ASSERT_TRUE(w->PTInstalled(serial, res));
  EXPECT_EQ(w->lblTimeRes->text(), "Time resolution:    250 ps");
  ASSERT_TRUE(w->StartPT(machine.Path("w.PQF")));
  // Each step brings 1,000 records of 4 bytes. The label still reads 4000 after five steps, not
  // 20000, because it shows the last read and not a running total.
  for (int i = 0; i < 5; ++i) {
    clock.Advance(20);
    w->Timer1.Poll();
  }
  EXPECT_TRUE(w->grpRates->isVisible());
  EXPECT_EQ(w->edtStartRate->text(), "12,345,678");
  EXPECT_EQ(w->lblBytesRead->text(), "4000");
  EXPECT_EQ(w->lblFIFOWarning->text(), "FIFO overflow");
  EXPECT_TRUE(w->imgRed->isVisible());
  ASSERT_TRUE(w->StopPT());
  EXPECT_FALSE(w->grpRates->isVisible());
  EXPECT_TRUE(w->imgRed->isVisible());
  EXPECT_FALSE(w->imgGreen->isVisible());
  EXPECT_EQ(w->lblFIFOWarning->text(), "FIFO overflow during last aquisition");
  EXPECT_EQ(w->edtStartRate->text(), "");
  w.reset();
  // The window is already destroyed, so the global must not keep its address for a later test.
  frmPT2Display = nullptr;
  EXPECT_TRUE(th.OpenDevices.isEmpty());
}

TEST_F(PhotonTimerWindows, OrtecWindowShowsItsLamps) {
  std::unique_ptr<TfrmPTDisplay> w(CreatePTDisplayWindow());
  EXPECT_EQ(frmPTDisplay, w.get());
  w->show();
  QString text;
  ASSERT_TRUE(w->PTInstalled(text));
  server.nFIFOStatus = 1;
  w->StartPT(machine.Path("") + "/");
  // No timer poll comes between the start and this check, so the start itself has to read the FIFO
  // status.
  EXPECT_TRUE(w->imgYellow->isVisible());
  EXPECT_FALSE(w->imgGreen->isVisible());
  EXPECT_TRUE(w->lblAcquiring->isVisible());
  EXPECT_EQ(w->lblFIFOWarning->text(), "Fast FIFO overflow");
  EXPECT_EQ(w->lblPTacq->text(), "Acquisition in progress...");
  w.reset();
  frmPTDisplay = nullptr;
  EXPECT_FALSE(server.Open());
}

TEST_F(PhotonTimerWindows, ScreenshotsLeaveTheProgramsDevicesAlone) {
  QTemporaryDir out;
  TClock* before = &Clock();
  ASSERT_TRUE(TakePhotonTimerScreenshots(out.path(), 20));
  EXPECT_EQ(&Clock(), before);
  EXPECT_EQ(&TH260Lib(), &th);
  EXPECT_EQ(CoIConfig9353Create(), &server);
  // The screenshots must come from simulators of their own: a single recorded call here would mean
  // that the installed devices were used.
  EXPECT_TRUE(th.Calls.isEmpty());
  EXPECT_TRUE(server.Calls.isEmpty());
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files),
            (QStringList{"20-photon-timer.png", "21-photon-timer-stopped.png", "22-photon-timer-9353.png"}));
  EXPECT_GT(QImage(out.path() + "/20-photon-timer.png").height(), 100);
}

}  // namespace
