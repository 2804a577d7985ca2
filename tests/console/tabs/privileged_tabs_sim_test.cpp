// The window's privileged writes against the simulated controller: a link lost between
// "EP <password>" and "EP" (a pulled adaptor: the controller stays powered and privileged) leaves
// no privileged controller behind once the console connects again, and the empty password goes
// out as "EP " with nothing after it.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <functional>
#include <memory>

#include "console/tabs/basic_cal_logic.h"
#include "link/config_record.h"
#include "quenta-sim/quenta_sim.h"
#include "service_tabs_fixture.h"

namespace {

// The link's log, with a look at every line as it is added (the extended log shows each line
// just before it is written).
class TLineWatch : public TStringsMemo {
public:
  void Add(const QString& line) override {
    TStringsMemo::Add(line);
    if (OnAdd) OnAdd(line);
  }
  std::function<void(const QString&)> OnAdd;
};

class PrivilegedTabs : public ServiceTabs {
protected:
  void SetUp() override {
    ServiceTabs::SetUp();
    if (HasFatalFailure()) return;
    basic = std::make_unique<TBasicCalLogic>(*w);
  }
  void TearDown() override {
    if (w && w->QNC) w->QNC->pMemo = nullptr;
    basic.reset();
    ServiceTabs::TearDown();
  }
  std::unique_ptr<TBasicCalLogic> basic;
  TLineWatch watch;
};

TEST_F(PrivilegedTabs, ALinkLostInsideAPrivilegedWriteLeavesNoPrivilegedController) {
  struct TCase {
    const char* sName;
    int nHeadType;
    const char* sCut;  // the controller vanishes just before this line goes out
    std::function<void()> Operation;
  };
  const TCase cases[] = {
      {"reader settings", 0, "Tx: SA 5 ",
       [&] {
         Passwords = {"KORVEDT"};
         settings->SendClick();
       }},
      {"linearisation", 0, "Tx: SA 52 ",
       [&] {
         ASSERT_TRUE(lin->ReadClick());
         for (int row = 0; row < 5; ++row) lin->View.Cells[0][size_t(row)] = "1.000E+00";
         Passwords = {"KORVEDT"};
         lin->SendClick();
       }},
      {"driver board", 1, "Tx: SP 27 ",
       [&] {
         basic->View.sLongIntTime = "100";
         basic->View.sShortIntTime = "10";
         basic->View.sVThres = "5";
         basic->WriteIntegrationClick();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.sName);
    Config.nHeadType = c.nHeadType;
    sim->SetParam(115, c.nHeadType == 1 ? "1" : "0");
    LogIn();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(sim->Privileged());
    bool cut = false;
    watch.OnAdd = [&](const QString& line) {
      if (!cut && line.contains(QLatin1String(c.sCut))) {
        cut = true;
        // Privileged by now: the password went before.
        EXPECT_TRUE(Settle() && sim->Privileged());
        sim->Vanish();
      }
    };
    w->QNC->pMemo = &watch;
    w->QNC->bExtendedLog = true;
    c.Operation();
    ASSERT_TRUE(cut);
    ASSERT_TRUE(RunUntil([&] { return !w->bOnline; }));
    w->QNC->pMemo = nullptr;
    w->QNC->bExtendedLog = false;
    // The controller stayed powered and still holds the mode the lost line did not close.
    ASSERT_TRUE(sim->Reappear());
    ports.Map(3, sim->PortPath());
    sim->SetListenBaud(57600);
    EXPECT_TRUE(sim->Privileged());
    sim->ClearReceived();
    prompter.Shown.clear();
    LogIn();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(sim->Privileged());
    const QStringList heard = TSimTest::Heard();
    EXPECT_EQ(heard.mid(0, 2), (QStringList{"!", "EP"})) << heard.join(" | ").toStdString();
    // A later line of the window's Dialogue tab would run unprivileged: a parameter write is refused.
    w->SendCommand("SA 15 0");
    Heard("SA 15 0");
    EXPECT_FALSE(sim->Privileged());
    Disconnect();
  }
}

// The empty password is sent as "EP " with nothing after it; the simulated controller's password
// is not empty, so it is refused.
TEST_F(PrivilegedTabs, TheEmptyPasswordIsSentAsEPAndABlank) {
  // A controller whose password is empty takes it.
  sim->SetPassword("");
  LogIn();
  sim->ClearReceived();
  Passwords = {""};
  settings->SendClick();
  const QStringList heard = Heard("WP");
  EXPECT_EQ(heard.value(0), "EP ");
  EXPECT_EQ(heard.mid(heard.size() - 2), (QStringList{"WP", "EP"}));
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join(" | ").toStdString();
  EXPECT_FALSE(sim->Privileged());

  // One with a password refuses it.
  sim->SetPassword("KORVEDT");
  sim->ClearReceived();
  Passwords = {""};
  settings->SendClick();
  EXPECT_EQ(Heard("EP"), (QStringList{"EP ", "EP"}));
  EXPECT_EQ(prompter.LastText(), "Invalid password");
  EXPECT_FALSE(sim->Privileged());
}

}  // namespace

#endif
