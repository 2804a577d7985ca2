// Start-up: a missing, short or unreadable configuration record or an unset folder ends with a
// clear message and no window (and no box where nobody sees the screen); a good record is read
// and the windows are created in their order; the main window's caption, tabs and panels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTabWidget>
#include <QTemporaryDir>

#include "console/main_window/frm_helmdeck.h"
#include "support/test_config.h"
#include "widgets/passw.h"
#include "console/app/startup.h"
#include "console/setup/frm_sysopt.h"
#include "attachments/photon_timer/frm_ptdisplay.h"
#include "link/config_record.h"
#include "model/cells/dia_class.h"
#include "support/test_support.h"

namespace {
QByteArray Record(uint8_t comPort) {
  QByteArray a(kConfigRecordSize, '\0');
  for (int i = 0; i < a.size(); ++i) a[i] = char(i * 13);
  a[0] = char(comPort);
  return a;
}

// A temporary machine, a private temporary folder for the instance lock, the scripted prompter.
class StartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    QCoreApplication::setApplicationName("startup_test");
  }
  void TearDown() override {
    // A start-up names the application "TL/OSL Helmdeck": the next test's temporary folders are
    // named after the application, and a name with a slash makes none.
    QCoreApplication::setApplicationName("startup_test");
    if (hadTmp) qputenv("TMPDIR", oldTmp);
    else qunsetenv("TMPDIR");
  }
  QList<QWidget*> VisibleTopLevels() {
    QList<QWidget*> l;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) l << w;
    return l;
  }
  TTempMachine machine;
  TScriptedPrompter prompter;
  QTemporaryDir tmp;
  QByteArray oldTmp;
  bool hadTmp = false;
};
}  // namespace

TEST_F(StartupTest, MissingFileShowsTheMessageAndCreatesNoWindow) {
  const int before = QApplication::topLevelWidgets().size();
  THelmdeckStartup s;
  EXPECT_FALSE(s.Start());
  EXPECT_EQ(s.ExitCode(), 1);
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText, " \"Tovix.cfg\" file does not exist\n\rRun Runwright to create cfg-file");
  EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtInformation);
  EXPECT_EQ(prompter.Shown[0].Buttons, TMsgDlgButtons(mbOK));
  EXPECT_TRUE(s.CreatedWindows().isEmpty());
  EXPECT_EQ(frmHelmdeck, nullptr);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

// Where nobody sees the screen the start-up errors go to standard error alone: no box waits.
TEST_F(StartupTest, OnAScreenNobodySeesNoBoxIsShown) {
  THelmdeckStartup s;
  s.bBoxesUnanswered = true;
  EXPECT_FALSE(s.Start());
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.LastText().toStdString();
  EXPECT_TRUE(s.CreatedWindows().isEmpty());
}

TEST_F(StartupTest, ShortOrUnreadableFileEndsWithAClearMessage) {
  TTempMachine::WriteFile(machine.Maker() + "/Tovix.cfg", Record(1).left(2000));
  {
    THelmdeckStartup s;
    EXPECT_FALSE(s.Start());
    EXPECT_EQ(s.ExitCode(), 1);
    ASSERT_EQ(prompter.Shown.size(), 1);
    EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError);
    EXPECT_TRUE(prompter.LastText().contains("too short")) << prompter.LastText().toStdString();
    EXPECT_TRUE(prompter.LastText().contains(machine.Maker() + "/Tovix.cfg"));
    EXPECT_TRUE(s.CreatedWindows().isEmpty());
  }
  QFile::remove(machine.Maker() + "/Tovix.cfg");
  QDir().mkpath(machine.Maker() + "/Tovix.cfg");  // a folder in its place
  THelmdeckStartup s;
  EXPECT_FALSE(s.Start());
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_TRUE(prompter.LastText().contains("cannot be read")) << prompter.LastText().toStdString();
}

TEST_F(StartupTest, UnsetFolderIsAClearError) {
  qputenv("HELMDECK_COMMON_APPDATA", "");
  THelmdeckStartup s;
  EXPECT_FALSE(s.Start());
  EXPECT_EQ(s.ExitCode(), 1);
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError);
  EXPECT_TRUE(prompter.LastText().contains("HELMDECK_COMMON_APPDATA")) << prompter.LastText().toStdString();
}

