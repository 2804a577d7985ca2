// Curve download, dead-time correction and spike removal, against a controller played by the
// test (link/scripted_controller.h): every reply arrives at a known tick, so time-outs are exact.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/scripted_controller.h"
#include "support/test_support.h"


namespace {

std::vector<int> Ramp(int n, int step) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(i * step);
  return v;
}

class DownloadTest : public ::testing::Test {
protected:
  DownloadTest() : ctl(ctr), scoped(&ctl) { Config = TConfigRecord{}; }
  ~DownloadTest() override { Config = TConfigRecord{}; }

  // The minor errors without their time stamps.
  QStringList Minor() const {
    static const QRegularExpression stamp(QStringLiteral("^.*?\\d\\d:\\d\\d:\\d\\d "));
    QStringList out;
    for (QString e : ctr.strsMinorErrors) out << e.remove(stamp);
    return out;
  }
  bool MinorHas(const QString& text) const {
    for (const QString& e : ctr.strsMinorErrors)
      if (e.contains(text)) return true;
    return false;
  }
  // Curve `c` points 1..n.
  std::vector<int> Curve(int c, int n) const {
    return std::vector<int>(ctr.Curves.xData[size_t(c)].begin() + 1, ctr.Curves.xData[size_t(c)].begin() + 1 + n);
  }

  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TScriptedController ctl;
  TScopedClock scoped;
};

TEST_F(DownloadTest, LinesOnTimeMakeOneCurve) {
  const std::vector<int> counts = Ramp(250, 3);
  ctl.Answer = [&](const QString& l) {
    return l == QStringLiteral("OS B 10 250") ? TScriptedController::DataLines(counts)
                                              : std::vector<QByteArray>{};
  };
  ctr.Curves.noffSet = 40;
  ctr.Send(QStringLiteral("OS B 10 250"));
  ASSERT_EQ(ctr.Measurement.nCrtData, 250);
  EXPECT_TRUE(ctr.Download(ctr.Measurement.nCrtData, 2, 1));
  EXPECT_EQ(ctl.Sent, QStringList({"OS B 10 250"}));  // nothing re-requested
  EXPECT_EQ(ctr.Curves.dimData[2], 250);
  EXPECT_EQ(Curve(2, 250), counts);
  EXPECT_EQ(ctr.Curves.noffSet, 290);
  EXPECT_EQ(ctr.nCrtState, psIdle);
  EXPECT_FALSE(ctr.bReady);
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty()) << ctr.strsMinorErrors.join('|').toStdString();
  // The log: the wait, the count, then the values 25 to a line, each after a blank.
  const QStringList t = ctl.Log.Texts();
  const qsizetype at = t.indexOf(QStringLiteral("Data downloaded: 250"));
  ASSERT_GE(at, 1);
  EXPECT_EQ(t[at - 1], QStringLiteral("Waiting for data... (Timeout: 30 seconds)"));
  ASSERT_GE(t.size(), at + 11);
  EXPECT_TRUE(t[at + 1].startsWith(QStringLiteral(" 3 6 9 12 ")));
  EXPECT_TRUE(t[at + 1].endsWith(QStringLiteral(" 72 75")));
  EXPECT_EQ(t[at + 1].count(QLatin1Char(' ')), 25);
  EXPECT_TRUE(t[at + 10].endsWith(QStringLiteral(" 747 750")));
}

TEST_F(DownloadTest, AGarbledLineIsAskedForAgainWithTheWholeSet) {
  std::vector<QByteArray> bad = TScriptedController::DataLines(Ramp(250, 1));
  bad[1].replace("0017 17", "0017 x12");  // line 17 holds a letter instead of a count
  ctl.Answer = [&](const QString& l) {
    if (l.startsWith(QStringLiteral("OS "))) return bad;
    if (l == QStringLiteral("RD 1 250")) return TScriptedController::DataLines(Ramp(250, 1), 50);
    return std::vector<QByteArray>{};
  };
  ctr.Send(QStringLiteral("OS B 10 250"));
  EXPECT_TRUE(ctr.Download(250, 1, 1));
  EXPECT_EQ(ctl.Sent, QStringList({"OS B 10 250", "RD 1 250"}));
  EXPECT_EQ(Minor(), QStringList({"Bad Data 17  x12"}));
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Bad Data 17  x12")));
  EXPECT_EQ(ctr.Curves.dimData[1], 250);
  EXPECT_EQ(Curve(1, 250), Ramp(250, 1));
  // The re-request went out as it stands: the data command's timing is kept.
  EXPECT_EQ(ctr.Measurement.nCrtData, 250);
  EXPECT_EQ(ctr.nTimeOut, 30);
}

