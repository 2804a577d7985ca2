// Stage moves, hole search and disc location. Against the simulated controller through a
// pseudo-terminal: a disc located end to end within tolerance of where the simulator placed it
// (hole positions from a python3 one-off of the stage model), an empty position not found with
// the disc entry restored, a stalled stage with its ten moves per phase and its record, scans that
// fail or are refused, and the link's flags and the laser restored on every way out. Against a
// reader played by the test, with scans crafted where a disc cannot produce the case: a hole that
// only one axis finds, the lines of the retry scans, the least-squares override, the break records
// of a location, the entry after hole 2 is not found, the travel limit of the scan line, the
// controller's warnings after a move, and what a scan draws on its graphs.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "graph/ggraph.h"
#include "graph/graph_canvas.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/log.h"
#include "link/shared_link.h"
#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"
#include "quenta-sim/sg_stage.h"
#include "singlegrain/disc_locator.h"
#include "singlegrain/sysinfo.h"
#include "support/log_capture.h"
#include "support/sg_reader_fixture.h"
#include "support/sg_sim_fixture.h"
#include "support/test_support.h"

namespace {

// The log's messages alone, logging on meanwhile.
class TCapture : public TLogCapture {
public:
  TCapture() : TLogCapture("%v") {}
};

class DiscLocatorSimTest : public TSGSimTest {
protected:
  void SetUp() override {
    TSGSimTest::SetUp();
    if (HasFatalFailure()) return;
    loc = std::make_unique<TDiscLocator>(ctr.get());
    loc->OnStatus = [this](const QString& s) { statuses << s; };
    ctr->Send(QStringLiteral("LA SET   5.0"));
    ctr->Send(QStringLiteral("LU"));
    ctr->Send(QStringLiteral("#RS"));
    sim->ClearReceived();
  }
  void TearDown() override {
    loc.reset();
    TSGSimTest::TearDown();
  }

