// The tool windows' rules driven against the simulated controller through a pseudo-terminal: Find
// Disc of the disc-location window on a placed disc and on an empty position, the laser power ramp
// over the simulated sensor, a sensor that stops answering, and the tool windows keeping out of
// each other's operations (idle tick, Find Disc and the ramp).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"
#include "quenta-sim/sg_stage.h"
#include "singlegrain/check_centre_logic.h"
#include "singlegrain/disc_location_logic.h"
#include "singlegrain/ramp_test_logic.h"
#include "singlegrain/sg_link_use.h"
#include "singlegrain/sysinfo.h"
#include "support/sg_busy_text.h"
#include "support/sg_sim_fixture.h"

namespace {

class SGToolsSimTest : public TSGSimTest {};

}  // namespace

TEST_F(SGToolsSimTest, FindDiscLocatesThePlacedDiscAndMissesAnEmptyPosition) {
  quenta::TSGDisc d;
  d.fCentreX = 6120;
  d.fCentreY = 5910;
  d.fAngle = 2;
  d.fXCorrection = 1.01;
  d.fYCorrection = 0.99;
  d.fDiagDistortion = 0.4;
  quenta::sg::SetDisc(*sim, 1, d);
  quenta::sg::SetEmpty(*sim, 2);
  TDiscLocationLogic w;
  w.Reconnect = [](TIn_Ctr&) { return true; };
  w.Show();
  w.Activate();
  EXPECT_TRUE(w.OptionGroupsEnabled());
  w.CheckLocation();
  ASSERT_EQ(w.Rows.size(), 1u) << w.Status.toStdString();
  const QStringList& r = w.Rows[0];
  EXPECT_NEAR(r[3].toInt(), 6120, 8);
  EXPECT_NEAR(r[4].toInt(), 5910, 8);
  EXPECT_NEAR(r[5].toDouble(), 2, 0.15);
  // Hole 1 of the placement (python3, the stage model applied to (0, -4000)): (6233.4, 1952.3).
  EXPECT_NEAR(r[6].toInt(), 6233, 6);
  EXPECT_NEAR(r[7].toInt(), 1952, 6);
  EXPECT_NEAR(r[12].toDouble(), 1.01, 0.006);
  EXPECT_NEAR(r[13].toDouble(), 0.99, 0.006);
  EXPECT_NEAR(r[14].toDouble(), 0.4, 0.15);
  EXPECT_TRUE(DiscTable[1].FlagA && DiscTable[1].FlagB);
  const QStringList heard = Heard(QStringLiteral("LD"));
  EXPECT_EQ(Count(heard, "LU"), 1);
  EXPECT_EQ(ctr->nToolBusy, 0);

  // Disc 2 is an empty position: the carousel turns to it, no hole is found.
  sim->ClearReceived();
  w.DiscNumber = 2;
  w.CheckLocation();
  EXPECT_EQ(w.Status, "Failed to find hole 1");
  EXPECT_EQ(w.Rows.size(), 1u);
  const QStringList second = Heard(QStringLiteral("LD"));
  EXPECT_TRUE(second.contains("PS 2"));
  EXPECT_EQ(DiscTable[2].XCentreDistance, 6000);
  EXPECT_TRUE(prompter.Shown.isEmpty());
}

TEST_F(SGToolsSimTest, TheRampMeasuresTheSimulatedSensor) {
  TRampTestLogic w;
  w.Show();
  w.Start();
  ASSERT_EQ(w.Rows.size(), 101u);
  // The simulated green laser: 20 mW x (p - 4) / 96 above 4 %, read at 3000 a milliwatt.
  EXPECT_DOUBLE_EQ(w.Rows[4].Power, 0);
  EXPECT_NEAR(w.Rows[52].Power, 10, 0.01);
  EXPECT_NEAR(w.Rows[100].Power, 20, 0.01);
  EXPECT_EQ(w.Title, "Full power gives 60000 (20.0 mW)");
  const QStringList heard = Heard(QStringLiteral("LA OFF"));
  EXPECT_EQ(heard.first(), "LA ON");
  EXPECT_EQ(heard.last(), "LA OFF");

  // A sensor that stops answering: the ramp ends with a message, the laser goes off, and the
  // link answers the next action.
  sim->ClearReceived();
  quenta::sg::SetSensorSilent(*sim, true);
  w.Start();
  EXPECT_TRUE(w.Rows.empty());
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_TRUE(prompter.Shown[0].sText.startsWith("The laser power sensor did not answer"));
  EXPECT_EQ(Heard(QStringLiteral("LA OFF")).last(), "LA OFF");
  quenta::sg::SetSensorSilent(*sim, false);
  float v = 0;
  EXPECT_TRUE(ctr->ReadVal(QStringLiteral("RP"), v));
  EXPECT_FALSE(ctr->bBreak);
}

TEST_F(SGToolsSimTest, TheToolWindowsKeepOutOfEachOthersOperations) {
  TRampTestLogic ramp;
  TCheckCentreLogic centre;
  TDiscLocationLogic disc;
  disc.Reconnect = [](TIn_Ctr&) { return true; };
  centre.Show();  // its idle timer runs
  ramp.Show();
  // While the ramp reads the sensor, the centring window's idle tick comes whenever events are
  // processed, and Find Disc is chosen once.
  int ticks = 0;
  bool findTried = false;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!ramp.Running()) return;
    ++ticks;
    centre.IdleTick();
    if (!findTried && ramp.Rows.size() == 10) {
      findTried = true;
      disc.CheckLocation();
    }
  });
  timer.start();
  ramp.Start();
  timer.stop();
  EXPECT_GT(ticks, 0);
  EXPECT_TRUE(findTried);
  EXPECT_EQ(disc.Status, SGBusyText());
  // No reply went astray: every step measured as the simulated laser gives it.
  ASSERT_EQ(ramp.Rows.size(), 101u);
  EXPECT_NEAR(ramp.Rows[52].Power, 10, 0.01);
  EXPECT_NEAR(ramp.Rows[100].Power, 20, 0.01);
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join('|').toStdString();
  const QStringList heard = Heard(QStringLiteral("LA OFF"));
  EXPECT_EQ(Count(heard, "RS 3"), 0);
  EXPECT_EQ(Count(heard, "PS "), 0);
  EXPECT_EQ(Count(heard, "LU"), 0);
  EXPECT_EQ(ctr->nToolBusy, 0);
  // Once the ramp is over, the tick talks to the controller again.
  sim->ClearReceived();
  centre.IdleTick();
  EXPECT_EQ(Count(Heard(), "RS 3"), 1);

  // The ramp is refused while the centring window moves the stage.
  sim->ClearReceived();
  bool startTried = false;
  QTimer during;
  during.setInterval(0);
  QObject::connect(&during, &QTimer::timeout, [&] {
    if (startTried || !centre.Running()) return;
    startTried = true;
    ramp.Start();
  });
  during.start();
  centre.EstimateX = 5000;
  centre.EstimateY = 5000;
  centre.MoveToPosition();
  during.stop();
  EXPECT_TRUE(startTried);
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText, SGBusyText());
  const QStringList moved = Heard(QStringLiteral("DM 5000 5000 5000 100"));
  EXPECT_EQ(Count(moved, "LA ON"), 0);
  EXPECT_EQ(Count(moved, "RI 4"), 0);
  EXPECT_TRUE(centre.Status.isEmpty()) << centre.Status.toStdString();
}