// A data line is an index and a count in decimal digits, one blank between them; anything else is
// not a count and is asked for again. Each case damages line 17 of a measurement of 250 points
// (counts 4,160 to 4,409, so line 17 is "0017 4176") the way a noisy line does.
struct TDamagedLine {
  const char* line;        // line 17 as it arrives
  const char* badData;     // the minor error it makes, "" when it is a good count
  int detUnit = 1;
  int stored = 4176;       // point 17 of the curve stored in the end
};

void PrintTo(const TDamagedLine& c, std::ostream* os) {
  *os << '"' << c.line << "\" (unit " << c.detUnit << ")";
}

class DamagedDataLineTest : public DownloadTest, public ::testing::WithParamInterface<TDamagedLine> {};

TEST_P(DamagedDataLineTest, IsAskedForAgainAndNeverStored) {
  const TDamagedLine& c = GetParam();
  std::vector<int> counts;
  for (int i = 1; i <= 250; ++i) counts.push_back(4159 + i);
  std::vector<QByteArray> damaged = TScriptedController::DataLines(counts);
  ASSERT_TRUE(damaged[1].contains("0017 4176\r\n"));
  damaged[1].replace("0017 4176\r\n", QByteArray(c.line) + "\r\n");
  ctl.Answer = [&](const QString& l) {
    if (l.startsWith(QStringLiteral("OS "))) return damaged;
    if (l == QStringLiteral("RD 1 250")) return TScriptedController::DataLines(counts, 50);
    return std::vector<QByteArray>{};
  };
  ctr.Send(QStringLiteral("OS B 10 250"));
  EXPECT_TRUE(ctr.Download(250, 1, c.detUnit));
  const bool bad = *c.badData != 0;
  EXPECT_EQ(ctl.Sent, bad ? QStringList({"OS B 10 250", "RD 1 250"}) : QStringList({"OS B 10 250"}));
  EXPECT_EQ(Minor(), bad ? QStringList{QString::fromLatin1(c.badData)} : QStringList{});
  EXPECT_FALSE(ctr.bFatalError);
  EXPECT_EQ(ctr.Curves.dimData[1], 250);
  std::vector<int> expected = counts;
  expected[16] = c.stored;
  EXPECT_EQ(Curve(1, 250), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, DamagedDataLineTest,
    ::testing::Values(TDamagedLine{"0017 4176", ""},
                      TDamagedLine{"0017 $176", "Bad Data 17  $176"},     // hexadecimal 374
                      TDamagedLine{"0017$4176", "Bad Data 17 $4176"},     // hexadecimal 16758
                      TDamagedLine{"0017 0x41", "Bad Data 17  0x41"},
                      TDamagedLine{"0017 417 ", "Bad Data 17  417 "},     // 417
                      TDamagedLine{"0017  417", "Bad Data 17   417"},
                      TDamagedLine{"0017 +4176", "Bad Data 17  +4176"},
                      TDamagedLine{"0017 -4176", "Bad Data 17  -4176"},  // a count is never negative
                      TDamagedLine{"0017 4\t76", "Bad Data 17  4\t76"},
                      TDamagedLine{"0017 ", "Bad Data 17  "},
                      // An index that is not four digits stores the line nowhere: entry 17 is
                      // missing.
                      TDamagedLine{" 017 4176", "Bad Data 17 "},
                      TDamagedLine{"00$7 4176", "Bad Data 17 "},
                      TDamagedLine{"+017 4176", "Bad Data 17 "},
                      // The positions that end a reflection scan (not photomultiplier counts) can
                      // lie below 0; a minus sign alone is still no number.
                      TDamagedLine{"0017 -4176", "", 2, -4176},
                      TDamagedLine{"0017 -", "Bad Data 17  -", 2},
                      TDamagedLine{"0017 $176", "Bad Data 17  $176", 2}));

TEST_F(DownloadTest, TheLimitIsOnTheSilenceBetweenLines) {
  // 3 points, one every 20 s: 60 s in all, but never 30 s without a line.
  ctl.Answer = [&](const QString& l) {
    std::vector<QByteArray> b;
    if (!l.startsWith(QStringLiteral("OS "))) return b;
    for (int i = 1; i <= 3; ++i) {
      for (int k = 0; k < 399; ++k) b.emplace_back();
      b.push_back(QByteArray::number(i).rightJustified(4, '0') + " 5\r\n");
    }
    return b;
  };
  ctr.Send(QStringLiteral("OS B 60 3"));
  ASSERT_EQ(ctr.nTimeOut, 50);
  ctr.nTimeOut = 30;
  EXPECT_TRUE(ctr.Download(3, 1, 1));
  // Nothing asked for again; the error code was asked for once before the first line (a
  // controller that refused the command would send none).
  EXPECT_EQ(ctl.Sent, QStringList({"OS B 60 3", "RS 4"}));
  EXPECT_EQ(ctr.Curves.dimData[1], 3);
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty());
  EXPECT_GE(ctl.NowMs(), 60000);
}

