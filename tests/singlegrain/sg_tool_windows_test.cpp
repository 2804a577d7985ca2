// The single-grain tool windows as widgets (offscreen): the hidden windows made at start-up, the
// menu states while a find runs, the scan marks kept across repaints, the click on the
// laser-centring picture, a laser power typed outside its range, the frame close of the ramp
// window, and the pictures for the screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTableWidget>
#include <QTest>

#include "graph/ggraph.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "singlegrain/dlg_check_disc_location.h"
#include "singlegrain/dlg_ramp_test.h"
#include "singlegrain/frm_check_centre.h"
#include "singlegrain/frm_xysetup.h"
#include "singlegrain/sg_tool_windows.h"
#include "singlegrain/sysinfo.h"
#include "widgets/gspin.h"
#include "widgets/header_bar.h"
#include "support/sg_reader_fixture.h"
#include "support/test_support.h"

namespace {

class ToolWindowsTest : public TSGReaderTest {
protected:
  ToolWindowsTest() {
    DiscTable[1].XCentreDistance = 6040;
    DiscTable[1].YCentreDistance = 5970;
    DiscTable[1].FlagA = DiscTable[1].FlagB = true;
  }

  static int CountColour(const QImage& img, QColor c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) == c) ++n;
    return n;
  }
};

}  // namespace

TEST_F(ToolWindowsTest, StartUpMakesThreeHiddenProcessWideWindows) {
  std::unique_ptr<TdlgCheckDiscLocation> d(CreateCheckDiscLocationWindow());
  std::unique_ptr<TfrmCheckCentre> c(CreateCheckCentreWindow());
  std::unique_ptr<TdlgRampTest> r(CreateRampTestWindow());
  EXPECT_EQ(dlgCheckDiscLocation, d.get());
  EXPECT_EQ(frmCheckCentre, c.get());
  EXPECT_EQ(dlgRampTest, r.get());
  EXPECT_FALSE(d->isVisible() || c->isVisible() || r->isVisible());
  EXPECT_EQ(d->windowTitle(), "Check Location Finding");
  EXPECT_EQ(c->windowTitle(), "Check Laser Centring");
  EXPECT_EQ(r->windowTitle(), "Check Laser Power ");
  EXPECT_TRUE(ctl.Sent.isEmpty());  // creation talks to nobody
  // The hidden window serves the program: a disc confirmed with the caller's graph.
  TGGraph graph;
  EXPECT_TRUE(dlgCheckDiscLocation->DiscPositionConfirmed(1, 'G', &graph, static_cast<THeaderBar*>(nullptr)));
  EXPECT_GT(graph.NPoints, 0);
  EXPECT_EQ(d->grfScan->NPoints, 0);
  // The run's display passes a status bar widget.
  QStatusBar bar;
  reader.bDisc = false;
  EXPECT_FALSE(dlgCheckDiscLocation->DiscPositionConfirmed(1, 'G', &graph, &bar));
  EXPECT_EQ(bar.currentMessage(), "Failed to find hole 1");
  EXPECT_FALSE(DiscTable[1].FlagA);
  d.reset();
  EXPECT_EQ(dlgCheckDiscLocation, nullptr);
}

TEST_F(ToolWindowsTest, DuringAFindOnlyStopExitAndCopyAreAvailable) {
  TdlgCheckDiscLocation w;
  w.Logic().Reconnect = [](TIn_Ctr&) { return true; };
  w.show();
  QApplication::processEvents();  // the first activation
  EXPECT_TRUE(ctl.Sent.contains("RP"));
  EXPECT_TRUE(w.grpDisc->isEnabled());
  bool checked = false;
  OnTick = [&](qint64) {
    if (checked || reader.nScans == 0) return;
    checked = true;
    EXPECT_FALSE(w.actFindDisc->isEnabled());
    EXPECT_FALSE(w.actFindGrain->isEnabled());
    EXPECT_FALSE(w.actResetEncoders->isEnabled());
    EXPECT_FALSE(w.actLowerLift->isEnabled());
    EXPECT_TRUE(w.actStop->isEnabled());
    EXPECT_TRUE(w.actExit->isEnabled());
    EXPECT_TRUE(w.actCopy->isEnabled());
    EXPECT_FALSE(w.grpDisc->isEnabled());
    EXPECT_FALSE(w.grpGrain->isEnabled());
  };
  w.actFindDisc->trigger();
  EXPECT_TRUE(checked);
  EXPECT_TRUE(w.actFindDisc->isEnabled());
  EXPECT_FALSE(w.actStop->isEnabled());
  ASSERT_EQ(w.grdResults->rowCount(), 1);
  ASSERT_NE(w.grdResults->item(0, 3), nullptr);
  EXPECT_NEAR(w.grdResults->item(0, 3)->text().toInt(), 6000, 10);
  EXPECT_FALSE(w.ResultLabels.at("Centre:")->text().isEmpty());
  EXPECT_TRUE(w.lblGoodness->text().startsWith("GoF:"));
  // The marks of the last scan are drawn after every paint of the scan graph.
  ASSERT_EQ(w.Logic().ScanMarks.size(), 1u);
  const QImage a = w.grfScan->RenderImage();
  const QImage b = w.grfScan->RenderImage();
  EXPECT_EQ(a, b);
  EXPECT_GT(CountColour(a, QColor(Qt::green)), 0);
  w.grfScan->OnAfterPaint = nullptr;
  EXPECT_EQ(CountColour(w.grfScan->RenderImage(), QColor(Qt::green)), 0);
  // Copy puts the grid on the clipboard.
  w.actCopy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), w.Logic().ClipboardText());
  w.actExit->trigger();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(ToolWindowsTest, AClickOnTheCentringPictureMovesTheEstimate) {
  TfrmCheckCentre w;
  w.show();
  QApplication::processEvents();
  ASSERT_EQ(w.Logic().CurrentPosition, 1);
  EXPECT_EQ(w.Logic().EstimateX, 6040);
  const TDiscPicture& pic = w.pbxDisc->Picture;
  ASSERT_GT(pic.ScaleX(), 0);
  // A click on the disc centre keeps the estimate; the timer runs between operations.
  const int cx = int(Round(6040 * pic.ScaleX())), cy = pic.Size().height() - int(Round(5970 * pic.ScaleY()));
  QTest::mouseClick(w.pbxDisc, Qt::LeftButton, {}, QPoint(cx, cy));
  EXPECT_TRUE(w.Logic().EstimateChanged);
  EXPECT_NEAR(w.Logic().EstimateX, 6040, 1.0 / pic.ScaleX());
  EXPECT_NEAR(w.Logic().EstimateY, 5970, 1.0 / pic.ScaleY());
  EXPECT_TRUE(w.idleTimer->isActive());
  EXPECT_EQ(w.lblEstimate->text(), w.Logic().EstimateLabel());
  ctl.Sent.clear();
  w.CancelBtn->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.idleTimer->isActive());
  EXPECT_EQ(Sent(), QStringList({"LA OFF", "LI OFF", "CA", "RS 3"}));
}

