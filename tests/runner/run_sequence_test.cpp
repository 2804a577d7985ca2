// The rules of a run that need no reader: the data file name, the backup name of an older file,
// the estimated end and the window layout.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "runner/run_window_layout.h"
#include "runner/sequence_engine.h"

namespace {

TEST(RunSequenceNames, DataFileName) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"/d/run5", "/d/run5.binx"},
      {"/d/run5.BINX", "/d/run5.BINX"},
      {"/d/run5.binx", "/d/run5.binx"},
      {"/d/run5.txt", "/d/run5.binx"},
      {"/d/run5.BIN", "/d/run5.binx"},
      {"/d/run5.", "/d/run5.binx"},
      {"/d.x/run5", "/d.x/run5.binx"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TSequenceEngine::RunDataFileName(in), out) << in.toStdString();
}

TEST(RunSequenceNames, BackupNeverReplacesAnOlderBackup) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = dir.filePath("run5.binx");
  EXPECT_EQ(TSequenceEngine::BackupName(name), dir.filePath("run5.bak1.binx"));
  for (const char* taken : {"run5.bak1.binx", "run5.bak2.binx"}) {
    QFile f(dir.filePath(taken));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(TSequenceEngine::BackupName(name), dir.filePath("run5.bak3.binx"));
  // The attachments' folder of a run is kept under the same number: a folder takes it as well.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("run5.bak3")));
  EXPECT_EQ(TSequenceEngine::BackupName(name), dir.filePath("run5.bak4.binx"));
  EXPECT_EQ(TSequenceEngine::BackupName(dir.filePath("run5.BINX")), dir.filePath("run5.bak1.BINX"));
}

TEST(RunSequenceNames, EstimatedEnd) {
  const QDateTime now(QDate(2024, 3, 9), QTime(6, 0), QTimeZone::utc());
  // 86,400 s with 10 of 40 steps done: 30/40 of a day is 18 hours.
  EXPECT_EQ(TSequenceEngine::EstimatedEnd(now, 86400, 40, 10), now.addSecs(18 * 3600));
  EXPECT_EQ(TSequenceEngine::EstimatedEnd(now, 86400, 40, 40), now);
  EXPECT_EQ(TSequenceEngine::EstimatedEnd(now, 86400, 0, 0), now);
}

TEST(RunWindowLayout, Table) {
  // A work area of 1200 x 800 at (10, 20): the curve window is 600 high.
  const QRect work(10, 20, 1200, 800);
  struct TCase {
    bool S, P, X;
    QRect curve, side, pt, xrf;
  };
  const std::vector<TCase> cases = {
      {false, false, false, {10, 20, 1200, 600}, {}, {}, {}},
      {true, false, false, {10, 20, 800, 600}, {810, 20, 400, 600}, {}, {}},
      {false, true, false, {10, 20, 1000, 600}, {}, {1010, 0, 200, 600}, {}},
      // The EMCCD camera and the photon timer: half, a third, the last sixth.
      {true, true, false, {10, 20, 600, 600}, {610, 20, 400, 600}, {1010, 20, 200, 600}, {}},
      {false, false, true, {10, 20, 1000, 600}, {}, {}, {1010, 0, 200, 600}},
      {true, false, true, {10, 20, 600, 600}, {610, 20, 400, 600}, {}, {1010, 20, 200, 600}},
      {false, true, true, {10, 20, 1000, 600}, {}, {1010, 20, 200, 300}, {1010, 320, 200, 300}},
      {true, true, true, {10, 20, 600, 600}, {610, 20, 400, 600}, {1010, 20, 200, 300},
       {1010, 320, 200, 300}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.S << c.P << c.X);
    const TRunWindowLayout l = RunWindowLayout(work, c.S, c.P, c.X);
    EXPECT_EQ(l.Curve, c.curve);
    EXPECT_EQ(l.Side, c.side);
    EXPECT_EQ(l.PhotonTimer, c.pt);
    EXPECT_EQ(l.XRF, c.xrf);
  }
}

}  // namespace
