// The laser-centring window's rules against a reader played by the test: the set-up once per
// show, the click on the picture with the scale of each axis, acceptance, "Change...", the lasers,
// the idle tick and Close; a laser power outside its range, and another tool's operation keeping
// the tick and the actions out.
#include <gtest/gtest.h>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "singlegrain/check_centre_logic.h"
#include "singlegrain/disc_picture.h"
#include "singlegrain/sg_link_use.h"
#include "singlegrain/sysinfo.h"
#include "support/sg_busy_text.h"
#include "support/sg_reader_fixture.h"
#include "support/test_support.h"

namespace {

class CheckCentreTest : public TSGReaderTest {
protected:
  CheckCentreTest() : TSGReaderTest(CommaLocale()) {
    for (int d = 1; d < kDiscEntries; ++d) {
      DiscTable[size_t(d)].XCentreDistance = 6000;
      DiscTable[size_t(d)].YCentreDistance = 6000;
    }
  }
  int Count(const QString& prefix) { return SentCount(prefix); }
  void Open() {
    w.Show();
    w.Activate();
    ctl.Sent.clear();
  }

  TCheckCentreLogic w;
};

}  // namespace

TEST_F(CheckCentreTest, TheFirstActivationSetsUpThePositionOncePerShow) {
  reader.Position = 0;
  DiscTable[1].XCentreDistance = 6100;
  DiscTable[1].YCentreDistance = 5900;
  w.Show();
  EXPECT_TRUE(w.TimerEnabled);
  EXPECT_FLOAT_EQ(w.GreenPower, SysInfo->GreenScanPower);
  w.Activate();
  EXPECT_TRUE(ctl.Sent.contains("TR"));
  EXPECT_EQ(w.CurrentPosition, 1);
  EXPECT_EQ(w.PositionLabel(), "Current Position: 1");
  EXPECT_EQ(w.OriginalX, 6100);
  EXPECT_EQ(w.EstimateY, 5900);
  EXPECT_EQ(w.EstimateLabel(), "( 6100, 5900)");
  EXPECT_FALSE(w.EstimateChanged);
  EXPECT_EQ(Count("LU"), 1);
  EXPECT_TRUE(ctl.Sent.contains("DM 5900 5700 5000 100"));  // the approach from below
  EXPECT_TRUE(ctl.Sent.contains("DM 6100 5900 5000 100"));
  EXPECT_EQ(reader.X, 6100);
  EXPECT_TRUE(w.TimerEnabled);
  // Later activations (the operator back from another window) leave the estimate alone.
  ctl.Sent.clear();
  w.EstimateX = 6500;
  w.Activate();
  w.Activate();
  EXPECT_TRUE(ctl.Sent.isEmpty());
  EXPECT_EQ(w.EstimateX, 6500);
  // A new show sets it up again.
  w.Show();
  w.Activate();
  EXPECT_EQ(w.EstimateX, 6100);
}

TEST_F(CheckCentreTest, AClickMovesTheEstimateByTheOffsetOnBothAxes) {
  // 250 pixels: 100 um a pixel across X, 50 um a pixel across Y.
  SysInfo->MaxXMicrons = 25000;
  SysInfo->MaxYMicrons = 12500;
  Open();
  TDiscPicture pic(QSize(250, 250));
  pic.ShowDisc(1, SettingsGeometry());
  // The disc centre (6000, 6000) is pixel (60, 250 - 120): a click there changes nothing.
  w.NewEstimate(60, 130, pic);
  EXPECT_EQ(w.EstimateX, 6000);
  EXPECT_EQ(w.EstimateY, 6000);
  EXPECT_TRUE(w.EstimateChanged);
  // The spot seen at (7000, 7000): the centre lies 1000 um the other way on both axes.
  ctl.Sent.clear();
  w.NewEstimate(70, 110, pic);
  EXPECT_EQ(w.EstimateX, 5000);
  EXPECT_EQ(w.EstimateY, 5000);
  EXPECT_TRUE(ctl.Sent.contains("DM 5000 5000 5000 100"));
  // Seen at (5500, 6500) from there: +500, -500 more.
  w.NewEstimate(55, 120, pic);
  EXPECT_EQ(w.EstimateX, 5500);
  EXPECT_EQ(w.EstimateY, 4500);
  // A picture never drawn has no scale: the click is ignored.
  TDiscPicture blank(QSize(250, 250));
  ctl.Sent.clear();
  w.NewEstimate(10, 10, blank);
  EXPECT_EQ(w.EstimateX, 5500);
  EXPECT_TRUE(ctl.Sent.isEmpty());

  // Declining keeps the table; accepting stores the estimate (angle and flags unchanged).
  DiscTable[1].ScannerAngle = 2.5f;
  prompter.Answers = {mbNo};
  EXPECT_FALSE(w.CheckWhetherToSave());
  EXPECT_EQ(DiscTable[1].XCentreDistance, 6000);
  prompter.Answers = {mbYes};
  EXPECT_TRUE(w.CheckWhetherToSave());
  EXPECT_EQ(DiscTable[1].XCentreDistance, 5500);
  EXPECT_EQ(DiscTable[1].YCentreDistance, 4500);
  EXPECT_FLOAT_EQ(DiscTable[1].ScannerAngle, 2.5f);
  EXPECT_EQ(prompter.Shown[0].sText, "Do you want to accept this new estimate for the centre position?");
}