TEST_F(DownloadTest, SilenceLongerThanTheLimitTimesOutAndAsksAgain) {
  qint64 lastLineAt = -1, askedAt = -1;
  ctl.Answer = [&](const QString& l) {
    if (l.startsWith(QStringLiteral("OS "))) return TScriptedController::DataLines(Ramp(100, 2));
    if (l == QStringLiteral("RD 1 250")) {
      askedAt = ctl.NowMs();
      return TScriptedController::DataLines(Ramp(250, 2), 125);
    }
    return std::vector<QByteArray>{};
  };
  ctl.OnTick = [&](qint64) {
    if (ctr.nData == 101 && lastLineAt < 0) lastLineAt = ctl.NowMs();
  };
  ctr.Send(QStringLiteral("OS B 10 250"));
  EXPECT_TRUE(ctr.Download(250, 1, 1));
  EXPECT_EQ(ctl.Sent, QStringList({"OS B 10 250", "RD 1 250"}));
  EXPECT_EQ(Minor(), QStringList({"Timeout after 101 data points"}));
  // 30 s allowed: the re-request follows 31 s (give or take a second's tick) of silence.
  ASSERT_GE(lastLineAt, 0);
  EXPECT_GE(askedAt - lastLineAt, 30000);
  EXPECT_LE(askedAt - lastLineAt, 32500);
  EXPECT_EQ(ctr.Curves.dimData[1], 250);
  EXPECT_EQ(Curve(1, 250), Ramp(250, 2));
}

TEST_F(DownloadTest, FiveFailedTriesAreFatalAndStoreNothing) {
  std::vector<QByteArray> bad = TScriptedController::DataLines({1, 2, 3, 4, 5});
  bad[0].replace("0003 3", "0003 ?");
  ctl.Answer = [&](const QString& l) {
    return l.startsWith(QStringLiteral("OS ")) || l.startsWith(QStringLiteral("RD ")) ? bad
                                                                                       : std::vector<QByteArray>{};
  };
  ctr.Curves.dimData[1] = 7;
  ctr.Curves.xData[1][1] = 99;
  ctr.Send(QStringLiteral("OS B 1 5"));
  EXPECT_TRUE(ctr.Download(5, 1, 1));
  EXPECT_EQ(ctl.Sent, QStringList({"OS B 1 5", "RD 1 5", "RD 1 5", "RD 1 5", "RD 1 5"}));
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_EQ(ctr.FatalErrorString, QStringLiteral("Error In Transmission - 5 retries attempted"));
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Error In Transmission - 5 retries attempted")));
  EXPECT_EQ(ctr.strsMinorErrors.size(), 5);
  EXPECT_EQ(ctr.Curves.dimData[1], 7);
  EXPECT_EQ(ctr.Curves.xData[1][1], 99);
}

