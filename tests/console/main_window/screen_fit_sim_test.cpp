// The main window on small screens and with Qt's scale factor: this program runs itself once per
// screen (the offscreen platform with a screen of the given size, and an X server of that size
// where xvfb-run is installed) with QT_SCALE_FACTOR set, and each run checks the real window
// against the simulated controller:
// - its frame lies inside the screen's available area (where it cannot fit, at the area's top
//   left, and the content it cannot show is reached by scrolling); at factor 1 on a screen that
//   holds it, the window is 707 x 611;
// - widened for the communication log, it still lies inside the available width;
// - on the Linearisation tab, Tab from the grid reaches "Input:", "Read" and "Send"; Enter and F2
//   on a cell put the cell into "Input:" and focus it; Ctrl+Tab from the grid changes the tab.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "console/main_window/frm_helmdeck.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_window_fixture.h"
#include "widgets/multi_row_tabs.h"

namespace {

struct TFitScreenCase {
  int nWidth, nHeight;
  const char* sFactor;
};
const TFitScreenCase kFitScreens[] = {
    {1024, 768, "1"}, {1024, 768, "1.25"}, {1024, 768, "1.5"}, {1024, 768, "2"},
    {1366, 768, "1"}, {1366, 768, "1.25"}, {1366, 768, "1.5"}, {1366, 768, "2"},
    {1280, 1024, "2"},
};

class ScreenFit : public TConsoleWindowSimTest {
protected:

  // The frame inside the available area; where the window's content is larger than its client,
  // the frame at the area's top left and the rest of the content reached by the scroll bars.
  void ExpectInsideTheArea(const char* when) {
    // The placement follows the show (and, under an X server, the server's answer): waited for,
    // with a limit against a hang only.
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.contains(w->frameGeometry()); }, 20000)) << when << ": frame " << Text(w->frameGeometry()) << " area " << Text(area);
    QScrollArea* scroll = w->scrContent;
    const QSize content = scroll->widget()->size();
    const QSize view = scroll->viewport()->size();
    if (content.width() > w->width() || content.height() > w->height()) {
      // (A scale factor rounds the frame's place to a device pixel.)
      EXPECT_LE((w->frameGeometry().topLeft() - area.topLeft()).manhattanLength(), 2)
          << when << ": frame " << Text(w->frameGeometry()) << " area " << Text(area);
      EXPECT_GE(scroll->horizontalScrollBar()->maximum(), content.width() - view.width()) << when;
      EXPECT_GE(scroll->verticalScrollBar()->maximum(), content.height() - view.height()) << when;
    } else {
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << when << " content " << content.width() << "x" << content.height() << " view " << view.width() << "x" << view.height() << " widget " << scroll->widget()->width() << "x" << scroll->widget()->height() << " min " << scroll->widget()->minimumSizeHint().width() << "x" << scroll->widget()->minimumSizeHint().height() << " client " << w->width() << "x" << w->height();
      EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << when;
    }
  }
  static std::string Text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w->windowHandle(), Qt::Key(key), mods);
    QCoreApplication::processEvents();
  }

  QRect area;
};

}  // namespace

