// The end of a single-grain run against the simulated reader: the summary of the disc finds on
// the run display, the question to store the measured distortions and the one to store the
// measured disc position, with what each answer stores.
//
// The finds themselves are exact: the disc location of "#FD" is replaced by one that records
// chosen centres, angles and distortions; everything else (the grain lines, the averages, the end
// of the run) is the program's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QSettings>

#include <memory>

#include "model/cells/sgosl.h"
#include "platform/numfmt.h"
#include "singlegrain/sysinfo.h"
#include "runner_sim.h"
#include "support/reader_safe.h"
#include "runner/run_state.h"

namespace {

const QString rn = "\r\n";

// A disc as the location finds it.
struct TFind {
  int x, y;
  float angle;
  float sx, sy, phi;
  bool lost = false;  // the disc is not found
};

// The question texts, with the numbers as they are shown.
QString DistortionText(int finds, const QString& x, const QString& dx, const QString& y, const QString& dy,
                       const QString& d, const QString& dd) {
  return "There is some discrepancy between the default" + rn + "distortion settings and the ones measured." + rn +
         rn + QString("Single grain discs were found a total of %1 times").arg(finds) + rn + "X Distortion  " + x +
         "  (Current Default: " + dx + ")" + rn + "Y Distortion  " + y + "  (Current Default: " + dy + ")" + rn +
         "Diagonal dist " + d + "  (Current Default: " + dd + ")" + rn + rn +
         "Setting the default distortions correctly will" + rn + "help to avoid losing discs. Do you want to set" +
         rn + "these values to be the new default values?";
}
QString PositionText(int finds, const QString& x, const QString& dx, const QString& y, const QString& dy,
                     const QString& a, const QString& da) {
  return "There is some discrepancy between the default" + rn + "disc position and the ones measured." + rn + rn +
         QString("Single grain discs were found a total of %1 times").arg(finds) + rn + "X Centre  " + x +
         "  (Current Default: " + dx + ")" + rn + "Y Centre  " + y + "  (Current Default: " + dy + ")" + rn +
         "Angle     " + a + "  (Current Default: " + da + ")" + rn + rn +
         "Setting the default disc position correctly will" + rn + "help to avoid losing discs. Do you want to set" +
         rn + "these values to be the new default values?";
}

class SGSummary : public RunnerRunSimTest {
protected:
  void SetUp() override {
    RunnerRunSimTest::SetUp();
    if (HasFatalFailure()) return;
    QDir().mkpath(machine.Path("data"));
    SetUserLocale(QLocale::c());
  }

  // Default disc position (6000, 6000) at 0 degrees, distortions 1.02, 0.985 and 0.75.
  void Settings() {
    TTempMachine::WriteFile(setupFile(),
                            "[Single Grain System]\r\nXDistortion=1.0200\r\nYDistortion=0.9850\r\n"
                            "DiagDistortion=0.7500\r\n"
                            "[Disc 0]\r\nXCentreDistance=6000\r\nYCentreDistance=6000\r\nScannerAngle=0\r\n");
    LoadSingleGrainSetup(setupFile());
  }
  QString setupFile() const { return machine.Maker() + "/SGSETUP.INI"; }

