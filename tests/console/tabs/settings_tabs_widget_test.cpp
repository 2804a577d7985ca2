// The widgets of the reader settings, pulse option, linearisation and dead-time tabs over their
// logic: the controls carry the names of the window design, typing reaches the logic, and the
// logic's state shows.
#include <gtest/gtest.h>

#include <QChart>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QSpinBox>
#include <QTest>

#include <set>
#include <vector>

#include "console/tabs/dead_time_logic.h"
#include "widgets/gspin.h"
#include "widgets/typed_spin_box.h"
#include "support/test_config.h"
#include "console/tabs/linearisation_logic.h"
#include "console/tabs/pulse_logic.h"
#include "console/tabs/reader_settings_logic.h"
#include "console/tabs/tab_dead_time.h"
#include "console/tabs/tab_linearisation.h"
#include "console/tabs/tab_pulse_option.h"
#include "console/tabs/tab_reader_settings.h"
#include "support/test_support.h"

namespace {
// Drives four tab widgets and the logic objects behind them, with no controller attached. Input
// goes from a control into the `View` of its logic; the way back is a refresh, which copies the
// `View` into the controls. Tests therefore either operate a control and read the `View`, or write
// the `View`, call `NotifyChanged` on the shared main logic and read the control. Only some tests
// show a tab, so the others check `isHidden` and cannot rely on a finished layout.
class SettingsTabWidgets : public ::testing::Test {
protected:
  // The settings logic must exist before the pulse logic, which is constructed from it, and each
  // tab needs its own logic. `Create` runs once all four tab logics exist, but before any widget
  // does.
  void SetUp() override {
    ResetTestConfig();
    w = std::make_unique<THelmdeckLogic>();
    settings = std::make_unique<TReaderSettingsLogic>(*w);
    pulse = std::make_unique<TPulseOptionLogic>(*w, *settings);
    lin = std::make_unique<TLinearisationLogic>(*w);
    dead = std::make_unique<TDeadTimeLogic>(*w);
    w->Create();
    tabSettings = std::make_unique<TReaderSettingsTab>(*w, *settings);
    tabPulse = std::make_unique<TPulseOptionTab>(*w, *pulse);
    tabLin = std::make_unique<TLinearisationTab>(*w, *lin);
    tabDead = std::make_unique<TDeadTimeTab>(*w, *dead);
  }
  // Tears down in the reverse order of `SetUp`, so nothing outlives an object it was constructed
  // with: widgets first, then their logics, and the main logic last.
  void TearDown() override {
    tabDead.reset();
    tabLin.reset();
    tabPulse.reset();
    tabSettings.reset();
    dead.reset();
    lin.reset();
    pulse.reset();
    settings.reset();
    w.reset();
  }
  // These three are constructed before `SetUp` runs and destroyed after `TearDown`, so they span
  // the whole life of the main logic.
  TTempMachine machine;
  TComPorts ports;
  TScriptedPrompter prompter;
  std::unique_ptr<THelmdeckLogic> w;
  std::unique_ptr<TReaderSettingsLogic> settings;
  std::unique_ptr<TPulseOptionLogic> pulse;
  std::unique_ptr<TLinearisationLogic> lin;
  std::unique_ptr<TDeadTimeLogic> dead;
  std::unique_ptr<TReaderSettingsTab> tabSettings;
  std::unique_ptr<TPulseOptionTab> tabPulse;
  std::unique_ptr<TLinearisationTab> tabLin;
  std::unique_ptr<TDeadTimeTab> tabDead;
};
}  // namespace

