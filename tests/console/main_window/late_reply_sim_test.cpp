// The main window against a simulated controller whose reply comes late: a question that an
// operation gave up on (the user's stop) still gets its reply, and that reply answers no later
// question. The simulator holds the reply back on the test clock (`DelayReply`), so the window's
// own time runs on meanwhile, as on a slow line. A bare line end that comes ahead of the late
// reply (noise on the line) is no reply and settles nothing.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QTimer>

#include <memory>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/services_logic.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_fixture.h"

namespace {

class LateReply : public TConsoleSimTest, public ::testing::WithParamInterface<bool> {
protected:
  // A count of 1 s takes 0.1 s of the test clock, the turntable reset 0.4 s.
  LateReply() { SimOptions.fTimeScale = 0.1; }
  void SetUp() override {
    TConsoleSimTest::SetUp();
    if (HasFatalFailure()) return;
    Connect();
  }
  void MakeTabs() override { services = std::make_unique<TServicesLogic>(*w); }
  void FreeTabs() override { services.reset(); }
  std::unique_ptr<TServicesLogic> services;
};

// Status byte 0 as the window shows it.
int ShownByte0(const THelmdeckLogic& w) {
  int v = 0;
  for (int bit = 0; bit < 8; ++bit) v |= w.View.StatusBits[0][size_t(bit)] ? 1 << bit : 0;
  return v;
}

TEST_P(LateReply, AReplyLateAfterAStoppedCountAnswersNeitherTheResetNorTheStatusRead) {
  // Turntable on position 1, lift down: 38.
  sim->SetStatusByte(0, 38);
  sim->ClearReceived();
  // Once the count's "SB" has gone out, the reply to its completion poll comes 1.5 s late; the
  // user stops the count while it is on its way.
  bool armed = false, stopped = false;
  QTimer trigger;
  trigger.setInterval(0);
  QObject::connect(&trigger, &QTimer::timeout, [&] {
    if (!armed && sim->HeardLines().contains(QStringLiteral("SB   1"))) {
      sim->DelayReply(QStringLiteral("RS 3"), 1500);
      armed = true;
    } else if (armed && !stopped && sim->LateRepliesHeld() > 0 && services->Counting()) {
      services->PMTClick();
      stopped = true;
    }
  });
  trigger.start();
  services->PMTClick();
  trigger.stop();
  ASSERT_TRUE(stopped) << sim->HeardLines().join(" | ").toStdString();
  ASSERT_FALSE(services->Counting());
  ASSERT_GT(sim->LateRepliesHeld(), 0) << "the late reply came before the count ended";
  // A stray CR LF ahead of it: the test clock stands still until the link has read it.
  const bool strayLineEnd = GetParam();
  if (strayLineEnd) sim->InjectBytes("\r\n");

  // The turntable reset waits for the turntable itself, then reads the status as it is.
  services->ButtonClick(QStringLiteral("btnResetTurntable"));
  EXPECT_FALSE(sim->Busy()) << "the reset's wait ended while the turntable still moved";
  EXPECT_EQ(ShownByte0(*w), 38) << sim->HeardLines().join(" | ").toStdString();
  EXPECT_EQ(w->View.sErrorCode, "0");
  EXPECT_EQ(w->View.sStatus, "Quenta Status: Connected");
  // Nothing was asked again and nothing told: the late reply was simply not taken.
  EXPECT_EQ(w->QNC->strsMinorErrors, QStringList());
  EXPECT_EQ(prompter.Texts(), QStringList());
  EXPECT_EQ(sim->LateRepliesHeld(), 0);

  // And the next status read shows what the controller says.
  sim->SetStatusByte(0, 5);
  w->UpdateStatusClick();
  EXPECT_EQ(ShownByte0(*w), 5);
}

INSTANTIATE_TEST_SUITE_P(StrayLineEnd, LateReply, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "AheadOfIt" : "None"; });

}  // namespace

#endif
