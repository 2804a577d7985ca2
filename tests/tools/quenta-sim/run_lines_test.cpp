// What a sequence run needs of the simulated reader: the purge pause, the vacuum with its ready
// bit, cancelling, a settable carousel step, and the reader's own time that a benchmark compares
// a run with.
#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"
#include "quenta-sim/reader_time.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"

using quenta::TOutLine;
using quenta::TQuentaModel;
using quenta::TQuentaSimOptions;
using quenta::TReaderTime;
using quenta::TWork;

namespace {

class RunLines : public ::testing::Test {
protected:
  RunLines() : m(TQuentaSimOptions{}) {}
  QStringList Tx(const QByteArray& line) {
    std::vector<TOutLine> out;
    m.HandleLine(line, now, out);
    QStringList l;
    for (const auto& o : out) l << QString::fromLatin1(o.bytes);
    return l;
  }
  void RunTo(double t) {
    std::vector<TOutLine> out;
    now = t;
    m.Advance(now, out);
  }
  int Status(int n) { return Tx("RS " + QByteArray::number(n)).value(0).toInt(); }
  double Kind(TWork w) { return m.ReaderTimes(now).fKind[size_t(w)]; }

  TQuentaModel m;
  double now = 0;
};

TEST_F(RunLines, PurgePauseKeepsTheReaderBusyForItsSeconds) {
  Tx("PA 120");
  RunTo(119.9);
  EXPECT_EQ(Status(3) & 64, 64);
  RunTo(120.1);
  EXPECT_EQ(Status(3) & 64, 0);
  EXPECT_EQ(Status(4), 0);
  // Out of range or not a number: refused, nothing runs.
  for (const char* bad : {"PA -1", "PA x"}) {
    Tx(bad);
    EXPECT_EQ(Status(4), 112) << bad;
    EXPECT_EQ(Status(3) & 64, 0) << bad;
  }
  Tx("PA");
  EXPECT_EQ(Status(4), 110);
  // No upper limit.
  Tx("PA 3601");
  EXPECT_EQ(Status(4), 0);
  EXPECT_EQ(Status(3) & 64, 64);
}

TEST_F(RunLines, VacuumIsReadyAfterThePumpDownAndExcludesNitrogen) {
  m.fPumpDownSeconds = 8;
  Tx("VO");
  EXPECT_EQ(Status(1) & 3, 1);  // pump on, chamber not ready
  RunTo(7.9);
  EXPECT_EQ(Status(1) & 3, 1);
  RunTo(8.1);
  EXPECT_EQ(Status(1) & 3, 3);
  Tx("NO");
  EXPECT_EQ(Status(4), 14);
  EXPECT_EQ(Status(2) & 16, 0);
  // A second "VO" while pumping does not start the pump-down again.
  Tx("VO");
  EXPECT_EQ(Status(1) & 3, 3);
  RunTo(20);
  Tx("VC");
  EXPECT_EQ(Status(1) & 3, 0);
  EXPECT_DOUBLE_EQ(Kind(TWork::Pumping), 8.0);
  Tx("NO");
  EXPECT_EQ(Status(2) & 16, 16);
  Tx("VO");
  EXPECT_EQ(Status(4), 14);
  EXPECT_EQ(Status(1) & 3, 0);
  // The run's purge: pump, wait for the ready bit, flood, pause, close.
  Tx("NC");
  Tx("VO");
  RunTo(27.9);
  EXPECT_EQ(Status(1) & 2, 0);
  RunTo(28.1);
  EXPECT_EQ(Status(1) & 2, 2);
  Tx("VC");
  Tx("NO");
  EXPECT_EQ(Status(4), 0);
}

TEST_F(RunLines, CancelSwitchesOffHeatLightAndDoseAndLetsMovesFinish) {
  Tx("ST 200 10");
  Tx("BI");
  Tx("LO");
  Tx("SO");
  Tx("LS B ON");
  Tx("CO");
  Tx("NO");
  Tx("WT 50");
  Tx("LU");
  ASSERT_EQ(Status(4), 0);
  ASSERT_EQ(Status(0) & 64, 64);
  RunTo(1);
  Tx("CA");
  EXPECT_EQ(Status(0) & 64, 0);    // heater
  EXPECT_EQ(Status(1) & 0xD4, 0);  // beta, calibration LED, lamp, shutter
  EXPECT_EQ(Status(2) & 128, 0);   // beta
  EXPECT_EQ(m.V("ls.B"), 0);
  EXPECT_EQ(Status(2) & 16, 16);   // the nitrogen valve stays open
  EXPECT_EQ(Status(3) & 64, 64);   // the lift still moves
  RunTo(1.6);
  EXPECT_EQ(Status(0) & 16, 16);   // and arrives up
  EXPECT_EQ(Status(3) & 64, 0);    // the wait and the heating were cancelled
  // The sample cools from where the heating stopped: 22 + 10 * 1 = 32 degrees.
  EXPECT_EQ(Tx("RT 1"), QStringList{"29"});  // 32 - 5 * 0.6
}

TEST_F(RunLines, CarouselStepTakesItsSetTime) {
  for (double step : {0.8, 3.0}) {
    m.fStepSeconds = step;
    const double t0 = now;
    Tx("NP");
    RunTo(t0 + step - 0.05);
    EXPECT_EQ(Status(0) & 2, 0) << step;
    RunTo(t0 + step + 0.05);
    EXPECT_EQ(Status(0) & 2, 2) << step;
  }
}

TEST(ReaderTimeUnion, MergesOverlappingAndTouchingIntervals) {
  struct TCase {
    std::vector<std::pair<double, double>> in;
    double length;
    size_t pieces;
  };
  const TCase cases[] = {
      {{{0, 1}, {2, 3}}, 2, 2},
      {{{0, 2}, {1, 3}}, 3, 1},
      {{{2, 3}, {0, 1}, {0.5, 2.5}}, 3, 1},
      {{{0, 1}, {1, 2}}, 2, 1},
      {{{0, 10}, {2, 3}, {4, 5}}, 10, 1},
      {{{4, 5}, {2, 3}, {0, 10}}, 10, 1},
      {{{3, 3}, {5, 4}}, 0, 0},
  };
  for (const TCase& c : cases) {
    TReaderTime::TIntervals set;
    for (auto [a, b] : c.in) TReaderTime::Merge(set, a, b);
    EXPECT_DOUBLE_EQ(TReaderTime::Length(set), c.length);
    EXPECT_EQ(set.size(), c.pieces);
  }
}

TEST_F(RunLines, ReaderTimeCountsEachKindAndTheirUnion) {
  Tx("LU");            // moving 0 .. 1.5
  RunTo(1);
  Tx("WT 10");         // busy 1 .. 11
  RunTo(20);
  Tx("ST 122 10");     // heating 22 -> 122 at 10 per s: 20 .. 30
  RunTo(31);
  Tx("HD");            // cooling from 31 at 5 per s, counted while the host asks for the temperature
  RunTo(35);
  Tx("RT 1");
  RunTo(39);
  Tx("RT 1");
  RunTo(50);
  Tx("ST 50");         // 122 - 5 * 19 = 27 degrees; to 50 at 10 per s: 50 .. 52.3
  RunTo(60);
  m.NoteHostPacing(59.95, 60, true);  // the host's tick before the next line: outside the work
  Tx("WT 100");        // busy from 60, cancelled at 70
  m.NoteHostPacing(65, 65.01, false);  // a reply inside the work adds nothing
  RunTo(70);
  Tx("CA");
  RunTo(80);
  const quenta::TReaderTimes t = m.ReaderTimes(now);
  EXPECT_NEAR(t.fKind[size_t(TWork::Moving)], 1.5, 1e-9);
  EXPECT_NEAR(t.fKind[size_t(TWork::Busy)], 20, 1e-9);
  EXPECT_NEAR(t.fKind[size_t(TWork::Heating)], 12.3, 1e-9);
  // The last query read 82 degrees, which the sample reached (82.5) at 31 + 39.5 / 5 = 38.9.
  EXPECT_NEAR(t.fKind[size_t(TWork::Cooling)], 7.9, 1e-9);
  // [0, 11] + [20, 30] + [31, 38.9] + [50, 52.3] + [60, 70]
  EXPECT_NEAR(t.fReader, 41.2, 1e-9);
  EXPECT_NEAR(t.fPacing, 0.05, 1e-9);
  EXPECT_EQ(t.nLines, 1);
}

TEST_F(RunLines, RunningWorkCountsUpToNow) {
  Tx("WT 10");
  RunTo(4);
  EXPECT_NEAR(m.ReaderTimes(now).fReader, 4, 1e-9);
  // A cooling spell without a temperature query is no time the host waited for.
  Tx("CA");
  Tx("ST 100");
  RunTo(20);
  Tx("HD");
  RunTo(30);
  EXPECT_NEAR(m.ReaderTimes(now).fKind[size_t(TWork::Cooling)], 0, 1e-9);
  Tx("RT 1");
  RunTo(40);
  // 100 degrees at 20, 50 read at 30: reached (50.5) at 20 + 49.5 / 5 = 29.9.
  EXPECT_NEAR(m.ReaderTimes(now).fKind[size_t(TWork::Cooling)], 9.9, 1e-9);
  // A query long after the sample reached room temperature (22, from 22.5 on at 35.5) adds only
  // the cooling up to then, not the time the host took to ask.
  RunTo(60);
  Tx("RT 1");
  EXPECT_NEAR(m.ReaderTimes(now).fKind[size_t(TWork::Cooling)], 15.5, 1e-9);
}

// With the temperature the host waits for known (a lift temperature of 60), the cooling ends
// when the sample reached it, however late the host's queries come.
TEST_F(RunLines, CoolingEndsAtTheTemperatureWaitedFor) {
  m.fCoolToLimit = 60;
  Tx("ST 100");
  RunTo(20);
  Tx("HD");  // 100 degrees at 20, cooling at 5 per s: 60.5 at 20 + 39.5 / 5 = 27.9
  RunTo(25);
  Tx("RT 1");  // still cooling: counted up to this query
  EXPECT_NEAR(m.ReaderTimes(now).fKind[size_t(TWork::Cooling)], 5, 1e-9);
  RunTo(50);
  Tx("RT 1");  // a slow host asks long after: the reader's part still ends at 27.9
  EXPECT_NEAR(m.ReaderTimes(now).fKind[size_t(TWork::Cooling)], 7.9, 1e-9);
  // The set point and the room temperature are no part of that wait.
  Tx("RT 2");
  EXPECT_NEAR(m.ReaderTimes(now).fKind[size_t(TWork::Cooling)], 7.9, 1e-9);
}

// The host's ticks before each line, as the console's waits give them: one before every line,
// two before a status read, four before a completion poll and two before a temperature poll;
// from the sixth poll of one wait on, six more after each poll (before whatever line follows);
// two more after a hello. A poll that found the command finished ends its wait.
TEST(HostPacing, TicksBeforeCommandsAndPolls) {
  quenta::THostPacing pacing;
  QList<int> ticks;
  const auto run = [&](std::initializer_list<const char*> lines) {
    pacing = quenta::THostPacing();
    for (const char* line : lines) {
      if (QByteArray(line) == "done") pacing.CompletionSeen();
      else ticks << pacing.Ticks(line);
    }
  };
  run({"PS 3", "RS 3", "RS 3", "RS 3", "RS 3", "RS 3", "RS 3", "RS 3", "RS 3", "LU"});
  EXPECT_EQ(ticks, (QList<int>{1, 4, 4, 4, 4, 4, 4, 10, 10, 7}));
  ticks.clear();
  run({"rs 3", "RT 1", "RT 1", "RT 1", "RT 1", "RT 1", "RT 1", "RT 1", "RS 3", "HD"});
  EXPECT_EQ(ticks, (QList<int>{4, 2, 2, 2, 2, 2, 2, 8, 10, 1}));
  ticks.clear();
  // Error trapping reads status bytes 4 and 5 before a command; a hello waits for its reply.
  run({"RS 4", "RS 5", "CA", "RS 0", "!", "!", "RA 19", "CB 57 N 8 1", "!"});
  EXPECT_EQ(ticks, (QList<int>{2, 2, 1, 2, 1, 3, 3, 1, 3}));
  ticks.clear();
  // Two completion waits in a row: the second counts its polls afresh (the six ticks after the
  // first wait's last poll still come before it).
  run({"RS 3", "RS 3", "RS 3", "RS 3", "RS 3", "RS 3", "done", "RS 3", "RS 3", "RS 3"});
  EXPECT_EQ(ticks, (QList<int>{4, 4, 4, 4, 4, 4, 10, 4, 4}));
}

// The program: the step and pump-down times from the command line, the reader time in a file
// when it ends.
TEST(QuentaSimRunOptions, TimesFileAndStepOptions) {
  const QString exe = QString::fromLocal8Bit(HELMDECK_TOOL_PROGRAM);
  QTemporaryDir dir;
  const QString times = dir.filePath("times.txt");
  QProcess p;
  p.start(exe, {"--carousel-step", "1", "--pump-down", "3", "--times-file", times, "--no-pacing"});
  ASSERT_TRUE(p.waitForStarted(5000));
  ASSERT_TRUE(p.waitForReadyRead(5000));
  const QByteArray path = p.readLine().trimmed();
  TPtyPort port(QString::fromLocal8Bit(path), 9600);
  ASSERT_TRUE(port.IsOpen());
  port.Write("WT 30\r\nRS 3\r\n");
  // The reply to "RS 3" says the wait runs: both lines were acted on.
  EXPECT_EQ(port.ReadLine(20000), "64\r\n");
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(5000));
  port.Close();
  EXPECT_EQ(p.exitCode(), 0);
  QFile f(times);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QMap<QString, double> v;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.contains('=')) v[QString::fromLatin1(l.left(l.indexOf('=')))] = l.mid(l.indexOf('=') + 1).toDouble();
  EXPECT_EQ(v.keys(), (QStringList{"busy", "cooling", "heating", "lines", "moving", "pacing",
                                   "pumping", "reader"}));
  EXPECT_EQ(v["lines"], 2);
  EXPECT_GT(v["busy"], 0);
  EXPECT_LT(v["busy"], 30);
  EXPECT_GE(v["reader"], v["busy"]);

  for (const QStringList& bad : {QStringList{"--carousel-step", "x"}, QStringList{"--pump-down", "-1"},
                                 QStringList{"--times-file"}}) {
    QProcess b;
    b.start(exe, bad);
    ASSERT_TRUE(b.waitForFinished(5000));
    EXPECT_EQ(b.exitCode(), 2) << bad.join(' ').toStdString();
  }
}

}  // namespace

