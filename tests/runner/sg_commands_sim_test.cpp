// The single-grain lines against the simulated controller: a grain line moves the stage to the
// grain and its measurement is downloaded and stored through the run's "#" lines; the grains of
// a lost disc, or of a grain without a position, reach the controller not at all.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "model/cells/osl.h"
#include "model/datafile/data_file.h"
#include "platform/numfmt.h"
#include "quenta-sim/quenta_sim.h"
#include "quenta-sim/sg_stage.h"
#include "runner/run_lines.h"
#include "runner/sg_commands.h"
#include "runner/run_state.h"
#include "singlegrain/frm_xysetup.h"
#include "singlegrain/sysinfo.h"
#include "support/sim_fixture.h"
#include "support/test_support.h"

namespace {

class SGLinesSimTest : public TSimTest {
protected:
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    SetUserLocale(QLocale::c());
    // Grid angle 1.5 degrees, correction factors 1.02 and 0.985, diagonal distortion 0.75.
    TTempMachine::WriteFile(
        machine.Maker() + "/SGSETUP.INI",
        "[Single Grain System]\r\nGridAngle=1.5\r\nXDistortion=1.02\r\nYDistortion=0.985\r\n"
        "DiagDistortion=0.75\r\n"
        "[Disc 7]\r\nXCentreDistance=6500\r\nYCentreDistance=5800\r\nScannerAngle=30\r\n");
    LoadSingleGrainSetup(machine.Maker() + "/SGSETUP.INI");
    ctr = std::make_unique<TIn_Ctr>();
    ctr->pMemo = &memo;
    WatchPort([this] { return ctr ? ctr->Ser.get() : nullptr; });
    ASSERT_TRUE(ctr->Connect());
    lines = std::make_unique<TRunLines>(*ctr, vars);
    sg = std::make_unique<TSingleGrainCommands>(*ctr, lines->Context);
    sim->ClearReceived();
  }
  void TearDown() override {
    sg.reset();
    lines.reset();
    ctr.reset();
    TSimTest::TearDown();
  }
  QStringList HeardStarting(const QString& word) {
    QStringList out;
    for (const QString& l : Heard())
      if (l.startsWith(word)) out << l;
    return out;
  }

  TStringsMemo memo;
  std::unique_ptr<TIn_Ctr> ctr;
  TRunVariables vars;
  std::unique_ptr<TRunLines> lines;
  std::unique_ptr<TSingleGrainCommands> sg;
};

TEST_F(SGLinesSimTest, AGrainIsReachedMeasuredAndStored) {
  QTemporaryDir dir;
  TDataFile file(QDir(dir.path()).filePath(QStringLiteral("grains.binx")));
  TpxOSL osl;
  lines->Context.dtData = &file;
  lines->Context.coCommand = &osl;
  std::vector<int> counts(100);
  for (int i = 0; i < 100; ++i) counts[size_t(i)] = 11 + i;
  sim->SetDataValues(counts);
  ctr->Position.coPosition = 7;
  // Grain 37 of disc 7 lies at (5241, 6093) (computed apart from the program as in the scripted
  // test of these lines), inside the simulated stage's 12 mm travel.
  for (const char* line : {"#SG 37 G 0.5 100", "#DATA", "#SAVE", "#WRITE"})
    EXPECT_TRUE(ctr->Send(QString::fromLatin1(line))) << line;
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(ctr->strsMinorErrors.isEmpty()) << ctr->strsMinorErrors.join('|').toStdString();
  EXPECT_EQ(sim->Value("encoder1"), 5241);
  EXPECT_EQ(sim->Value("encoder0"), 6093);
  EXPECT_EQ(HeardStarting("DM"), QStringList({"DM 5041 5893 5000 100", "DM 5241 6093 5000 100"}));
  EXPECT_EQ(HeardStarting("PO"), QStringList({"PO G 0.5 100"}));
  TDataFile back(QDir(dir.path()).filePath(QStringLiteral("grains.binx")));
  ASSERT_EQ(back.nNoofRecords(), 1);
  const TDataRecord* r = back.Record(0);
  ASSERT_EQ(r->Data.size(), 100u);
  EXPECT_EQ(r->Data[0], 11);
  EXPECT_EQ(r->Data[99], 110);
}

