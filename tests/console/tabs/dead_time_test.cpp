// The dead-time tab: the estimate on counts of a known dead time, too few points, grid values at
// the correction's pole; the measurement against the simulated photomultiplier (its dead time
// found within 1 ns), Break after 10 points, the 15 M count stop, "DeadTime.txt", reading a file
// that announces too many points or holds text, and the save into the configuration record.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utility>

#include <cmath>
#include <cstdio>

#include "console/tabs/dead_time_logic.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {
// Counts for 1 s at power 2·i % of a photomultiplier with dead time `tau`.
DTdata Counts(int points, double ratePerPercent, double tau, double dark = 20) {
  DTdata d;
  d.NofDpoints = points;
  for (int i = 1; i <= points; ++i) {
    const double n = dark + ratePerPercent * 2 * i;
    d.Counts[size_t(i)] = int(std::llround(n / (1 + n * tau)));
  }
  return d;
}
}  // namespace

TEST(DeadTimeEstimate, FindsTheDeadTimeOfTheCounts) {
  for (double tau : {5e-9, 30e-9, 55e-9}) {
    const double est = TDeadTimeLogic::EstimateTau(Counts(50, 1e5, tau));
    EXPECT_NEAR(est, tau, 0.2e-9) << tau;
  }
  // Exactly linear counts: the first interval end, near 0.
  DTdata lin;
  lin.NofDpoints = 20;
  for (int i = 1; i <= 20; ++i) lin.Counts[size_t(i)] = 1000 * i;
  EXPECT_LT(TDeadTimeLogic::EstimateTau(lin), 1e-10);
}

TEST(DeadTimeEstimate, FivePointsAreEnoughFourAreNot) {
  bool enough = true;
  EXPECT_EQ(TDeadTimeLogic::EstimateTau(Counts(4, 1e5, 30e-9), &enough), 0);
  EXPECT_FALSE(enough);
  const double est = TDeadTimeLogic::EstimateTau(Counts(5, 1e6, 30e-9), &enough);
  EXPECT_TRUE(enough);
  EXPECT_NEAR(est, 30e-9, 1e-9);
}

TEST(DeadTimeEstimate, GridValuesAtThePoleNeverWin) {
  // Counts up to 14.9 M: 1 - c·tau <= 0 from tau = 67 ns on; those grid values are skipped.
  const DTdata d = Counts(15, 9e5, 30e-9);
  double r = 0;
  EXPECT_FALSE(TDeadTimeLogic::Correlation(d, 8e-8, r));
  EXPECT_TRUE(TDeadTimeLogic::Correlation(d, 3e-8, r));
  const double est = TDeadTimeLogic::EstimateTau(d);
  EXPECT_TRUE(std::isfinite(est));
  EXPECT_NEAR(est, 30e-9, 1e-9);
  // Constant counts (no correlation at all): the estimate stays at the first interval, without a
  // division by zero.
  DTdata flat;
  flat.NofDpoints = 6;
  for (int i = 1; i <= 6; ++i) flat.Counts[size_t(i)] = 5000;
  EXPECT_FALSE(TDeadTimeLogic::Correlation(flat, 1e-8, r));
  EXPECT_LT(TDeadTimeLogic::EstimateTau(flat), 1e-10);
  // The corrected curve leaves out points at or beyond the pole (counts from 12.5 M on for 80 ns:
  // points 12 to 15).
  EXPECT_EQ(TDeadTimeLogic::CorrectedPoints(d, 8e-8).size(), 1u + 11u);
}

#if HELMDECK_HAVE_QUENTA_SIM

#include "console/tabs/service_tabs_fixture.h"
#include "link/config_record.h"
#include "support/full_disk.h"
#include "support/other_user.h"