  std::unique_ptr<TDiscLocator> loc;
  QStringList statuses;
};

quenta::TSGDisc Disc(double x, double y, double angle, double sx, double sy, double phi) {
  quenta::TSGDisc d;
  d.fCentreX = x;
  d.fCentreY = y;
  d.fAngle = angle;
  d.fXCorrection = sx;
  d.fYCorrection = sy;
  d.fDiagDistortion = phi;
  return d;
}

TEST_F(DiscLocatorSimTest, ADiscIsLocatedWithinToleranceOfItsPlacement) {
  struct TCase {
    quenta::TSGDisc disc;
    double holes[3][2];  // python3: the stage model applied to (0, -4000), (0, 4000), (4000, 0)
    bool searched;       // hole 1 is off the entry's estimate: found by the search pattern
  } cases[] = {
      {Disc(6120, 5910, 2, 1.01, 0.99, 0.4),
       {{6233.4, 1952.3}, {6006.6, 9867.7}, {10158.5, 6048.2}}, false},
      {Disc(6700, 5500, -3, 0.99, 1.015, -0.6),
       {{6535.2, 1445.3}, {6864.8, 9554.7}, {10656.8, 5287.5}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.disc.fCentreX);
    quenta::sg::SetDisc(*sim, 1, c.disc);
    DiscTable[1] = TDiscRec{6000, 6000, 0.0f, true, true, u'G'};
    statuses.clear();
    ctr->bSilent = false;
    ctr->bTrapErrors = false;
    int x = 0, y = 0;
    float angle = 0;
    bool ok = false;
    loc->WhereIsDisc(1, u'G', SysInfo->HoleChecks, x, y, angle, ok);
    ASSERT_TRUE(ok) << statuses.join(" | ").toStdString();
    EXPECT_NEAR(x, c.disc.fCentreX, 8);
    EXPECT_NEAR(y, c.disc.fCentreY, 8);
    EXPECT_NEAR(angle, c.disc.fAngle, 0.15);
    EXPECT_NEAR(CurrentXCorrection, c.disc.fXCorrection, 0.006);
    EXPECT_NEAR(CurrentYCorrection, c.disc.fYCorrection, 0.006);
    EXPECT_NEAR(CurrentDiagDistortion, c.disc.fDiagDistortion, 0.15);
    const int found[3][2] = {{DiscHoles.Hole1X, DiscHoles.Hole1Y},
                             {DiscHoles.Hole2X, DiscHoles.Hole2Y},
                             {DiscHoles.Hole3X, DiscHoles.Hole3Y}};
    for (int h = 0; h < 3; ++h) {
      EXPECT_NEAR(found[h][0], c.holes[h][0], 6) << "hole " << h + 1;
      EXPECT_NEAR(found[h][1], c.holes[h][1], 6) << "hole " << h + 1;
    }
    EXPECT_EQ(statuses.filter(QStringLiteral("Searching for hole 1  ")).isEmpty(), !c.searched);
    // The flags the caller had, and the laser on after every scan.
    EXPECT_FALSE(ctr->bSilent);
    EXPECT_FALSE(ctr->bTrapErrors);
    const QStringList heard = Heard();
    EXPECT_EQ(Count(heard, QStringLiteral("LV OFF")), Count(heard, QStringLiteral("LV ON")));
    EXPECT_EQ(Count(heard, QStringLiteral("SR ")), Count(heard, QStringLiteral("LV OFF")));
    EXPECT_TRUE(heard.filter(QStringLiteral("RS 3")).size() > 0);
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    sim->ClearReceived();
  }
}

TEST_F(DiscLocatorSimTest, AFailedLocationRestoresTheDiscEntry) {
  // An empty position: hole 1 is searched on all twelve lines and not found. The entry keeps the
  // infrared conversion and nothing else changes.
  SysInfo->IRXOffset = 120;
  SysInfo->IRYOffset = -80;
  ctr->Send(QStringLiteral("LI SET   1.0"));
  quenta::sg::SetEmpty(*sim, 1);
  // A travel limit read as 0 keeps the previous one.
  sim->SetParam(41, QStringLiteral("0"));
  DiscTable[1] = TDiscRec{6000, 6300, 12.5f, true, true, u'G'};
  int x = 0, y = 0;
  float angle = 0;
  bool ok = true;
  loc->WhereIsDisc(1, u'A', 2, x, y, angle, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(statuses.last(), QStringLiteral("Failed to find hole 1"));
  EXPECT_EQ(statuses.filter(QStringLiteral("Searching for hole 1  ")).size(), 12);
  EXPECT_EQ(DiscTable[1].XCentreDistance, 6120);
  EXPECT_EQ(DiscTable[1].YCentreDistance, 6220);
  EXPECT_FLOAT_EQ(DiscTable[1].ScannerAngle, 12.5f);
  EXPECT_EQ(DiscTable[1].LaserType, u'A');
  EXPECT_EQ(SysInfo->MaxXMicrons, 25000);
  EXPECT_EQ(SysInfo->MaxYMicrons, 12000);
  sim->SetParam(41, QStringLiteral("12000"));
  // The check's X scan and the twelve search lines, all along X for an angle of 12.5 degrees.
  EXPECT_EQ(Count(Heard(), QStringLiteral("SR 1 A ")), 13);

  // A disc without hole 3: holes 1 and 2 are found (the entry is used as scratch meanwhile), hole 3
  // is not; the entry is as it was on entry, the travel limits are the controller's.
  quenta::sg::SetEmpty(*sim, 1, false);
  quenta::TSGDisc d = Disc(6120, 5910, 2, 1.01, 0.99, 0.4);
  d.bMarker[2] = false;
  quenta::sg::SetDisc(*sim, 1, d);
  DiscTable[1] = TDiscRec{6000, 6000, 0.0f, true, true, u'G'};
  statuses.clear();
  loc->WhereIsDisc(1, u'G', 2, x, y, angle, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(statuses.last(), QStringLiteral("Failed to find hole 3"));
  EXPECT_EQ(statuses.filter(QStringLiteral("Searching for hole 3 at ")).size(), 5);
  EXPECT_EQ(DiscTable[1].XCentreDistance, 6000);
  EXPECT_EQ(DiscTable[1].YCentreDistance, 6000);
  EXPECT_FLOAT_EQ(DiscTable[1].ScannerAngle, 0.0f);
  EXPECT_EQ(SysInfo->MaxXMicrons, 12000);
  EXPECT_EQ(SysInfo->MaxYMicrons, 12000);
  // A diagonal distortion the stage geometry cannot take: a failure, not an exception, with the
  // entry and the working distortions as they were.
  SysInfo->DiagDistortion = 90;
  DiscTable[1] = TDiscRec{6000, 6000, 7.0f, true, true, u'G'};
  ok = true;
  EXPECT_NO_THROW(loc->WhereIsDisc(1, u'G', 2, x, y, angle, ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(DiscTable[1].XCentreDistance, 6000);
  EXPECT_FLOAT_EQ(DiscTable[1].ScannerAngle, 7.0f);
  EXPECT_FLOAT_EQ(CurrentDiagDistortion, 90.0f);
  SysInfo->DiagDistortion = 0;
  // Disc numbers outside 1..48 are refused without a word to the controller.
  sim->ClearReceived();
  for (int bad : {0, 49, -1}) {
    loc->WhereIsDisc(bad, u'G', 2, x, y, angle, ok);
    EXPECT_FALSE(ok);
  }
  EXPECT_TRUE(Heard().isEmpty());
}

TEST_F(DiscLocatorSimTest, AStalledStageIsCommandedTenTimesPerPhase) {
  struct TCase {
    int stallFrom;
    int moves;
    const char* record;
  } cases[] = {
      {1, 10, "{\"Event\":\"MoveXYToFailedInitialMove\",\"End\":true,\"Result\":false,"
               "\"FatalError\":false,\"Break\":false,\"NTries\":10,\"MaxReTries\":10}"},
      {2, 11, "{\"Event\":\"MoveXYToFailedFinalMove\",\"End\":true,\"Result\":false,"
               "\"FatalError\":false,\"Break\":false,\"NTries\":10,\"MaxReTries\":10}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stallFrom);
    // It keeps approaching but stops 30 um short of every target on both axes.
    quenta::sg::StallStage(*sim, c.stallFrom, 30);
    ctr->bSilent = true;
    ctr->bTrapErrors = false;
    bool moved = true;
    std::string log;
    {
      TCapture capture;
      moved = loc->MoveXYTo(3000 + 1000 * c.stallFrom, 4000);
      log = capture.Text();
    }
    EXPECT_FALSE(moved);
    const QStringList heard = Heard();
    EXPECT_EQ(Count(heard, QStringLiteral("DM ")), c.moves);
    EXPECT_EQ(heard.filter(QStringLiteral("DM ")).first(),
              QStringLiteral("DM %1 3800 5000 100").arg(2800 + 1000 * c.stallFrom));
    EXPECT_NE(log.find(c.record), std::string::npos) << log.substr(0, 2000);
    EXPECT_TRUE(ctr->bSilent);
    EXPECT_FALSE(ctr->bTrapErrors);
    quenta::sg::StallStage(*sim, 0);
    sim->ClearReceived();
  }
  // A target that the stage reaches on the first poll: one move per phase, approach from below.
  EXPECT_TRUE(loc->MoveXYTo(5000, 5000));
  EXPECT_EQ(Heard().filter(QStringLiteral("DM ")),
            QStringList({"DM 4800 4800 5000 100", "DM 5000 5000 5000 100"}));
  const auto [sx, sy] = quenta::sg::StagePosition(*sim);
  EXPECT_DOUBLE_EQ(sx, 5000);
  EXPECT_DOUBLE_EQ(sy, 5000);
  // Resetting the encoders drives both axes home, Y first.
  sim->ClearReceived();
  statuses.clear();
  loc->ResetEncoders();
  EXPECT_EQ(Heard().filter(QStringLiteral("EM ")), QStringList({"EM 0", "EM 1"}));
  EXPECT_EQ(statuses, QStringList({"Resetting scanner", ""}));
  const auto [hx, hy] = quenta::sg::StagePosition(*sim);
  EXPECT_DOUBLE_EQ(hx, 0);
  EXPECT_DOUBLE_EQ(hy, 0);
  // Outside -700 .. the travel limit: refused, nothing sent.
  sim->ClearReceived();
  EXPECT_FALSE(loc->MoveXYTo(-701, 100));
  EXPECT_FALSE(loc->MoveXYTo(100, SysInfo->MaxYMicrons + 1));
  EXPECT_TRUE(Heard().isEmpty());
}

TEST_F(DiscLocatorSimTest, AScanFailsOrIsRefusedAndTheFlagsAndLaserAreRestored) {
  quenta::sg::SetDisc(*sim, 1, Disc(6000, 6000, 0, 1, 1, 0));
  SysInfo->MaxXMicrons = 12000;
  SysInfo->MaxYMicrons = 12000;
  // One X scan across hole 3 at (10000, 6000): found, with the middle within a few um.
  const auto scan = [&](int start, int stop, int res, int& middle, int& gof) {
    return loc->FindHoleCentre(u'G', start, stop, res, 6000, 500, u'X', middle, gof);
  };
  for (bool before : {false, true}) {
    ctr->bSilent = before;
    ctr->bTrapErrors = before;
    int middle = -1, gof = -1;
    EXPECT_TRUE(scan(9425, 10575, 2, middle, gof));
    EXPECT_NEAR(middle, 10000, 4);
    EXPECT_GT(gof, SysInfo->HoleThreshold);
    EXPECT_EQ(ctr->bSilent, before);
    EXPECT_EQ(ctr->bTrapErrors, before);
  }

  // The least-squares evaluation alone finds the same hole; the vote's score is still returned.
  SysInfo->ReflCurveFitAlgorithm = 2;
  {
    int middle = -1, gof = -1;
    EXPECT_TRUE(scan(9425, 10575, 20, middle, gof));
    EXPECT_NEAR(middle, 10000, 25);
    EXPECT_GT(gof, SysInfo->HoleThreshold);
  }
  SysInfo->ReflCurveFitAlgorithm = 0;

  // Refused before any move: resolution, speed, point count; the caller's values untouched.
  struct TRefusal {
    int start, stop, res, speed;
  } refusals[] = {{9425, 10575, 0, 3500}, {9425, 10575, 501, 3500}, {9425, 10575, 2, 0},
                  {4000, 10000, 1, 3500}};
  for (const TRefusal& r : refusals) {
    SysInfo->ScanSpeed = r.speed;
    ctr->bSilent = false;
    sim->ClearReceived();
    ctr->strsMinorErrors.clear();
    int middle = -1, gof = -1;
    EXPECT_FALSE(scan(r.start, r.stop, r.res, middle, gof));
    EXPECT_EQ(middle, -1);
    EXPECT_EQ(gof, -1);
    EXPECT_TRUE(Heard().isEmpty());
    EXPECT_EQ(ctr->strsMinorErrors.size(), 1);
    EXPECT_FALSE(ctr->bSilent);
  }
  SysInfo->ScanSpeed = 3500;
  // Refused again once the actual start is read: the stage stops 4 um short (a move within
  // tolerance), which makes 5000 points 5004.
  quenta::sg::StallStage(*sim, 1, 4);
  sim->ClearReceived();
  {
    int middle = -1, gof = -1;
    EXPECT_FALSE(scan(5000, 10000, 1, middle, gof));
    EXPECT_EQ(middle, -1);
    const QStringList heard = Heard();
    EXPECT_EQ(Count(heard, QStringLiteral("DM ")), 2);
    EXPECT_EQ(Count(heard, QStringLiteral("SR ")), 0);
  }
  quenta::sg::StallStage(*sim, 0);

  // An error code during the scan: the scan is repeated, at most four scans in all.
  for (int errors : {1, 4}) {
    quenta::sg::SetScanErrors(*sim, errors, 104);
    sim->ClearReceived();
    int middle = -1, gof = -1;
    const bool found = scan(9425, 10575, 20, middle, gof);
    EXPECT_EQ(found, errors < 4);
    const QStringList heard = Heard();
    EXPECT_EQ(Count(heard, QStringLiteral("SR 1 G 10575 3500 57 3 4")), std::min(errors + 1, 4));
    EXPECT_EQ(Count(heard, QStringLiteral("LV ON")), Count(heard, QStringLiteral("LV OFF")));
    if (errors == 4) {
      EXPECT_EQ(middle, -1);
    }
  }
  quenta::sg::SetScanErrors(*sim, 0);

  // A download that stores nothing (the controller does not answer "RD") fails the scan; the
  // previous curve, which holds a perfect hole, is not evaluated.
  {
    int middle = -1, gof = -1;
    ASSERT_TRUE(scan(9425, 10575, 20, middle, gof));
    quenta::TFaults f;
    f.nNoReply = 5;
    f.sOnlyFor = QStringLiteral("RD");
    sim->SetFaults(f);
    ctr->nTimeOut = 1;
    middle = -1;
    gof = -1;
    EXPECT_FALSE(scan(9425, 10575, 20, middle, gof));
    EXPECT_EQ(middle, -1);
    EXPECT_EQ(gof, -1);
    EXPECT_TRUE(ctr->bFatalError);
    sim->SetFaults({});
    ctr->Recover();
  }

  // A stop during the scan: the laser goes back on, the flags are restored.
  {
    ctr->bSilent = false;
    ctr->bTrapErrors = false;
    ctr->strsMinorErrors.clear();
    sim->ClearReceived();
    QTimer stopper;
    stopper.setInterval(0);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      if (sim->HeardLines().filter(QStringLiteral("SR ")).size() > 0) ctr->Stop.Break();
    });
    stopper.start();
    int middle = -1, gof = -1;
    EXPECT_FALSE(scan(9425, 10575, 20, middle, gof));
    stopper.stop();
    EXPECT_TRUE(ctr->bBreak);
    const QStringList heard = Heard();
    EXPECT_GT(heard.lastIndexOf(QStringLiteral("LV ON")), heard.lastIndexOf(QStringLiteral("LV OFF")));
    EXPECT_GT(heard.lastIndexOf(QStringLiteral("LV OFF")), -1);
    EXPECT_TRUE(ctr->strsMinorErrors.filter(QStringLiteral("Status byte")).isEmpty())
        << ctr->strsMinorErrors.join('|').toStdString();
    EXPECT_FALSE(ctr->bSilent);
    EXPECT_FALSE(ctr->bTrapErrors);
    ctr->Stop.ClearBreak();
  }
}

// ---- Against a reader played by the test --------------------------------------------------------

class DiscLocatorRulesTest : public TSGReaderTest {
protected:
  DiscLocatorRulesTest() {
    SysInfo->MaxXMicrons = 25000;
    SysInfo->MaxYMicrons = 25000;
    for (TDiscRec& e : DiscTable) e = TDiscRec{6000, 6000, 0.0f, true, true, u'G'};
    Answer = [this](const QString& line) {
      // Each scan: its axis and the line it runs on (the stage's other coordinate).
      if (line.startsWith(QStringLiteral("SR ")))
        Scans << (line.mid(3, 1) == QStringLiteral("1") ? QStringLiteral("X@%1").arg(reader.Y)
                                                        : QStringLiteral("Y@%1").arg(reader.X));
      return reader.Answer(line);
    };
    loc.OnStatus = [this](const QString& s) {
      Statuses << s;
      if (OnStatus) OnStatus(s);
    };
  }
  int Count(const QString& prefix) { return SentCount(prefix); }
  // The vote score of one scan of the crafted reflections (the input of the rule under test).
  int Score(QChar direction, int start, int stop, int line) {
    int middle = 0, gof = 0;
    loc.FindHoleCentre(u'G', start, stop, 10, line, 500, direction, middle, gof);
    return gof;
  }

  TDiscLocator loc{&ctr};
  QStringList Statuses, Scans;
  std::function<void(const QString&)> OnStatus;
};

TEST_F(DiscLocatorRulesTest, AHoleFoundOnOneAxisOnlyNeedsThreeThresholdsOfScore) {
  // A 500 um dip seen only along one line through the estimate (6000, 6000): along X = 6000 for
  // the Y case, along Y = 6000 for the X case; every other line is bright.
  struct TCase {
    const char* name;
    bool yFinds;
  } cases[] = {{"only Y", true}, {"only X", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.yFinds)
      reader.ReflectionAt = [](double x, double y) {
        return x == 6000 && std::abs(y - 6100) < 250 ? 800 : 3000;
      };
    else
      reader.ReflectionAt = [](double x, double y) {
        return y == 6000 && std::abs(x - 5900) < 250 ? 800 : 3000;
      };
    const int g = c.yFinds ? Score(u'Y', 5400, 6600, 6000) : Score(u'X', 5400, 6600, 6000);
    ASSERT_GT(g, 9);
    // The other axis scores nothing; the one score against three thresholds. It must exceed
    // them: a score of exactly three thresholds is not enough (the dip scores a multiple of 3).
    ASSERT_EQ(g % 3, 0) << g;
    struct TThreshold {
      int threshold;
      bool enough;
    };
    for (const TThreshold& t : {TThreshold{(g - 1) / 3, true}, TThreshold{g / 3, false},
                                TThreshold{g / 3 + 1, false}}) {
      const bool enough = t.enough;
      SCOPED_TRACE(t.threshold);
      SysInfo->HoleThreshold = t.threshold;
      ASSERT_GT(g, SysInfo->HoleThreshold);  // the axis that finds it does find it
      Scans.clear();
      int x = 6000, y = 6000;
      const bool ok = loc.CheckHoleCentre(u'G', 1200, 500, 10, 1, x, y);
      EXPECT_EQ(ok, enough);
      // The scans: Y through the estimate, X on the line found, the retry of the axis that
      // missed.
      ASSERT_EQ(Scans.size(), 3) << Scans.join(' ').toStdString();
      if (c.yFinds) {
        EXPECT_EQ(Scans, QStringList({"Y@6000", "X@6100", "X@6000"}));
      } else {
        EXPECT_EQ(Scans.mid(0, 2), QStringList({"Y@6000", "X@6000"}));
        EXPECT_NEAR(Scans[2].mid(2).toInt(), 5900, 10);  // along the X found
      }
      if (enough) {
        EXPECT_NEAR(c.yFinds ? y : x, c.yFinds ? 6100 : 5900, 10);
      } else {
        EXPECT_EQ(x, 6000);  // unchanged on failure
        EXPECT_EQ(y, 6000);
      }
    }
  }
}

TEST_F(DiscLocatorRulesTest, TheRetryScansRunOnTheirOwnLines) {
  // The X scan's retry: the Y scan finds the hole at Y = 6100, the X scan along it misses; the
  // retry runs along the caller's Y = 6000, where the hole shows at X = 5900.
  reader.ReflectionAt = [](double x, double y) {
    if (x == 6000 && std::abs(y - 6100) < 250) return 800;
    if (y == 6000 && std::abs(x - 5900) < 250) return 800;
    return 3000;
  };
  int x = 6000, y = 6000;
  EXPECT_TRUE(loc.CheckHoleCentre(u'G', 1200, 500, 10, 1, x, y));
  EXPECT_EQ(Scans, QStringList({"Y@6000", "X@6100", "X@6000"}));
  EXPECT_NEAR(x, 5900, 10);
  EXPECT_NEAR(y, 6100, 10);

  // The Y scan's retry: the Y scan through the estimate misses, the X scan finds X = 5900; the
  // retry of the Y scan runs along the X just found, where the hole shows at Y = 6100.
  reader.ReflectionAt = [](double x, double y) {
    if (y == 6000 && std::abs(x - 5900) < 250) return 800;
    if (std::abs(x - 5900) < 30 && x != 6000 && std::abs(y - 6100) < 250) return 800;
    return 3000;
  };
  Scans.clear();
  x = 6000;
  y = 6000;
  EXPECT_TRUE(loc.CheckHoleCentre(u'G', 1200, 500, 10, 1, x, y));
  ASSERT_EQ(Scans.size(), 3);
  EXPECT_EQ(Scans.mid(0, 2), QStringList({"Y@6000", "X@6000"}));
  EXPECT_EQ(Scans[2], QStringLiteral("Y@%1").arg(x));
  EXPECT_NEAR(x, 5900, 10);
  EXPECT_NEAR(y, 6100, 10);
}

TEST_F(DiscLocatorRulesTest, TheLeastSquaresEvaluationOverridesAFailedVote) {
  // A 500 um hole at X = 6000 scanned for a 300 um one: every dip is too wide for a vote, the
  // step fit finds it.
  reader.ReflectionAt = [](double x, double) { return std::abs(x - 6000) < 250 ? 800 : 3000; };
  struct TCase {
    int algorithm;
    int expected;  // the expected hole width of the scan
    bool found;
    const char* message;  // the run log's line, or nullptr
  } cases[] = {
      {0, 300, false, nullptr},
      {1, 300, true, "Least squares algorithm: Override hole found"},
      {2, 300, true, "Least squares algorithm: Hole found"},
      {1, 500, true, nullptr},  // the vote found it: nothing to override
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.algorithm * 1000 + c.expected);
    SysInfo->ReflCurveFitAlgorithm = c.algorithm;
    const qsizetype logged = ctl.Log.Texts().size();
    int middle = -1, gof = -1;
    const bool found =
        loc.FindHoleCentre(u'G', 5400, 6600, 10, 6000, c.expected, u'X', middle, gof);
    EXPECT_EQ(found, c.found);
    if (c.found) {
      EXPECT_NEAR(middle, 6000, 10);
    }
    const QStringList texts =
        ctl.Log.Texts().mid(logged).filter(QStringLiteral("Least squares algorithm"));
    if (c.message)
      EXPECT_EQ(texts, QStringList({QString::fromLatin1(c.message)}));
    else
      EXPECT_TRUE(texts.isEmpty()) << texts.join('|').toStdString();
  }
}

TEST_F(DiscLocatorRulesTest, ABreakEndsTheLocationWithTheRecordOfWhereItWasSeen) {
  struct TCase {
    const char* status;  // the progress text at which Stop comes
    bool disc;           // a disc at the position (else hole 1 is searched for)
    int num;
  } cases[] = {
      {"Checking hole 1", true, 1},        {"Searching for hole 1  ", false, 2},
      {"Searching for hole 2 at ", true, 3}, {"Checking hole 2", true, 4},
      {"Searching for hole 3 at ", true, 5}, {"Checking hole 3", true, 6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.num);
    reader.bDisc = c.disc;
    DiscTable[1] = TDiscRec{6000, 6000, 0.0f, true, true, u'G'};
    OnStatus = [&](const QString& s) {
      if (s.startsWith(QString::fromLatin1(c.status))) ctr.Stop.Break();
    };
    std::string log;
    int x = 0, y = 0;
    float angle = 0;
    bool ok = true;
    {
      TCapture capture;
      loc.WhereIsDisc(1, u'G', 2, x, y, angle, ok);
      log = capture.Text();
    }
    OnStatus = nullptr;
    EXPECT_TRUE(ctr.bBreak);
    ctr.Stop.ClearBreak();
    EXPECT_FALSE(ok);
    const std::string record = "{\"Event\":\"WhereIsDiscAbortOnBreak\",\"End\":true,\"Result\":false,\"Num\":" +
                               std::to_string(c.num) + "}";
    EXPECT_NE(log.find(record), std::string::npos) << log.substr(log.rfind("WhereIsDisc"), 300);
    EXPECT_EQ(log.find("WhereIsDiscAbortOnBreak"), log.rfind("WhereIsDiscAbortOnBreak"));
    // The entry as it was, the scratch use undone.
    EXPECT_EQ(DiscTable[1].XCentreDistance, 6000);
    EXPECT_EQ(DiscTable[1].YCentreDistance, 6000);
    EXPECT_FLOAT_EQ(DiscTable[1].ScannerAngle, 0.0f);
  }
}

TEST_F(DiscLocatorRulesTest, HoleTwoNotFoundLeavesTheEntryAsItWas) {
  reader.bMarker[1] = false;
  DiscTable[1] = TDiscRec{6000, 6000, 1.5f, true, true, u'G'};
  int x = 0, y = 0;
  float angle = 0;
  bool ok = true;
  loc.WhereIsDisc(1, u'G', 1, x, y, angle, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Statuses.last(), QStringLiteral("Failed to find hole 2"));
  EXPECT_EQ(Statuses.filter(QStringLiteral("Searching for hole 2 at ")).size(), 40);
  EXPECT_EQ(DiscTable[1].XCentreDistance, 6000);
  EXPECT_EQ(DiscTable[1].YCentreDistance, 6000);
  EXPECT_FLOAT_EQ(DiscTable[1].ScannerAngle, 1.5f);
}

TEST_F(DiscLocatorRulesTest, AScanLineBeyondTheOtherAxisTravelIsRefused) {
  SysInfo->MaxXMicrons = 25000;
  SysInfo->MaxYMicrons = 12000;
  struct TCase {
    QChar direction;
    int line;
    const char* refusal;  // nullptr: the scan runs
  } cases[] = {
      {u'X', 12001, "X-scan outside allowed region: Xstart = 1000, Xstop =2000, Y = 12001"},
      {u'X', -1, "X-scan outside allowed region: Xstart = 1000, Xstop =2000, Y = -1"},
      {u'X', 12000, nullptr},
      {u'Y', 25001, "Y-scan outside allowed region: Ystart = 1000, Ystop =2000, X = 25001"},
      {u'Y', -1, "Y-scan outside allowed region: Ystart = 1000, Ystop =2000, X = -1"},
      {u'Y', 20000, nullptr},  // within X's travel, beyond Y's
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    Sent().clear();
    ctr.strsMinorErrors.clear();
    int middle = -1, gof = -1;
    loc.FindHoleCentre(u'G', 1000, 2000, 20, c.line, 500, c.direction, middle, gof);
    if (c.refusal) {
      EXPECT_TRUE(Sent().isEmpty()) << Sent().join(' ').toStdString();
      ASSERT_EQ(ctr.strsMinorErrors.size(), 1);
      EXPECT_TRUE(ctr.strsMinorErrors[0].endsWith(QString::fromLatin1(c.refusal)))
          << ctr.strsMinorErrors[0].toStdString();
      EXPECT_EQ(middle, -1);
    } else {
      EXPECT_EQ(Count(QStringLiteral("SR ")), 1);
      EXPECT_TRUE(ctr.strsMinorErrors.isEmpty()) << ctr.strsMinorErrors.join('|').toStdString();
    }
  }
}

// A stage that does not move: each "DM" is followed by eight polls of both encoders (the first,
// then seven that did not find the error grown by more than 5 um: the counter's "above 6"), and
// the approach phase gives up after its ten moves.
TEST_F(DiscLocatorRulesTest, AStageThatDoesNotMoveIsPolledEightTimesPerMove) {
  reader.bStalled = true;
  EXPECT_FALSE(loc.MoveXYTo(5000, 5000));
  const QStringList& sent = Sent();
  QList<int> polls;  // "ER 1" after each "DM"
  for (const QString& line : sent) {
    if (line.startsWith(QStringLiteral("DM "))) polls << 0;
    else if (line == QStringLiteral("ER 1") && !polls.isEmpty()) ++polls.last();
  }
  EXPECT_EQ(polls, QList<int>(10, 8));
  EXPECT_EQ(Count(QStringLiteral("ER 0")), 80);
  EXPECT_EQ(sent.filter(QStringLiteral("DM ")).first(), QStringLiteral("DM 4800 4800 5000 100"));
}

TEST_F(DiscLocatorRulesTest, AMoveReadsTheControllersWarningsAfterEachPhase) {
  // Status byte 4 reports 7 when it is first read: a minor error, not a failed move.
  reader.Byte4 = {QStringLiteral("7")};
  ctr.bTrapErrors = false;
  EXPECT_TRUE(loc.MoveXYTo(5000, 5000));
  EXPECT_EQ(Count(QStringLiteral("RS 4")), 2);
  EXPECT_EQ(Count(QStringLiteral("RS 5")), 2);
  // Each phase's warnings are read after its last encoder poll.
  const QStringList& sent = Sent();
  const int secondMove = int(sent.lastIndexOf(QStringLiteral("DM 5000 5000 5000 100")));
  ASSERT_GT(secondMove, 0);
  EXPECT_GT(sent.indexOf(QStringLiteral("RS 4")), sent.indexOf(QStringLiteral("DM 4800 4800 5000 100")));
  EXPECT_LT(sent.indexOf(QStringLiteral("RS 4")), secondMove);
  EXPECT_GT(sent.lastIndexOf(QStringLiteral("RS 4")), secondMove);
  EXPECT_TRUE(ctr.strsMinorErrors.filter(QStringLiteral("Status byte 4 = 7 in SG disc search")).size() == 1)
      << ctr.strsMinorErrors.join('|').toStdString();
  EXPECT_FALSE(ctr.bFatalError);
  EXPECT_FALSE(ctr.bTrapErrors);
}

TEST_F(DiscLocatorRulesTest, AScanDrawsItsGuidesAndTheChangeGraphTakesItsXRange) {
  reader.ReflectionAt = [](double x, double) { return std::abs(x - 6000) < 250 ? 800 : 3000; };
  TGGraph scan, change;
  scan.resize(400, 300);
  change.resize(400, 300);
  loc.ScanGraph = &scan;
  loc.ChangeGraph = &change;
  SysInfo->HoleThreshold = 100;
  int middle = -1, gof = -1;
  ASSERT_TRUE(loc.FindHoleCentre(u'G', 5400, 6600, 10, 6000, 500, u'X', middle, gof));
  // The change graph shows the scan graph's X range as the scan graph draws it.
  (void)scan.RenderImage();
  (void)change.RenderImage();
  EXPECT_FLOAT_EQ(change.MinX(), scan.MinX());
  EXPECT_FLOAT_EQ(change.MaxX(), scan.MaxX());
  EXPECT_LT(scan.MinX(), 5410);  // the first sample (5410) lies inside the range
  // The guides (dotted) at the middle of the scan range and half the expected width around it,
  // and the solid line at the middle found, drawn over the scan graph that the caller gave.
  ASSERT_TRUE(scan.OnAfterPaint);
  TRecordingCanvas marked;
  scan.Paint(marked);
  auto dotted = [](const TRecordingCanvas& c) {
    QList<int> xs;
    for (const auto& op : c.OfKind(TRecordingCanvas::opLine))
      if (op.PenStyle == TPenStyle::psDot && op.Points[0].x() == op.Points[1].x()) xs << op.Points[0].x();
    return xs;
  };
  scan.OnAfterPaint = nullptr;
  TRecordingCanvas plain;
  scan.Paint(plain);
  QList<int> guides = dotted(marked);
  for (int x : dotted(plain)) guides.removeOne(x);
  std::sort(guides.begin(), guides.end());
  EXPECT_EQ(guides, QList<int>({scan.PixelX(5750), scan.PixelX(6000), scan.PixelX(6250)}));
}

}  // namespace