TEST_F(SGLinesSimTest, GrainsOfALostDiscOrWithoutPositionReachNothing) {
  ctr->Position.coPosition = 7;
  ctr->RunSettings.bLostSample[7] = true;
  EXPECT_TRUE(ctr->Send("#SGLM 37 G 10 100"));
  EXPECT_EQ(ctr->Measurement.nCrtData, 0);
  ctr->RunSettings.bLostSample[7] = false;
  EXPECT_TRUE(ctr->Send("#SG 101 G 0.5 100"));
  EXPECT_EQ(ctr->Measurement.nCrtData, 0);
  ctr->Position.coPosition = 0;
  EXPECT_TRUE(ctr->Send("#SG 5 G 0.5 100"));
  EXPECT_EQ(ctr->Measurement.nCrtData, 0);
  EXPECT_TRUE(HeardStarting("DM").isEmpty());
  EXPECT_TRUE(HeardStarting("PO").isEmpty());
  EXPECT_TRUE(HeardStarting("OS").isEmpty());
  EXPECT_EQ(ctr->strsMinorErrors.size(), 2);
  EXPECT_FALSE(ctr->bFatalError);
}

TEST_F(SGLinesSimTest, ADiscIsLocatedAndItsGrainsReachedOrItsPositionIsLost) {
  TfrmSGLLDisplay display;
  sg->Display = &display;
  // The disc on position 5 lies off its table entry (6000, 6000, 0 degrees); its grid has the
  // settings' grid angle. Position 6 is empty.
  quenta::TSGDisc disc;
  disc.fCentreX = 6120;
  disc.fCentreY = 5910;
  disc.fAngle = 2;
  disc.fXCorrection = 1.01;
  disc.fYCorrection = 0.99;
  disc.fDiagDistortion = 0.4;
  disc.fGridAngle = 1.5;
  quenta::sg::SetDisc(*sim, 5, disc);
  quenta::sg::SetEmpty(*sim, 6);
  for (const char* line : {"PS 5", "#RS", "LU", "#RS"}) ctr->Send(QString::fromLatin1(line));
  sim->ClearReceived();
  vars.coRun = 1;
  vars.coSet = 2;
  ctr->Position.coPosition = 5;
  EXPECT_TRUE(ctr->Send("#FD G 5"));
  ASSERT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_EQ(Heard().value(0), "LA SET   5.0");
  EXPECT_TRUE(DiscFlagsSet(5));
  EXPECT_NEAR(GetDiscXCentreDistance(5), 6120, 8);
  EXPECT_NEAR(GetDiscYCentreDistance(5), 5910, 8);
  EXPECT_NEAR(GetDiscScannerAngle(5), 2, 0.15);
  EXPECT_TRUE(display.chkChecked->isChecked());
  EXPECT_EQ(display.lblDiscNumber->text(), "5");
  EXPECT_EQ(display.lblDiscCentre->text(),
            QString::asprintf("(%5d, %5d)", GetDiscXCentreDistance(5), GetDiscYCentreDistance(5)));
  EXPECT_EQ(vars.NumberOfFinds, 1);
  ASSERT_EQ(vars.strsSGDiscLocation.size(), 1);
  EXPECT_TRUE(vars.strsSGDiscLocation[0].contains("  Run:1 Set:2 Disc:5 Centre ("));
  EXPECT_FALSE(ctr->RunSettings.bLostSample[5]);

  // Grain 37 at (-900, 900) on the disc: the simulator's placement puts it at (5163.0, 6745.0)
  // (python3: rotation by 3.5 degrees, factors 1.01 and 0.99, shear of 0.4 degrees).
  EXPECT_TRUE(ctr->Send("#SG 37 G 0.5 100"));
  const auto [x, y] = quenta::sg::StagePosition(*sim);
  EXPECT_NEAR(x, 5163.0, 15);
  EXPECT_NEAR(y, 6745.0, 15);
  EXPECT_EQ(ctr->Measurement.nCrtData, 100);
  EXPECT_TRUE(Heard().contains("PO G 0.5 100"));

  // The empty position is not found: marked lost, its grains reach nothing.
  ctr->Send("#DATA");
  for (const char* line : {"LD", "#RS", "PS 6", "#RS", "LU", "#RS"}) ctr->Send(QString::fromLatin1(line));
  ASSERT_EQ(sim->Value("position"), 6);
  ctr->Position.coPosition = 6;
  ctr->strsMinorErrors.clear();
  EXPECT_TRUE(ctr->Send("#FD G 6"));
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(ctr->RunSettings.bLostSample[6]);
  EXPECT_FALSE(DiscFlagsSet(6));
  EXPECT_TRUE(ctr->strsMinorErrors.last().endsWith("Unable to find single grain disc: 6"));
  EXPECT_EQ(display.stbLostSamples->currentMessage(), "Lost Sample: 6");
  EXPECT_FALSE(display.chkChecked->isChecked());
  sim->ClearReceived();
  EXPECT_TRUE(ctr->Send("#SG 37 G 0.5 100"));
  EXPECT_EQ(ctr->Measurement.nCrtData, 0);
  EXPECT_TRUE(HeardStarting("DM").isEmpty());
  EXPECT_TRUE(HeardStarting("PO").isEmpty());
  EXPECT_EQ(vars.NumberOfFinds, 1);
}

}  // namespace