TEST_F(CheckCentreTest, ChangeMovesToAnotherPositionAndRefusesOthers) {
  Open();
  for (const char* bad : {"0", "49", "abc", "", "1"}) {
    prompter.InputAnswers.push_back({true, QString::fromLatin1(bad)});
    w.ChangeClick();
  }
  prompter.InputAnswers.push_back({false, QStringLiteral("5")});  // cancelled
  w.ChangeClick();
  EXPECT_TRUE(ctl.Sent.isEmpty());
  EXPECT_EQ(w.CurrentPosition, 1);
  // An estimate moved by a click is offered for acceptance before the carousel turns.
  w.EstimateChanged = true;
  prompter.Answers = {mbNo};
  prompter.InputAnswers.push_back({true, QStringLiteral("5")});
  w.ChangeClick();
  EXPECT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(w.CurrentPosition, 5);
  ASSERT_GE(ctl.Sent.size(), 5);
  EXPECT_EQ(ctl.Sent.mid(0, 5), QStringList({"LD", "RS 3", "PS 5", "RS 3", "LU"}));
  EXPECT_EQ(reader.Position, 5);
  EXPECT_FALSE(w.EstimateChanged);
}

TEST_F(CheckCentreTest, LasersIdleTickAndClose) {
  Open();
  w.GreenPower = 12.5f;
  w.GreenOn = true;
  w.SetGreenLaser();
  w.IRPower = 1;
  w.SetIRLaser();
  EXPECT_EQ(Sent(), QStringList({"LA SET 12.5", "LA ON", "LI SET 1.0", "LI OFF"}));
  ctl.Sent.clear();
  w.IdleTick();
  EXPECT_EQ(Sent(), QStringList({"RS 3"}));
  // No tick while a move runs.
  ctl.Sent.clear();
  int during = 0;
  OnTick = [&](qint64) {
    if (!w.Running() || during) return;
    during = 1;
    EXPECT_FALSE(w.TimerEnabled);
    EXPECT_GT(ctr.nToolBusy, 0);
    const int before = int(ctl.Sent.size());
    w.IdleTick();
    w.SetGreenLaser();
    EXPECT_EQ(int(ctl.Sent.size()), before);
  };
  w.MoveToPosition();
  EXPECT_EQ(during, 1);
  EXPECT_TRUE(w.TimerEnabled);
  OnTick = nullptr;
  // Close: both lasers off, then the controller stops; the timer is gone.
  ctl.Sent.clear();
  w.FormClose();
  EXPECT_EQ(Sent(), QStringList({"LA OFF", "LI OFF", "CA", "RS 3"}));
  EXPECT_FALSE(w.TimerExists);
  EXPECT_FALSE(w.GreenOn);
  ctl.Sent.clear();
  w.IdleTick();
  EXPECT_TRUE(ctl.Sent.isEmpty());
}