  // One single-grain OSL cell (grain 1 after locating the disc) over positions 1..n; the location
  // of position p records finds[p - 1].
  void Sequence(const std::vector<TFind>& finds) {
    seq.ClearGrid();
    seq.SetSetOptions(1, Set(finds.size() == 1 ? QString("1") : QString("1-%1").arg(finds.size())));
    auto sg = std::make_unique<TpxSGOSL>();
    sg->LightSource = 6;  // green laser
    sg->bFDbefore = true;
    sg->FirstGrain = 1;
    sg->LastGrain = 1;
    sg->NPoints = 10;
    sg->High = 0.1f;
    sg->LightPower = 50;
    sg->Name = "SG OSL";
    seq.SetCell(1, 1, std::move(sg));
    engine->Devices.ConfirmDisc = [finds](TIn_Ctr&, int disc, QChar, TGGraph*, QStatusBar*) {
      if (disc < 1 || disc > int(finds.size()) || finds[size_t(disc - 1)].lost) return false;
      const TFind& f = finds[size_t(disc - 1)];
      SetDiscXCentreDistance(disc, f.x);
      SetDiscYCentreDistance(disc, f.y);
      SetDiscScannerAngle(disc, f.angle);
      CurrentXCorrection = f.sx;
      CurrentYCorrection = f.sy;
      CurrentDiagDistortion = f.phi;
      return true;
    };
  }
};

// The summary lines of the run display from the empty line before the heading on, and the two
// questions on either side of each threshold (distortions 0.02, 0.02 and 0.2; disc position 200 µm,
// 200 µm and 15 degrees).
TEST_F(SGSummary, TheDiscFindSummaryAndTheQuestionsToStoreTheDefaults) {
  struct TCase {
    const char* name;
    std::vector<TFind> finds;
    QStringList findLines;  // the ends of the disc-find lines
    QStringList summary;    // the lines after the find lines' empty line
    QString distortion;     // the distortion question's text ("" none)
    QString position;       // the disc-position question's text ("" none)
    QString lost = "No sample discs were lost.";
  };
  const QString kFind = "  Run:1 Set:1 Disc:%1 Centre (%2, %3) Angle: %4";
  auto summary = [](int n, const QString& x, const QString& y, const QString& d, const QString& cx,
                    const QString& cy, const QString& a) {
    return QStringList{QString("Single grain discs were found a total of %1 times").arg(n),
                       "X Distortion  " + x + "  (Current Default Value: 1.020)",
                       "Y Distortion  " + y + "  (Current Default Value: 0.985)",
                       "Diagonal dist " + d + "  (Current Default Value: 0.750)",
                       "Average disc centre position (" + cx + ", " + cy + ")",
                       "Average disc angle " + a};
  };
  const std::vector<TCase> cases = {
      {"all within the limits",
       {{6200, 5800, 15.0f, 1.039f, 0.966f, 0.94f}},
       {kFind.arg(1).arg(" 6200", " 5800", "15.0")},
       summary(1, "1.039", "0.966", "0.940", " 6200", " 5800", "15.0"),
       "",
       ""},
      {"every one just outside",
       {{6201, 5799, -15.1f, 1.041f, 1.006f, 0.54f}},
       {kFind.arg(1).arg(" 6201", " 5799", "-15.1")},
       summary(1, "1.041", "1.006", "0.540", " 6201", " 5799", "-15.1"),
       DistortionText(1, "1.041", "1.020", "1.006", "0.985", "0.540", "0.750"),
       PositionText(1, " 6201", " 6000", " 5799", " 6000", "-15.1", "0.000")},
      {"only X", {{6201, 6000, 0.0f, 0.999f, 0.985f, 0.75f}}, {kFind.arg(1).arg(" 6201", " 6000", "0.0")},
       summary(1, "0.999", "0.985", "0.750", " 6201", " 6000", "0.0"),
       DistortionText(1, "0.999", "1.020", "0.985", "0.985", "0.750", "0.750"),
       PositionText(1, " 6201", " 6000", " 6000", " 6000", "0.0", "0.000")},
      {"only Y", {{5800, 6201, 0.0f, 1.02f, 0.964f, 0.75f}}, {kFind.arg(1).arg(" 5800", " 6201", "0.0")},
       summary(1, "1.020", "0.964", "0.750", " 5800", " 6201", "0.0"),
       DistortionText(1, "1.020", "1.020", "0.964", "0.985", "0.750", "0.750"),
       PositionText(1, " 5800", " 6000", " 6201", " 6000", "0.0", "0.000")},
      {"only the angle and the diagonal", {{6000, 6000, 15.1f, 1.02f, 0.985f, 0.96f}},
       {kFind.arg(1).arg(" 6000", " 6000", "15.1")},
       summary(1, "1.020", "0.985", "0.960", " 6000", " 6000", "15.1"),
       DistortionText(1, "1.020", "1.020", "0.985", "0.985", "0.960", "0.750"),
       PositionText(1, " 6000", " 6000", " 6000", " 6000", "15.1", "0.000")},
      // Three finds: X (6100 + 6300 + 6502) / 3 = 6300.67, Y (5950 + 6050 + 6251) / 3 = 6083.67,
      // angle 6.5 / 3 = 2.17, X distortion 3.09 / 3 = 1.03 (within), Y 2.85 / 3 = 0.95 (outside).
      {"three finds averaged",
       {{6100, 5950, 1.0f, 1.0f, 0.95f, 0.7f}, {6300, 6050, 2.0f, 1.04f, 0.96f, 0.75f},
        {6502, 6251, 3.5f, 1.05f, 0.94f, 0.8f}},
       {kFind.arg(1).arg(" 6100", " 5950", "1.0"), kFind.arg(2).arg(" 6300", " 6050", "2.0"),
        kFind.arg(3).arg(" 6502", " 6251", "3.5")},
       summary(3, "1.030", "0.950", "0.750", " 6301", " 6084", "2.2"),
       DistortionText(3, "1.030", "1.020", "0.950", "0.985", "0.750", "0.750"),
       PositionText(3, " 6301", " 6000", " 6084", " 6000", "2.2", "0.000")},
      // Positions 2 and 3 are not found: one find, two lost discs (and their minor errors).
      {"lost discs",
       {{6000, 6000, 0.0f, 1.02f, 0.985f, 0.75f}, {0, 0, 0, 0, 0, 0, true}, {0, 0, 0, 0, 0, 0, true}},
       {kFind.arg(1).arg(" 6000", " 6000", "0.0")},
       summary(1, "1.020", "0.985", "0.750", " 6000", " 6000", "0.0"),
       "",
       "",
       "Lost sample discs: 2  3  "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings();
    Sequence(c.finds);
    prompter.Shown.clear();
    // Every box of the run's end comes once the link is closed and the reader is safe.
    bool inTheRun = false;
    QStringList tooEarly;
    prompter.OnMessage = [&](const TShownMessage& m) -> TModalResult {
      if (!inTheRun) return mrNone;
      const QStringList on = ReaderSwitchesOn(*sim);
      if (ctr->bConnected || !on.isEmpty())
        tooEarly << m.sText.left(40) + (ctr->bConnected ? " (connected) " : " ") + on.join(", ");
      return mrNone;
    };
    RunIt(600, [&] { inTheRun = true; });
    OnLine = [] {};
    prompter.OnMessage = nullptr;
    EXPECT_TRUE(tooEarly.isEmpty()) << tooEarly.join("\n").toStdString();
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    ASSERT_EQ(engine->Vars().NumberOfFinds, int(c.findLines.size()));
    const QStringList shown = display.Shown();
    const int at = int(shown.indexOf("Summary of all SG disc finds during this run"));
    ASSERT_GT(at, 0) << shown.join("\n").toStdString();
    EXPECT_EQ(shown[at - 1], "");
    const int n = int(c.findLines.size());
    for (int i = 0; i < n; ++i)
      EXPECT_TRUE(shown.value(at + 1 + i).endsWith(c.findLines[i]))
          << shown.value(at + 1 + i).toStdString() << " / " << c.findLines[i].toStdString();
    EXPECT_EQ(shown.value(at + 1 + n), "");
    EXPECT_EQ(shown.mid(at + 2 + n, 6), c.summary);
    EXPECT_EQ(shown.value(at + 8 + n), "");
    // The questions, answered with their default (No): nothing is stored.
    QString distortion, position;
    for (const TShownMessage& m : prompter.Shown) {
      if (m.sText.startsWith("There is some discrepancy")) {
        position = m.sText;
        EXPECT_EQ(m.Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(m.Buttons, mbYesNo);
        EXPECT_EQ(m.Default, mbNo);
      }
      if (m.sText.startsWith("Sequence completed at ")) {
        distortion = m.sText;
        EXPECT_EQ(m.Type, c.distortion.isEmpty() ? TMsgDlgType::mtInformation : TMsgDlgType::mtWarning);
      }
    }
    EXPECT_EQ(position, c.position);
    ASSERT_FALSE(distortion.isEmpty());
    EXPECT_TRUE(distortion.endsWith("." + rn + c.lost +
                                    (c.distortion.isEmpty() ? QString() : rn + rn + c.distortion)))
        << distortion.toStdString();
    EXPECT_EQ(DiscTable[0].XCentreDistance, 6000);
    EXPECT_FLOAT_EQ(SysInfo->XDistortionValue, 1.02f);
    // The minor errors of the lost discs end the run with their information box.
    const QString nr = "\n\r";
    const QString minorText = "The Runwright detected errors in this run." + nr + "They have been copied to the log file." +
                              nr + nr + "If you have saved a log file then they will be shown" + nr +
                              "there. Alternatively you can view the log file when " + nr +
                              "this sequence finishes by looking under the OPTIONS" + nr + "entry on the menu.";
    EXPECT_EQ(prompter.Texts().count(minorText), c.finds.size() > size_t(c.findLines.size()) ? 1 : 0);
    for (const TShownMessage& m : prompter.Shown)
      if (m.sText.startsWith("The Runwright detected errors")) {
        EXPECT_EQ(m.Type, TMsgDlgType::mtInformation);
      }
    QFile::remove(TSequenceEngine::RunDataFileName(dataFile));
  }
}

// Yes stores the measured averages (the disc position rounded to whole micrometres) and says so;
// with the run queue's questions suppressed, or without a disc find, nothing is asked or stored.
TEST_F(SGSummary, WhatTheAnswersStore) {
  // X (6100 + 6300 + 6502) / 3 = 6300.67, Y (5950 + 6050 + 6251) / 3 = 6083.67, angle 6.5 / 3,
  // distortions 1.03, 0.95 and 0.75.
  const std::vector<TFind> three = {{6100, 5950, 1.0f, 1.0f, 0.95f, 0.7f},
                                    {6300, 6050, 2.0f, 1.04f, 0.96f, 0.75f},
                                    {6502, 6251, 3.5f, 1.05f, 0.94f, 0.8f}};
  struct TCase {
    const char* name;
    bool find;  // the cell locates its discs
    bool noQuestions;
    bool stored;
    bool unwritable = false;  // the settings file cannot be replaced at the end of the run
  };
  const TCase cases[] = {
      {"Yes to both", true, false, true},
      {"questions suppressed", true, true, false},
      {"no disc find", false, false, false},
      {"Yes, but the settings cannot be written", true, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings();
    Sequence(three);
    static_cast<TpxSGOSL*>(seq.Cell(1, 1))->bFDbefore = c.find;
    bNoQuestions = c.noQuestions;
    prompter.Shown.clear();
    prompter.OnMessage = [](const TShownMessage& m) -> TModalResult {
      if (m.sText.startsWith("There is some discrepancy") || m.sText.startsWith("Sequence completed at "))
        return mbYes;
      return mrNone;
    };
    // A folder in the place of the settings file from the end of the run on.
    RunIt(600, [&] {
      if (c.unwritable && display.Shown().last() == "Summary of all SG disc finds during this run") {
        QFile::remove(setupFile());
        QDir().mkpath(setupFile());
      }
    });
    prompter.OnMessage = nullptr;
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    EXPECT_EQ(engine->Vars().NumberOfFinds, c.find ? 3 : 0);
    const QStringList texts = prompter.Texts();
    EXPECT_EQ(texts.filter(QRegularExpression("^There is some discrepancy")).size(), c.find && !c.noQuestions ? 1 : 0);
    for (const char* saved : {"New centre position saved successfully", "New distortion values saved successfully"}) {
      const qsizetype i = texts.indexOf(saved);
      EXPECT_EQ(i >= 0, c.stored) << saved;
      if (i >= 0) {
        EXPECT_EQ(prompter.Shown[i].Type, TMsgDlgType::mtInformation);
        EXPECT_EQ(prompter.Shown[i].Buttons, mbOK);
      }
    }
    // A store that fails says so, naming the file, each in an error box.
    QStringList errors;
    for (const TShownMessage& m : prompter.Shown)
      if (m.Type == TMsgDlgType::mtError) errors << m.sText;
    EXPECT_EQ(errors.size(), c.unwritable ? 2 : 0) << errors.join("|").toStdString();
    for (const QString& e : errors) EXPECT_TRUE(e.contains(setupFile())) << e.toStdString();
    const QStringList shown = display.Shown();
    EXPECT_EQ(shown.contains("Summary of all SG disc finds during this run"), c.find);
    EXPECT_EQ(shown.filter(QRegularExpression("^Single grain discs were found")).size(), c.find ? 1 : 0);
    // Without a find the run still ends with its lost-disc note.
    if (!c.find) {
      EXPECT_TRUE(texts.contains(QRegularExpression("^Sequence completed at .*\\.\r\nNo sample discs were lost\\.$")))
          << texts.join("|").toStdString();
    }
    // What the disc table, the settings and their file hold now.
    QSettings ini(setupFile(), QSettings::IniFormat);
    if (c.stored) {
      EXPECT_EQ(DiscTable[0].XCentreDistance, 6301);
      EXPECT_EQ(DiscTable[0].YCentreDistance, 6084);
      EXPECT_NEAR(DiscTable[0].ScannerAngle, 6.5 / 3, 1e-5);
      EXPECT_EQ(ini.value("Disc 0/XCentreDistance").toInt(), 6301);
      EXPECT_EQ(ini.value("Disc 0/YCentreDistance").toInt(), 6084);
      EXPECT_NEAR(ini.value("Disc 0/ScannerAngle").toDouble(), 6.5 / 3, 1e-5);
      EXPECT_NEAR(SysInfo->XDistortionValue, 1.03, 1e-5);
      EXPECT_NEAR(SysInfo->YDistortionValue, 0.95, 1e-5);
      EXPECT_NEAR(SysInfo->DiagDistortion, 0.75, 1e-5);
      EXPECT_NEAR(ini.value("Single Grain System/XDistortion").toDouble(), 1.03, 1e-5);
      EXPECT_NEAR(ini.value("Single Grain System/YDistortion").toDouble(), 0.95, 1e-5);
    } else if (c.unwritable) {
      QDir(setupFile()).removeRecursively();
    } else {
      EXPECT_EQ(DiscTable[0].XCentreDistance, 6000);
      EXPECT_EQ(DiscTable[0].YCentreDistance, 6000);
      EXPECT_EQ(DiscTable[0].ScannerAngle, 0.0f);
      EXPECT_EQ(ini.value("Disc 0/XCentreDistance").toInt(), 6000);
      EXPECT_FLOAT_EQ(SysInfo->XDistortionValue, 1.02f);
      EXPECT_FLOAT_EQ(SysInfo->YDistortionValue, 0.985f);
      EXPECT_NEAR(ini.value("Single Grain System/XDistortion").toDouble(), 1.02, 1e-6);
    }
    QFile::remove(TSequenceEngine::RunDataFileName(dataFile));
  }
}

}  // namespace
