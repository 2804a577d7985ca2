// The single-grain set-up window's rules and the disc picture.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "platform/numfmt.h"
#include "singlegrain/disc_picture.h"
#include "singlegrain/frm_xysetup.h"
#include "widgets/gspin.h"
#include <QGroupBox>
#include "singlegrain/geometry.h"
#include "singlegrain/xy_setup_logic.h"
#include "support/test_support.h"

namespace {

class XYSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetUserLocale(QLocale::c());
    TTempMachine::WriteFile(machine.Maker() + "/SGSETUP.INI",
                            "[Single Grain System]\r\nNColumns=5\r\nNRows=4\r\nColumnSpacing=500\r\n"
                            "IRXOffset=100\r\nIRYOffset=50\r\n[Disc 0]\r\nXCentreDistance=5000\r\n"
                            "YCentreDistance=5500\r\nScannerAngle=10\r\n[Disc 1]\r\nXCentreDistance=7000\r\n"
                            "YCentreDistance=8000\r\n[Disc 2]\r\nLaserType=A\r\n");
    LoadSingleGrainSetup(machine.Maker() + "/SGSETUP.INI");
  }
  TTempMachine machine;
  TScriptedPrompter prompter;
  TXYSetupLogic w;
};

}  // namespace

TEST_F(XYSetupTest, GrainPositionsUseTheAcceptedSettingsFromTheStart) {
  // Before the window was ever shown its fields hold the design values (10 x 10).
  EXPECT_EQ(w.F.NColumns, 10);
  EXPECT_EQ(w.NumberOfGrains(), 20);
  int x = -7, y = -7;
  EXPECT_FALSE(w.GrainPosition(0, 1, x, y));
  EXPECT_FALSE(w.GrainPosition(21, 1, x, y));
  SetDiscFlagB(3, false);
  EXPECT_FALSE(w.GrainPosition(1, 3, x, y));
  EXPECT_FALSE(w.GrainPosition(1, 49, x, y));
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, -7);
  ASSERT_TRUE(w.GrainPosition(1, 1, x, y));
  EXPECT_EQ(x, 7000 + 2700);
  EXPECT_EQ(y, 8000 + 2700);
  ASSERT_TRUE(w.GrainPosition(5, 1, x, y));  // the end of the first row
  EXPECT_EQ(x, 7000 + 2700 - 4 * 500);
  ASSERT_TRUE(w.GrainPosition(6, 1, x, y));  // the second row
  EXPECT_EQ(x, 7000 + 2700);
  EXPECT_EQ(y, 8000 + 2700 - 600);
}

TEST_F(XYSetupTest, RejectedEditsAreUndoneNotReplacedByTheDefault) {
  w.Show();
  EXPECT_EQ(w.F.NColumns, 5);
  EXPECT_EQ(w.CurrentDisc, 1);
  EXPECT_EQ(w.F.XCentre, 7000);
  ASSERT_TRUE(w.EditPosition(7100, 8100, "3.5"));
  EXPECT_TRUE(w.PositionChanged);
  EXPECT_EQ(GetDiscXCentreDistance(1), 7100);
  prompter.Answers = {mbNo};
  w.ShowDiscDetails(3);
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText, "Do you want to save this new position for disc number 1 ?");
  EXPECT_EQ(GetDiscXCentreDistance(1), 7000);  // as before the edit, not entry 0's 5000
  EXPECT_EQ(GetDiscScannerAngle(1), 0.0f);
  // Yes keeps the edit.
  w.ShowDiscDetails(1);
  w.EditPosition(7200, 8000, "1");
  prompter.Answers = {mbYes};
  w.ShowDiscDetails(0);
  EXPECT_EQ(GetDiscXCentreDistance(1), 7200);
  EXPECT_EQ(w.sDiscLabel, "Default disc position data...");
  // Cancel undoes an edit of entry 0 too.
  w.EditPosition(1, 2, "0");
  w.Cancel();
  EXPECT_EQ(GetDiscXCentreDistance(0), 5000);
  EXPECT_EQ(GetDiscYCentreDistance(0), 5500);
  // A bad angle text writes nothing.
  w.ShowDiscDetails(1);
  EXPECT_FALSE(w.EditPosition(9999, 9999, "1,2,3"));
  EXPECT_EQ(GetDiscXCentreDistance(1), 7200);
}

