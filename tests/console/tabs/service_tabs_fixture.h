#pragma once
// The reader settings, pulse option, linearisation and dead-time tabs over the main window's
// logic against the simulated controller on a pseudo-terminal (support/console_fixture.h).
// Passwords are answered from `Passwords` (an empty queue: the dialog was closed without OK).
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
#include "support/console_fixture.h"

class ServiceTabs : public TConsoleSimTest {
protected:
  ServiceTabs() { bQueuedPasswords = true; }
  void MakeTabs() override {
    settings = std::make_unique<TReaderSettingsLogic>(*w);
    pulse = std::make_unique<TPulseOptionLogic>(*w, *settings);
    lin = std::make_unique<TLinearisationLogic>(*w);
    dead = std::make_unique<TDeadTimeLogic>(*w);
  }
  void FreeTabs() override {
    dead.reset();
    lin.reset();
    pulse.reset();
    settings.reset();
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

  std::unique_ptr<TReaderSettingsLogic> settings;
  std::unique_ptr<TPulseOptionLogic> pulse;
  std::unique_ptr<TLinearisationLogic> lin;
  std::unique_ptr<TDeadTimeLogic> dead;
};
