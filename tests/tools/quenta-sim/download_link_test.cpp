// Curve downloads from the simulated controller through a pseudo-terminal: the data lines of a
// measurement, a garbled or missing line asked for again with "RD", a stall, five failures, a stop.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "quenta-sim/quenta_sim.h"
#include "support/link_sim_fixture.h"
#include "support/test_support.h"

namespace {

using TFault = quenta::TQuentaSim::TStreamFault;

// Model time is the test clock's own (scale 1): a 10 s stream takes 10 s of the test clock.
class DownloadSimTest : public TLinkSimTest {
protected:
  DownloadSimTest() { SimOptions.fTimeScale = 1.0; }
  void SetUp() override {
    TLinkSimTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ctr->Connect());
    sim->ClearReceived();
    // 250 fixed counts: channel i counts 1000 + i.
    for (int i = 1; i <= 250; ++i) counts.push_back(1000 + i);
    sim->SetDataValues(counts);
  }
  std::vector<int> Curve(int c, int n) const {
    return std::vector<int>(ctr->Curves.xData[size_t(c)].begin() + 1, ctr->Curves.xData[size_t(c)].begin() + 1 + n);
  }
  int MinorWith(const QString& text) const {
    int n = 0;
    for (const QString& e : ctr->strsMinorErrors) n += e.contains(text) ? 1 : 0;
    return n;
  }
  bool Measure(const QString& line) {
    ctr->Send(line);
    return ctr->Download(ctr->Measurement.nCrtData, 1, 1);
  }

  std::vector<int> counts;
};

TEST_F(DownloadSimTest, TheLinesOfAMeasurementMakeTheCurve) {
  EXPECT_TRUE(Measure(QStringLiteral("OS B 10 250")));
  EXPECT_EQ(Heard(), QStringList({"OS B 10 250"}));
  EXPECT_EQ(ctr->Curves.dimData[1], 250);
  EXPECT_EQ(Curve(1, 250), counts);
  EXPECT_TRUE(ctr->strsMinorErrors.isEmpty()) << ctr->strsMinorErrors.join('|').toStdString();
  EXPECT_FALSE(ctr->bFatalError);
}

TEST_F(DownloadSimTest, AGarbledLineIsAskedForAgain) {
  struct Case {
    TFault fault;
    const char* minor;
  } cases[] = {
      {TFault::Letter, "Bad Data 17  x017"},    // the count begins with a letter
      {TFault::Garble, "Bad Data 17 "},        // the index too: entry 17 stays empty
  };
  for (const Case& c : cases) {
    sim->ClearReceived();
    ctr->strsMinorErrors.clear();
    sim->SetStreamFault(17, c.fault);
    EXPECT_TRUE(Measure(QStringLiteral("OS B 10 250")));
    EXPECT_EQ(Heard(), QStringList({"OS B 10 250", "RD 1 250"}));
    ASSERT_EQ(ctr->strsMinorErrors.size(), 1);
    EXPECT_TRUE(ctr->strsMinorErrors[0].endsWith(QString::fromLatin1(c.minor)))
        << ctr->strsMinorErrors[0].toStdString();
    EXPECT_EQ(Curve(1, 250), counts);
  }
}

TEST_F(DownloadSimTest, AMissingLineTimesOutAndIsAskedForAgain) {
  sim->SetStreamFault(100, TFault::Drop);
  const qint64 start = clock.NowMs();
  EXPECT_TRUE(Measure(QStringLiteral("OS B 10 250")));
  EXPECT_EQ(Heard(), QStringList({"OS B 10 250", "RD 1 250"}));
  // 249 lines came in: nData stands at 250 when the silence runs out.
  EXPECT_EQ(MinorWith(QStringLiteral("Timeout after 250 data points")), 1);
  // The stream takes 10 s, then 30 s are allowed without a line.
  EXPECT_GE(clock.NowMs() - start, 40000);
  EXPECT_EQ(Curve(1, 250), counts);
}

// The warning check after a time-out names the download, the operation that is running (not the
// single-grain disc search, whose check it shares).
TEST_F(DownloadSimTest, TheWarningAfterATimeOutNamesTheDownload) {
  sim->SetStreamFault(100, TFault::Drop);
  ctr->Send(QStringLiteral("OS B 10 250"));
  sim->SetErrorCode(12);
  ctr->bTrapErrors = true;
  EXPECT_FALSE(ctr->Download(ctr->Measurement.nCrtData, 1, 1));
  EXPECT_EQ(Heard(), QStringList({"OS B 10 250", "RS 4", "RS 5"}));
  ASSERT_EQ(ctr->strsMinorErrors.size(), 2) << ctr->strsMinorErrors.join('|').toStdString();
  EXPECT_TRUE(ctr->strsMinorErrors[0].endsWith(QStringLiteral(" Timeout after 250 data points")));
  EXPECT_TRUE(ctr->strsMinorErrors[1].endsWith(QStringLiteral(" Status byte 4 = 12 in curve download")))
      << ctr->strsMinorErrors[1].toStdString();
  EXPECT_EQ(MinorWith(QStringLiteral("SG disc search")), 0);
}