TEST_F(StartupTest, ReadsTheFirstRecordAndCreatesTheWindowsInOrder) {
  QByteArray rec = Record(4);
  TTempMachine::WriteFile(machine.Maker() + "/Tovix.cfg", rec + QByteArray(100, 'z'));
  // The main window's creation probes the COM ports: the record's port exists, no other does.
  TComPorts ports;
  TBarePty com4;
  ports.Map(4, com4.Path());
  {
    THelmdeckStartup s;
    ASSERT_TRUE(s.Start());
    EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.LastText().toStdString();
    EXPECT_EQ(Config.Image(), rec);
    // The cell translations see the record's head type and RL heater.
    EXPECT_EQ(ReaderSetup().nHeadType, uint8_t(24 * 13));
    EXPECT_TRUE(ReaderSetup().bRLHeater);
    EXPECT_EQ(QCoreApplication::applicationName(), "TL/OSL Helmdeck");
    QStringList w = s.CreatedWindows();
    ASSERT_GE(w.size(), 4);
    EXPECT_EQ(w[0], "frmHelmdeck");
    EXPECT_EQ(w[1], "PasswordDlg");
    EXPECT_LT(w.indexOf("frmProgress"), w.indexOf("frmLogConsole"));
    EXPECT_LT(w.indexOf("frmLogConsole"), w.indexOf("frmSysOpt"));
    // The run windows at their places: the curves after the samples, the queue after the
    // command lines, the start window before the system options.
    EXPECT_EQ(w.indexOf("frmGraph"), w.indexOf("frmSamples") + 1);
    EXPECT_EQ(w.indexOf("frmRunQueue"), w.indexOf("frmShowCommands") + 1);
    EXPECT_EQ(w.indexOf("frmStartSeq") + 1, w.indexOf("frmSysOpt"));
    // The single-grain tools last, after the set-up window.
    EXPECT_EQ(w.mid(w.indexOf("frmXYSetUp") + 1),
              (QStringList{"frmCheckCentre", "dlgCheckDiscLocation", "dlgRampTest"}));
    ASSERT_NE(frmHelmdeck, nullptr);
    ASSERT_NE(PasswordDlg, nullptr);
    EXPECT_TRUE(frmHelmdeck->windowTitle().startsWith("Velmar TL/OSL Helmdeck   V4.51    "));
    EXPECT_TRUE(VisibleTopLevels().isEmpty());  // nothing is shown before the loop runs
  }
  EXPECT_EQ(frmHelmdeck, nullptr);  // freed with the start-up
  EXPECT_EQ(PasswordDlg, nullptr);
  EXPECT_EQ(frmSysOpt, nullptr);
}

// The hidden windows' widgets take their style (a style sheet's colour and weight among it) as
// their window first shows, not at the first turn of the loop; shown, they look as they always did.
TEST_F(StartupTest, AHiddenWindowTakesItsStyleAsItFirstShows) {
  TTempMachine::WriteFile(machine.Maker() + "/Tovix.cfg", Record(4));
  TComPorts ports;
  TBarePty com4;
  ports.Map(4, com4.Path());
  THelmdeckStartup s;
  ASSERT_TRUE(s.Start());
  ASSERT_NE(frmPTDisplay, nullptr);
  QCoreApplication::sendPostedEvents();  // the first turn of the loop
  QWidget* window = frmPTDisplay;
  auto* indicator = window->findChild<QLabel*>("lblAcquiring");
  ASSERT_NE(indicator, nullptr);
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets << window;
  int polished = 0;
  for (QWidget* w : widgets) polished += w->testAttribute(Qt::WA_WState_Polished);
  EXPECT_EQ(polished, 0) << "of " << widgets.size() << " widgets of a window nobody opened";

  window->show();
  indicator->show();  // the acquiring indicator, shown while a measurement runs
  QCoreApplication::sendPostedEvents();
  for (QWidget* w : widgets) {
    if (w->isVisible()) {
      EXPECT_TRUE(w->testAttribute(Qt::WA_WState_Polished)) << w->objectName().toStdString();
    }
  }
  EXPECT_TRUE(indicator->font().bold());
  EXPECT_EQ(indicator->palette().color(QPalette::WindowText), QColor(0xb0, 0x00, 0x00));
  // A twin made alone, polished the usual way, looks the same.
  QLabel twin(QStringLiteral("Acquiring"));
  twin.setStyleSheet("color: #b00000; font-weight: bold;");
  twin.ensurePolished();
  EXPECT_EQ(indicator->font(), twin.font());
  EXPECT_EQ(indicator->sizeHint(), twin.sizeHint());
  window->hide();
}

TEST(FrmHelmdeck, ShellHasTheCaptionTabsAndPanels) {
  TfrmHelmdeck w;
  EXPECT_EQ(w.windowTitle(), TfrmHelmdeck::CaptionText());
  EXPECT_EQ(w.size(), QSize(707, 611));
  auto* tabs = w.findChild<QTabWidget*>("pctFunctions");
  ASSERT_NE(tabs, nullptr);
  QStringList captions;
  for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
  EXPECT_EQ(captions, (QStringList{"Connection", "Services", "Dialogue", "Reader Settings", "Pulse Option",
                                   "Linearisation", "Dead time correction", "VUSK driver board functions",
                                   "Basic calibration setup"}));
  EXPECT_EQ(tabs->currentIndex(), 0);
  ASSERT_NE(w.findChild<QLabel*>("pnlStatus"), nullptr);
  EXPECT_EQ(w.pnlStatus->text(), "Quenta Status: Not Connected");
  ASSERT_NE(w.findChild<QLabel*>("pnlHints"), nullptr);
  w.show();
  w.showMinimized();
  w.RaiseAndActivate();
  EXPECT_FALSE(w.isMinimized());
  EXPECT_TRUE(w.isVisible());
}
