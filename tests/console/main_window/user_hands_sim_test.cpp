// The main window (its real widgets, offscreen) in a user's hands, against the simulated
// controller: the keys, wheel turns and clicks a keyboard and mouse deliver to the window, from
// every tab, offline, online and busy, with the classic and the automated head. No hidden tab is
// ever entered, the tab-change rules hold (offline: back to "Connection" with "Connect to the
// Quenta first" and a beep; busy: a beep) and nothing goes to the controller for a hidden tab.
// Then the link that is lost while another tab is shown, and the window that widens for the
// communication log.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include "console/main_window/frm_helmdeck.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_window_fixture.h"
#include "widgets/multi_row_tabs.h"

namespace {

constexpr int kConnection = int(THelmdeckTabId::Connection);
constexpr int kServices = int(THelmdeckTabId::Services);
constexpr int kVusk = int(THelmdeckTabId::VuskDriver);
constexpr int kBasic = int(THelmdeckTabId::BasicCalibration);
constexpr int kPulse = int(THelmdeckTabId::PulseOption);

// The tabs each head shows (the simulated controller's revision 4.51 has the linearisation tab):
// the classic head without the driver board tab, the automated head without the pulse option;
// neither shows "Basic calibration setup" before the service password.
const QList<int> kClassicTabs = {0, 1, 2, 3, 4, 5, 6};
const QList<int> kAutomatedTabs = {0, 1, 2, 3, 5, 6, 7};

// Where an input goes among the shown tabs `shown` from tab `from` (-1: nowhere).
using TTarget = std::function<int(const QList<int>& shown, int from)>;
int Nowhere(const QList<int>&, int) { return -1; }
int NextTab(const QList<int>& shown, int from) {
  const int k = int(shown.indexOf(from));
  return k + 1 < shown.size() ? shown[k + 1] : -1;
}
int PreviousTab(const QList<int>& shown, int from) {
  const int k = int(shown.indexOf(from));
  return k > 0 ? shown[k - 1] : -1;
}
int NextTabRound(const QList<int>& shown, int from) {
  return shown[(shown.indexOf(from) + 1) % shown.size()];
}
int PreviousTabRound(const QList<int>& shown, int from) {
  return shown[(shown.indexOf(from) + shown.size() - 1) % shown.size()];
}

class UserHands : public TConsoleWindowSimTest {
protected:
  void Open(int head) {
    OpenWindow(head);
    if (HasFatalFailure()) return;
    bar = dynamic_cast<TMultiRowTabBar*>(w->pctFunctions->tabBar());
    ASSERT_NE(bar, nullptr);
    // Every tab the page control or its bar makes current, even for a moment.
    QObject::connect(w->pctFunctions, &QTabWidget::currentChanged, [this](int i) { entered << i; });
    QObject::connect(bar, &QTabBar::currentChanged, [this](int i) { entered << i; });
    prompter.Shown.clear();
  }

