// The tool windows' rules driven against the simulated controller through a pseudo-terminal: Find
// Disc of the disc-location window on a placed disc and on an empty position, the laser power ramp
// over the simulated sensor, and a sensor that stops answering.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"
#include "quenta-sim/sg_stage.h"
#include "singlegrain/disc_location_logic.h"
#include "singlegrain/ramp_test_logic.h"
#include "singlegrain/sysinfo.h"
#include "support/sim_fixture.h"

namespace {

class SGToolsSimTest : public TSimTest {
protected:
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    SetUserLocale(QLocale::c());
    savedInfo = SysInfo;
    info = std::make_unique<TSysInfo>(dir.filePath("SGSETUP.INI"));
    SysInfo = info.get();
    for (TDiscRec& e : DiscTable) e = TDiscRec{6000, 6000, 0.0f, true, true, u'G'};
    ctr = std::make_unique<TIn_Ctr>();
    ctr->pMemo = &memo;
    WatchPort([this] { return ctr ? ctr->Ser.get() : nullptr; });
    ASSERT_TRUE(ctr->Connect());
    SetSharedLink(ctr.get());
    sim->ClearReceived();
  }
  void TearDown() override {
    ClearSharedLink(ctr.get());
    ctr.reset();
    SysInfo = savedInfo;
    TSimTest::TearDown();
  }
  int Count(const QStringList& lines, const QString& prefix) const {
    int n = 0;
    for (const QString& l : lines) n += l.startsWith(prefix) ? 1 : 0;
    return n;
  }

  QTemporaryDir dir;
  TSysInfo* savedInfo = nullptr;
  std::unique_ptr<TSysInfo> info;
  TStringsMemo memo;
  std::unique_ptr<TIn_Ctr> ctr;
};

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