namespace {
// The dead time of the counts c_1..c_N, found as the estimate does it: a search on [0, 80 ns] in
// six grid values for the greatest Pearson correlation between i and c_i / (1 - c_i tau), the
// interval narrowed around the best until it is shorter than 0.1 ns; the middle of the last one.
double ReferenceTau(const QList<int>& c) {
  const auto r = [&](double tau) {
    const double n = c.size();
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i = 1; i <= c.size(); ++i) {
      const double d = 1 - c[i - 1] * tau;
      if (d <= 0) return -2.0;
      const double y = c[i - 1] / d;
      sx += i;
      sy += y;
      sxx += double(i) * i;
      syy += y * y;
      sxy += i * y;
    }
    return (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
  };
  double low = 0, high = 8e-8;
  while (high - low > 1e-10) {
    const double step = (high - low) / 5;
    int best = 0;
    double max = 0;
    for (int k = 0; k <= 5; ++k) {
      const double rk = r(low + k * step);
      if (rk > max) {
        max = rk;
        best = k;
      }
    }
    const double l = low;
    if (best == 0) {
      high = l + step;
    } else if (best == 5) {
      low = l + 4 * step;
    } else {
      low = l + (best - 1) * step;
      high = l + (best + 1) * step;
    }
  }
  return (low + high) / 2;
}

QList<int> FileCounts(const QString& path, int* announced) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  const QString text = QString::fromLatin1(f.readAll());
  EXPECT_TRUE(text.endsWith("\r\n"));
  QStringList lines = text.split("\r\n");
  lines.removeLast();
  *announced = lines.value(0).toInt();
  QList<int> out;
  for (int i = 1; i < lines.size(); ++i) out << lines[i].toInt();
  return out;
}
}  // namespace

class DeadTimeSim : public ServiceTabs {
protected:
  void Measure() {
    prompter.Answers = {mbYes};  // "Is the neutral density filter installed?"
    dead->StartClick();
  }
};

TEST_F(DeadTimeSim, MeasurementFindsTheSimulatedDeadTime) {
  sim->SetDeadTime(30e-9);
  LogIn();
  sim->ClearReceived();
  Measure();
  ASSERT_EQ(prompter.Shown.size(), 1) << prompter.Texts().join(" | ").toStdString();
  EXPECT_EQ(prompter.Shown[0].sText,
            "Is the neutral density filter installed? \r\nIf not, press 'No' in order not to "
            "overload and damage the PMT!");
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 50);
  double ns = 0;
  ASSERT_TRUE(TryStrToFloat(dead->View.sDeadTime, ns));
  EXPECT_NEAR(ns, 30.0, 1.0);
  EXPECT_EQ(dead->View.RawPoints.size(), 51u);
  EXPECT_EQ(dead->View.RawPoints[50], QPointF(100, w->DeadTimeData.Counts[50] / 1000.0));
  EXPECT_EQ(dead->View.CorrectedPoints.size(), 51u);
  EXPECT_TRUE(dead->View.bSaveEnabled);
  EXPECT_TRUE(dead->View.bStartVisible);
  EXPECT_FALSE(dead->View.bBreakVisible);

  const QStringList heard = Heard("LD");
  EXPECT_EQ(heard.mid(0, 11),
            (QStringList{"TR", "PS 1", "LU", "IR SET 1", "LV OFF", "PC 90 1.9 -4 1.0 -4 0 3 4",
                         "IR SET 2", "BD ON", "SB 1", "RB", "BD OFF"}));
  EXPECT_TRUE(heard.contains("IR SET 100"));
  EXPECT_EQ(heard.filter(QRegularExpression("^SB 1$")).size(), 50);
  EXPECT_EQ(heard.filter("BD ON").size(), 50);

  int announced = 0;
  const QList<int> counts = FileCounts(w->DTfilename, &announced);
  EXPECT_EQ(announced, 50);
  ASSERT_EQ(counts.size(), 50);
  EXPECT_EQ(counts[49], w->DeadTimeData.Counts[50]);
  // The counts follow n / (1 + n·tau) of the simulated photomultiplier.
  const double n = 20 + 1e7;
  EXPECT_NEAR(counts[49], n / (1 + n * 30e-9), 2);
}

TEST_F(DeadTimeSim, BreakAfterTenPoints) {
  LogIn();
  auto c = QObject::connect(w.get(), &THelmdeckLogic::Changed, [&] {
    if (w->DeadTimeData.NofDpoints == 10 && dead->View.bBreakVisible) dead->BreakClick();
  });
  Measure();
  QObject::disconnect(c);
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 10);
  EXPECT_TRUE(prompter.Texts().contains("Data acquisition was manually stopped "));
  EXPECT_FALSE(w->QNC->bBreak);
  int announced = 0;
  EXPECT_EQ(FileCounts(w->DTfilename, &announced).size(), 10);
  EXPECT_EQ(announced, 10);
  // The estimate used the 10 points.
  EXPECT_EQ(dead->View.CorrectedPoints.size(), 11u);
  const QList<int> counts = FileCounts(w->DTfilename, &announced);
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f", ReferenceTau(counts) * 1e9);
  EXPECT_EQ(dead->View.sDeadTime, QString::fromLatin1(text));
  // The lift still comes down after the stop.
  Heard("LD");
}