TEST_F(CheckCentreTest, CloseDuringAMoveStopsItFirst) {
  Open();
  reader.bStalled = true;
  bool closed = false;
  OnTick = [&](qint64) {
    if (!closed && w.Running() && ctl.Sent.size() > 3) {
      closed = true;
      w.FormClose();
    }
  };
  w.EstimateX = 7000;
  w.MoveToPosition();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w.Running());
  EXPECT_LT(Count("DM"), 10);  // stopped, not ten re-commands
  ASSERT_GE(ctl.Sent.size(), 4);
  EXPECT_EQ(Sent().mid(ctl.Sent.size() - 4), QStringList({"LA OFF", "LI OFF", "CA", "RS 3"}));
  EXPECT_FALSE(ctr.bBreak);
}

TEST_F(CheckCentreTest, AFailedMoveIsShown) {
  Open();
  reader.bStalled = true;
  w.EstimateX = 7000;
  w.MoveToPosition();
  EXPECT_EQ(w.Status, "Move to 7000, 6000 failed");
  EXPECT_EQ(Count("DM 6800 5800"), 10);
}

TEST_F(CheckCentreTest, ALaserPowerOutsideTheRangeIsNotSent) {
  Open();
  w.GreenPower = 12.5f;
  w.GreenOn = true;
  w.SetGreenLaser();
  ASSERT_EQ(Sent(), QStringList({"LA SET 12.5", "LA ON"}));
  // Refused before anything goes out; the fields go back to what the laser was given.
  struct TCase {
    bool green;
    float power;
  } cases[] = {{true, 250}, {true, -5}, {true, 100.05f}, {false, 101}, {false, -0.1f}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.power);
    ctl.Sent.clear();
    w.Status.clear();
    (c.green ? w.GreenPower : w.IRPower) = c.power;
    (c.green ? w.GreenOn : w.IROn) = !(c.green ? w.GreenOn : w.IROn);
    c.green ? w.SetGreenLaser() : w.SetIRLaser();
    EXPECT_TRUE(Sent().isEmpty()) << ctl.Sent.join(' ').toStdString();
    EXPECT_FLOAT_EQ(c.green ? w.GreenPower : w.IRPower, c.green ? 12.5f : SysInfo->IRScanPower);
    EXPECT_EQ(c.green ? w.GreenOn : w.IROn, c.green);
    EXPECT_TRUE(w.Status.startsWith(QStringLiteral("The laser power must lie in 0..100 %")))
        << w.Status.toStdString();
  }
  // The ends of the range go out; a power is sent, and kept, with one decimal.
  ctl.Sent.clear();
  w.GreenPower = 100;
  w.SetGreenLaser();
  w.IRPower = 0;
  w.SetIRLaser();
  w.GreenPower = 33.36f;
  w.SetGreenLaser();
  EXPECT_EQ(Sent(), QStringList({"LA SET 100.0", "LA ON", "LI SET 0.0", "LI OFF", "LA SET 33.4",
                                 "LA ON"}));
  EXPECT_FLOAT_EQ(w.GreenPower, 33.4f);
}

TEST_F(CheckCentreTest, AnotherToolsOperationKeepsTheTickAndTheActionsOut) {
  Open();
  {
    TSGLinkUse other(&ctr);
    w.IdleTick();
    EXPECT_TRUE(Sent().isEmpty());
    w.GreenPower = 20;
    w.GreenOn = true;
    w.SetGreenLaser();
    EXPECT_FLOAT_EQ(w.GreenPower, SysInfo->GreenScanPower);  // what the laser has
    EXPECT_FALSE(w.GreenOn);
    w.MoveToPosition();
    w.ResetEncodersClick();
    prompter.InputAnswers.push_back({true, QStringLiteral("5")});
    w.ChangeClick();
    EXPECT_TRUE(Sent().isEmpty()) << ctl.Sent.join(' ').toStdString();
    EXPECT_EQ(w.Status, SGBusyText());
    EXPECT_EQ(w.CurrentPosition, 1);
  }
  // The link's own count (a disc location of a run) keeps the tick out too.
  {
    TLinkBusyGuard run(&ctr);
    w.IdleTick();
    EXPECT_TRUE(Sent().isEmpty());
  }
  w.IdleTick();
  EXPECT_EQ(Sent(), QStringList({"RS 3"}));
}