namespace {

// A reader that runs for days: its record of work and pacing stays within its bound and its
// totals stay those of every interval (counted here apart), with a wait still running across the
// part that is summed up and forgotten.
TEST_F(RunLines, ReaderTimeStaysBoundedOverALongRun) {
  const int kRounds = 3 * int(TReaderTime::kKeptIntervals);
  Tx("WT 86400");  // busy 0 .. 86400, running through the first two thirds
  double reader = 86400, pacing = 0;
  size_t most = 0;
  for (int i = 0; i < kRounds; ++i) {
    // A count of 1 s every 10 s and the host's tick after it, apart from each other.
    const double t = 100 + 10.0 * i;
    RunTo(t);
    Tx("WT 1");
    RunTo(t + 2);
    m.NoteHostPacing(t + 3, t + 3.5, true);
    if (t >= 86400) {
      reader += 1;
      pacing += 0.5;
    }
    m.SettleReaderTime(now);
    most = std::max(most, m.Work.IntervalsHeld());
  }
  RunTo(now + 10);
  EXPECT_LE(most, TReaderTime::kKeptIntervals + 4);
  const quenta::TReaderTimes t = m.ReaderTimes(now);
  EXPECT_NEAR(t.fKind[size_t(TWork::Busy)], 86400 + kRounds, 1e-6);
  EXPECT_NEAR(t.fReader, reader, 1e-6);
  EXPECT_NEAR(t.fPacing, pacing, 1e-6);
  EXPECT_EQ(t.nLines, kRounds);
}

// The forgetting on its own: disjoint intervals are summed up and forgotten; a move that starts
// half-way and is still running while older intervals go is held first, so the union counts it
// once and whole when it ends.
TEST(ReaderTime, WorkRunningAcrossTheForgottenPartCountsOnce) {
  TReaderTime rt;
  const int kRounds = 3 * int(TReaderTime::kKeptIntervals);
  const int mid = kRounds / 2;
  const double moveFrom = 10.0 * mid + 5;
  size_t most = 0;
  for (int i = 0; i < kRounds; ++i) {
    const double t = 10.0 * i;
    rt.Add(TWork::Busy, t, t + 1);
    rt.AddPacing(t + 2, t + 2.5);
    TReaderTime::TOpen open;
    if (i > mid) open.push_back({TWork::Moving, {moveFrom, t + 2.5}});
    rt.Settle(t + 2.5, open);
    most = std::max(most, rt.IntervalsHeld());
  }
  EXPECT_LE(most, TReaderTime::kKeptIntervals + 4);
  const double end = 10.0 * kRounds;
  rt.Add(TWork::Moving, moveFrom, end);
  const quenta::TReaderTimes t = rt.Totals({});
  // Rounds 0 .. mid whole, then the move covers everything from its start.
  EXPECT_NEAR(t.fReader, (mid + 1) + (end - moveFrom), 1e-6);
  EXPECT_NEAR(t.fPacing, 0.5 * (mid + 1), 1e-6);
  EXPECT_NEAR(t.fKind[size_t(TWork::Busy)], kRounds, 1e-6);
  EXPECT_NEAR(t.fKind[size_t(TWork::Moving)], end - moveFrom, 1e-6);
}

}  // namespace