TEST_F(DeadTimeSim, BreakBeforeFivePointsLeavesNothingToSave) {
  LogIn();
  auto c = QObject::connect(w.get(), &THelmdeckLogic::Changed, [&] {
    if (w->DeadTimeData.NofDpoints == 3 && dead->View.bBreakVisible) dead->BreakClick();
  });
  Measure();
  QObject::disconnect(c);
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 3);
  EXPECT_TRUE(prompter.Texts().contains("Insufficient number of data points to estimate dead time "));
  // No estimate: no "0.0 ns" to save.
  EXPECT_TRUE(dead->View.sDeadTime.trimmed().isEmpty());
  EXPECT_TRUE(dead->View.CorrectedPoints.empty());
  EXPECT_FALSE(dead->View.bSaveEnabled);
  EXPECT_TRUE(dead->View.bStartEnabled);
}

TEST_F(DeadTimeSim, CountLimitEndsTheMeasurement) {
  // 88 M counts a second at 100 %: the 16th point (32 %) counts more than 15 M after the dead time.
  sim->SetValue("ledrate", 88000000);
  LogIn();
  Measure();
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 15);
  EXPECT_TRUE(prompter.Texts().contains(
      "Data acquisition stopped due to count rate exceeding 15 M count/s"));
  int announced = 0;
  const QList<int> counts = FileCounts(w->DTfilename, &announced);
  EXPECT_EQ(announced, 15);
  EXPECT_EQ(counts.size(), 15);
  EXPECT_LE(counts.last(), 15000000);
  EXPECT_EQ(dead->View.RawPoints.size(), 16u);
  double ns = 0;
  ASSERT_TRUE(TryStrToFloat(dead->View.sDeadTime, ns));
  EXPECT_NEAR(ns, 30.0, 1.0);
}

TEST_F(DeadTimeSim, SaveChangesOnlyTheDeadTimeBytes) {
  // A record as the sibling program wrote it, reserved bytes included.
  TConfigRecord rec = Config;
  for (int i = 29; i < 35; ++i) rec.Raw()[i] = uint8_t(0xA0 + i);
  rec.Reserved2512 = 0x5A;
  rec.fDeadTime[1] = 1e-8f;
  rec.fDeadTime[2] = 2e-8f;
  const QString path = ConfigPath();
  TTempMachine::WriteFile(path, rec.Image());
  Config = rec;
  const QByteArray before = TTempMachine::ReadFile(path);

  LogIn();
  Measure();
  ASSERT_TRUE(dead->View.bSaveEnabled);
  dead->SaveClick();
  EXPECT_FALSE(dead->View.bSaveEnabled);
  const QByteArray after = TTempMachine::ReadFile(path);
  ASSERT_EQ(after.size(), before.size());
  for (int i = 0; i < before.size(); ++i)
    if (i < 37 || i >= 41) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  TConfigRecord saved;
  ASSERT_TRUE(saved.SetImage(after));
  double ns = 0;
  TryStrToFloat(dead->View.sDeadTime, ns);
  EXPECT_FLOAT_EQ(float(saved.fDeadTime[1]), float(ns * 1e-9));
  EXPECT_FLOAT_EQ(float(saved.fDeadTime[2]), 2e-8f);

  // 100.0 ns is accepted, 100.1 ns is refused; the second detection unit when it is shown.
  Config.bDetChanger = true;
  dead->Entered();
  dead->SetDU(1);
  dead->View.sDeadTime = Format("%5.1f", {100.1});
  dead->View.bSaveEnabled = true;
  prompter.Shown.clear();
  dead->SaveClick();
  EXPECT_EQ(prompter.LastText(), "The estimated dead time exeeds the dead time limit (100 ns). "
                                 "The dead time was not saved");
  EXPECT_EQ(TTempMachine::ReadFile(path), after);
  dead->View.sDeadTime = Format("%5.1f", {100.0});
  dead->View.bSaveEnabled = true;
  dead->SaveClick();
  ASSERT_TRUE(saved.SetImage(TTempMachine::ReadFile(path)));
  EXPECT_FLOAT_EQ(float(saved.fDeadTime[2]), 1e-7f);

  // No configuration file: nothing is written.
  QFile::remove(path);
  dead->View.bSaveEnabled = true;
  dead->SaveClick();
  EXPECT_EQ(prompter.LastText(),
            " \"Tovix.cfg\" file for storing dead time does not exist\n\rRun Runwright to create "
            "cfg-file");
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DeadTimeSim, FilterChangersChooseTheLastMatchingPositions) {
  Config.bFltChanger = true;
  Config.unFlt1ID[2] = 3;
  Config.unFlt1ID[4] = 3;
  Config.unFlt1ID[1] = 5;
  Config.unFlt1ID[3] = 6;
  for (int i = 1; i <= 4; ++i) Config.unFlt2ID[i] = i % 2 ? 0 : 7;  // empty at 1 and 3
  LogIn();
  dead->Entered();
  EXPECT_EQ(dead->View.Instructions.size(), 2);
  sim->ClearReceived();
  prompter.Answers = {mbOK};
  dead->StartClick();
  EXPECT_EQ(prompter.Shown.value(0).sText, "Flt1pos = 4, Flt2Pos = 3");
  const QStringList heard = Heard("LD");
  EXPECT_EQ(heard.mid(0, 2), (QStringList{"FS 1 4", "FS 2 3"}));
  EXPECT_EQ(sim->Value("filter1"), 4);
  EXPECT_EQ(sim->Value("filter2"), 3);

  // No neutral density filter anywhere: nothing is measured.
  for (int i = 1; i <= 4; ++i) Config.unFlt1ID[i] = Config.unFlt2ID[i] = 0;
  sim->ClearReceived();
  prompter.Shown.clear();
  dead->StartClick();
  EXPECT_EQ(prompter.LastText(),
            "Dead time measurement neutral density filter combination is not installed");
  w->QNC->ReadStatusByte(0);
  EXPECT_EQ(Heard("RS 0"), QStringList{});
}

