// The multi-row page control under the user's keys, wheel and mouse: a hidden or disabled tab is
// never made current, whichever way the user goes. And its pages are laid out as they are first
// shown, each as a plain page control lays it out.
#include "widgets/multi_row_tabs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <vector>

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

namespace {

// A page that counts how often a layout asks it for its size (its hints or its height for a width).
class TTabsHintPage : public QWidget {
public:
  using QWidget::QWidget;
  QSize sizeHint() const override {
    ++nAsked;
    return QWidget::sizeHint();
  }
  QSize minimumSizeHint() const override {
    ++nAsked;
    return QWidget::minimumSizeHint();
  }
  int heightForWidth(int w) const override {
    ++nAsked;
    return QWidget::heightForWidth(w);
  }
  mutable int nAsked = 0;
};

// Page `n` of four, each of its own height and contents: a wrapped text, a group of `n + 2` rows
// of boxes, check boxes and a button.
TTabsHintPage* TabsHintPage(int n) {
  auto* page = new TTabsHintPage;
  page->setObjectName(QString("page%1").arg(n));
  auto* v = new QVBoxLayout(page);
  auto* text = new QLabel(QString("Page %1 says what its boxes hold, in a line long enough to wrap at the "
                                  "width of the window it is shown in.").arg(n));
  text->setWordWrap(true);
  v->addWidget(text);
  auto* group = new QGroupBox(QString("Group %1").arg(n));
  auto* form = new QFormLayout(group);
  for (int r = 0; r < n + 2; ++r) {
    if (r % 2)
      form->addRow(QString("Value %1:").arg(r), new QSpinBox);
    else
      form->addRow(QString("Name %1:").arg(r), new QLineEdit(QString("text %1").arg(r)));
  }
  v->addWidget(group);
  for (int c = 0; c < n; ++c) v->addWidget(new QCheckBox(QString("Option %1.%2").arg(n).arg(c)));
  v->addWidget(new QPushButton(QString("Send %1").arg(n)));
  v->addStretch(1);
  return page;
}

// A window of the main window's build: a page control over a status line, of a fixed size.
struct TTabsHintWindow {
  explicit TTabsHintWindow(QTabWidget* control) : tabs(control) {
    auto* v = new QVBoxLayout(&window);
    for (int n = 0; n < 4; ++n) {
      pages.push_back(TabsHintPage(n));
      tabs->addTab(pages.back(), QString("Tab %1").arg(n));
    }
    v->addWidget(tabs, 1);
    status = new QLabel("Status");
    v->addWidget(status);
    window.setFixedSize(420, 360);
  }
  // Every widget of the window with its place in the window.
  std::vector<std::pair<QString, QRect>> Places() const {
    std::vector<std::pair<QString, QRect>> places;
    for (QWidget* w : window.findChildren<QWidget*>())
      if (w->isVisible() && !qobject_cast<QTabBar*>(w) && !qobject_cast<QTabBar*>(w->parentWidget()))
        places.emplace_back(QString("%1 \"%2\"").arg(w->metaObject()->className(), w->objectName()),
                            QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    return places;
  }
  QWidget window;
  QTabWidget* tabs;
  QLabel* status = nullptr;
  std::vector<TTabsHintPage*> pages;
};

}  // namespace

TEST(MultiRowTabPages, APageIsAskedForItsSizeOnlyOnceItIsShown) {
  TTabsHintWindow w(new TMultiRowTabWidget);
  w.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
  QCoreApplication::processEvents();
  EXPECT_GT(w.pages[0]->nAsked, 0);
  for (int n = 1; n < 4; ++n) EXPECT_EQ(w.pages[size_t(n)]->nAsked, 0) << "page " << n << " not shown yet";
  w.tabs->setCurrentIndex(2);
  QCoreApplication::processEvents();
  EXPECT_GT(w.pages[2]->nAsked, 0);
  EXPECT_EQ(w.pages[1]->nAsked, 0);
  EXPECT_EQ(w.pages[3]->nAsked, 0);
}

TEST(MultiRowTabPages, EachPageFirstShownLiesAsAPlainPageControlLaysItOut) {
  // A plain page control sized every page before it showed any; both show the same places, in
  // every order the pages are first shown.
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{0, 3, 1, 2}}) {
    TTabsHintWindow plain(new QTabWidget);
    TTabsHintWindow multi(new TMultiRowTabWidget);
    for (TTabsHintWindow* w : {&plain, &multi}) {
      w->window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    }
    for (int n : order) {
      for (TTabsHintWindow* w : {&plain, &multi}) {
        w->tabs->setCurrentIndex(n);
        QCoreApplication::processEvents();
      }
      const auto want = plain.Places(), got = multi.Places();
      ASSERT_GT(want.size(), 10u) << "page " << n;
      ASSERT_EQ(got.size(), want.size()) << "page " << n;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << "page " << n;
        EXPECT_EQ(got[i].second, want[i].second) << "page " << n << ": " << qPrintable(want[i].first);
      }
    }
  }
}

TEST_F(MultiRowTabs, TheRowsFollowACaptionOrATabShownOrHidden) {
  ASSERT_EQ(bar->RowCount(), 1);
  const int height = bar->sizeHint().height();
  const QString wide = QString("A caption as wide as the window itself, and then some more of it").left(60);
  tabs->setTabText(0, wide);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->RowCount(), 2);
  EXPECT_EQ(bar->sizeHint().height(), 2 * height);
  EXPECT_GE(bar->TabRect(0).width(), bar->fontMetrics().horizontalAdvance(wide));
  // Hidden, the wide tab takes no room; shown again, it does.
  tabs->setTabVisible(0, false);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->RowCount(), 1);
  EXPECT_TRUE(bar->TabRect(0).isEmpty());
  tabs->setTabVisible(0, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->RowCount(), 2);
  tabs->setTabText(0, "&Alpha");
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->RowCount(), 1);
  // A larger font, larger tabs.
  QFont big = bar->font();
  big.setPointSizeF(big.pointSizeF() * 2);
  bar->setFont(big);
  QCoreApplication::processEvents();
  EXPECT_GT(bar->sizeHint().height(), height);
}