// One screen, as the environment gives it (run by the test below).
TEST_F(ScreenFit, DISABLED_OnThisScreen) {
  OpenWindow(0);
  if (HasFatalFailure()) return;
  area = w->screen()->availableGeometry();
  ExpectInsideTheArea("shown");
  const QMargins margins(w->geometry().left() - w->frameGeometry().left(),
                         w->geometry().top() - w->frameGeometry().top(),
                         w->frameGeometry().right() - w->geometry().right(),
                         w->frameGeometry().bottom() - w->geometry().bottom());
  if (qgetenv("QT_SCALE_FACTOR") == "1" && area.width() >= 707 + margins.left() + margins.right() &&
      area.height() >= 611 + margins.top() + margins.bottom()) {
    EXPECT_EQ(w->size(), QSize(707, 611));
  }

  // Widened for the communication log.
  QTest::mouseClick(FindChild<QCheckBox>(w.get(), "chkLogFile"), Qt::LeftButton);
  prompter.FileAnswers = {machine.Path("comm.txt")};
  ClickConnect();
  if (HasFatalFailure()) return;
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->memDisp->isVisible());
  EXPECT_GT(w->width(), std::min(707, area.width() - margins.left() - margins.right()) - 1);
  ExpectInsideTheArea("widened for the log");

  // The linearisation grid by keyboard.
  const int lin = int(THelmdeckTabId::Linearisation);
  auto* bar = dynamic_cast<TMultiRowTabBar*>(w->pctFunctions->tabBar());
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(lin).center());
  QCoreApplication::processEvents();
  ASSERT_EQ(w->pctFunctions->currentIndex(), lin);
  auto* grid = FindChild<QTableWidget>(w.get(), "sgLinCoeff");
  auto* input = FindChild<QLineEdit>(w.get(), "edtInput");
  auto* read = FindChild<QPushButton>(w.get(), "btnLinRead");
  auto* send = FindChild<QPushButton>(w.get(), "btnLinSend");
  TLinearisationLogic& l = w->Linearisation();
  l.View.Cells[0][0] = "1.000E+00";
  l.View.Cells[0][1] = "-2.500E-03";
  l.View.Cells[0][2] = "3.125E+01";
  w->Logic().NotifyChanged();

  // Tab from the grid goes round the tab's controls and back, passing Input, Read and Send.
  grid->setFocus(Qt::TabFocusReason);
  grid->setCurrentCell(0, 0);
  ASSERT_TRUE(grid->hasFocus());
  QList<QWidget*> reached;
  for (int i = 0; i < 12 && (reached.isEmpty() || QApplication::focusWidget() != grid); ++i) {
    Key(Qt::Key_Tab);
    reached << QApplication::focusWidget();
  }
  EXPECT_TRUE(reached.contains(input));
  EXPECT_TRUE(reached.contains(read));
  EXPECT_TRUE(reached.contains(send));
  EXPECT_LT(reached.indexOf(input), reached.indexOf(read));
  // Shift+Tab leaves it too.
  grid->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_NE(QApplication::focusWidget(), grid);

  // Enter on a cell does what a click does: the cell goes into Input, which takes the focus.
  grid->setFocus(Qt::TabFocusReason);
  grid->setCurrentCell(0, 0);
  Key(Qt::Key_Down);
  ASSERT_EQ(grid->currentRow(), 1);
  Key(Qt::Key_Return);
  EXPECT_TRUE(input->hasFocus());
  EXPECT_EQ(input->text(), "-2.500E-03");
  // F2 likewise.
  grid->setFocus(Qt::TabFocusReason);
  grid->setCurrentCell(2, 0);
  Key(Qt::Key_F2);
  EXPECT_TRUE(input->hasFocus());
  EXPECT_EQ(input->text(), "3.125E+01");
  // Enter in Input goes back to the grid one row down (not beyond A0).
  Key(Qt::Key_Return);
  EXPECT_TRUE(grid->hasFocus());
  EXPECT_EQ(grid->currentRow(), 3);

  // Ctrl+Tab from inside the grid changes the tab, as from anywhere.
  grid->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(w->pctFunctions->currentIndex(), int(THelmdeckTabId::DeadTime));
}

// Runs the test above once per screen and scale factor: on the offscreen platform with a screen
// of that size, and under an X server of that size where xvfb-run is installed.
TEST(ScreenFitRuns, EveryScreenAndScaleFactor) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString self = QCoreApplication::applicationFilePath();
  const QStringList args = {"--gtest_also_run_disabled_tests",
                            "--gtest_filter=ScreenFit.DISABLED_OnThisScreen"};
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  struct TRun {
    QString sWhat;
    std::unique_ptr<QProcess> Process;
  };
  std::vector<TRun> runs;
  const auto start = [&](const TFitScreenCase& c, bool x) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", c.sFactor);
    env.remove("QT_SCREEN_SCALE_FACTORS");
    env.remove("QT_ENABLE_HIGHDPI_SCALING");
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    const QString what = QString("%1 x %2 at %3 (%4)").arg(c.nWidth).arg(c.nHeight).arg(c.sFactor).arg(x ? "X server" : "offscreen");
    if (!x) {
      const QString config = dir.filePath(QString("screen-%1x%2.json").arg(c.nWidth).arg(c.nHeight));
      QFile f(config);
      if (!f.exists() && f.open(QIODevice::WriteOnly))
        f.write(QString(R"({"screens":[{"name":"s","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                    .arg(c.nWidth).arg(c.nHeight).toUtf8());
      f.close();
      env.insert("HELMDECK_TEST_QPA", "offscreen:configfile=" + config);
      p->setProcessEnvironment(env);
      p->start(self, args);
    } else {
      env.insert("HELMDECK_TEST_QPA", "xcb");
      p->setProcessEnvironment(env);
      p->start(xvfb, QStringList{"-a", "-s", QString("-screen 0 %1x%2x24").arg(c.nWidth).arg(c.nHeight), self} + args);
    }
    runs.push_back(TRun{what, std::move(p)});
  };
  const auto finish = [&](TRun& r) {
    ASSERT_TRUE(r.Process->waitForFinished(120000)) << r.sWhat.toStdString();
    const QString out = QString::fromLocal8Bit(r.Process->readAll());
    EXPECT_EQ(r.Process->exitStatus(), QProcess::NormalExit) << r.sWhat.toStdString();
    EXPECT_EQ(r.Process->exitCode(), 0) << r.sWhat.toStdString() << "\n" << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << r.sWhat.toStdString() << "\n" << out.toStdString();
  };
  // The offscreen runs side by side; the X servers one after another (xvfb-run picks a free
  // display number, and two at once may pick the same one).
  for (const TFitScreenCase& c : kFitScreens) start(c, false);
  for (TRun& r : runs) finish(r);
  if (xvfb.isEmpty()) return;
  runs.clear();
  for (const TFitScreenCase& c : kFitScreens) {
    start(c, true);
    finish(runs.back());
  }
}

#else
TEST(ScreenFit, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