TEST_F(DownloadTest, AStopEndsTheDownloadAndStoresNothing) {
  ctl.Answer = [&](const QString& l) {
    return l.startsWith(QStringLiteral("OS ")) ? TScriptedController::DataLines(Ramp(250, 1), 5)
                                               : std::vector<QByteArray>{};
  };
  ctl.OnTick = [&](qint64) {
    if (ctr.nData > 20) ctr.Stop.Break();
  };
  ctr.Curves.dimData[1] = 3;
  ctr.Send(QStringLiteral("OS B 10 250"));
  EXPECT_TRUE(ctr.Download(250, 1, 1));
  EXPECT_EQ(ctl.Sent.size(), 1);
  EXPECT_EQ(ctr.Curves.dimData[1], 3);
  EXPECT_EQ(ctr.Curves.noffSet, 0);
  EXPECT_FALSE(ctr.bFatalError);
  // A stop is not a transmission fault.
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty()) << ctr.strsMinorErrors.join('|').toStdString();
}

TEST_F(DownloadTest, ABurstWithMoreLinesThanAskedStoresOnlyThePointsAsked) {
  ctl.Answer = [&](const QString& l) {
    return l.startsWith(QStringLiteral("OS ")) ? TScriptedController::DataLines(Ramp(12, 10), 12)
                                               : std::vector<QByteArray>{};
  };
  ctr.Curves.xData[1][6] = -1;
  ctr.Send(QStringLiteral("OS B 1 12"));
  EXPECT_TRUE(ctr.Download(5, 1, 1));
  EXPECT_EQ(ctr.Curves.dimData[1], 5);
  EXPECT_EQ(Curve(1, 5), Ramp(5, 10));
  EXPECT_EQ(ctr.Curves.xData[1][6], -1);
  EXPECT_EQ(ctr.Curves.noffSet, 5);
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Data downloaded: 5")));
}

TEST_F(DownloadTest, AFullStoreWithOneLineMoreStaysInsideTheStore) {
  // 9,999 lines and a line with index 0 (counted, not stored): the store holds 9,999 points.
  std::vector<QByteArray> bursts = TScriptedController::DataLines(std::vector<int>(9999, 4), 500);
  bursts.back() += "0000 4\r\n";
  ctl.Answer = [&](const QString& l) {
    return l.startsWith(QStringLiteral("OS ")) ? bursts : std::vector<QByteArray>{};
  };
  ctr.Send(QStringLiteral("OS B 100 9999"));
  EXPECT_TRUE(ctr.Download(9999, 3, 1));
  EXPECT_EQ(ctr.Curves.dimData[3], 9999);
  EXPECT_EQ(ctr.Curves.xData[3][9999], 4);
}

TEST_F(DownloadTest, MorePointsThanACurveHoldsAreRefused) {
  ctr.Curves.dimData[1] = 2;
  EXPECT_TRUE(ctr.Download(10000, 1, 1));
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_EQ(ctr.FatalErrorString,
            QStringLiteral("Download of 10000 data points refused: a curve holds at most 9999"));
  EXPECT_TRUE(ctl.Sent.isEmpty());
  EXPECT_EQ(ctr.Curves.dimData[1], 2);
}

TEST_F(DownloadTest, SilentDownloadAsksAtOnce) {
  ctl.Answer = [&](const QString& l) {
    return l == QStringLiteral("RD 1 4") ? TScriptedController::DataLines({7, 8, 9, 10})
                                         : std::vector<QByteArray>{};
  };
  ctr.bSilent = true;
  EXPECT_TRUE(ctr.Download(4, 1, 2));
  EXPECT_EQ(ctl.Sent, QStringList({"RD 1 4"}));
  EXPECT_EQ(Curve(1, 4), std::vector<int>({7, 8, 9, 10}));
}

TEST_F(DownloadTest, ControllerErrorsAfterATimeOutEndTheDownloadWithFalse) {
  // No error yet when the wait asks before the first line; error 12 when the time-out asks.
  int asked = 0;
  ctl.Answer = [&](const QString& l) {
    if (l == QStringLiteral("RS 4")) return std::vector<QByteArray>{++asked == 1 ? "0\r\n" : "12\r\n"};
    if (l == QStringLiteral("RS 5")) return std::vector<QByteArray>{"0\r\n"};
    return std::vector<QByteArray>{};
  };
  ctr.bTrapErrors = true;
  ctr.nTimeOut = 2;
  EXPECT_FALSE(ctr.Download(5, 1, 1));
  EXPECT_EQ(ctl.Sent, QStringList({"RS 4", "RS 4", "RS 5"}));
  EXPECT_TRUE(MinorHas(QStringLiteral("Timeout after 1 data points")));
  EXPECT_EQ(Minor(), QStringList({"Timeout after 1 data points", "Status byte 4 = 12 in curve download"}));
}