TEST_F(SettingsTabWidgets, ReaderSettingsControlsFromTheTable) {
  for (const TSysParam& p : SystemParams()) {
    // Parameter 7 is presented as a pair of radio buttons, which are looked up by their own names
    // after the loop.
    if (p.nNumber == 7) continue;
    EXPECT_NE(tabSettings->findChild<QWidget*>(p.sControl), nullptr) << p.sControl;
  }
  EXPECT_NE(tabSettings->findChild<QRadioButton*>("rdb500"), nullptr);
  EXPECT_NE(tabSettings->findChild<QRadioButton*>("rdb700"), nullptr);
  auto* edit = tabSettings->findChild<QLineEdit*>("txtLiftStopDelay");
  // Key clicks add to the text already there, so the exact "250" expected next also depends on the
  // box starting empty.
  QTest::keyClicks(edit, "250");
  EXPECT_EQ(settings->View.Params[1].sText, "250");
  // Writing the `View` directly signals nothing; the control follows only after `NotifyChanged`.
  settings->View.Params[1].sText = "300";
  settings->View.Params[88].bVisible = false;
  w->NotifyChanged();
  EXPECT_EQ(edit->text(), "300");
  // `isVisible` would be false for every child of a tab that is not shown, so only `isHidden`
  // proves that this frame was hidden explicitly.
  EXPECT_TRUE(tabSettings->Frames[88]->isHidden());
  // The third button has index 2, the carousel choice "48".
  auto* r48 = tabSettings->findChild<QGroupBox*>("rgSamples")->findChildren<QRadioButton*>()[2];
  r48->click();
  EXPECT_EQ(settings->View.Params[10].nIndex, 2);
  settings->View.bSendEnabled = false;
  w->NotifyChanged();
  EXPECT_FALSE(tabSettings->cmdSend->isEnabled());
}

TEST_F(SettingsTabWidgets, ReaderSettingsSpinEditsWithTheirRangesAndSteps) {
  struct Case {
    int number;
    const char* name;
    int min, max, step;
  } cases[] = {
      {16, "txtIrradOffset", -1000, 1000, 10},      {18, "txtSoftwareTempLimit", 0, 700, 10},
      {39, "spnYCalib", 1000, 10000, 1},            {40, "spnXCalib", 1000, 10000, 1},
      {41, "spnMaxXMicrons", 1000, 25000, 1000},    {42, "spnMaxYMicrons", 1000, 25000, 1000},
      {113, "spnMaxIR", 32768, 65535, 1},           {114, "spnMaxGreen", 2048, 4095, 1},
  };
  for (const Case& c : cases) {
    auto* spin = tabSettings->findChild<QSpinBox*>(c.name);
    ASSERT_NE(spin, nullptr) << c.name;
    // Starting one step above the minimum makes a single Down land exactly on it: for parameter
    // 16, -1000 + 10 = -990, then back to -1000.
    settings->View.Params[c.number].sText = QString::number(c.min + c.step);
    w->NotifyChanged();
    EXPECT_EQ(spin->minimum(), c.min) << c.name;
    EXPECT_EQ(spin->maximum(), c.max) << c.name;
    EXPECT_EQ(spin->singleStep(), c.step) << c.name;
    EXPECT_EQ(spin->cleanText(), QString::number(c.min + c.step)) << c.name;
    // The arrow keys step the value, typing replaces it; both reach the logic.
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(settings->View.Params[c.number].sText, QString::number(c.min)) << c.name;
    // Without the selection the digits would join the old value. While 65535 is typed, prefixes
    // such as 655 lie below the minimum 32768, so only the complete number is checked.
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(c.max));
    EXPECT_EQ(settings->View.Params[c.number].sText, QString::number(c.max)) << c.name;
  }
  // A value the controller gave outside the range shows as it is (and "Send" refuses it).
  for (const TSysParam& p : SystemParams())
    if (p.kind == TParamKind::pkInt && settings->View.Params[p.nNumber].sText.isEmpty())
      settings->View.Params[p.nNumber].sText = QString::number(p.fMin <= 0 && p.fMax >= 0 ? 0 : qint64(p.fMin));
  settings->View.Params[16].sText = "2000";
  w->NotifyChanged();
  // A plain `QSpinBox` would clamp 2000 to its maximum of 1000 and hide what the logic really
  // holds.
  EXPECT_EQ(tabSettings->findChild<QSpinBox*>("txtIrradOffset")->cleanText(), "2000");
  QString message;
  QStringList lines;
  // The empty whole-number parameters were filled beforehand because an empty one is refused too,
  // and the message could then name another parameter.
  EXPECT_FALSE(settings->BuildSendLines(lines, &message, nullptr));
  EXPECT_EQ(message, "Irradiation offset (ms) must be a whole number from -1000 to 1000.");
  // No value yet: an empty box, not its minimum.
  settings->View.Params[18].sText.clear();
  w->NotifyChanged();
  EXPECT_TRUE(tabSettings->findChild<QSpinBox*>("txtSoftwareTempLimit")->cleanText().isEmpty());

  // The gearbox ratio: a decimal spin edit, 0.1 to 100, two decimals.
  auto* ratio = tabSettings->findChild<TGSpinEdit*>("spnGBratio");
  ASSERT_NE(ratio, nullptr);
  EXPECT_FLOAT_EQ(ratio->MinValue(), 0.1f);
  EXPECT_FLOAT_EQ(ratio->MaxValue(), 100.0f);
  // Expected texts are formatted with the current locale, so the check holds with a decimal comma
  // as well. One Up adds 0.01, from 35.55 to 35.56.
  EXPECT_EQ(ratio->text().trimmed(), QLocale().toString(35.55, 'f', 2));
  QTest::keyClick(ratio, Qt::Key_Up);
  EXPECT_EQ(settings->View.Params[56].sText, QLocale().toString(35.56, 'f', 2));
}

