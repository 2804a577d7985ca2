#pragma once
// The console's real main window (`TfrmHelmdeck`) over the simulated controller behind COM3
// (support/sim_fixture.h), for the tests that drive it with mouse and key events as a user does:
// the window made for a head, shown and active, and its login by a click, written once. (The
// tests that drive the window's logic use support/console_fixture.h.)
//
// `OpenWindow` gives the configuration record and the reader the head (the reader settings read
// parameter 115 at login), makes the window, watches its link's port and waits until the window
// is exposed and active. `ClickConnect` clicks "Connect", waits until the controller has read
// every line of the login and clears the messages shown and the lines heard. `TearDown` closes
// and frees the window.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <memory>

#include "console/main_window/frm_helmdeck.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "quenta-sim/quenta_sim.h"
#include "support/sim_fixture.h"
#include "support/test_support.h"

class TConsoleWindowSimTest : public TSimTest {
protected:
  void TearDown() override {
    if (w) w->close();
    w.reset();
    TSimTest::TearDown();
  }

  // The window for head `head` (0 the classic head, 1 the automated one), shown and active.
  void OpenWindow(int head = 0) {
    Config.nHeadType = uint8_t(head);
    sim->SetParam(115, head == 1 ? "1" : "0");
    w = std::make_unique<TfrmHelmdeck>();
    WatchPort([this] { return w && w->Logic().HostLink() ? w->Logic().HostLink()->Ser.get() : nullptr; });
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  // A click on "Connect": the window is online and the controller has read the login.
  void ClickConnect() {
    QTest::mouseClick(FindChild<QPushButton>(w.get(), "btnLogin"), Qt::LeftButton);
    ASSERT_TRUE(w->Logic().bOnline) << prompter.Texts().join(" | ").toStdString();
    ASSERT_TRUE(Settle());
    prompter.Shown.clear();
    sim->ClearReceived();
  }

  std::unique_ptr<TfrmHelmdeck> w;
};