  QList<int> Shown() const {
    QList<int> shown;
    for (int i = 0; i < w->pctFunctions->count(); ++i)
      if (w->pctFunctions->isTabVisible(i)) shown << i;
    return shown;
  }
  // The user's hands: a key to the window (it reaches the control with the keyboard focus, its
  // shortcuts first), a wheel turn over the tab bar, a click on a tab.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w->windowHandle(), Qt::Key(key), mods);
  }
  void Wheel(int delta) {
    const QPoint at = bar->mapTo(w.get(), bar->TabRect(bar->currentIndex()).center());
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->windowHandle(), &e);
  }
  void Click(int tab) { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(tab).center()); }

  // What the controller got, the status poll's reads left out.
  QStringList Sent() {
    QStringList out;
    for (const QString& l : Heard())
      if (!l.startsWith("RS ")) out << l;
    return out;
  }

  // Mnemonic keys (Alt+letter) that only the controls of the hidden tabs, or the captions of the
  // hidden tabs, would have: no control that is meant to be reached has them.
  QList<int> HiddenOnlyMnemonics() {
    QSet<int> hidden, used;
    const auto mnemonic = [](const QString& text) {
      const QKeySequence k = QKeySequence::mnemonic(text);
      return k.isEmpty() ? 0 : int(k[0].key());
    };
    const auto textOf = [](QWidget* c) {
      if (auto* b = qobject_cast<QAbstractButton*>(c)) return b->text();
      if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
      if (auto* g = qobject_cast<QGroupBox*>(c)) return g->title();
      return QString();
    };
    const QList<int> shown = Shown();
    QList<QWidget*> hiddenPages;
    for (int i = 0; i < w->pctFunctions->count(); ++i) {
      if (shown.contains(i)) continue;
      hiddenPages << w->Tab(i);
      // The letters a user would try for the tab itself.
      const QString caption = w->pctFunctions->tabText(i);
      for (const QString& word : caption.split(' ', Qt::SkipEmptyParts))
        if (word[0].isLetter()) hidden << int(Qt::Key_A + (word[0].toUpper().unicode() - 'A'));
    }
    for (QWidget* c : w->findChildren<QWidget*>()) {
      const int k = mnemonic(textOf(c));
      if (k == 0) continue;
      bool onHidden = false;
      for (QWidget* page : hiddenPages) onHidden = onHidden || page->isAncestorOf(c);
      (onHidden ? hidden : used) << k;
    }
    for (int k : shown) {
      const int m = mnemonic(w->pctFunctions->tabText(k));
      if (m) used << m;
    }
    QList<int> out;
    for (int k : hidden)
      if (!used.contains(k) && k >= Qt::Key_A && k <= Qt::Key_Z) out << k;
    std::sort(out.begin(), out.end());
    return out;
  }

  struct TInput {
    QString sName;
    TTarget Target;
    std::function<void()> Give;
  };
  QList<TInput> Inputs() {
    QList<TInput> in = {
        {"Right", NextTab, [this] { Key(Qt::Key_Right); }},
        {"Left", PreviousTab, [this] { Key(Qt::Key_Left); }},
        {"Up", Nowhere, [this] { Key(Qt::Key_Up); }},
        {"Down", Nowhere, [this] { Key(Qt::Key_Down); }},
        {"Home", Nowhere, [this] { Key(Qt::Key_Home); }},
        {"End", Nowhere, [this] { Key(Qt::Key_End); }},
        {"Tab", Nowhere, [this] { Key(Qt::Key_Tab); }},
        {"Shift+Tab", Nowhere, [this] { Key(Qt::Key_Backtab, Qt::ShiftModifier); }},
        {"Ctrl+Tab", NextTabRound, [this] { Key(Qt::Key_Tab, Qt::ControlModifier); }},
        {"Ctrl+Shift+Tab", PreviousTabRound,
         [this] { Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Ctrl+Shift+Tab (as Tab)", PreviousTabRound,
         [this] { Key(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"wheel down", NextTab, [this] { Wheel(-120); }},
        {"wheel up", PreviousTab, [this] { Wheel(120); }},
    };
    for (int k : HiddenOnlyMnemonics())
      in << TInput{QString("Alt+%1").arg(QChar(k)), Nowhere, [this, k] {
                     Key(k, Qt::AltModifier);
                     // A button's mnemonic clicks it a moment later.
                     QTest::qWait(150);
                   }};
    for (int t : Shown())
      in << TInput{"click on " + w->pctFunctions->tabText(t),
                   [t](const QList<int>&, int from) { return t == from ? -1 : t; },
                   [this, t] { Click(t); }};
    return in;
  }

  // Gives every input from every tab that can be active and checks the rules each time.
  void EveryInputFromEveryTab(const QList<int>& shown, bool busy) {
    const bool online = w->Logic().bOnline;
    const QList<int> starts = online ? shown : QList<int>{kConnection};
    for (int from : starts) {
      for (const TInput& input : Inputs()) {
        const std::string what = (input.sName + " from " + w->pctFunctions->tabText(from) +
                                  (online ? busy ? ", busy" : ", online" : ", offline"))
                                     .toStdString();
        if (w->pctFunctions->currentIndex() != from) Click(from);
        QCoreApplication::processEvents();
        ASSERT_EQ(w->pctFunctions->currentIndex(), from) << what;
        ASSERT_TRUE(Settle());
        sim->ClearReceived();
        if (busy) w->Logic().Complete(true);
        w->Logic().ShowHint(QString());
        prompter.Shown.clear();
        const int beeps = prompter.nBeeps;
        bar->setFocus();
        entered.clear();

        input.Give();
        QCoreApplication::processEvents();

        const int target = input.Target(shown, from);
        const int expected = target < 0 ? from : online ? target : kConnection;
        EXPECT_EQ(w->pctFunctions->currentIndex(), expected) << what;
        EXPECT_EQ(w->Logic().View.nActiveTab, expected) << what;
        for (int i : entered) EXPECT_TRUE(shown.contains(i)) << what << ": entered tab " << i;
        EXPECT_EQ(prompter.nBeeps - beeps, target >= 0 && (!online || busy) ? 1 : 0) << what;
        EXPECT_EQ(w->pnlHints->text() == "Connect to the Quenta first", !online && target >= 0)
            << what;
        EXPECT_EQ(prompter.Texts(), QStringList()) << what;
        const QStringList sent = Sent();
        if (online && expected == kVusk && from != kVusk) {
          // The driver board tab reads its light source's responses as it is entered.
          EXPECT_FALSE(sent.isEmpty()) << what;
          for (const QString& l : sent) EXPECT_TRUE(l.startsWith("SP 2") || l.startsWith("SP 1")) << what << ": " << l.toStdString();
        } else {
          EXPECT_EQ(sent, QStringList()) << what;
        }
        if (busy) w->Logic().Complete(false);
      }
    }
  }

  // The width the communication log widens the window to: by 500 pixels as far as the screen's
  // available width holds the frame (the log narrows to fit).
  int WidenedWidth() const {
    const int margins = w->frameGeometry().width() - w->geometry().width();
    return std::min(707 + 500, w->screen()->availableGeometry().width() - margins);
  }

  TMultiRowTabBar* bar = nullptr;
  QList<int> entered;
};

}  // namespace

TEST_F(UserHands, ClassicHeadOffline) {
  Open(0);
  ASSERT_EQ(Shown(), kClassicTabs);
  EveryInputFromEveryTab(kClassicTabs, false);
}

TEST_F(UserHands, AutomatedHeadOffline) {
  Open(1);
  ASSERT_EQ(Shown(), kAutomatedTabs);
  EveryInputFromEveryTab(kAutomatedTabs, false);
}

TEST_F(UserHands, ClassicHeadOnlineAndBusy) {
  Open(0);
  ClickConnect();
  ASSERT_EQ(Shown(), kClassicTabs);
  // The keyboard's shortcuts reach the window: Alt+U is "&Update Status" (its click comes a
  // moment after the key).
  Key(Qt::Key_U, Qt::AltModifier);
  QTest::qWait(300);
  EXPECT_TRUE(Heard().contains("RS 5"));
  EveryInputFromEveryTab(kClassicTabs, false);
  EveryInputFromEveryTab(kClassicTabs, true);
}

TEST_F(UserHands, AutomatedHeadOnlineAndBusy) {
  Open(1);
  ClickConnect();
  ASSERT_EQ(Shown(), kAutomatedTabs);
  EveryInputFromEveryTab(kAutomatedTabs, false);
  EveryInputFromEveryTab(kAutomatedTabs, true);
}

// The logic itself refuses a hidden tab, whoever asks for it.
TEST_F(UserHands, AHiddenTabAskedForIsNotEntered) {
  struct Case {
    int head;
    int tab;
  } cases[] = {{0, kVusk}, {0, kBasic}, {1, kPulse}, {1, kBasic}};
  for (const Case& c : cases) {
    Open(c.head);
    ClickConnect();
    Click(kServices);
    QCoreApplication::processEvents();
    ASSERT_TRUE(Settle());
    sim->ClearReceived();
    const int beeps = prompter.nBeeps;
    EXPECT_EQ(w->Logic().TabChanging(c.tab), kServices) << c.head << " " << c.tab;
    QCoreApplication::processEvents();
    EXPECT_EQ(w->Logic().View.nActiveTab, kServices);
    EXPECT_EQ(w->pctFunctions->currentIndex(), kServices);
    EXPECT_EQ(prompter.nBeeps, beeps);
    EXPECT_EQ(Sent(), QStringList()) << c.head << " " << c.tab;
    w->close();
    w.reset();
  }
}

TEST_F(UserHands, LostLinkLeavesTheWindowOfflineOnTheConnectionTab) {
  Open(0);
  const QString path = machine.Path("comm.txt");
  QTest::mouseClick(FindChild<QCheckBox>(w.get(), "chkLogFile"), Qt::LeftButton);
  prompter.FileAnswers = {path};
  ClickConnect();
  ASSERT_EQ(w->width(), WidenedWidth());
  Click(kServices);
  QCoreApplication::processEvents();
  ASSERT_EQ(w->pctFunctions->currentIndex(), kServices);

  sim->Vanish();
  ASSERT_TRUE(RunUntil([&] { return !w->Logic().bOnline; }));
  QCoreApplication::processEvents();
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_TRUE(prompter.LastText().startsWith("Connection to the Quenta lost (COM3: "));
  // As a Disconnect leaves it.
  EXPECT_EQ(w->pctFunctions->currentIndex(), kConnection);
  EXPECT_EQ(w->Logic().View.nActiveTab, kConnection);
  EXPECT_TRUE(w->Tab(kConnection)->isVisible());
  EXPECT_FALSE(w->Tab(kServices)->isVisible());
  EXPECT_TRUE(FindChild<QComboBox>(w.get(), "cmbCOMPort")->isEnabled());
  EXPECT_TRUE(FindChild<QCheckBox>(w.get(), "chkLogFile")->isEnabled());
  EXPECT_EQ(FindChild<QPushButton>(w.get(), "btnLogin")->text(), "&Connect to Quenta");
  EXPECT_TRUE(FindChild<QPushButton>(w.get(), "btnLogin")->isEnabled());
  EXPECT_EQ(w->pnlStatus->text(), "Quenta Status: Not Connected");
  EXPECT_FALSE(w->Logic().StatusPollRunning());
  EXPECT_EQ(w->width(), 707);
  EXPECT_FALSE(w->memDisp->isVisible());
  EXPECT_TRUE(TTempMachine::ReadFile(path).contains("Connection to the Quenta lost"));

  // From now on the offline rules hold.
  const int beeps = prompter.nBeeps;
  Click(kServices);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->pctFunctions->currentIndex(), kConnection);
  EXPECT_EQ(w->pnlHints->text(), "Connect to the Quenta first");
  EXPECT_EQ(prompter.nBeeps, beeps + 1);
}

