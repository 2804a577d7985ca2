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

#include "console/tabs/dead_time_logic.h"
#include "widgets/gspin.h"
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
class SettingsTabWidgets : public ::testing::Test {
protected:
  void SetUp() override {
    ResetTestConfig();
    w = std::make_unique<THelmdeckLogic>();
    settings = std::make_unique<TReaderSettingsLogic>(*w);
    pulse = std::make_unique<TPulseOptionLogic>(*w, *settings);
    lin = std::make_unique<TLinearisationLogic>(*w, *settings);
    dead = std::make_unique<TDeadTimeLogic>(*w);
    w->Create();
    tabSettings = std::make_unique<TReaderSettingsTab>(*w, *settings);
    tabPulse = std::make_unique<TPulseOptionTab>(*w, *pulse);
    tabLin = std::make_unique<TLinearisationTab>(*w, *lin);
    tabDead = std::make_unique<TDeadTimeTab>(*w, *dead);
  }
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
    if (p.nNumber == 7) continue;
    EXPECT_NE(tabSettings->findChild<QWidget*>(p.sControl), nullptr) << p.sControl;
  }
  EXPECT_NE(tabSettings->findChild<QRadioButton*>("rdb500"), nullptr);
  EXPECT_NE(tabSettings->findChild<QRadioButton*>("rdb700"), nullptr);
  auto* edit = tabSettings->findChild<QLineEdit*>("txtLiftStopDelay");
  QTest::keyClicks(edit, "250");
  EXPECT_EQ(settings->View.Params[1].sText, "250");
  settings->View.Params[1].sText = "300";
  settings->View.Params[88].bVisible = false;
  w->NotifyChanged();
  EXPECT_EQ(edit->text(), "300");
  EXPECT_TRUE(tabSettings->Frames[88]->isHidden());
  auto* r48 = tabSettings->findChild<QGroupBox*>("rgSamples")->findChildren<QRadioButton*>()[2];
  r48->click();
  EXPECT_EQ(settings->View.Params[10].nIndex, 2);
  settings->View.bSendEnabled = false;
  w->NotifyChanged();
  EXPECT_FALSE(tabSettings->cmdSend->isEnabled());
}

TEST_F(SettingsTabWidgets, PulseOptionShowsTheWarningAndRepairs) {
  for (const char* n : {"txtPOSLCurrent", "spnOnTime", "spnOnExponent", "spnOffTime",
                        "spnOffExponent", "chkGatePMT", "chkPTenable", "cmbOnGateDelay",
                        "cmbOffGateDelay", "MmoWarning", "edtQNstring"})
    EXPECT_NE(tabPulse->findChild<QWidget*>(n), nullptr) << n;
  EXPECT_TRUE(tabPulse->MmoWarning->isHidden());
  tabPulse->spnOnExponent->setValue(-6);
  tabPulse->spnOnTime->SetValue(0.1f);
  EXPECT_EQ(pulse->View.Pulse.nOnExponent, -6);
  EXPECT_FALSE(tabPulse->MmoWarning->isHidden());
  tabPulse->MmoWarning->click();
  EXPECT_TRUE(tabPulse->MmoWarning->isHidden());
  EXPECT_NEAR(tabPulse->spnOnTime->Value(), 0.2f, 1e-6);
  EXPECT_FALSE(tabPulse->chkGatePMT->isChecked() != pulse->View.bGatePMT);
}

TEST_F(SettingsTabWidgets, LinearisationGridAndInput) {
  EXPECT_EQ(tabLin->sgLinCoeff->objectName(), "sgLinCoeff");
  EXPECT_EQ(tabLin->sgLinCoeff->horizontalHeaderItem(1)->text(), "Blue LED");
  lin->View.Cells[0][2] = "2.500E-03";
  w->NotifyChanged();
  EXPECT_EQ(tabLin->sgLinCoeff->item(2, 0)->text(), "2.500E-03");
  emit tabLin->sgLinCoeff->cellClicked(2, 0);
  EXPECT_EQ(tabLin->edtInput->text(), "2.500E-03");
  tabLin->edtInput->clear();
  QTest::keyClicks(tabLin->edtInput, "7");
  EXPECT_EQ(lin->View.Cells[0][2], "7");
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
  for (int i = 1; i <= 10; ++i) w->DeadTimeData.Counts[size_t(i)] = 20000 * i;
  dead->ShowEstimate();
  EXPECT_EQ(tabDead->serRaw->count(), 11);
  EXPECT_EQ(tabDead->serCorrected->count(), 11);
  EXPECT_EQ(tabDead->edtDeadTime->text(), dead->View.sDeadTime);
  EXPECT_FALSE(tabDead->btnSave->isEnabled());
  EXPECT_TRUE(tabDead->rgrDU->isHidden());
}