TEST_F(XYSetupTest, AnInfraredDiscIsConvertedToGreenOnce) {
  w.Show();
  w.ShowDiscDetails(2);
  EXPECT_EQ(w.F.XCentre, 6000 - 100);
  EXPECT_EQ(w.F.YCentre, 6000 - 50);
  EXPECT_EQ(GetDiscLaserType(2), QChar('G'));
  w.ShowDiscDetails(1);
  w.ShowDiscDetails(2);
  EXPECT_EQ(w.F.XCentre, 5900);
}

TEST_F(XYSetupTest, OkCopiesAndSavesOnlyWhenTheAnglesAreNumbers) {
  w.Show();
  w.F.sGridAngle = "abc";
  w.F.NColumns = 7;
  EXPECT_FALSE(w.OK());
  EXPECT_EQ(prompter.LastText(), "'abc' is not a valid floating point value");
  EXPECT_EQ(SysInfo->NColumns, 5);
  w.F.sGridAngle = "2.50";
  ASSERT_TRUE(w.OK());
  EXPECT_EQ(SysInfo->NColumns, 7);
  EXPECT_FLOAT_EQ(SysInfo->GridAngle, 2.5f);
  TSysInfo back(machine.Maker() + "/SGSETUP.INI");
  EXPECT_EQ(back.NColumns, 7);
}

TEST_F(XYSetupTest, SetDefaultsAndGridLimits) {
  w.Show();
  prompter.Answers = {mbNo};
  EXPECT_FALSE(w.SetDefaults());
  EXPECT_EQ(GetDiscXCentreDistance(1), 7000);
  prompter.Answers = {mbYes};
  EXPECT_TRUE(w.SetDefaults());
  for (int n : {1, 2, 48}) {
    EXPECT_EQ(GetDiscXCentreDistance(n), 5000) << n;
    EXPECT_EQ(GetDiscScannerAngle(n), 10.0f) << n;
    EXPECT_TRUE(DiscFlagsSet(n));
  }
  w.F.NRows = 100;
  w.SetColumns(1000);
  EXPECT_EQ(w.F.NRows, 32);
  w.SetRows(30000);
  EXPECT_EQ(w.F.NColumns, 1);
  EXPECT_EQ(TXYSetupLogic::StepAngle("1.5", 1), "2.50");
  EXPECT_EQ(TXYSetupLogic::StepAngle("x", -1), "x");
}

TEST_F(XYSetupTest, ReadSetupFromFileKeepsTheObjectAndNeverCopiesOntoItself) {
  w.Show();
  TSysInfo* before = SysInfo;
  prompter.FileAnswers = {SysInfo->FileName()};
  prompter.Answers = {mbYes};
  w.ReadSetupFromFile();
  EXPECT_TRUE(prompter.LastText().contains("onto itself")) << prompter.LastText().toStdString();
  const QString other = machine.Maker() + "/other.ini";
  TTempMachine::WriteFile(other, "[Single Grain System]\r\nNColumns=3\r\n[Disc 1]\r\nXCentreDistance=1234\r\n");
  prompter.FileAnswers = {other};
  prompter.Answers = {mbYes};
  w.ReadSetupFromFile();
  EXPECT_EQ(SysInfo, before);
  EXPECT_EQ(SysInfo->NColumns, 3);
  EXPECT_EQ(w.F.NColumns, 3);
  EXPECT_EQ(GetDiscXCentreDistance(1), 1234);
}

