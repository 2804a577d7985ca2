// The "System Options" window: the record's hardware description on a private copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QTest>

#include "console/setup/frm_sysopt.h"
#include "console/setup/sys_opt_logic.h"
#include "link/config_record.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

// The logic edits a view and writes Config only in OK(). Asking whether a port opens is replaced
// by a lookup in the list "open", so no real port is needed, and a test can change the list
// between two calls of Show().
class SysOptTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved = Config;
    Config = TConfigRecord();
    Config.nComPort = 3;
    Config.nMaxTemp = 600;
    Config.nCarouselTiming = 45;
    Config.nSystemType = 0;
    Config.nBaudRate = 57600;
    Config.nHeadType = 1;
    // Dead times are stored in seconds but shown and typed in nanoseconds: 30e-9 appears as 30.0.
    Config.fDeadTime[1] = 30e-9f;
    Config.fDeadTime[2] = 45e-9f;
    logic.PortOpens = [this](int n) { return open.contains(n); };
  }
  void TearDown() override { Config = saved; }
  TConfigRecord saved;
  QList<int> open{1, 3, 5};
  TSysOptLogic logic;
  TScriptedPrompter prompter;
};

}  // namespace

TEST_F(SysOptTest, ShowingSelectsTheStoredItemsAndListsTheHeldPort) {
  open = {1, 5};               // COM3 cannot be opened by the probe ...
  logic.HeldPort = [] { return 3; };  // ... because the link holds it
  logic.Show();
  // The held port is merged into the list in numerical order, so port 3 has index 1 between 1 and
  // 5.
  EXPECT_EQ(logic.View.lComPorts, (QList<int>{1, 3, 5}));
  EXPECT_EQ(logic.View.nComIndex, 1);
  EXPECT_EQ(logic.View.nMaxTempIndex, 1);
  EXPECT_EQ(logic.View.nTimingIndex, 2);
  // The text is padded to five characters with one decimal, hence the leading space.
  EXPECT_EQ(logic.View.sDeadTime1, " 30.0");
  // The stored port is in the list, so there is nothing to replace and no message may appear.
  logic.Activate();
  EXPECT_TRUE(prompter.Shown.isEmpty());
  ASSERT_EQ(logic.OK(), TSysOptLogic::TOkResult::Saved);
  EXPECT_EQ(int(Config.nComPort), 3);
}

TEST_F(SysOptTest, AStoredPortThatDoesNotOpenIsReplacedByTheFirstOneOnce) {
  Config.nComPort = 7;
  logic.Show();
  // Show() only leaves the selection empty when the stored port is not listed. The replacement and
  // its message wait for Activate().
  EXPECT_EQ(logic.View.nComIndex, -1);
  logic.Activate();
  EXPECT_EQ(logic.View.nComIndex, 0);
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText,
            "Previous choice of COM port was invalid.\r\nFirst available COM port chosen instead.");
  logic.Activate();  // once per showing
  EXPECT_EQ(prompter.Shown.size(), 1);
  ASSERT_EQ(logic.OK(), TSysOptLogic::TOkResult::Saved);
  EXPECT_EQ(int(Config.nComPort), 1);  // the port the window shows
  logic.Show();
  // The argument is an index into the listed ports, not a port number: index 2 of 1, 3, 5 is port
  // 5.
  logic.PickComPort(2);
  ASSERT_EQ(logic.OK(), TSysOptLogic::TOkResult::Saved);
  EXPECT_EQ(int(Config.nComPort), 5);

  // No port opens: nothing is shown, and the stored port is kept rather than lost.
  open.clear();
  logic.Show();
  logic.Activate();
  EXPECT_EQ(prompter.Shown.last().sText, "No valid COM ports found on this system");
  // An empty list gives OK() no port to store, so the 5 saved before must remain.
  ASSERT_EQ(logic.OK(), TSysOptLogic::TOkResult::Saved);
  EXPECT_EQ(int(Config.nComPort), 5);
}

