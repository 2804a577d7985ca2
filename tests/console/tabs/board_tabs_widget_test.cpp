// The widgets of the driver board tab, the basic calibration tab and the upload progress bar:
// named controls, the view shown, typed values handed to the logic.
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QValueAxis>
#include <cmath>
#include <QCheckBox>
#include <QComboBox>
#include <QLegend>
#include <QLegendMarker>
#include <QXYSeries>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "widgets/deferred_chart_view.h"
#include "widgets/typed_spin_box.h"
#include "console/tabs/basic_cal_logic.h"
#include "support/test_config.h"
#include "console/tabs/tab_basic_cal.h"
#include "console/tabs/tab_vusk_driver.h"
#include "console/tabs/upload_logic.h"
#include "console/tabs/upload_progress.h"
#include "console/tabs/vusk_driver_logic.h"
#include "support/test_support.h"

namespace {

// The three logic objects hold on to w, so w must be declared before them: members are built in
// this order and destroyed in reverse. The tests change a View and call w.NotifyChanged(), which
// makes the widgets take over the new values.
class BoardTabs : public ::testing::Test {
protected:
  void SetUp() override {
    // The configuration is reset before w.Create(), so that creation starts from known settings.
    ResetTestConfig();
    w.Create();
    // Messages from Create() are discarded, so a test sees only those it causes itself.
    prompter.Shown.clear();
  }
  TTempMachine machine;
  TComPorts ports;
  TScriptedPrompter prompter;
  THelmdeckLogic w;
  TVuskDriverLogic driver{w};
  TBasicCalLogic basic{w};
  TUploadLogic upload{w};
};

}  // namespace

TEST_F(BoardTabs, DriverTabShowsTheCalibrationDisplay) {
  TVuskDriverTab tab(w, driver);
  EXPECT_EQ(tab.objectName(), "tabVuskDriver");
  for (const char* name : {"cboMLightSource", "btnStartCal", "btnStopCal", "btnStoreCal",
                           "cboBootBoard", "btnBoot", "btnBasicSetup", "chtLEDresponse"})
    EXPECT_NE(tab.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(tab.cboMLightSource->count(), 3);
  EXPECT_EQ(tab.cboBootBoard->itemText(1), "VUSK base unit\v");
  // The tab is not shown in this test, so isVisible() would be false for each child. isHidden()
  // tells whether the control itself was hidden.
  EXPECT_TRUE(tab.btnStoreCal->isHidden());
  EXPECT_TRUE(tab.btnStopCal->isHidden());

  driver.View.bStartVisible = false;
  driver.View.bStopVisible = true;
  driver.View.bSearchBoxesVisible = true;
  driver.View.sTarget = "400";
  driver.View.Stored = {QPointF(0, 20), QPointF(1, 400)};
  w.NotifyChanged();
  EXPECT_TRUE(tab.btnStartCal->isHidden());
  EXPECT_FALSE(tab.btnStopCal->isHidden());
  EXPECT_EQ(tab.edtTarget->text(), "400");
  EXPECT_FALSE(tab.edtTarget->isHidden());
  // The stop button works while everything else waits.
  w.CalBreak = false;
  tab.btnStopCal->click();
  EXPECT_TRUE(w.CalBreak);
}

TEST_F(BoardTabs, DriverChartLegendNamesEachResponseOnceInTheColourOfItsCurve) {
  TVuskDriverTab tab(w, driver);
  tab.show();
  QCoreApplication::processEvents();
  QChart* chart = static_cast<TDeferredChartView*>(tab.findChild<QChartView*>("chtLEDresponse"))->Chart();
  auto legend = [&] {
    QStringList shown;
    // Each response is drawn by two series, so only the visible markers count: four series, but
    // two legend entries.
    for (QLegendMarker* m : chart->legend()->markers())
      if (m->isVisible()) shown << m->label();
    return shown;
  };
  EXPECT_EQ(legend(), (QStringList{"Measured", "Stored"}));
  // Each entry stands for the points and the line of one response: they share its colour.
  const QList<QAbstractSeries*> series = chart->series();
  ASSERT_EQ(series.size(), 4);
  // Points and lines both derive from QXYSeries, so one cast reaches the colour of either.
  auto colour = [&](int i) { return static_cast<QXYSeries*>(series[i])->color(); };
  EXPECT_EQ(series[0]->name(), "Measured");
  EXPECT_EQ(series[2]->name(), "Stored");
  EXPECT_EQ(colour(1), colour(0));
  EXPECT_EQ(colour(3), colour(2));
  EXPECT_NE(colour(0), colour(2));
  // The search display renames the stored response; the legend still names it once.
  driver.View.sStoredLegend = "Target";
  w.NotifyChanged();
  EXPECT_EQ(legend(), (QStringList{"Measured", "Target"}));
}

TEST_F(BoardTabs, DriverChartIsReadableEmptyAndFilled) {
  TVuskDriverTab tab(w, driver);
  QChart* chart = static_cast<TDeferredChartView*>(tab.findChild<QChartView*>("chtLEDresponse"))->Chart();
  // value(0) yields a null pointer when there is no axis in that direction, which the assertion
  // below reports before the axis is used.
  auto axis = [&](Qt::Orientation o) { return qobject_cast<QValueAxis*>(chart->axes(o).value(0)); };
  auto points = [&](int series) { return static_cast<QXYSeries*>(chart->series()[series])->count(); };
  // A board without a stored response answers with zeros: no point at the origin, round axes
  // labelled in whole numbers, both titled.
  driver.View.Stored = std::vector<QPointF>(20, QPointF(0, 0));
  w.NotifyChanged();
  // Series 2 and 3 are the points and the line of the stored response; both must stay empty.
  EXPECT_EQ(points(2), 0);
  EXPECT_EQ(points(3), 0);
  for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    QValueAxis* a = axis(o);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->min(), 0);
    EXPECT_EQ(a->max(), 100);
    EXPECT_EQ(a->labelFormat(), "%d");
    EXPECT_FALSE(a->titleText().isEmpty());
    // Every tick at a whole step: (max - min) / (ticks - 1) is a whole number.
    const double step = (a->max() - a->min()) / (a->tickCount() - 1);
    EXPECT_EQ(step, std::round(step)) << a->tickCount();
  }
  // A response: the axes reach past its largest values, at round numbers.
  driver.View.Stored = {QPointF(0, 0), QPointF(1000, 2600), QPointF(2000, 5300)};
  w.NotifyChanged();
  // The origin counts as a point here, because the response also has values other than zero.
  EXPECT_EQ(points(2), 3);
  // Only a lower bound is checked, since the axis end is rounded up to a suitable number.
  EXPECT_GE(axis(Qt::Horizontal)->max(), 2000);
  EXPECT_GE(axis(Qt::Vertical)->max(), 5300);
  const double step = axis(Qt::Vertical)->max() / (axis(Qt::Vertical)->tickCount() - 1);
  EXPECT_EQ(step, std::round(step));
  EXPECT_EQ(axis(Qt::Horizontal)->titleText(), "LED power");
  driver.View.sBottomCaption = "Seconds";
  w.NotifyChanged();
  EXPECT_EQ(axis(Qt::Horizontal)->titleText(), "Seconds");
}