TEST_F(XYSetupTest, ThePictureShowsTheDiscItsHolesAndTheLaser) {
  TDiscPicture pic(QSize(250, 300));
  TDiscGeometry g = SettingsGeometry();
  SetDiscXCentreDistance(4, 12500);
  SetDiscYCentreDistance(4, 12500);
  SetDiscScannerAngle(4, 0);
  pic.ShowDisc(4, g);
  EXPECT_DOUBLE_EQ(pic.MicronsPerPixel(), 100.0);  // 25000 um over min(250, 300) pixels
  // The disc centre (125, 300 - 125) lies between grain holes: white.
  EXPECT_EQ(pic.Image().pixelColor(125, 175), QColor(Qt::white));
  // Marker hole 3 at 0 degrees, 4000 um to the right: black.
  EXPECT_EQ(pic.Image().pixelColor(165, 175), QColor(Qt::black));
  // Outside the disc: the background.
  EXPECT_EQ(pic.Image().pixelColor(5, 5), ButtonFaceColour());
  pic.ShowLaserPosn(12500, 12500, 'A', g);
  EXPECT_EQ(pic.Image().pixelColor(125, 175), QColor(Qt::red));
  pic.ShowLaserPosn(12500, 12500, 'G', g);
  EXPECT_EQ(pic.Image().pixelColor(125, 175), QColor(Qt::green));

  // Nothing drawn into an empty picture or for a travel limit of 0.
  TDiscPicture empty(QSize(0, 0));
  EXPECT_NO_THROW(empty.ShowDisc(4, g));
  EXPECT_EQ(empty.MicronsPerPixel(), 0.0);
  TDiscPicture other(QSize(100, 100));
  g.MaxXMicrons = 0;
  other.ShowDisc(4, g);
  EXPECT_EQ(other.Image().pixelColor(50, 50), ButtonFaceColour());
  EXPECT_EQ(other.MicronsPerPixel(), 0.0);
}

TEST_F(XYSetupTest, TheWindowShowsTheSettingsAndDrawsTheDisc) {
  SysInfo->XDistortionValue = 1.0125f;
  TfrmXYSetUp w;
  w.show();
  auto* x = w.findChild<TGSpinEdit*>("spnXCorrection");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->text(), "1.0125");  // four decimals kept
  EXPECT_EQ(w.findChild<TGSpinEdit*>("spnColumns")->Value(), 5.0f);
  EXPECT_GT(w.pbxSample->Picture.MicronsPerPixel(), 0.0);
  w.findChild<TGSpinEdit*>("spnColumns")->setText("6");
  w.OkClick();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(SysInfo->NColumns, 6);
  EXPECT_FLOAT_EQ(SysInfo->XDistortionValue, 1.0125f);
  TfrmSGLLDisplay d;
  d.resize(400, 900);
  d.LayOut();
  EXPECT_EQ(d.grpStatus->geometry(), QRect(0, 0, 400, 100));
  EXPECT_EQ(d.pbxDisc->width(), 400);  // narrower than the free height
}