TEST_F(DeadTimeSim, DeclinedFilterQuestionMeasuresNothing) {
  LogIn();
  sim->ClearReceived();
  prompter.Answers = {mbNo};
  dead->StartClick();
  w->QNC->ReadStatusByte(0);
  EXPECT_EQ(Heard("RS 0"), QStringList{});
  EXPECT_FALSE(dead->View.bSaveEnabled);
}

TEST_F(DeadTimeSim, FileWithTooManyPointsOrTextIsReadUpToWhatIsValid) {
  struct Case {
    QByteArray text;
    int points;
  } cases[] = {
      {"60\r\n" + QByteArray("1000\r\n").repeated(60), 50},
      {"5\r\n10\r\n20\r\nabc\r\n40\r\n50\r\n", 2},
      {"3\r\n10\r\n20\r\n", 2},
      {"x\r\n10\r\n", 0},
      {"0\r\n", 0},
  };
  for (const Case& c : cases) {
    TTempMachine::WriteFile(w->DTfilename, c.text);
    w->LoadDeadTimeFile();
    EXPECT_EQ(w->DeadTimeData.NofDpoints, c.points) << c.text.left(20).toStdString();
    EXPECT_EQ(w->RawCountsPoints().size(), size_t(c.points + 1));
  }
}


// A full disk: neither the counts file nor the configuration record is touched, both failures are
// told with the system's reason, and "Save to System Setup" stays offered for another try.
// The maker folder is writable by every user: another user's symbolic links planted there as
// DeadTime.txt and Tovix.cfg, pointing at files of the saving user's own, are not written through.
// The counts and the record are written anew at their names (the links replaced); the files the
// links pointed to stay as they were.
TEST_F(DeadTimeSim, LinksPlantedAsTheDeadTimeFileAndTheRecordAreNotWrittenThrough) {
  TOtherUser other;
  QTemporaryDir own;
  const QString maker = QFileInfo(ConfigPath()).absolutePath();
  ASSERT_EQ(::chmod(QFile::encodeName(maker).constData(), 01777), 0);
  // The folders above it are the test's: the other user may pass through them.
  for (QString up = QFileInfo(maker).absolutePath(); up.startsWith(QDir::tempPath() + "/"); up = QFileInfo(up).absolutePath()) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(up).constData(), &st), 0);
    ::chmod(QFile::encodeName(up).constData(), (st.st_mode & 07777) | 0001);
  }
  const QString cfg = ConfigPath(), dt = w->DTfilename;
  ASSERT_EQ(QFileInfo(dt).absolutePath(), maker);
  const QByteArray victimText = "the user's own file\n";
  const QString victimCfg = own.filePath("mine.cfg"), victimDt = own.filePath("mine.txt");
  TTempMachine::WriteFile(victimCfg, Config.Image());  // a record, so that the save goes ahead
  TTempMachine::WriteFile(victimDt, victimText);
  const QByteArray victimRecord = TTempMachine::ReadFile(victimCfg);
  for (const auto& [link, victim] : {std::pair{cfg, victimCfg}, std::pair{dt, victimDt}}) {
    QFile::remove(link);
    if (other.Ready()) {
      QString said;
      ASSERT_TRUE(other.Run({"ln", "-s", victim, link}, &said)) << said.toStdString();
    } else {
      ASSERT_TRUE(QFile::link(victim, link));  // the user's own link: not followed either
    }
  }
  w->DeadTimeData.NofDpoints = 3;
  for (int i = 1; i <= 3; ++i) w->DeadTimeData.Counts[size_t(i)] = 1000 * i;
  QString error;
  EXPECT_TRUE(dead->WriteDeadTimeFile(&error)) << error.toStdString();
  dead->View.sDeadTime = Format("%5.1f", {42.5});
  dead->View.bSaveEnabled = true;
  prompter.Shown.clear();
  dead->SaveClick();
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.LastText().toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(victimDt), victimText);
  EXPECT_EQ(TTempMachine::ReadFile(victimCfg), victimRecord);
  for (const QString& at : {cfg, dt}) {
    EXPECT_FALSE(QFileInfo(at).isSymLink()) << at.toStdString();
    EXPECT_TRUE(QFileInfo(at).isFile()) << at.toStdString();
  }
  EXPECT_EQ(TTempMachine::ReadFile(dt), QByteArray("3\r\n1000\r\n2000\r\n3000\r\n"));
  TConfigRecord saved;
  ASSERT_TRUE(saved.SetImage(TTempMachine::ReadFile(cfg)));
  EXPECT_FLOAT_EQ(float(saved.fDeadTime[1]), 42.5e-9f);
}

