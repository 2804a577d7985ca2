// The XRF windows: what they show, their end, and the pictures of the screenshots run.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "attachments/xrf/frm_xrfcontrol.h"
#include "attachments/xrf/frm_xrfsetup.h"
#include "attachments/xrf/sim_dpp.h"
#include "attachments/xrf/sim_minix.h"
#include "attachments/xrf/xrf_windows.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

// Creates the two XRF windows and runs the screenshots against simulated devices on the test
// clock. The control window is itself the acquisition: the tests start it through the window and
// read the results from its labels and progress bar, and destroying it has to switch the tube off.
// The windows are also reachable through global pointers, which the tests clear themselves.
class XRFWindows : public testing::Test {
protected:
  XRFWindows() : clock(0), scoped(&clock) {
    SetDppApi(&dpp);
    SetMiniXLib(&minix);
    SetUserLocale(QLocale::c());
  }
  ~XRFWindows() override {
    SetMiniXLib(nullptr);
    SetDppApi(nullptr);
  }
  TTempMachine machine;
  TTestClock clock;
  TScopedClock scoped;
  TSimDpp dpp;
  TSimMiniX minix;
};

TEST_F(XRFWindows, ControlWindowShowsTheAcquisitionAndEndsItWhenDestroyed) {
  auto* w = CreateXRFcontrolWindow();
  EXPECT_EQ(frmXRFcontrol, w);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "XRF");
  for (const char* name : {"lblStatus", "CminiXHV", "CminiXCurrent", "deadTime"})
    EXPECT_NE(w->findChild<QLabel*>(name), nullptr) << name;
  ASSERT_EQ(w->findChild<QProgressBar*>("pgbComplete"), w->pgbComplete);
  // The break flag may be null: the wait for the current then has nothing that could interrupt it.
  ASSERT_TRUE(w->StartXRF(10, 1024, 75, 35.5, 80.0, nullptr));
  while (w->TimePassed < 4) clock.Tick(50);
  // The label shows the time left, 10 - 4 = 6 s, while the progress bar shows the 4 s passed.
  EXPECT_EQ(w->lblStatus->text(), "6 sec");
  EXPECT_EQ(w->CminiXHV->text(), "35.5 kV");
  EXPECT_EQ(w->CminiXCurrent->text(), QString::fromUtf8("80 µA"));
  EXPECT_EQ(w->deadTime->text(), "10%");
  EXPECT_EQ(w->pgbComplete->maximum(), 10);
  EXPECT_EQ(w->pgbComplete->value(), 4);
  EXPECT_TRUE(minix.HighVoltageOn());
  delete w;
  // Cleared by hand, so that nothing reaches the deleted window through the global.
  frmXRFcontrol = nullptr;
  EXPECT_FALSE(minix.HighVoltageOn());
  EXPECT_EQ(minix.Commands.last(), 4);
  EXPECT_EQ(dpp.OpenHandles(), 0);
  EXPECT_FALSE(minix.ThreadRunning());
}

TEST_F(XRFWindows, SetupWindowHoldsThreeParameters) {
  std::unique_ptr<TfrmXRFsetup> w(CreateXRFsetupWindow());
  EXPECT_EQ(w->windowTitle(), "XRF setup");
  for (const char* name : {"edtParameter1", "edtParameter2", "edtParameter3"}) {
    auto* e = w->findChild<QLineEdit*>(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->text(), "0");
  }
  frmXRFsetup = nullptr;
}

TEST_F(XRFWindows, ScreenshotsShowAnAcquisitionAndLeaveTheProgramsDevicesAlone) {
  QTemporaryDir out;
  TClock* before = &Clock();
  // The number passed is that of the first picture, hence 07 and 08. The run must use a clock and
  // devices of its own and put the previous ones back; the empty call lists show that the
  // installed simulators were never touched.
  ASSERT_TRUE(TakeXRFScreenshots(out.path(), 7));
  EXPECT_EQ(&Clock(), before);
  EXPECT_EQ(&DppApi(), &dpp);
  EXPECT_EQ(&MiniXLib(), &minix);
  EXPECT_TRUE(dpp.Calls.isEmpty());
  EXPECT_TRUE(minix.Calls.isEmpty());
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), (QStringList{"07-xrf.png", "08-xrf-setup.png"}));
  QImage shot(out.path() + "/07-xrf.png");
  EXPECT_GT(shot.width(), 100);
  EXPECT_GT(shot.height(), 80);
}

}  // namespace