// The order of the items differs from the stored codes: item 1 stands for type 2 and item 2 for
// type 1. Both directions are checked, because a mapping wrong in only one of them would change
// the type on the next save.
TEST_F(SysOptTest, SystemTypesMapToTypeAndBaudRate) {
  struct {
    int item, type, baud;
  } cases[] = {{0, 0, 57600}, {1, 2, 9600}, {2, 1, 9600}};
  for (const auto& c : cases) {
    logic.Show();
    logic.PickSystem(c.item);
    ASSERT_EQ(logic.OK(), TSysOptLogic::TOkResult::Saved);
    EXPECT_EQ(int(Config.nSystemType), c.type) << c.item;
    EXPECT_EQ(int(Config.nBaudRate), c.baud) << c.item;
  }
  // And back: the shown item of each stored type.
  for (const auto& c : cases) {
    Config.nSystemType = c.type;
    logic.Show();
    EXPECT_EQ(logic.View.nSystemIndex, c.item);
  }
}

TEST_F(SysOptTest, TheOldSystemClearsItsOptionsAndTheyStayCleared) {
  Config.bSingleGrain = true;
  Config.bPulsing = true;
  Config.nPhotonTimer = 2;
  Config.bXRF = true;
  Config.bDTCorrection = true;
  Config.nSystemType = 1;  // shown as the old system: showing clears what it cannot have
  logic.Show();
  EXPECT_FALSE(logic.View.bOptionsEnabled);
  EXPECT_FALSE(logic.View.bSingleGrain);
  EXPECT_EQ(logic.View.nPhotonTimer, 0);
  // The option is set again by hand so that the following click on item 2 has something to clear.
  logic.View.bSingleGrain = true;
  logic.PickSystem(0);
  logic.PickSystem(2);  // the click clears
  logic.PickSystem(0);  // and going back does not bring them back
  EXPECT_TRUE(logic.View.bOptionsEnabled);
  EXPECT_FALSE(logic.View.bSingleGrain);
  EXPECT_FALSE(logic.View.bPulsing);
  EXPECT_FALSE(logic.View.bXRF);
  // The cleared dead time is the plain text "0", not the padded form that Show() produces. OK()
  // reads it back and stores 0.
  EXPECT_EQ(logic.View.sDeadTime1, "0");
  ASSERT_EQ(logic.OK(), TSysOptLogic::TOkResult::Saved);
  EXPECT_FALSE(bool(Config.bSingleGrain));
  EXPECT_EQ(int(Config.nPhotonTimer), 0);
  EXPECT_EQ(float(Config.fDeadTime[1]), 0.0f);
}

// The limit itself is allowed: 100.0 is saved and 100.1 is not. A value over the limit gives
// NotSaved, while a text that is no number gives KeepOpen; in both cases the record keeps its old
// values.
TEST_F(SysOptTest, DeadTimesAreCheckedInNanosecondsBeforeAnythingIsCopied) {
  struct {
    const char* dt1;
    const char* dt2;
    TSysOptLogic::TOkResult result;
    const char* message;
  } cases[] = {
      {"100.0", "20", TSysOptLogic::TOkResult::Saved, nullptr},
      {"100.1", "20", TSysOptLogic::TOkResult::NotSaved,
       "A dead time exeeds the dead time limit (100 ns). The System Options were not saved"},
      {"20", "250", TSysOptLogic::TOkResult::NotSaved,
       "A dead time exeeds the dead time limit (100 ns). The System Options were not saved"},
      {"abc", "20", TSysOptLogic::TOkResult::KeepOpen, "Dead time for Det 1 is not a number"},
      {"20", "", TSysOptLogic::TOkResult::KeepOpen, "Dead time for Det 2 is not a number"},
  };
  for (const auto& c : cases) {
    // A saved case overwrites this value, so it is set back before each pass for the comparison
    // with 30e-9 to hold.
    Config.fDeadTime[1] = 30e-9f;
    logic.Show();
    // This flag has nothing to do with dead times. It shows whether OK() copied any other option
    // before it found the bad value.
    logic.View.bSingleGrain = true;
    logic.View.sDeadTime1 = QString::fromLatin1(c.dt1);
    logic.View.sDeadTime2 = QString::fromLatin1(c.dt2);
    prompter.Shown.clear();
    EXPECT_EQ(logic.OK(), c.result) << c.dt1 << " " << c.dt2;
    if (c.message) {
      ASSERT_EQ(prompter.Shown.size(), 1);
      EXPECT_EQ(prompter.Shown[0].sText, QString::fromLatin1(c.message));
      EXPECT_FALSE(bool(Config.bSingleGrain));
      EXPECT_EQ(float(Config.fDeadTime[1]), 30e-9f);
    } else {
      EXPECT_TRUE(bool(Config.bSingleGrain));
      // The comparison is exact, so the expected value is computed in double and then narrowed to
      // float.
      EXPECT_EQ(float(Config.fDeadTime[1]), float(100.0 * 1e-9));
      // The flag is lowered again, since the next case may expect that nothing was copied.
      Config.bSingleGrain = false;
    }
  }
}