TEST_F(SettingsTabWidgets, PulseOptionShowsTheWarningAndRepairs) {
  for (const char* n : {"txtPOSLCurrent", "spnOnTime", "spnOnExponent", "spnOffTime",
                        "spnOffExponent", "chkGatePMT", "chkPTenable", "cmbOnGateDelay",
                        "cmbOffGateDelay", "MmoWarning", "edtQNstring"})
    EXPECT_NE(tabPulse->findChild<QWidget*>(n), nullptr) << n;
  EXPECT_TRUE(tabPulse->MmoWarning->isHidden());
  // With exponent -6, an on time of 0.1 means 100 ns, under the 200 ns minimum, so the note
  // appears and the repair gives 0.2.
  tabPulse->spnOnExponent->setValue(-6);
  tabPulse->spnOnTime->SetValue(0.1f);
  EXPECT_EQ(pulse->View.Pulse.nOnExponent, -6);
  EXPECT_FALSE(tabPulse->MmoWarning->isHidden());
  // The note is itself the repair button.
  tabPulse->MmoWarning->click();
  EXPECT_TRUE(tabPulse->MmoWarning->isHidden());
  EXPECT_NEAR(tabPulse->spnOnTime->Value(), 0.2f, 1e-6);
  // Both pulses too short: the note goes only with lengths that keep the rules.
  tabPulse->spnOffExponent->setValue(-6);
  // At exponent -6 this is 300 ns against a minimum of 600 ns, and the on time set next is 100 ns
  // against 200 ns. One repair has to raise both.
  tabPulse->spnOffTime->SetValue(0.3f);
  tabPulse->spnOnTime->SetValue(0.1f);
  ASSERT_FALSE(tabPulse->MmoWarning->isHidden());
  tabPulse->MmoWarning->click();
  EXPECT_EQ(tabPulse->MmoWarning->isHidden(), !pulse->View.Pulse.Invalid());
  EXPECT_TRUE(tabPulse->MmoWarning->isHidden());
  EXPECT_NEAR(tabPulse->spnOffTime->Value(), 0.6f, 1e-6);
  // The note keeps its room while hidden: the pulse boxes do not move when it comes.
  tabPulse->resize(700, 500);
  tabPulse->show();
  // Layout work is posted as events, so the reference positions are taken only after these have
  // run.
  QCoreApplication::processEvents();
  const QRect before = tabPulse->spnOnTime->geometry();
  const QRect beforeGate = tabPulse->chkGatePMT->geometry();
  tabPulse->spnOnTime->SetValue(0.1f);
  ASSERT_FALSE(tabPulse->MmoWarning->isHidden());
  // Without this the positions would be compared before a pending layout could move anything, and
  // the test would pass regardless.
  QCoreApplication::processEvents();
  EXPECT_EQ(tabPulse->spnOnTime->geometry(), before);
  EXPECT_EQ(tabPulse->chkGatePMT->geometry(), beforeGate);
  EXPECT_FALSE(tabPulse->chkGatePMT->isChecked() != pulse->View.bGatePMT);
}