TEST_F(ToolWindowsTest, ALaserPowerFieldShowsWhatWasSent) {
  TfrmCheckCentre w;
  w.show();
  QApplication::processEvents();
  const float before = SysInfo->GreenScanPower;
  auto type = [&](const QString& text) {
    ctl.Sent.clear();
    w.spnGreenPower->setFocus();
    w.spnGreenPower->selectAll();
    QTest::keyClicks(w.spnGreenPower, text);
    QTest::keyClick(w.spnGreenPower, Qt::Key_Return);
    return Sent().filter(QStringLiteral("LA "));
  };
  // Outside 0..100: nothing goes to the controller, the field shows the power the laser has.
  for (const char* bad : {"250", "-5"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(type(QString::fromLatin1(bad)).isEmpty());
    EXPECT_FLOAT_EQ(w.spnGreenPower->Value(), before);
  }
  EXPECT_TRUE(w.hdrStatus->Sections().join(QString()).contains(QStringLiteral("0..100")));
  // Within: sent with one decimal and shown so. Enter only gives the laser its power: the window
  // stays open with the estimate, and no button is pressed.
  w.Logic().EstimateChanged = true;
  prompter.Shown.clear();
  EXPECT_EQ(type(QStringLiteral("12.34")), QStringList({"LA SET 12.3", "LA OFF"}));
  EXPECT_FLOAT_EQ(w.spnGreenPower->Value(), 12.3f);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.LastText().toStdString();
  // OK is the button of the fields; Esc is Cancel, which leaves without the acceptance question.
  EXPECT_TRUE(w.OKBtn->isDefault());
  EXPECT_FALSE(w.CancelBtn->isDefault());
  QTest::keyClick(w.spnGreenPower, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.LastText().toStdString();
  EXPECT_EQ(w.result(), QDialog::Rejected);
}

TEST_F(ToolWindowsTest, TheRampWindowsFrameCloseIsStop) {
  TdlgRampTest w;
  w.show();
  reader.SensorAnswers = {"1500"};
  bool closed = false;
  OnTick = [&](qint64) {
    if (!closed && w.Logic().Rows.size() == 4) {
      closed = true;
      EXPECT_FALSE(w.btnStart->isEnabled());
      EXPECT_TRUE(w.btnStop->isEnabled());
      w.mnuExit->trigger();  // does nothing during a ramp
      EXPECT_TRUE(w.isVisible());
      w.close();
    }
  };
  w.btnStart->trigger();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Logic().Rows.size(), 4u);
  EXPECT_EQ(w.grfRamp->NPoints, 4);
  EXPECT_EQ(Sent().last(), "LA OFF");
  EXPECT_TRUE(w.btnStart->isEnabled());
}

TEST_F(ToolWindowsTest, PicturesForTheScreenshots) {
  ClearSharedLink(&ctr);
  const auto tableBefore = DiscTable;
  const float xBefore = CurrentXCorrection;
  QTemporaryDir dir;
  dir.setAutoRemove(qEnvironmentVariableIsEmpty("HELMDECK_KEEP_PICTURES"));
  int index = 7;
  ASSERT_TRUE(ShootSingleGrainToolWindows(dir.path(), index));
  EXPECT_EQ(index, 10);
  for (const char* name : {"07-disc-location.png", "08-laser-centring.png", "09-laser-power-ramp.png"}) {
    QImage img(QDir(dir.path()).filePath(QString::fromLatin1(name)));
    EXPECT_FALSE(img.isNull()) << name;
    EXPECT_GT(img.width(), 300) << name;
  }
  // The disc-location picture shows the find: the scan marks in green.
  EXPECT_GT(CountColour(QImage(QDir(dir.path()).filePath("07-disc-location.png")), QColor(Qt::green)), 0);
  EXPECT_TRUE(ctl.Sent.isEmpty());
  EXPECT_EQ(DiscTable[1].XCentreDistance, tableBefore[1].XCentreDistance);
  EXPECT_EQ(DiscTable[3].XCentreDistance, tableBefore[3].XCentreDistance);
  EXPECT_FLOAT_EQ(CurrentXCorrection, xBefore);
  // A folder that cannot take them.
  int j = 0;
  EXPECT_FALSE(ShootSingleGrainToolWindows(machine.Path("no/such/folder"), j));
}