TEST_F(UserHands, WidenedWindowStaysOnItsScreen) {
  Open(0);
  const QRect area = w->screen()->availableGeometry();
  QTest::mouseClick(FindChild<QCheckBox>(w.get(), "chkLogFile"), Qt::LeftButton);
  prompter.FileAnswers = {machine.Path("comm.txt")};
  ClickConnect();
  QCoreApplication::processEvents();
  const int widened = WidenedWidth();
  ASSERT_EQ(w->width(), widened);
  // Inside the area as far as it fits; where it does not, at the area's left (top) edge.
  const auto expectInside = [&](const QRect& f) {
    if (f.width() <= area.width()) {
      EXPECT_GE(f.left(), area.left());
      EXPECT_LE(f.right(), area.right());
    } else {
      EXPECT_EQ(f.left(), area.left());
    }
    if (f.height() <= area.height()) {
      EXPECT_GE(f.top(), area.top());
      EXPECT_LE(f.bottom(), area.bottom());
    } else {
      EXPECT_EQ(f.top(), area.top());
    }
  };
  ASSERT_TRUE(RunUntil([&] { return w->geometry().width() == widened; }));
  expectInside(w->frameGeometry());
  const int left = w->frameGeometry().left();

  QTest::mouseClick(FindChild<QPushButton>(w.get(), "btnLogin"), Qt::LeftButton);
  ASSERT_FALSE(w->Logic().bOnline);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->width(), 707);
  ASSERT_TRUE(RunUntil([&] { return w->geometry().width() == 707; }));
  // Narrowed, it keeps its left edge.
  EXPECT_EQ(w->frameGeometry().left(), left);
  expectInside(w->frameGeometry());
}

#else
TEST(UserHands, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