// The boxes are numbered differently from the codes in the record, for example box 1 for code 4
// and box 9 for code 3. Codes 1 and 5 have no box, so OK() must leave them as they were, one set
// and one clear.
TEST_F(SysOptTest, LightSourcesUseTheirCodesAndOtherCodesKeepTheirValues) {
  Config.bLSInstalled[4] = true;   // blue: box 1
  Config.bLSInstalled[3] = true;   // calibration LED: box 9
  Config.bLSInstalled[1] = true;   // halogen: no box
  Config.bLSInstalled[5] = false;  // bleaching light: no box
  logic.Show();
  EXPECT_EQ(logic.View.LightSources, (std::array<bool, 9>{true, false, false, false, false, false, false, false, true}));
  // The array counts from 0, so its second and seventh elements are boxes 2 and 7.
  logic.View.LightSources = {false, true, false, false, false, false, true, false, false};
  ASSERT_EQ(logic.OK(), TSysOptLogic::TOkResult::Saved);
  EXPECT_FALSE(bool(Config.bLSInstalled[4]));
  EXPECT_TRUE(bool(Config.bLSInstalled[2]));  // IR: box 2
  EXPECT_TRUE(bool(Config.bLSInstalled[6]));  // SG green laser: box 7
  EXPECT_FALSE(bool(Config.bLSInstalled[3]));
  EXPECT_TRUE(bool(Config.bLSInstalled[1]));
  EXPECT_FALSE(bool(Config.bLSInstalled[5]));
}

TEST_F(SysOptTest, DependentEnablingFollowsTheClicks) {
  logic.Show();
  logic.ClickDetChanger(true);
  EXPECT_TRUE(logic.View.bDeadTime2Visible);
  logic.PickHead(0);  // classic: changers, cameras cleared and disabled
  EXPECT_FALSE(logic.View.bDetChanger);
  EXPECT_FALSE(logic.View.bDetChangerEnabled);
  EXPECT_FALSE(logic.View.bLightSourcesVisible);
  EXPECT_FALSE(logic.View.bDeadTime2Visible);
  logic.ClickRL(true);
  EXPECT_TRUE(logic.View.bRLHeaterEnabled);
  logic.View.bRLHeater = true;
  logic.ClickRL(false);
  EXPECT_FALSE(logic.View.bRLHeater);
  logic.ClickPulsing(true);
  logic.PickPhotonTimer(1);
  // Pulsing and the photon timer exclude each other: switching pulsing on sets the timer choice
  // back to 0.
  logic.ClickPulsing(true);
  EXPECT_EQ(logic.View.nPhotonTimer, 0);
  logic.ClickDTCorrection(false);
  EXPECT_FALSE(logic.View.bDeadTimesEnabled);
  prompter.Shown.clear();
  logic.ClickCamera(true);
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_TRUE(prompter.Shown[0].sText.startsWith("Restart of the the Runwright is needed"));
}

TEST_F(SysOptTest, TheWindowShowsTheCopyAndOkWritesIt) {
  // With the German locale the window must show a decimal comma, whereas the logic tests above see
  // a point.
  TScopedUserLocale german(QLocale(QStringLiteral("de_DE")));
  TfrmSysOpt w;
  // The replacement has to be in place before show(), because showing the window probes the ports.
  w.Logic().PortOpens = [](int n) { return n == 3; };
  w.show();
  auto* com = w.findChild<QComboBox*>("cmbCOMPort");
  ASSERT_NE(com, nullptr);
  EXPECT_EQ(com->currentText(), "COM3");
  EXPECT_EQ(w.findChild<QComboBox*>("cmbMaxTemp")->currentText(), QString::fromUtf8("600°C"));
  EXPECT_EQ(w.findChild<QLineEdit*>("edtDeadTime1")->text(), " 30,0");
  auto* old = w.findChild<QRadioButton*>("rdgSystem_2");
  ASSERT_NE(old, nullptr);
  old->click();
  EXPECT_FALSE(w.findChild<QWidget*>("grpSystemOptions")->isEnabled());
  // The light source boxes still count under the old system, whose option group is disabled: box 1
  // sets code 4.
  w.findChild<QCheckBox*>("chbLS1")->setChecked(true);
  w.OkClick();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(int(Config.nSystemType), 1);
  EXPECT_TRUE(bool(Config.bLSInstalled[4]));
}