TEST_F(DownloadSimTest, AStallShorterThanTheLimitIsWaitedFor) {
  sim->StallStream(120, 25.0);  // 25 s without a line; 30 s are allowed
  const qint64 start = clock.NowMs();
  EXPECT_TRUE(Measure(QStringLiteral("OS B 10 250")));
  EXPECT_EQ(Heard(), QStringList({"OS B 10 250"}));
  EXPECT_TRUE(ctr->strsMinorErrors.isEmpty()) << ctr->strsMinorErrors.join('|').toStdString();
  EXPECT_GE(clock.NowMs() - start, 35000);
  EXPECT_EQ(Curve(1, 250), counts);
}

TEST_F(DownloadSimTest, AStallLongerThanTheLimitTimesOut) {
  sim->StallStream(120, 40.0);
  EXPECT_TRUE(Measure(QStringLiteral("OS B 10 250")));
  // The re-request reaches a controller still measuring (it refuses "RD" until the stream is
  // complete, with an error code and no lines), so the second try times out as well.
  const QStringList heard = Heard();
  ASSERT_GE(heard.size(), 2);
  EXPECT_EQ(heard[0], QStringLiteral("OS B 10 250"));
  EXPECT_EQ(heard[1], QStringLiteral("RD 1 250"));
  EXPECT_EQ(MinorWith(QStringLiteral("Timeout after 121 data points")), 1);
  EXPECT_FALSE(ctr->bFatalError);
  EXPECT_EQ(ctr->Curves.dimData[1], 250);
  EXPECT_EQ(Curve(1, 250), counts);
}

TEST_F(DownloadSimTest, FiveFailuresAreFatal) {
  sim->SetStreamFault(3, TFault::Letter);
  // The answers to "RD" are garbled too, while the faults last.
  quenta::TFaults f;
  f.nGarbleLines = 4 * 250;
  f.sOnlyFor = QStringLiteral("RD");
  sim->SetFaults(f);
  ctr->Curves.dimData[1] = 9;
  EXPECT_TRUE(Measure(QStringLiteral("OS B 10 250")));
  EXPECT_EQ(Heard(), QStringList({"OS B 10 250", "RD 1 250", "RD 1 250", "RD 1 250", "RD 1 250"}));
  EXPECT_TRUE(ctr->bFatalError);
  EXPECT_EQ(ctr->FatalErrorString, QStringLiteral("Error In Transmission - 5 retries attempted"));
  EXPECT_EQ(ctr->Curves.dimData[1], 9);
  EXPECT_EQ(MinorWith(QStringLiteral("Bad Data ")), 5);
}

TEST_F(DownloadSimTest, AStopStoresNothing) {
  ctr->Curves.dimData[1] = 4;
  ctr->Send(QStringLiteral("OS B 10 250"));
  // The user stops while the lines come in.
  struct TStopAt : TClock {
    TClock& inner;
    TIn_Ctr& c;
    TStopAt(TClock& i, TIn_Ctr& c) : inner(i), c(c) {}
    qint64 NowMs() override { return inner.NowMs(); }
    QDateTime Now() override { return inner.Now(); }
    void Tick(int ms) override {
      inner.Tick(ms);
      if (c.nData > 50) c.Stop.Break();
    }
  } stopAt(clock, *ctr);
  {
    TScopedClock s(&stopAt);
    EXPECT_TRUE(ctr->Download(250, 1, 1));
  }
  EXPECT_TRUE(ctr->bBreak);
  EXPECT_EQ(ctr->Curves.dimData[1], 4);
  EXPECT_FALSE(ctr->bFatalError);
  EXPECT_TRUE(ctr->strsMinorErrors.isEmpty()) << ctr->strsMinorErrors.join('|').toStdString();
  EXPECT_EQ(Heard(), QStringList({"OS B 10 250"}));
}

TEST_F(DownloadSimTest, ALongerBurstThanAskedStoresThePointsAsked) {
  // Twelve lines on the line at once, five asked for.
  QByteArray burst;
  for (int i = 1; i <= 12; ++i) burst += QByteArray::number(i).rightJustified(4, '0') + ' ' + QByteArray::number(10 * i) + "\r\n";
  ctr->Curves.xData[1][6] = -7;
  sim->InjectBytes(burst);
  EXPECT_TRUE(ctr->Download(5, 1, 1));
  EXPECT_EQ(ctr->Curves.dimData[1], 5);
  EXPECT_EQ(Curve(1, 5), std::vector<int>({10, 20, 30, 40, 50}));
  EXPECT_EQ(ctr->Curves.xData[1][6], -7);
  EXPECT_EQ(ctr->Curves.noffSet, 5);
}

}  // namespace
