#pragma once
// The console's main window, as its logic (`THelmdeckLogic`) and the tabs' logic classes, over
// the simulated controller behind COM3 (support/sim_fixture.h): the one fixture of the console
// tests that drive the window's logic against a reader, so that every one of them builds the
// window, reaches its link and logs in the same way.
//
// `SetUp` calls `BeforeConsole` (the configuration record and the simulator as the test needs
// them before the window exists), creates `w`, calls `MakeTabs` (the tabs' logic classes the
// test uses, made on `*w` before the window is created), watches the port of the window's link,
// creates and shows the window. `Connect` logs in as the "Connect" button does and waits until
// the controller has read everything (`LogIn` only presses the button); `TearDown` closes the window, calls `FreeTabs` and frees
// the window. With `bQueuedPasswords` (set before `SetUp`) the password dialog is answered from
// `Passwords` (an empty queue: closed without OK); otherwise it goes to the prompter.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

#include "console/main_window/helmdeck_logic.h"
#include "link/in_ctr.h"
#include "link/privileged_mode.h"
#include "support/sim_fixture.h"

class TConsoleSimTest : public TSimTest {
protected:
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    if (bQueuedPasswords)
      SetPasswordQuery([this](QString& password) {
        ++nPasswordQueries;
        if (Passwords.empty()) return false;
        password = Passwords.front();
        Passwords.pop_front();
        return true;
      });
    BeforeConsole();
    if (HasFatalFailure()) return;
    w = std::make_unique<THelmdeckLogic>();
    MakeTabs();
    WatchPort([this] { return w && w->HostLink() ? w->HostLink()->Ser.get() : nullptr; });
    w->Create();
    w->Show();
    prompter.Shown.clear();
  }
  void TearDown() override {
    if (w) w->Close();
    FreeTabs();
    w.reset();
    if (bQueuedPasswords) SetPasswordQuery(nullptr);
    TSimTest::TearDown();
  }

  // Before the window exists (the configuration record is the test's own from here on).
  virtual void BeforeConsole() {}
  // The tabs' logic classes the test drives, on `*w`; freed again in `FreeTabs`, after the window
  // closed and before it goes.
  virtual void MakeTabs() {}
  virtual void FreeTabs() {}

  // Logs in (the "Connect" button) and waits until the controller has read every line of the
  // login. The messages shown before are cleared (what the login showed is kept), and so are the
  // lines the controller heard, the login's among them.
  void Connect() {
    prompter.Shown.clear();
    LogIn();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Settle());
    sim->ClearReceived();
  }
  // The "Connect" button alone: the window is online; the lines of the login are still to come
  // or to be read (`Heard`).
  void LogIn() {
    w->LoginClick();
    ASSERT_TRUE(w->bOnline) << prompter.Texts().join(" | ").toStdString();
  }
  // Logs out (the same button).
  void Disconnect() {
    w->LoginClick();
    ASSERT_FALSE(w->bOnline);
  }

  // Set before `SetUp`: passwords come from `Passwords`; `nPasswordQueries` counts the asks.
  bool bQueuedPasswords = false;
  std::deque<QString> Passwords;
  int nPasswordQueries = 0;

  std::unique_ptr<THelmdeckLogic> w;
};