// Showing a classic head clears the options in the view and disables their boxes. The record
// follows only when OK() copies the view.
TEST_F(SysOptTest, ShowingAClassicHeadClearsWhatItCannotHave) {
  Config.nHeadType = 0;
  Config.bEMCCD = true;
  Config.bFltChanger = true;
  Config.bDetChanger = true;
  Config.bSpectrometer = true;
  Config.bCoolerOnAtStart = true;
  Config.bXRF = true;  // not a head option: kept
  logic.Show();
  const TSysOptView& v = logic.View;
  EXPECT_FALSE(v.bEMCCD);
  EXPECT_FALSE(v.bFltChanger);
  EXPECT_FALSE(v.bDetChanger);
  EXPECT_FALSE(v.bSpectrometer);
  EXPECT_FALSE(v.bCoolerOn);
  EXPECT_FALSE(v.bEMCCDEnabled);
  EXPECT_FALSE(v.bFltChangerEnabled);
  EXPECT_FALSE(v.bCoolerEnabled);
  EXPECT_FALSE(v.bLightSourcesVisible);
  EXPECT_FALSE(v.bDeadTime2Visible);
  ASSERT_EQ(logic.OK(), TSysOptLogic::TOkResult::Saved);
  EXPECT_FALSE(bool(Config.bEMCCD));
  EXPECT_FALSE(bool(Config.bFltChanger));
  EXPECT_FALSE(bool(Config.bDetChanger));
  EXPECT_FALSE(bool(Config.bSpectrometer));
  EXPECT_FALSE(bool(Config.bCoolerOnAtStart));
  EXPECT_TRUE(bool(Config.bXRF));

  // An automated head without a spectrometer: the cooler box is cleared and disabled.
  Config.nHeadType = 1;
  Config.bCoolerOnAtStart = true;
  Config.bDetChanger = true;
  logic.Show();
  EXPECT_FALSE(logic.View.bCoolerOn);
  EXPECT_FALSE(logic.View.bCoolerEnabled);
  // The detector changer does not depend on the spectrometer, so it stays set and keeps the second
  // dead time visible.
  EXPECT_TRUE(logic.View.bDetChanger);
  EXPECT_TRUE(logic.View.bDeadTime2Visible);
}

TEST_F(SysOptTest, TheHourglassShowsWhileThePortsAreProbed) {
  TfrmSysOpt w;
  QList<bool> waiting;
  // The probe notes at each call whether the wait cursor is active, which could not be seen from
  // outside once show() has returned.
  w.Logic().PortOpens = [&waiting](int n) {
    const QCursor* c = QApplication::overrideCursor();
    waiting << (c && c->shape() == Qt::WaitCursor);
    return n == 3;
  };
  w.show();
  // Eight ports are asked, each under the wait cursor. The parentheses create eight entries with
  // the value true.
  EXPECT_EQ(waiting, QList<bool>(8, true));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SysOptTest, TheWindowTakesTheSizeOfItsContentsAsItFirstShowsNotBefore) {
  TfrmSysOpt w;
  w.Logic().PortOpens = [](int n) { return n == 3; };
  // Created, not shown: nothing of it is polished or laid out yet.
  QStringList polished;
  for (QWidget* c : w.findChildren<QWidget*>())
    if (c->testAttribute(Qt::WA_WState_Polished)) polished << c->objectName();
  EXPECT_EQ(polished, QStringList());
  // Qt sets this attribute on an explicit resize and then no longer fits the window to its
  // contents on first showing. It must therefore still be clear here.
  EXPECT_FALSE(w.testAttribute(Qt::WA_Resized));
  const QSize contents = w.sizeHint();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.size(), contents);
  // Shown again, it keeps the size the user gave it.
  w.hide();
  // The new size differs from the size hint in both directions, so a second fitting to the
  // contents would be noticed.
  w.resize(contents + QSize(40, 30));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.size(), contents + QSize(40, 30));
}
