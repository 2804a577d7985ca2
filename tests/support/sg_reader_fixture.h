#pragma once
// The fixture of the single-grain tests that play the reader themselves: a temporary machine with
// the single-grain settings loaded from it (none on disk: the defaults), an empty disc table, the
// configuration record reset, a controller link whose replies come from `reader` through the
// scripted controller (its memo keeps every line), that link as the process-wide one, message
// boxes answered by `prompter`, and the user's locale of the test's choosing. Everything is put
// back when the test ends.
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/scripted_controller.h"
#include "link/shared_link.h"
#include "singlegrain/sysinfo.h"
#include "support/sg_reader_script.h"
#include "support/test_support.h"

class TSGReaderTest : public ::testing::Test {
protected:
  explicit TSGReaderTest(const QLocale& locale = QLocale::c())
      : ctl(ctr), scoped(&ctl), userLocale(locale) {
    Config = TConfigRecord{};
    LoadSingleGrainSetup(machine.Maker() + "/SGSETUP.INI");
    for (TDiscRec& e : DiscTable) e = TDiscRec{};
    SetSharedLink(&ctr);
    ctl.Answer = [this](const QString& line) { return Answer ? Answer(line) : reader.Answer(line); };
    ctl.OnTick = [this](qint64 tick) {
      if (OnTick) OnTick(tick);
    };
  }
  ~TSGReaderTest() override { ClearSharedLink(&ctr); }

  // What was written so far: lines written after the last tick reach the list at the next one.
  QStringList& Sent() {
    ctl.Tick(0);
    return ctl.Sent;
  }
  // Lines written so far that begin with `prefix`.
  int SentCount(const QString& prefix) {
    int n = 0;
    for (const QString& s : Sent()) n += s.startsWith(prefix) ? 1 : 0;
    return n;
  }

  TTempMachine machine;
  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TScriptedController ctl;
  TScopedClock scoped;
  TScopedUserLocale userLocale;
  TSGReaderScript reader;
  // The replies to each written line; unset: the reader's.
  std::function<std::vector<QByteArray>(const QString& line)> Answer;
  // Called every tick of the clock with the tick count.
  std::function<void(qint64)> OnTick;
};
