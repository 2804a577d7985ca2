// The multi-row page control under the user's keys, wheel and mouse: a hidden or disabled tab is
// never made current, whichever way the user goes.
#include "widgets/multi_row_tabs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include "support/test_support.h"

namespace {

// Six tabs: "&Bravo" disabled, "&Charlie" and "&Foxtrot" hidden, the others can be chosen.
class MultiRowTabs : public ::testing::Test {
public:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    tabs = new TMultiRowTabWidget(window.get());
    for (const char* caption : {"&Alpha", "&Bravo", "&Charlie", "&Delta", "&Echo", "&Foxtrot"})
      tabs->addTab(new QLabel(QString::fromLatin1(caption)), QString::fromLatin1(caption));
    layout->addWidget(tabs);
    tabs->setTabEnabled(1, false);
    tabs->setTabVisible(2, false);
    tabs->setTabVisible(5, false);
    window->resize(500, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    bar = tabs->Bar();
    QObject::connect(bar, &QTabBar::currentChanged, [this](int i) { entered << i; });
  }

  // The tab current after `input`, given from tab `from`; `entered` has every tab made current.
  int After(int from, const std::function<void()>& input) {
    tabs->setCurrentIndex(from);
    EXPECT_EQ(tabs->currentIndex(), from);
    bar->setFocus();
    entered.clear();
    input();
    QCoreApplication::processEvents();
    return tabs->currentIndex();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(window->windowHandle(), Qt::Key(key), mods);
  }
  void Wheel(int delta) {
    const QPoint at = bar->mapTo(window.get(), bar->TabRect(bar->currentIndex()).center());
    QWheelEvent e(QPointF(at), QPointF(window->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->windowHandle(), &e);
  }

  std::unique_ptr<QWidget> window;
  TMultiRowTabWidget* tabs = nullptr;
  TMultiRowTabBar* bar = nullptr;
  QList<int> entered;
};

}  // namespace

TEST_F(MultiRowTabs, NoInputMakesAHiddenOrDisabledTabCurrent) {
  struct Case {
    const char* name;
    int from;
    std::function<void(MultiRowTabs&)> input;
    int to;
  } cases[] = {
      // The arrows go to the next tab that can be chosen and stop at the last one.
      {"Right from Alpha", 0, [](MultiRowTabs& t) { t.Key(Qt::Key_Right); }, 3},
      {"Right from Delta", 3, [](MultiRowTabs& t) { t.Key(Qt::Key_Right); }, 4},
      {"Right from Echo", 4, [](MultiRowTabs& t) { t.Key(Qt::Key_Right); }, 4},
      {"Left from Delta", 3, [](MultiRowTabs& t) { t.Key(Qt::Key_Left); }, 0},
      {"Left from Alpha", 0, [](MultiRowTabs& t) { t.Key(Qt::Key_Left); }, 0},
      {"Home from Echo", 4, [](MultiRowTabs& t) { t.Key(Qt::Key_Home); }, 4},
      {"End from Alpha", 0, [](MultiRowTabs& t) { t.Key(Qt::Key_End); }, 0},
      // Ctrl+Tab and Ctrl+Shift+Tab go round.
      {"Ctrl+Tab from Echo", 4, [](MultiRowTabs& t) { t.Key(Qt::Key_Tab, Qt::ControlModifier); }, 0},
      {"Ctrl+Tab from Alpha", 0, [](MultiRowTabs& t) { t.Key(Qt::Key_Tab, Qt::ControlModifier); }, 3},
      {"Ctrl+Shift+Tab from Alpha", 0,
       [](MultiRowTabs& t) { t.Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); }, 4},
      {"Ctrl+Shift+Tab from Delta", 3,
       [](MultiRowTabs& t) { t.Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); }, 0},
      // The wheel: down to the tabs after, up to the tabs before, not round.
      {"wheel down from Alpha", 0, [](MultiRowTabs& t) { t.Wheel(-120); }, 3},
      {"wheel down from Echo", 4, [](MultiRowTabs& t) { t.Wheel(-120); }, 4},
      {"wheel up from Delta", 3, [](MultiRowTabs& t) { t.Wheel(120); }, 0},
      {"two wheel notches down from Alpha", 0, [](MultiRowTabs& t) { t.Wheel(-240); }, 4},
      // Mnemonics.
      {"Alt+C", 0, [](MultiRowTabs& t) { t.Key(Qt::Key_C, Qt::AltModifier); }, 0},
      {"Alt+F", 4, [](MultiRowTabs& t) { t.Key(Qt::Key_F, Qt::AltModifier); }, 4},
      {"Alt+B", 0, [](MultiRowTabs& t) { t.Key(Qt::Key_B, Qt::AltModifier); }, 0},
      {"Alt+E", 0, [](MultiRowTabs& t) { t.Key(Qt::Key_E, Qt::AltModifier); }, 4},
      // A click on a tab.
      {"click on Delta", 0,
       [](MultiRowTabs& t) { QTest::mouseClick(t.bar, Qt::LeftButton, {}, t.bar->TabRect(3).center()); },
       3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(After(c.from, [&] { c.input(*this); }), c.to) << c.name;
    for (int i : entered) EXPECT_TRUE(i == 0 || i == 3 || i == 4) << c.name << ": entered " << i;
  }
}

TEST_F(MultiRowTabs, WithOneTabToChooseNothingMoves) {
  tabs->setTabVisible(3, false);
  tabs->setTabVisible(4, false);
  EXPECT_EQ(After(0, [&] { Key(Qt::Key_Tab, Qt::ControlModifier); }), 0);
  EXPECT_EQ(After(0, [&] { Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); }), 0);
  EXPECT_EQ(After(0, [&] { Key(Qt::Key_Right); }), 0);
  EXPECT_EQ(After(0, [&] { Wheel(-120); }), 0);
  EXPECT_TRUE(entered.isEmpty());
}
