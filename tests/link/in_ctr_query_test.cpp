// The re-send scheme and the completion poll of the controller link, against a controller played
// by the test (link/scripted_controller.h): every reply comes at a known tick, so the times
// between the lines the link writes are exact.
#include <gtest/gtest.h>

#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/scripted_controller.h"
#include "support/test_support.h"

namespace {

// The stop and fatal flags change only through the link's stop value (`TIn_Ctr::Stop`): their
// readers cannot be written, so a stop set past its named operations does not compile.
template <class T>
constexpr bool kWritableFlag = std::is_assignable_v<T, std::remove_cvref_t<T>>;
static_assert(!kWritableFlag<decltype((std::declval<TIn_Ctr&>().bBreak))>);
static_assert(!kWritableFlag<decltype((std::declval<TIn_Ctr&>().bFatalError))>);
static_assert(!kWritableFlag<decltype((std::declval<TIn_Ctr&>().FatalErrorString))>);
static_assert(!kWritableFlag<decltype((std::declval<TIn_Ctr&>().bNoAnswer))>);
static_assert(!kWritableFlag<decltype((std::declval<TIn_Ctr&>().bQueryTimedOut))>);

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
  ctr.RunSettings.bSequenceRunning = true;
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

// Outside a run no run stops: the text says which question went unanswered and that its
// operation stopped.
TEST_F(QueryTest, OutsideARunTheGiveUpNamesWhatStopped) {
  ctl.Answer = [&](const QString&) { return std::vector<QByteArray>{}; };
  EXPECT_EQ(ctr.ReadStatusByte(4), -1);
  const QString text = QStringLiteral("Failed to get response to RS 4 after 5 attempts. Operation stopped.");
  EXPECT_EQ(ctr.FatalErrorString, text);
  EXPECT_TRUE(ctl.Log.Has(text));
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_TRUE(ctr.bBreak);
  EXPECT_TRUE(ctr.bNoAnswer);
  for (const QString& l : ctl.Log.Lines) EXPECT_FALSE(l.contains(QStringLiteral("Stop run"))) << l.toStdString();
  // The command is shown as every log shows it.
  ctr.Recover();
  qint64 clockStart = ctl.NowMs();
  ctr.SendInState(QStringLiteral("EP secret"), psAck);
  ctr.WaitWithResend(QStringLiteral("EP secret"), psAck, QStringLiteral("again"), false, false, clockStart);
  EXPECT_EQ(ctr.FatalErrorString,
            QStringLiteral("Failed to get response to EP ******** after 5 attempts. Operation stopped."));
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

// A reply outside 0..255 to a status question is no reply: the question is asked again when a
// missing reply would be (10 s after it went out), and after the fifth re-send the read ends as
// for a missing reply.
TEST_F(QueryTest, AStatusReplyOutsideAByteIsAskedAgainLikeAMissingOne) {
  struct Case {
    const char* bad;
    int goodAt;  // the reply to this sending (1 the first) is "38"; 0: never
  } cases[] = {{"300", 2}, {"338", 3}, {"-1", 6}, {"388", 0}};
  for (const Case& c : cases) {
    TIn_Ctr link;
    TScriptedController line(link);
    TScopedClock clock(&line);
    std::vector<qint64> at;
    int n = 0;
    line.Answer = [&](const QString&) {
      at.push_back(line.NowMs());
      ++n;
      return std::vector<QByteArray>{QByteArray(n == c.goodAt ? "38" : c.bad) + "\r\n"};
    };
    const int got = link.ReadStatusByte(0);
    const int sendings = c.goodAt ? c.goodAt : 6;
    EXPECT_EQ(got, c.goodAt ? 38 : -1) << c.bad;
    EXPECT_EQ(line.Sent, QStringList(sendings, QStringLiteral("RS 0"))) << c.bad;
    ASSERT_EQ(at.size(), size_t(sendings));
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i] - at[i - 1], 10000) << c.bad << i;
    EXPECT_EQ(link.strsMinorErrors.size(), sendings - 1) << c.bad;
    EXPECT_EQ(link.bFatalError, c.goodAt == 0) << c.bad;
    EXPECT_EQ(link.bBreak, c.goodAt == 0) << c.bad;
    EXPECT_EQ(link.bNoAnswer, c.goodAt == 0) << c.bad;
    EXPECT_EQ(link.nCrtState, psIdle);
  }
}

