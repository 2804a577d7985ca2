#pragma once
// The reader settings, pulse option, linearisation and dead-time tabs over the main window's
// logic against the simulated controller on a pseudo-terminal. Passwords are answered from
// `Passwords` (an empty queue: the dialog was closed without OK).
#include <gtest/gtest.h>

#include <QStringList>

#include <deque>
#include <memory>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/dead_time_logic.h"
#include "console/tabs/linearisation_logic.h"
#include "console/tabs/pulse_logic.h"
#include "console/tabs/reader_settings_logic.h"
#include "link/privileged_mode.h"
#include "support/sim_fixture.h"

class ServiceTabs : public TSimTest {
protected:
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    SetPasswordQuery([this](QString& password) {
      ++nPasswordQueries;
      if (Passwords.empty()) return false;
      password = Passwords.front();
      Passwords.pop_front();
      return true;
    });
    w = std::make_unique<THelmdeckLogic>();
    settings = std::make_unique<TReaderSettingsLogic>(*w);
    pulse = std::make_unique<TPulseOptionLogic>(*w, *settings);
    lin = std::make_unique<TLinearisationLogic>(*w);
    dead = std::make_unique<TDeadTimeLogic>(*w);
    WatchPort([this] { return w && w->HostLink() ? w->HostLink()->Ser.get() : nullptr; });
    w->Create();
    w->Show();
    prompter.Shown.clear();
  }
  void TearDown() override {
    if (w) w->Close();
    dead.reset();
    lin.reset();
    pulse.reset();
    settings.reset();
    w.reset();
    SetPasswordQuery(nullptr);
    TSimTest::TearDown();
  }
  void Connect() {
    w->LoginClick();
    ASSERT_TRUE(w->bOnline) << prompter.Texts().join(" | ").toStdString();
  }
  void Disconnect() {
    w->LoginClick();
    ASSERT_FALSE(w->bOnline);
  }
  using TSimTest::Heard;
  // Lines the controller acted on since the last clear, `last` among them; status reads ("RS n")
  // left out.
  QStringList Heard(const QString& last) {
    QStringList out;
    for (const QString& l : TSimTest::Heard(last))
      if (!l.startsWith("RS ")) out << l;
    return out;
  }

  std::unique_ptr<THelmdeckLogic> w;
  std::unique_ptr<TReaderSettingsLogic> settings;
  std::unique_ptr<TPulseOptionLogic> pulse;
  std::unique_ptr<TLinearisationLogic> lin;
  std::unique_ptr<TDeadTimeLogic> dead;
  std::deque<QString> Passwords;
  int nPasswordQueries = 0;
};