TEST_F(XYSetupTest, ReadSetupFromFileAsksAboutAnEditedPositionBeforeItLoads) {
  const QString other = machine.Maker() + "/other.ini";
  TTempMachine::WriteFile(other, "[Single Grain System]\r\nNColumns=3\r\n[Disc 1]\r\nXCentreDistance=1234\r\n"
                                 "YCentreDistance=2345\r\n[Disc 2]\r\nXCentreDistance=3456\r\n");
  const QString question = "Do you want to save this new position for disc number 1 ?";
  w.Show();
  ASSERT_TRUE(w.EditPosition(7100, 8100, "3.5"));
  // No file chosen: nothing is asked, the edit stays pending.
  prompter.FileAnswers = {QString()};
  w.ReadSetupFromFile();
  EXPECT_TRUE(prompter.Shown.isEmpty());
  EXPECT_TRUE(w.PositionChanged);

  // "No": the edit is dropped, and the new file's position is shown.
  prompter.FileAnswers = {other};
  prompter.Answers = {mbYes, mbNo};  // overwrite, then the save question
  w.ReadSetupFromFile();
  ASSERT_EQ(prompter.Shown.size(), 2);
  EXPECT_TRUE(prompter.Shown[0].sText.startsWith(" Do you want to overwrite present SG setup file"));
  EXPECT_EQ(prompter.Shown[1].sText, question);
  EXPECT_EQ(GetDiscXCentreDistance(1), 1234);
  EXPECT_EQ(GetDiscYCentreDistance(1), 2345);
  EXPECT_EQ(w.F.XCentre, 1234);
  EXPECT_FALSE(w.PositionChanged);

  // "Yes": the edited position stays over the one the file brings; the other discs are the file's.
  TTempMachine::WriteFile(machine.Maker() + "/SGSETUP.INI", "[Disc 1]\r\nXCentreDistance=7000\r\n");
  LoadSingleGrainSetup(machine.Maker() + "/SGSETUP.INI");
  w.Show();
  ASSERT_TRUE(w.EditPosition(7100, 8100, "3.5"));
  prompter.Shown.clear();
  prompter.FileAnswers = {other};
  prompter.Answers = {mbYes, mbYes};
  w.ReadSetupFromFile();
  ASSERT_EQ(prompter.Shown.size(), 2);
  EXPECT_EQ(prompter.Shown[1].sText, question);
  EXPECT_EQ(GetDiscXCentreDistance(1), 7100);
  EXPECT_EQ(GetDiscYCentreDistance(1), 8100);
  EXPECT_FLOAT_EQ(GetDiscScannerAngle(1), 3.5f);
  EXPECT_TRUE(DiscFlagsSet(1));
  EXPECT_EQ(GetDiscXCentreDistance(2), 3456);
  EXPECT_EQ(w.F.XCentre, 7100);
  EXPECT_EQ(SysInfo->NColumns, 3);

  // After the load, "No" on a disc change and Cancel give back the position before the edit,
  // not the default entry's (6000 in the new file).
  ASSERT_TRUE(w.EditPosition(1, 2, "0"));
  prompter.Answers = {mbNo};
  w.ShowDiscDetails(2);
  EXPECT_EQ(GetDiscXCentreDistance(1), 7100);
  ASSERT_TRUE(w.EditPosition(3, 4, "0"));
  w.Cancel();
  EXPECT_EQ(GetDiscXCentreDistance(2), 3456);
  EXPECT_EQ(GetDiscXCentreDistance(0), 6000);
}

TEST_F(XYSetupTest, EscAndTheFrameCloseUndoAnUnconfirmedPositionAsCancelDoes) {
  TfrmXYSetUp w;
  auto* x = w.findChild<TGSpinEdit*>("spnXCentre");
  ASSERT_NE(x, nullptr);
  const std::function<void()> ends[] = {
      [&] { QTest::keyClick(x, Qt::Key_Escape); },
      [&] { w.close(); },
      [&] { w.findChild<QPushButton*>("CancelBtn")->click(); },
  };
  for (size_t i = 0; i < std::size(ends); ++i) {
    SCOPED_TRACE(i);
    w.show();
    ASSERT_EQ(GetDiscXCentreDistance(1), 7000);
    x->setFocus();
    x->setText("7300");
    ASSERT_EQ(GetDiscXCentreDistance(1), 7300);  // the edit goes to the table at once
    ends[i]();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(GetDiscXCentreDistance(1), 7000);
    EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.LastText().toStdString();
    int gx = 0, gy = 0;
    ASSERT_TRUE(w.GrainPosition(1, 1, gx, gy));
    EXPECT_EQ(gx, 7000 + 2700);
  }
  // Enter in a field is OK: the settings are saved, and the edited position is asked about.
  const QByteArray before = TTempMachine::ReadFile(machine.Maker() + "/SGSETUP.INI");
  w.show();
  x->setFocus();
  x->setText("7300");
  prompter.Answers = {mbYes};
  QTest::keyClick(x, Qt::Key_Return);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText, "Do you want to save this new position for disc number 1 ?");
  EXPECT_EQ(GetDiscXCentreDistance(1), 7300);
  EXPECT_NE(TTempMachine::ReadFile(machine.Maker() + "/SGSETUP.INI"), before);  // OK saved
  EXPECT_TRUE(prompter.FileRequests.isEmpty());  // "Read Setup from file" was not pressed
}