TEST_F(QueryTest, TheCompletionPollTakesNoReplyOutsideAByteForFinished) {
  // "644" and "664" are the busy reply 64 with a digit doubled; as numbers their bit 6 is clear.
  // The poll asks again; busy once more, then finished.
  const QByteArray replies[] = {"644", "664", "64", "0"};
  size_t k = 0;
  QStringList polls;
  ctl.Answer = [&](const QString& l) {
    if (l == QStringLiteral("RS 4")) return std::vector<QByteArray>{"0\r\n"};  // before a re-send
    polls << l;
    SentAt.push_back(ctl.NowMs());
    return std::vector<QByteArray>{replies[std::min(k++, std::size(replies) - 1)] + "\r\n"};
  };
  ctr.WaitToComplete();
  EXPECT_TRUE(ctr.bComplete);
  EXPECT_FALSE(ctr.bBreak);
  EXPECT_EQ(polls, QStringList(4, QStringLiteral("RS 3")));
  ASSERT_EQ(SentAt.size(), 4u);
  // The two re-sends come a missing reply's 10 s after the poll; the next poll follows at once.
  EXPECT_GT(SentAt[1] - SentAt[0], 10000);
  EXPECT_GT(SentAt[2] - SentAt[1], 10000);
  EXPECT_LT(SentAt[3] - SentAt[2], 1000);
  EXPECT_EQ(ctr.strsMinorErrors.filter(QStringLiteral("Re-sending command RS 3 to get response from Quenta")).size(), 2);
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
      if (tick == 5) link.Stop.Break();
    };
    EXPECT_EQ(link.ReadStatusByte(0), -1);
    ctl2.OnTick = nullptr;
    link.Stop.ClearBreak();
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

// The login's first hello is answered only after a second went out; the second's reply is still on
// its way when the instrument number is asked for (it comes just before that reply), or it never
// comes. Either way "RA 19" is asked once and read as the controller's number, nothing is recorded
// as an error, and a lost hello reply holds nothing up.
TEST_F(QueryTest, AHelloReplyAfterTheLoginsSeriesAnswersNoLaterQuestion) {
  for (const bool lateHelloComes : {true, false}) {
    SCOPED_TRACE(lateHelloComes ? "late" : "lost");
    TIn_Ctr link;
    TScriptedController ctl2(link);
    TScopedClock scope(&ctl2);
    int hellos = 0;
    qint64 askedAt = -1;
    ctl2.Answer = [&](const QString& l) {
      std::vector<QByteArray> b;
      if (l == QStringLiteral("!") && ++hellos == 1) {
        // Three ticks of silence, then the reply: the link has sent its next hello meanwhile.
        for (int i = 0; i < 3; ++i) b.emplace_back();
        b.emplace_back("0451Q\r\n");
      } else if (l == QStringLiteral("RA 19")) {
        if (lateHelloComes && askedAt < 0) b.emplace_back("0451Q\r\n");
        if (askedAt < 0) askedAt = ctl2.NowMs();
        b.emplace_back("1234\r\n");
      }
      return b;
    };
    link.Login();
    EXPECT_FALSE(link.bBreak) << link.FatalErrorString.toStdString();
    EXPECT_EQ(link.nSystemID, 1234);
    EXPECT_EQ(ctl2.Sent.count(QStringLiteral("!")), 2) << ctl2.Sent.join('|').toStdString();
    EXPECT_EQ(ctl2.Sent.count(QStringLiteral("RA 19")), 1) << ctl2.Sent.join('|').toStdString();
    EXPECT_TRUE(link.strsMinorErrors.isEmpty()) << link.strsMinorErrors.join('|').toStdString();
    EXPECT_EQ(ctl2.Log.Has(QStringLiteral("Late reply to ! dropped: 0451Q")), lateHelloComes);
    // The number is asked for once the line fell quiet after the hellos, not after a reply's
    // time-out.
    EXPECT_GE(askedAt, 0);
    EXPECT_LT(askedAt, 2000);
  }
}