TEST_F(DownloadTest, DeadTimeCorrectionAndItsLimit) {
  Config.bDTCorrection = true;
  Config.fDeadTime[1] = 5e-8f;
  Config.fDeadTime[2] = 1e-7f;
  // T = 1 s per channel. n tau = 1.25 and n tau = 1.0 are at or beyond the correction's limit.
  const std::vector<int> counts = {1000000, 25000000, 20000000, 0};
  ctl.Answer = [&](const QString& l) {
    return l.startsWith(QStringLiteral("OS ")) || l.startsWith(QStringLiteral("RD "))
               ? TScriptedController::DataLines(counts)
               : std::vector<QByteArray>{};
  };
  struct Case {
    int detNo, detUnit;
    std::vector<int> expected;
    int atLimit;
  } cases[] = {
      // 1e6 / (1 - 0.05) = 1052631.58; 1e6 / (1 - 0.1) = 1111111.11
      {1, 1, {1052632, 25000000, 20000000, 0}, 2},
      {0, 1, {1052632, 25000000, 20000000, 0}, 2},
      {2, 1, {1111111, 25000000, 20000000, 0}, 2},
      {3, 1, counts, 0},  // no dead time for a third unit
      {1, 2, counts, 0},  // not photomultiplier counts
  };
  for (const Case& c : cases) {
    ctr.strsMinorErrors.clear();
    ctr.bSilent = false;
    ctr.Send(QStringLiteral("OS B 4 4"));
    ASSERT_FLOAT_EQ(ctr.Measurement.TPC, 1.0f);
    ctr.Measurement.DetNo = c.detNo;
    EXPECT_TRUE(ctr.Download(4, 1, c.detUnit));
    EXPECT_EQ(Curve(1, 4), c.expected) << c.detNo << " " << c.detUnit;
    EXPECT_EQ(ctr.strsMinorErrors.size(), c.atLimit ? 1 : 0);
    if (c.atLimit) {
      EXPECT_TRUE(ctr.strsMinorErrors[0].endsWith(QStringLiteral(
          "Dead-time correction: 2 counts at or beyond the correction's limit stored uncorrected")));
    }
  }
  Config.bDTCorrection = false;
  ctr.Measurement.DetNo = 1;
  ctr.Send(QStringLiteral("OS B 4 4"));
  EXPECT_TRUE(ctr.Download(4, 1, 1));
  EXPECT_EQ(Curve(1, 4), counts);
}

TEST(RemoveSpikes, SinglePointsTakeTheNearerNeighbour) {
  TIn_Ctr ctr;
  struct Case {
    std::vector<int> in, out;
  } cases[] = {
      {{10, 10, 100, 10, 10}, {10, 10, 10, 10, 10}},
      {{10, 100, 60}, {10, 100, 60}},        // 90 is not less than twice 40: a step
      {{10, 100, 55}, {10, 100, 55}},        // exactly twice: still a step
      {{55, 100, 10}, {55, 100, 10}},
      {{50, 100, 10}, {50, 50, 10}},         // jumps 50 and 90: less than twofold
      {{10, 100, 100, 10}, {10, 100, 100, 10}},  // a plateau of two
      {{50, 10, 40}, {50, 40, 40}},          // a dip: jumps 40 and 30, the nearer is 40
      {{20, 100, 30}, {20, 30, 30}},         // jumps 80 and 70
      {{5, 5, 5}, {5, 5, 5}},
      {{1, 9}, {1, 9}},                      // nothing between the ends
      // The treated point is the left neighbour of the next: 0, 10, 0, 10, 0 becomes all 0.
      {{0, 10, 0, 10, 0}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ctr.Curves.dimData[1] = int(c.in.size());
    for (size_t i = 0; i < c.in.size(); ++i) ctr.Curves.xData[1][i + 1] = c.in[i];
    ctr.Curves.xData[1][c.in.size() + 1] = 12345;  // beyond the curve: untouched
    ctr.RemoveSpikes();
    std::vector<int> got(ctr.Curves.xData[1].begin() + 1, ctr.Curves.xData[1].begin() + 1 + ptrdiff_t(c.in.size()));
    EXPECT_EQ(got, c.out);
    EXPECT_EQ(ctr.Curves.xData[1][c.in.size() + 1], 12345);
  }
}

}  // namespace

