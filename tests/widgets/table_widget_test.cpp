// The table that places its headers only once it shows (or a layout asks for its size): built and
// filled in a window nobody opened, it measures no heading; shown, it lies as a plain table does.
#include "widgets/table_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A header that counts the headings it measures.
class TCountingTableHeader : public QHeaderView {
public:
  using QHeaderView::QHeaderView;
  mutable int nMeasured = 0;

protected:
  QSize sectionSizeFromContents(int logicalIndex) const override {
    ++nMeasured;
    return QHeaderView::sectionSizeFromContents(logicalIndex);
  }
};

// A window holding a table of 40 rows and 3 columns, filled as the program's windows fill theirs.
struct TTableWindow {
  explicit TTableWindow(QTableWidget* t) : table(t) {
    auto* v = new QVBoxLayout(&window);
    v->addWidget(table);
    across = new TCountingTableHeader(Qt::Horizontal, table);
    down = new TCountingTableHeader(Qt::Vertical, table);
    table->setHorizontalHeader(across);
    table->setVerticalHeader(down);
    table->setColumnCount(3);
    table->setRowCount(40);
    table->setHorizontalHeaderLabels({"Position", "A heading of some width", "Dose (Gy)"});
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < 3; ++c) table->setItem(r, c, new QTableWidgetItem(QString("cell %1.%2").arg(r).arg(c)));
    table->setColumnWidth(0, 70);
    table->setColumnWidth(2, 90);
  }
  int Measured() const { return across->nMeasured + down->nMeasured; }
  QWidget window;
  QTableWidget* table;
  TCountingTableHeader* across;
  TCountingTableHeader* down;
};

void SettleTableEvents() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

TEST(TableWidget, AHiddenTableMeasuresNoHeadingAndShowsAsAPlainOne) {
  TTableWindow lazy(new TTableWidget);
  TTableWindow plain(new QTableWidget);
  SettleTableEvents();
  EXPECT_EQ(lazy.Measured(), 0) << "a table nobody sees measured its headings";
  EXPECT_GT(plain.Measured(), 0);
  EXPECT_TRUE(static_cast<TTableWidget*>(lazy.table)->GeometriesPending());
  // Both windows take the size their contents ask for and lay the table out alike.
  for (TTableWindow* w : {&plain, &lazy}) {
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
  }
  SettleTableEvents();
  EXPECT_GT(lazy.Measured(), 0);
  EXPECT_FALSE(static_cast<TTableWidget*>(lazy.table)->GeometriesPending());
  EXPECT_EQ(lazy.window.size(), plain.window.size());
  EXPECT_EQ(lazy.table->geometry(), plain.table->geometry());
  EXPECT_EQ(lazy.across->geometry(), plain.across->geometry());
  EXPECT_EQ(lazy.down->geometry(), plain.down->geometry());
  EXPECT_EQ(lazy.table->viewport()->geometry(), plain.table->viewport()->geometry());
  EXPECT_EQ(lazy.table->verticalScrollBar()->maximum(), plain.table->verticalScrollBar()->maximum());
  EXPECT_EQ(lazy.table->horizontalScrollBar()->maximum(), plain.table->horizontalScrollBar()->maximum());
  EXPECT_EQ(lazy.table->visualItemRect(lazy.table->item(3, 1)), plain.table->visualItemRect(plain.table->item(3, 1)));
  // Shown, a change is placed at once, as in a plain table.
  for (TTableWindow* w : {&plain, &lazy}) w->table->setColumnWidth(1, 300);
  SettleTableEvents();
  EXPECT_EQ(lazy.table->horizontalScrollBar()->maximum(), plain.table->horizontalScrollBar()->maximum());
  EXPECT_GT(lazy.table->horizontalScrollBar()->maximum(), 0);
}

TEST(TableWidget, ALayoutAskingTheSizeOfATableSizedToItsContentsGetsThatOfAPlainOne) {
  TTableWindow lazy(new TTableWidget);
  TTableWindow plain(new QTableWidget);
  for (TTableWindow* w : {&plain, &lazy}) w->table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  SettleTableEvents();
  EXPECT_EQ(lazy.table->sizeHint(), plain.table->sizeHint());
  EXPECT_EQ(lazy.table->minimumSizeHint(), plain.table->minimumSizeHint());
  EXPECT_EQ(lazy.window.sizeHint(), plain.window.sizeHint());
}
