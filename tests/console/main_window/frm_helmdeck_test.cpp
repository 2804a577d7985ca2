// The main window's widgets over its logic: controls found by their names show the logic's state
// and pass the user's actions on (offscreen, against the simulated controller).
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QScreen>
#include <QTest>

#include <memory>

#include "console/main_window/frm_helmdeck.h"
#include "console/tabs/tab_basic_cal.h"
#include "console/tabs/tab_vusk_driver.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_window_fixture.h"

namespace {

// Each test starts with an open, offline window. The window `w`, the controller `sim`, `machine`
// and `prompter` come from the base fixture.
class FrmHelmdeckSim : public TConsoleWindowSimTest {
protected:
  void SetUp() override {
    TConsoleWindowSimTest::SetUp();
    // A fatal assertion in the base SetUp() only leaves that function, so without this check the
    // window would be opened on a half-built fixture.
    if (HasFatalFailure()) return;
    OpenWindow();
  }
};

}  // namespace

TEST_F(FrmHelmdeckSim, ConnectShowsTheControllerAndTheTabsFollowTheRules) {
  auto* tabs = FindChild<QTabWidget>(w.get(), "pctFunctions");
  auto* status = FindChild<QLabel>(w.get(), "pnlStatus");
  auto* hints = FindChild<QLabel>(w.get(), "pnlHints");
  auto* login = FindChild<QPushButton>(w.get(), "btnLogin");
  auto* port = FindChild<QComboBox>(w.get(), "cmbCOMPort");
  // Fatal, because all five pointers are dereferenced below.
  ASSERT_TRUE(tabs && status && hints && login && port);
  EXPECT_EQ(port->count(), 1);
  EXPECT_EQ(port->itemText(0), "COM3");
  EXPECT_EQ(login->text(), "&Connect to Quenta");
  EXPECT_TRUE(tabs->isTabVisible(4));  // Pulse Option: the classic head
  EXPECT_FALSE(tabs->isTabVisible(7));
  EXPECT_FALSE(tabs->isTabVisible(8));

  // Offline, another tab is refused.
  tabs->setCurrentIndex(1);
  // The refusal takes effect inside setCurrentIndex(): the index is back at 0 with no event
  // processing in between.
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(hints->text(), "Connect to the Quenta first");

  // click() returns only after the whole connect has run, so the labels can be checked straight
  // away.
  login->click();
  EXPECT_EQ(status->text(), "Quenta Status: Connected");
  EXPECT_EQ(login->text(), "Dis&connect from Quenta");
  EXPECT_FALSE(port->isEnabled());
  EXPECT_EQ(FindChild<QLabel>(w.get(), "lblSoftware")->text(), "4.51");
  EXPECT_EQ(FindChild<QLabel>(w.get(), "lblInstrumentNumber")->text(), "1234");
  EXPECT_EQ(FindChild<QLabel>(w.get(), "lblBaudRate")->text(), "Baud rate: 57600");

  // The same switch that was refused offline now holds, and the status poll runs while this tab is
  // shown.
  tabs->setCurrentIndex(1);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_TRUE(w->Logic().StatusPollRunning());

  // The status display.
  sim->SetErrorCode(12);
  // The button is pressed from another tab: click() needs it enabled, not visible. An error code
  // in the answer brings tab 0 back to the front.
  FindChild<QPushButton>(w.get(), "btnUpdateStatus")->click();
  EXPECT_EQ(tabs->currentIndex(), 0);
  // The trailing space belongs to the caption, and the comparison is exact.
  EXPECT_EQ(status->text(), "Quenta Status: Error ");
  EXPECT_EQ(FindChild<QLabel>(w.get(), "lblErrorCode")->text(), "12");
  EXPECT_EQ(FindChild<QLabel>(w.get(), "lblErrorMeaning")->text(), "Command not allowed while lid is raised");
  EXPECT_TRUE(FindChild<QCheckBox>(w.get(), "chkStatus0_5")->isChecked());  // Lift Down
  EXPECT_EQ(FindChild<QCheckBox>(w.get(), "chkStatus0_5")->text(), "Lift Down");
  // A disabled group box disables its children too, so the user can read the boxes in it but not
  // tick them.
  EXPECT_FALSE(FindChild<QGroupBox>(w.get(), "grpStatusByte0")->isEnabled());

  login->click();
  EXPECT_EQ(status->text(), "Quenta Status: Not Connected");
  EXPECT_EQ(FindChild<QLabel>(w.get(), "lblSoftware")->text(), "-");
  EXPECT_TRUE(port->isEnabled());
}