TEST_F(SettingsTabWidgets, LinearisationGridAndInput) {
  EXPECT_EQ(tabLin->sgLinCoeff->objectName(), "sgLinCoeff");
  EXPECT_EQ(tabLin->sgLinCoeff->horizontalHeaderItem(1)->text(), "Blue LED");
  lin->View.Cells[0][2] = "2.500E-03";
  w->NotifyChanged();
  // `Cells` is indexed by source and then coefficient, the table by row and then column, so
  // `Cells[0][2]` appears at item (2, 0).
  EXPECT_EQ(tabLin->sgLinCoeff->item(2, 0)->text(), "2.500E-03");
  emit tabLin->sgLinCoeff->cellClicked(2, 0);
  EXPECT_EQ(tabLin->edtInput->text(), "2.500E-03");
  tabLin->edtInput->clear();
  QTest::keyClicks(tabLin->edtInput, "7");
  EXPECT_EQ(lin->View.Cells[0][2], "7");
  // Typing stores the raw "7"; Return rewrites it in exponent form and moves the selection from
  // row 2 to row 3.
  QTest::keyClick(tabLin->edtInput, Qt::Key_Return);
  EXPECT_EQ(tabLin->sgLinCoeff->item(2, 0)->text(), "7.000E+00");
  EXPECT_EQ(lin->View.nRow, 3);
}

TEST_F(SettingsTabWidgets, DeadTimeChartSeries) {
  auto series = tabDead->chart->series();
  ASSERT_EQ(series.size(), 2);
  EXPECT_EQ(series[0]->name(), "Raw counts");
  EXPECT_EQ(series[1]->name(), "Corrected counts");
  w->DeadTimeData.NofDpoints = 10;
  // Counts are filled from index 1, here 20000 to 200000. Each series is then expected to hold 11
  // points, one more than the data.
  for (int i = 1; i <= 10; ++i) w->DeadTimeData.Counts[size_t(i)] = 20000 * i;
  dead->ShowEstimate();
  EXPECT_EQ(tabDead->serRaw->count(), 11);
  EXPECT_EQ(tabDead->serCorrected->count(), 11);
  EXPECT_EQ(tabDead->edtDeadTime->text(), dead->View.sDeadTime);
  EXPECT_FALSE(tabDead->btnSave->isEnabled());
  EXPECT_TRUE(tabDead->rgrDU->isHidden());
}

TEST_F(SettingsTabWidgets, ATabRefreshedBeforeItShowsIsLaidOutWhenItShowsAsItsLogicSays) {
  // Built and refreshed as the main window's creation does, not shown: none of its controls is
  // polished or laid out yet.
  TReaderSettingsView& v = settings->View;
  // Qt sets this attribute when it polishes a widget, normally just before its first show.
  // Returning names rather than a count lets a failure tell which controls were touched.
  const auto polished = [&] {
    QStringList names;
    for (QWidget* c : tabSettings->findChildren<QWidget*>())
      if (c->testAttribute(Qt::WA_WState_Polished)) names << c->objectName() + " (" + c->metaObject()->className() + ")";
    return names;
  };
  EXPECT_EQ(polished(), QStringList());
  // Two parameters hidden before the tab shows: it shows what the last refresh said.
  std::vector<int> numbers;
  for (const auto& [n, frame] : tabSettings->Frames) numbers.push_back(n);
  ASSERT_GE(numbers.size(), 4u);
  // Hiding the first and third leaves a visible frame between them, so the layout has to close
  // gaps; the second is also needed visible for the swap at the end.
  const std::set<int> hidden = {numbers[0], numbers[2]};
  for (int n : numbers) v.Params[n].bVisible = !hidden.count(n);
  // The second call, with nothing changed, must not polish any control either.
  tabSettings->Refresh();
  tabSettings->Refresh();
  EXPECT_EQ(polished(), QStringList());
  tabSettings->resize(700, 560);
  tabSettings->show();
  // Geometry and `isVisible` mean something only once the window is really up, so the test stops
  // here if it never is.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tabSettings.get()));
  for (int n : numbers) {
    QWidget* frame = tabSettings->Frames[n];
    EXPECT_EQ(frame->isVisible(), !hidden.count(n)) << "parameter " << n;
    if (frame->isVisible()) {
      EXPECT_FALSE(frame->geometry().isEmpty()) << "parameter " << n;
      EXPECT_TRUE(tabSettings->rect().contains(frame->geometry())) << "parameter " << n;
    }
  }
  // Shown, a refresh hides and shows at once.
  v.Params[numbers[1]].bVisible = false;
  v.Params[numbers[0]].bVisible = true;
  // No events are processed before the checks, so the visibility has to change within the call
  // itself.
  tabSettings->Refresh();
  EXPECT_FALSE(tabSettings->Frames[numbers[1]]->isVisible());
  EXPECT_TRUE(tabSettings->Frames[numbers[0]]->isVisible());
}
