// The re-send scheme and the completion poll of the controller link, against a controller played
// by the test (link/scripted_controller.h): every reply comes at a known tick, so the times
// between the lines the link writes are exact.
#include <gtest/gtest.h>

#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/scripted_controller.h"
#include "support/test_support.h"

namespace {

class QueryTest : public ::testing::Test {
protected:
  QueryTest() : ctl(ctr), scoped(&ctl) { Config = TConfigRecord{}; }
  ~QueryTest() override { Config = TConfigRecord{}; }

  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TScriptedController ctl;
  TScopedClock scoped;
  // The clock's time at which each line was written (the link's lines are seen on the first tick
  // after they were written, before time moves on).
  std::vector<qint64> SentAt;
};

TEST_F(QueryTest, AStatusByteIsAskedForFiveTimesMoreThenTheLinkGivesUp) {
  ctl.Answer = [&](const QString&) {
    SentAt.push_back(ctl.NowMs());
    return std::vector<QByteArray>{};
  };
  EXPECT_EQ(ctr.ReadStatusByte(4), -1);
  // The command and five re-sends, each after more than 10 s without a reply.
  EXPECT_EQ(ctl.Sent, QStringList(6, QStringLiteral("RS 4")));
  ASSERT_EQ(SentAt.size(), 6u);
  for (size_t i = 1; i < SentAt.size(); ++i) {
    EXPECT_GT(SentAt[i] - SentAt[i - 1], 10000) << i;
    EXPECT_LE(SentAt[i] - SentAt[i - 1], 10000 + 4 * 50) << i;
  }
  // Each re-send is a minor error: the time, a blank and the text.
  ASSERT_EQ(ctr.strsMinorErrors.size(), 5);
  for (const QString& e : ctr.strsMinorErrors)
    EXPECT_TRUE(e.endsWith(QStringLiteral(" Re-sending command RS 4 to get response from Quenta")))
        << e.toStdString();
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_TRUE(ctr.bBreak);
  EXPECT_EQ(ctr.FatalErrorString, QStringLiteral("Failed to get response after 5 attempts. Stop run."));
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Failed to get response after 5 attempts. Stop run.")));
}

TEST_F(QueryTest, AReplyToTheFifthReSendIsTaken) {
  int n = 0;
  ctl.Answer = [&](const QString&) {
    return ++n == 6 ? std::vector<QByteArray>{"17\r\n"} : std::vector<QByteArray>{};
  };
  EXPECT_EQ(ctr.ReadStatusByte(5), 17);
  EXPECT_EQ(ctl.Sent, QStringList(6, QStringLiteral("RS 5")));
  EXPECT_FALSE(ctr.bFatalError);
  EXPECT_FALSE(ctr.bBreak);
  EXPECT_EQ(ctr.nCrtState, psIdle);
}

TEST_F(QueryTest, TheCompletionPollPausesLongerFromTheSixthPollOn) {
  // Busy (bit 6 set) for eight polls, finished at the ninth.
  int polls = 0;
  ctl.Answer = [&](const QString& l) {
    EXPECT_EQ(l, QStringLiteral("RS 3"));
    SentAt.push_back(ctl.NowMs());
    return std::vector<QByteArray>{++polls < 9 ? "64\r\n" : "0\r\n"};
  };
  ctr.WaitToComplete();
  EXPECT_TRUE(ctr.bComplete);
  EXPECT_FALSE(ctr.bBreak);
  ASSERT_EQ(SentAt.size(), 9u);
  // From one poll to the next: its reply (the controller answers within the first tick of the
  // wait), three ticks, and the tick before the next "RS 3" goes out. From the sixth poll on the
  // poll first waits six ticks more, in which the reply has come.
  const qint64 threeTicks = 150, tickBeforeLine = 50, replyTick = 50, pause = 300;
  for (size_t k = 0; k + 1 < SentAt.size(); ++k) {
    const int poll = int(k) + 1;
    EXPECT_EQ(SentAt[k + 1] - SentAt[k], (poll >= 6 ? pause : replyTick) + threeTicks + tickBeforeLine)
        << "after poll " << poll;
  }
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("...checked 9 times (")));
}

}  // namespace

// A status read given up on (the user's stop) whose reply comes later, or never: the next status
// read gets its own reply, and waits for a late one no longer than a reply can be late.
TEST_F(QueryTest, AReplyToAQuestionGivenUpOnAnswersNoLaterQuestion) {
  struct TCase {
    const char* sName;
    bool bLateReplyComes;
  };
  for (const TCase& c : {TCase{"late", true}, TCase{"lost", false}}) {
    SCOPED_TRACE(c.sName);
    TIn_Ctr link;
    TScriptedController ctl2(link);
    TScopedClock scope(&ctl2);
    ctl2.Answer = [&](const QString& l) {
      std::vector<QByteArray> b;
      if (l == QStringLiteral("RS 0")) {
        // The reply 1.5 s late (30 ticks), or lost.
        for (int i = 0; i < 30; ++i) b.emplace_back();
        if (c.bLateReplyComes) b.emplace_back("38\r\n");
      } else if (l == QStringLiteral("RS 1")) {
        b.emplace_back("7\r\n");
      }
      return b;
    };
    // The stop comes on the fifth tick, while the reply is on its way.
    ctl2.OnTick = [&](qint64 tick) {
      if (tick == 5) link.bBreak = true;
    };
    EXPECT_EQ(link.ReadStatusByte(0), -1);
    ctl2.OnTick = nullptr;
    link.bBreak = false;
    const qint64 askedAt = ctl2.NowMs();
    EXPECT_EQ(link.ReadStatusByte(1), 7);
    EXPECT_EQ(ctl2.Sent, QStringList({"RS 0", "RS 1"}));
    EXPECT_TRUE(link.strsMinorErrors.isEmpty()) << link.strsMinorErrors.join('|').toStdString();
    // A lost reply is waited for until it can no longer come (10 s after its question), not for
    // another question's time-out.
    EXPECT_LE(ctl2.NowMs() - askedAt, TIn_Ctr::kLateReplyMs + 500);
    EXPECT_EQ(link.nCrtState, psIdle);
  }
}