TEST_F(FrmHelmdeckSim, ServicesAndDialogueControls) {
  FindChild<QPushButton>(w.get(), "btnLogin")->click();
  ASSERT_TRUE(w->Logic().bOnline);
  // Lines still under way from connecting have to arrive before the list is cleared, or they would
  // turn up among the commands compared below.
  Settle();
  sim->ClearReceived();
  auto* tabs = FindChild<QTabWidget>(w.get(), "pctFunctions");
  tabs->setCurrentIndex(1);
  FindChild<QPushButton>(w.get(), "btnLampOn")->click();
  FindChild<QPushButton>(w.get(), "btnLampOff")->click();
  auto* cmd = FindChild<QLineEdit>(w.get(), "txtCommand");
  QTest::keyClicks(cmd, "NO");
  QTest::keyClick(cmd, Qt::Key_Return);
  EXPECT_TRUE(cmd->text().isEmpty());
  // One line per action, in order: LO and LC from the two lamp buttons, NO from the typed command.
  EXPECT_EQ(Heard("NO"), (QStringList{"LO", "LC", "NO"}));
  EXPECT_EQ(FindChild<QLabel>(w.get(), "pnlHints")->text(), "Sending: NO");
  EXPECT_EQ(FindChild<QPushButton>(w.get(), "btnHalfPosition")->text(), QString::fromUtf8("\u00bd"));
  EXPECT_FALSE(FindChild<QLabel>(w.get(), "lblAction")->isVisible());

  // Dialogue: a typed line goes out, the reply comes back into "Output from Quenta".
  tabs->setCurrentIndex(2);
  // Leaving tab 1 for the dialogue stops the poll that was running there.
  EXPECT_FALSE(w->Logic().StatusPollRunning());
  // Channel 2 is set to 20, so the reply to "RT 2" must be "20".
  sim->SetTemperature(2, 20);
  auto* input = FindChild<QLineEdit>(w.get(), "txtQNInput");
  QTest::keyClicks(input, "RT 2");
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_TRUE(input->text().isEmpty());
  EXPECT_EQ(FindChild<QPlainTextEdit>(w.get(), "memInput")->toPlainText(), "RT 2");
  auto* out = FindChild<QPlainTextEdit>(w.get(), "memOutput");
  // At most 200 ticks of 50, 10,000 in all, and fewer once text appears. With no reply the loop
  // ends and the next check fails instead of hanging.
  for (int i = 0; i < 200 && out->toPlainText().isEmpty(); ++i) Clock().Tick(50);
  EXPECT_EQ(out->toPlainText(), "20");
  FindChild<QPushButton>(w.get(), "btnClearDialogue")->click();
  EXPECT_TRUE(out->toPlainText().isEmpty());
  EXPECT_TRUE(FindChild<QPlainTextEdit>(w.get(), "memInput")->toPlainText().isEmpty());
}

TEST_F(FrmHelmdeckSim, CommunicationLogWidensTheWindow) {
  const QString path = machine.Path("log.txt");
  // Ticking the box asks for nothing yet; the file name is answered when connecting.
  FindChild<QCheckBox>(w.get(), "chkLogFile")->setChecked(true);
  prompter.FileAnswers = {path};
  FindChild<QPushButton>(w.get(), "btnLogin")->click();
  ASSERT_TRUE(w->Logic().bOnline);
  auto* memo = FindChild<QPlainTextEdit>(w.get(), "memDisp");
  EXPECT_TRUE(memo->isVisible());
  // Widened by the log's 500 pixels as far as the screen's available width holds it (the log
  // narrows to fit).
  const int margins = w->frameGeometry().width() - w->geometry().width();
  // width() leaves out the window frame, so the frame is taken off the screen's width first. With
  // 1024 available and a frame of 2, the result is min(1207, 1022) = 1022.
  EXPECT_EQ(w->width(), std::min(707 + 500, w->screen()->availableGeometry().width() - margins));
  // On a screen no wider than 707 the check above could pass without any widening; this one would
  // fail.
  EXPECT_GT(w->width(), 707);
  EXPECT_TRUE(memo->toPlainText().contains("Tx: "));
  FindChild<QPushButton>(w.get(), "btnLogin")->click();
  EXPECT_FALSE(memo->isVisible());
  EXPECT_EQ(w->width(), 707);
  // Read only after disconnecting: the log file holds lines back until more than 200 wait or it is
  // closed.
  EXPECT_TRUE(TTempMachine::ReadFile(path).contains("Connecting to Quenta at 57600 baud..."));
}

// Every tab of the window is the real page at its place, and the upload has its progress bar.
TEST_F(FrmHelmdeckSim, EveryTabIsMountedInItsPlace) {
  // The position in this list is the tab index that the tests pass to setCurrentIndex() and
  // isTabVisible().
  const char* names[] = {"tabConnection", "tabServices", "tabDialogue", "tabReaderSettings",
                         "tabPulseOption", "tabLinearisation", "tabDeadTime", "tabVuskDriver",
                         "tabBasicCalibration"};
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(w->Tab(i), nullptr) << i;
    EXPECT_EQ(w->Tab(i)->objectName(), names[i]);
  }
  // The window's typed members must point to the very pages mounted at 7 and 8, not to second
  // instances.
  EXPECT_EQ(w->Tab(7), static_cast<QWidget*>(w->tabVuskDriver));
  EXPECT_EQ(w->Tab(8), static_cast<QWidget*>(w->tabBasicCalibration));
  auto* pgb = FindChild<QWidget>(w.get(), "pgbComplete");
  ASSERT_NE(pgb, nullptr);
  // The search covers the whole window, so this pins the bar to the connection page.
  EXPECT_TRUE(w->Tab(0)->isAncestorOf(pgb));
  EXPECT_FALSE(pgb->isVisible());  // only while uploading
}

#else

// A plain TEST may share the suite name with the TEST_F cases only because the two branches are
// never compiled together; googletest rejects a suite that mixes them.
TEST(FrmHelmdeckSim, NeedsTheSimulatedController) { GTEST_SKIP() << "quenta-sim not built"; }

#endif
