// The run-time waits on the controller, through their lines, against a controller played by the
// test: every reply arrives at a known tick, so the polls, the re-sends and the time they take
// are exact.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/scripted_controller.h"
#include "runner/run_waits.h"
#include "support/test_support.h"


namespace {

class RunWaitsTest : public ::testing::Test {
protected:
  RunWaitsTest() : ctl(ctr), scoped(&ctl) {
    Config = TConfigRecord{};
    ctr.Owners.Register(waits);
    // Replies by command, one per time the command is sent (the last one repeats); an empty text
    // is no reply.
    ctl.Answer = [this](const QString& line) {
      std::vector<QByteArray> out;
      auto it = Replies.find(line);
      if (it == Replies.end() || it->second.empty()) return out;
      int& n = Asked[line];
      const QString r = it->second[size_t(std::min<int>(n, int(it->second.size()) - 1))];
      ++n;
      if (!r.isEmpty()) out.push_back(r.toLatin1() + "\r\n");
      return out;
    };
  }
  bool Logged(const QString& text) const { return ctl.Log.Texts().contains(text); }
  bool LoggedStart(const QString& text) const {
    for (const QString& t : ctl.Log.Texts())
      if (t.startsWith(text)) return true;
    return false;
  }

  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TRunWaits waits;
  TScriptedController ctl;
  TScopedClock scoped;
  std::map<QString, std::vector<QString>> Replies;
  std::map<QString, int> Asked;
};

TEST_F(RunWaitsTest, TemperatureWaitPollsUntilTheLimit) {
  Replies[QStringLiteral("RT 2")] = {"70", "60.4", "50"};
  ctr.Send(QStringLiteral("#RT 2 50"));
  EXPECT_EQ(ctl.Sent, QStringList({"RT 2", "RT 2", "RT 2"}));
  EXPECT_EQ(ctr.nQTemp, 50);
  EXPECT_TRUE(Logged(QStringLiteral("Wait for Room Temperature to be less than 50")));
  EXPECT_TRUE(LoggedStart(QStringLiteral("...checked 3 times (")));
  EXPECT_EQ(ctr.nCrtState, psIdle);
  EXPECT_FALSE(ctr.bReady);

  // "#RT" alone: the sample below 100; a first reading already below ends after one poll.
  ctl.Sent.clear();
  Replies[QStringLiteral("RT 1")] = {"80"};
  ctr.Send(QStringLiteral("#RT"));
  EXPECT_EQ(ctl.Sent, QStringList({"RT 1"}));
  EXPECT_TRUE(Logged(QStringLiteral("Wait for Sample Temperature to be less than 100")));
  EXPECT_TRUE(LoggedStart(QStringLiteral("...checked 1 times (")));

  // "#WLT": the sample below the lift temperature.
  ctl.Sent.clear();
  ctr.RunSettings.nRaiseLiftTemp = 60;
  Replies[QStringLiteral("RT 1")] = {"61", "60"};
  Asked.clear();
  ctr.Send(QStringLiteral("#WLT"));
  EXPECT_EQ(ctl.Sent, QStringList({"RT 1", "RT 1"}));
  EXPECT_TRUE(Logged(QStringLiteral("Wait for Sample Temperature to be less than 60")));
}

TEST_F(RunWaitsTest, FromTheSixthPollOnEachPollWaitsLonger) {
  Replies[QStringLiteral("RT 1")] = {"99", "99", "99", "99", "99", "99", "20"};
  const qint64 start = ctl.NowMs();
  ctr.Send(QStringLiteral("#RT 1 30"));
  EXPECT_EQ(ctl.Sent.size(), 7);
  // A poll: one tick, one before the line goes out, one for the reply (150 ms); from the sixth
  // on, six ticks more, during which the reply is in (400 ms): 5 x 150 + 2 x 400.
  EXPECT_EQ(ctl.NowMs() - start, 1550);
  EXPECT_TRUE(Logged(QStringLiteral("...checked 7 times (1.6 s)")));
}

TEST_F(RunWaitsTest, TemperatureWaitResendsAndGivesUpAfterFive) {
  Replies[QStringLiteral("RT 1")] = {"", "25"};
  Replies[QStringLiteral("RS 4")] = {"0"};
  ctr.Send(QStringLiteral("#RT 1 30"));
  EXPECT_EQ(ctl.Sent, QStringList({"RT 1", "RS 4", "RT 1"}));
  ASSERT_EQ(ctr.strsMinorErrors.size(), 1);
  EXPECT_TRUE(ctr.strsMinorErrors[0].endsWith(QStringLiteral("Re-sending command RT 1 to get response from Quenta")));
  EXPECT_FALSE(ctr.bFatalError);

  // No answer at all: five re-sends, then the run stops.
  ctr.RunSettings.bSequenceRunning = true;
  ctl.Sent.clear();
  Replies[QStringLiteral("RT 1")] = {""};
  ctr.Send(QStringLiteral("#RT 1 30"));
  EXPECT_EQ(ctl.Sent.count(QStringLiteral("RT 1")), 6);
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_TRUE(ctr.bBreak);
  EXPECT_EQ(ctr.FatalErrorString, QStringLiteral("Failed to get response after 5 attempts. Stop run."));
}

TEST_F(RunWaitsTest, ThermalFailureBit) {
  struct Case {
    const char* reply;
    bool fatal;
  } cases[] = {{"128", true}, {"255", true}, {"127", false}, {"0", false}};
  for (const Case& c : cases) {
    ctr.Stop.ClearBreak();
    ctr.Stop.ClearFatal();
    Replies[QStringLiteral("RS 0")] = {c.reply};
    Asked.clear();
    ctr.Send(QStringLiteral("#TF"));
    EXPECT_EQ(ctr.bFatalError, c.fatal) << c.reply;
    EXPECT_EQ(ctr.bBreak, c.fatal) << c.reply;
    EXPECT_EQ(ctr.FatalErrorString,
              c.fatal ? QStringLiteral("Thermal failure detected: Byte 0, Bit 7") : QString())
        << c.reply;
  }
  // A byte that was never read is no thermal failure (the missing reply is its own fatal error).
  ctr.RunSettings.bSequenceRunning = true;
  ctr.Stop.ClearBreak();
  ctr.Stop.ClearFatal();
  Replies[QStringLiteral("RS 0")] = {""};
  ctr.Send(QStringLiteral("#TF"));
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_EQ(ctr.FatalErrorString, QStringLiteral("Failed to get response after 5 attempts. Stop run."));
}

TEST_F(RunWaitsTest, StatusBitWaitEndsWhenTheBitHasItsState) {
  struct Case {
    const char* line;
    std::vector<QString> replies;
    int sent;
  } cases[] = {
      {"#RB 3 6 1", {"0", "0", "64"}, 3},   // until bit 6 is set
      {"#RB 3 6", {"64", "64", "0"}, 3},    // until it is clear
      {"#RB 3 6 1", {"x", "-1", "64"}, 3},  // a reply that is not a number is no set bit
      {"#RB 1 0 1", {"1"}, 1},
  };
  for (const Case& c : cases) {
    ctl.Sent.clear();
    Asked.clear();
    Replies.clear();
    const QString command = QStringLiteral("RS ") + QString::fromLatin1(c.line).section(' ', 1, 1);
    Replies[command] = c.replies;
    ctr.Send(QString::fromLatin1(c.line));
    EXPECT_EQ(Asked[command], c.sent) << c.line;
    EXPECT_EQ(ctr.nCrtState, psIdle);
    EXPECT_FALSE(ctr.bReady);
  }
  EXPECT_TRUE(Logged(QStringLiteral("Waiting for status byte 3, bit 6")));
  EXPECT_TRUE(Logged(QStringLiteral("Waiting for status byte 1, bit 0")));
}

TEST_F(RunWaitsTest, StatusBitWaitHasNoTimeOutAndEndsOnAStop) {
  Replies[QStringLiteral("RS 3")] = {"0"};
  ctl.OnTick = [&](qint64 tick) {
    if (tick == 4000) ctr.Stop.Break();  // 200 s on
  };
  ctr.Send(QStringLiteral("#RB 3 6 1"));
  EXPECT_GE(ctl.NowMs(), 199000);
  EXPECT_FALSE(ctr.bFatalError);
  EXPECT_EQ(ctr.nCrtState, psIdle);
}

TEST_F(RunWaitsTest, StatusBitCheckAsksWhetherToStopWhenTheBitIsSet) {
  // State 1: once the bit is set, the question; Yes stops, No goes on.
  Replies[QStringLiteral("RS 2")] = {"0", "16"};
  prompter.Answers = {mbNo};
  ctr.Send(QStringLiteral("#CB 2 4 1"));
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText, QStringLiteral("Status Condition Reached\nStop Sequence?"));
  EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError);
  EXPECT_EQ(prompter.Shown[0].Buttons, TMsgDlgButtons(mbYesNo));
  EXPECT_FALSE(ctr.bBreak);
  EXPECT_EQ(Asked[QStringLiteral("RS 2")], 2);
  EXPECT_TRUE(Logged(QStringLiteral("Check status byte 2, bit 4")));
  Asked.clear();
  prompter.Answers = {mbYes};
  ctr.Send(QStringLiteral("#CB 2 4 1"));
  EXPECT_TRUE(ctr.bBreak);
  // State 0: it ends when the bit is clear and never asks.
  ctr.Stop.ClearBreak();
  prompter.Shown.clear();
  Replies[QStringLiteral("RS 2")] = {"16", "0"};
  Asked.clear();
  ctr.Send(QStringLiteral("#CB 2 4 0"));
  EXPECT_EQ(Asked[QStringLiteral("RS 2")], 2);
  EXPECT_TRUE(prompter.Shown.isEmpty());
  EXPECT_FALSE(ctr.bBreak);
}

}  // namespace
