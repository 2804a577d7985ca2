// A run and the controller's privileged mode: a raw line that would reach the controller as two
// commands, or cut at a NUL, is refused at the checks; every run ends outside the privileged mode,
// whatever its cells opened; the carousel change closes the mode also when a stop comes between
// its lines.
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <functional>

#include "link/passwords.h"
#include "model/cells/basic.h"
#include "runner_sim.h"

namespace {

using PrivilegedRun = RunnerRunSimTest;

// The link's log, with a look at every line as it is added.
class THookedMemo : public TStringsMemo {
public:
  void Add(const QString& line) override {
    TStringsMemo::Add(line);
    if (OnAdd) OnAdd(line);
  }
  std::function<void(const QString&)> OnAdd;
};

TEST_F(PrivilegedRun, ARawLineWithALineEndInsideIsRefusedAtTheChecks) {
  const struct {
    const char* name;
    QString line;
    QString shown;
    QString says = "holds a line end inside its line 2 (\"%1\"): the Quenta would take it as two "
                   "commands.";
  } cases[] = {
      {"lone CR", "LS B OFF\rEP KORVEDT", "LS B OFF<CR>EP ********"},
      {"lone LF", "LS B OFF\nEP KORVEDT", "LS B OFF<LF>EP ********"},
      {"NUL", QString("LS B OFF") + QChar(u'\0') + "EP KORVEDT", "LS B OFF<NUL>EP ********",
       "holds a NUL byte inside its line 2 (\"%1\"): the Quenta would take the line only up to the "
       "NUL."},
      {"NUL and LF", QString("LS B OFF") + QChar(u'\0') + "\nEP KORVEDT", "LS B OFF<NUL><LF>EP ********"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawCell(seq, {"HD", c.line}, Set("1"));
    prompter.Shown.clear();
    sim->ClearReceived();
    EXPECT_FALSE(engine->InitialiseSequence(seq));
    EXPECT_FALSE(engine->bSequenceInitialised);
    EXPECT_EQ(prompter.LastText(),
              "The Commands: cell \"Raw lines\" in Run 1, Set 1 " + c.says.arg(c.shown) +
                  " Each line of the cell must be one command. The sequence will not be started.");
    // Refused before the reader is reached.
    EXPECT_TRUE(Heard().isEmpty());
    EXPECT_FALSE(sim->Privileged());
  }
}

// A run whose own lines open the privileged mode leaves the controller outside it, completed or
// stopped: a later run's privileged write would otherwise go through without the password.
TEST_F(PrivilegedRun, EveryRunEndsOutsideThePrivilegedMode) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped after the password" : "completed");
    RawCell(seq, {"EP " + PrivilegedModePassword(), "WT 5", "SA 15 0"}, Set("1"));
    RunIt(600, [&] {
      if (stop && display.Shown().last().contains("EP ********")) engine->Stop();
    });
    EXPECT_FALSE(sim->Privileged());
    const QStringList heard = Heard();
    const qsizetype open = heard.indexOf("EP " + PrivilegedModePassword());
    ASSERT_GE(open, 0) << heard.join(" | ").toStdString();
    EXPECT_EQ(heard.mid(open + 1).count("EP"), 1) << heard.join(" | ").toStdString();
    // The stop came before the cell's last line.
    EXPECT_EQ(heard.contains("SA 15 0"), !stop) << heard.join(" | ").toStdString();
    for (const QString& l : display.Shown()) EXPECT_FALSE(l.contains(PrivilegedModePassword()));
  }
}

// A stop that arrives while the carousel's new size is being written: the parameter is not
// written, and the privileged mode is closed all the same.
TEST_F(PrivilegedRun, TheCarouselChangeClosesThePrivilegedModeWhenStopped) {
  sim->SetParam(10, "24");
  seq.ClearGrid();
  seq.SetSetOptions(3, Set("1-10,30"));
  seq.SetCell(1, 3, Pause(1));
  THookedMemo hooked;
  hooked.OnAdd = [&](const QString& line) {
    if (line.contains("EP ********")) engine->Stop();
  };
  ctr->pMemo = &hooked;
  ctr->bExtendedLog = true;
  // What the controller got, and its mode, when the run's refusal is shown (the link still open).
  QStringList heard;
  bool privileged = true;
  prompter.OnMessage = [&](const TShownMessage& m) -> TModalResult {
    if (ctr->bBreak && heard.isEmpty()) {
      EXPECT_TRUE(Settle());
      heard = sim->ReceivedLines();
      privileged = sim->Privileged();
    }
    return m.sText.contains("carousel") ? TModalResult(mbYes) : mrNone;
  };
  EXPECT_FALSE(engine->InitialiseSequence(seq));
  ctr->pMemo = &memo;
  const qsizetype open = heard.indexOf("EP " + PrivilegedModePassword());
  ASSERT_GE(open, 0) << heard.join(" | ").toStdString();
  EXPECT_FALSE(heard.mid(open).contains("SA 10 48")) << heard.join(" | ").toStdString();
  EXPECT_TRUE(heard.mid(open).contains("EP")) << heard.join(" | ").toStdString();
  EXPECT_FALSE(privileged);
  EXPECT_EQ(sim->Param(10), "24");
}

}  // namespace