TEST_F(BoardTabs, BasicTabHandsTypedValuesToTheLogic) {
  TBasicCalTab tab(w, basic);
  EXPECT_EQ(tab.objectName(), "tabBasicCalibration");
  for (const char* name : {"cboFLightSource", "edtMaxV_FB", "edtAbsMaxV_led", "edtAbsMaxV_cur",
                           "edtLongIntTime", "edtShortIntTime", "edtVThres", "edtMnofPt", "edtP",
                           "edtI", "edtD", "edtRegStart", "edtRegTres", "spnV_led", "edtV_FB",
                           "edtV_cur", "edtV_FB_dev", "edtV_cur_dev", "chkSafeFlt",
                           "spnBlockSize", "btnStoreInFile", "btnLoadFromFile"})
    EXPECT_NE(tab.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_TRUE(tab.chkSafeFlt->isChecked());
  EXPECT_EQ(tab.spnBlockSize->value(), 256);
  EXPECT_EQ(tab.spnV_led->singleStep(), 500);

  auto* p = tab.findChild<QLineEdit*>("edtP");
  p->setText("");
  // The keys are sent one by one, as typing emits signals that setText() does not. The field is
  // emptied first so that the result is exactly 123.
  QTest::keyClicks(p, "123");
  EXPECT_EQ(basic.View.sP, "123");
  tab.spnBlockSize->setValue(1024);
  EXPECT_EQ(basic.View.nBlockSize, 1024);
  tab.chkSafeFlt->setChecked(false);
  // This setting lives in the View of w, not in that of the basic calibration logic.
  EXPECT_FALSE(w.View.bCheckSafeFilter);

  basic.View.sMaxV_FB = "50000";
  basic.View.bProgressVisible = true;
  basic.View.nProgressMax = 10;
  basic.View.nProgress = 4;
  // This is the opposite direction: values set in the logic reach the controls only with this
  // call.
  w.NotifyChanged();
  EXPECT_EQ(tab.findChild<QLineEdit*>("edtMaxV_FB")->text(), "50000");
  EXPECT_FALSE(tab.pgbBlock->isHidden());
  EXPECT_EQ(tab.pgbBlock->value(), 4);

  // Offline the buttons do nothing and send nothing.
  tab.findChild<QPushButton*>("btnWriteFeedback")->click();
  EXPECT_TRUE(prompter.Shown.isEmpty());
}

TEST_F(BoardTabs, UploadProgressShowsOnlyDuringAnUpload) {
  TUploadProgress bar(w, upload);
  EXPECT_EQ(bar.objectName(), "pgbComplete");
  EXPECT_TRUE(bar.isHidden());
  // The three values are visibility, maximum and progress, in that order. The bar does not react
  // until the next line announces the change.
  upload.View = {true, 5, 2};
  w.NotifyChanged();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.maximum(), 5);
  EXPECT_EQ(bar.value(), 2);
}
