// The single-grain tools hold the link's tool busy count while they talk to the controller: the
// main window's status poll skips its tick meanwhile (its "RS" reads would clear the error code a
// scan checks), and the main window's Disconnect stops the running tool operation.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

#include "console/main_window/helmdeck_logic.h"
#include "link/in_ctr.h"
#include "quenta-sim/quenta_sim.h"
#include "quenta-sim/sg_stage.h"
#include "singlegrain/disc_locator.h"
#include "singlegrain/sysinfo.h"
#include "support/console_fixture.h"

namespace {

class ToolBusySim : public TConsoleSimTest {
protected:
  void SetUp() override {
    TConsoleSimTest::SetUp();
    if (HasFatalFailure()) return;
    Connect();
  }
  void BeforeConsole() override {
    savedInfo = SysInfo;
    info = std::make_unique<TSysInfo>(dir.filePath("SGSETUP.INI"));
    SysInfo = info.get();
  }
  void TearDown() override {
    TConsoleSimTest::TearDown();
    if (info) SysInfo = savedInfo;
  }

  QTemporaryDir dir;
  TSysInfo* savedInfo = nullptr;
  std::unique_ptr<TSysInfo> info;
};

TEST_F(ToolBusySim, ThePollWaitsForAToolAndDisconnectStopsIt) {
  TIn_Ctr* link = w->HostLink();
  ASSERT_NE(link, nullptr);
  TDiscLocator loc(link);
  // A stage that never gets within reach: the move would be commanded ten times.
  quenta::sg::StallStage(*sim, 1, 30);
  int ticks = 0;
  int skippedDuring = -1;
  bool pollHeard = true;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (link->nToolBusy == 0) return;
    ++ticks;
    if (ticks == 1) {
      // The move is running: the poll tick is skipped and reads nothing.
      const int before = w->SkippedPolls();
      w->StatusTimerTick();
      skippedDuring = w->SkippedPolls() - before;
      pollHeard = sim->HeardLines().contains(QStringLiteral("RS 0"));
    } else if (ticks == 20 && sim->HeardLines().filter(QStringLiteral("DM ")).size() >= 2) {
      w->LoginClick();  // Disconnect
      timer.stop();
    } else if (ticks == 20) {
      --ticks;  // wait for the second move command
    }
  });
  timer.start();
  const bool moved = loc.MoveXYTo(4000, 4000);
  timer.stop();
  EXPECT_FALSE(moved);
  EXPECT_EQ(skippedDuring, 1);
  EXPECT_FALSE(pollHeard);
  EXPECT_FALSE(w->bOnline);
  EXPECT_EQ(link->nToolBusy, 0);
  // The simulator reads the port on its own thread: give it real time to act on the last line.
  QStringList heard = sim->HeardLines();
  for (int i = 0; i < 500 && !heard.contains(QStringLiteral("CA")); ++i) {
    QThread::msleep(10);
    heard = sim->HeardLines();
  }
  EXPECT_LT(heard.filter(QStringLiteral("DM ")).size(), 10) << "stopped, not run to its end";
  EXPECT_TRUE(heard.contains(QStringLiteral("CA")));

  // Connected again, with no tool running: the poll reads the status bytes.
  quenta::sg::StallStage(*sim, 0);
  w->LoginClick();
  ASSERT_TRUE(w->bOnline);
  Settle();
  sim->ClearReceived();
  const int skipped = w->SkippedPolls();
  w->StatusTimerTick();
  EXPECT_EQ(w->SkippedPolls(), skipped);
  EXPECT_TRUE(Heard().contains(QStringLiteral("RS 0")));
}

}  // namespace

namespace {

// A tab change while a tool holds the link waits: the poll tick that comes meanwhile does not
// route the replies to the dialogue under the tool's query; the first tick after the tool has let
// go does.
TEST_F(ToolBusySim, ATabChangeWaitsForTheToolEvenAtAPollTick) {
  TIn_Ctr* link = w->HostLink();
  ASSERT_NE(link, nullptr);
  const int dialogue = int(THelmdeckTabId::Dialogue);
  ++link->nToolBusy;
  EXPECT_EQ(w->TabChanging(dialogue), dialogue);
  EXPECT_TRUE(w->RoutePending());
  const int state = link->nCrtState;
  w->StatusTimerTick();
  EXPECT_TRUE(w->RoutePending());
  EXPECT_EQ(link->nCrtState, state);
  EXPECT_NE(link->DialogOutput, &w->memOutput);
  --link->nToolBusy;
  w->StatusTimerTick();
  EXPECT_FALSE(w->RoutePending());
  EXPECT_EQ(link->nCrtState, int(psDialogue));
  EXPECT_EQ(link->DialogOutput, &w->memOutput);
}

}  // namespace