// The data wait asks for the error code when no line has come for a second; its reply may come
// just before, with or just after the first data line, and is never counted as one.
TEST_F(DownloadTest, TheErrorCodeReplyNeverCountsAsADataLine) {
  // Where the reply "0" comes, in ticks after the first data line (0: in the same burst).
  for (const int after : {-1, 0, 1, 3}) {
    SCOPED_TRACE(after);
    TIn_Ctr link;
    TScriptedController c(link);
    TScopedClock scope(&c);
    c.Answer = [&](const QString& l) {
      std::vector<QByteArray> b;
      if (!l.startsWith(QStringLiteral("OS "))) return b;
      // 1.5 s of silence (the error code is asked for after 1 s), then one line every 2 s.
      for (int k = 0; k < 30; ++k) b.emplace_back();
      if (after < 0) b.back() = "0\r\n";
      b.emplace_back(after == 0 ? "0001 5\r\n0\r\n" : "0001 5\r\n");
      for (int k = 1; k <= 39; ++k) b.emplace_back(k == after ? "0\r\n" : "");
      b.emplace_back("0002 6\r\n");
      for (int k = 0; k < 39; ++k) b.emplace_back();
      b.emplace_back("0003 7\r\n");
      return b;
    };
    link.Send(QStringLiteral("OS B 6 3"));
    EXPECT_TRUE(link.Download(3, 1, 1));
    EXPECT_EQ(c.Sent, QStringList({"OS B 6 3", "RS 4"}));
    EXPECT_TRUE(link.strsMinorErrors.isEmpty()) << link.strsMinorErrors.join('|').toStdString();
    EXPECT_FALSE(link.bFatalError) << link.FatalErrorString.toStdString();
    EXPECT_EQ(link.Curves.dimData[1], 3);
    EXPECT_EQ(std::vector<int>(link.Curves.xData[1].begin() + 1, link.Curves.xData[1].begin() + 4),
              std::vector<int>({5, 6, 7}));
    EXPECT_EQ(link.nCrtState, psIdle);
  }
}

// A status reply has at most three digits: the first data line that lost its blank ("0001 12" as
// "000112") while the error code is asked for is no status reply, and never the error code 112
// that would stop the run; the set is asked for again.
TEST_F(DownloadTest, ADataLineThatLostItsBlankIsNoErrorCode) {
  ctl.Answer = [&](const QString& l) {
    std::vector<QByteArray> b;
    if (l.startsWith(QStringLiteral("OS "))) {
      // 1.5 s of silence: the error code is asked for after 1 s.
      for (int k = 0; k < 30; ++k) b.emplace_back();
      b.emplace_back("000112\r\n");
      b.emplace_back("0\r\n0002 6\r\n");
      b.emplace_back("0003 7\r\n");
    } else if (l == QStringLiteral("RD 1 3")) {
      b.emplace_back("0001 12\r\n0002 6\r\n0003 7\r\n");
    }
    return b;
  };
  ctr.Send(QStringLiteral("OS B 6 3"));
  EXPECT_TRUE(ctr.Download(3, 1, 1));
  EXPECT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  EXPECT_FALSE(ctr.bBreak);
  // Line 1 is missing: the wait ends at the silence that follows, and the set is asked for again.
  EXPECT_EQ(ctl.Sent.mid(0, 2), QStringList({"OS B 6 3", "RS 4"}));
  EXPECT_EQ(ctl.Sent.last(), "RD 1 3");
  EXPECT_TRUE(MinorHas(QStringLiteral("Timeout after "))) << ctr.strsMinorErrors.join('|').toStdString();
  EXPECT_EQ(ctr.Curves.dimData[1], 3);
  EXPECT_EQ(Curve(1, 3), std::vector<int>({12, 6, 7}));
}