TEST_F(DeadTimeSim, FullDiskKeepsTheCountsFileAndTheRecord) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  disk.PointVariable("HELMDECK_COMMON_APPDATA");
  const QString cfg = ConfigPath();
  ASSERT_TRUE(cfg.startsWith(disk.Root()));
  const QByteArray oldRecord = Config.Image();
  TTempMachine::WriteFile(cfg, oldRecord);
  w->DTfilename = disk.Path("Velmar/DeadTime.txt");
  const QByteArray oldCounts = "3\r\n100\r\n200\r\n300\r\n";
  TTempMachine::WriteFile(w->DTfilename, oldCounts);
  disk.Fill();
  const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

  w->DeadTimeData.NofDpoints = 50;
  for (int i = 1; i <= 50; ++i) w->DeadTimeData.Counts[size_t(i)] = 1000000 + i;
  QString error;
  EXPECT_FALSE(dead->WriteDeadTimeFile(&error));
  EXPECT_EQ(error, "The dead-time file " + w->DTfilename + " could not be written (" + noSpace + ").");
  EXPECT_EQ(TTempMachine::ReadFile(w->DTfilename), oldCounts);

  dead->View.sDeadTime = Format("%5.1f", {42.5});
  dead->View.bSaveEnabled = true;
  dead->SaveClick();
  EXPECT_TRUE(prompter.LastText().contains(noSpace)) << prompter.LastText().toStdString();
  EXPECT_TRUE(prompter.LastText().contains("unchanged")) << prompter.LastText().toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(cfg), oldRecord);
  EXPECT_TRUE(dead->View.bSaveEnabled);

  disk.Free();
  dead->SaveClick();
  TConfigRecord saved;
  ASSERT_TRUE(saved.SetImage(TTempMachine::ReadFile(cfg)));
  EXPECT_FLOAT_EQ(float(saved.fDeadTime[1]), 42.5e-9f);
  EXPECT_FALSE(dead->View.bSaveEnabled);
}

#endif
