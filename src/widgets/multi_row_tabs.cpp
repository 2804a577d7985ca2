#include "widgets/multi_row_tabs.h"

#include <QCursor>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

#include <algorithm>

TMultiRowTabBar::TMultiRowTabBar(QWidget* parent) : QTabBar(parent) {
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
  setExpanding(false);
  setDrawBase(false);
  connect(this, &QTabBar::currentChanged, this, [this] { update(); });
}

int TMultiRowTabBar::Width() const {
  // The page control's width, which the bar gets once laid out.
  if (parentWidget()) return std::max(1, parentWidget()->width());
  return std::max(1, width());
}

int TMultiRowTabBar::RowHeight() const {
  int h = 0;
  for (int i = 0; i < count(); ++i)
    if (isTabVisible(i)) h = std::max(h, tabSizeHint(i).height());
  return h > 0 ? h : fontMetrics().height() + 8;
}

std::vector<std::vector<int>> TMultiRowTabBar::Rows(int width) const {
  std::vector<std::vector<int>> rows;
  int used = 0;
  for (int i = 0; i < count(); ++i) {
    if (!isTabVisible(i)) continue;
    const int w = tabSizeHint(i).width();
    if (rows.empty() || (used + w > width && !rows.back().empty())) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(i);
    used += w;
  }
  // The current tab's row goes next to the page, the others keep their order.
  for (size_t r = 0; r + 1 < rows.size(); ++r)
    if (std::find(rows[r].begin(), rows[r].end(), currentIndex()) != rows[r].end()) {
      std::rotate(rows.begin() + long(r), rows.begin() + long(r) + 1, rows.end());
      break;
    }
  return rows;
}

int TMultiRowTabBar::RowCount() const { return std::max<int>(1, int(Rows(Width()).size())); }

QRect TMultiRowTabBar::TabRect(int index) const {
  const int width = Width(), h = RowHeight();
  const auto rows = Rows(width);
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<int>& row = rows[r];
    int natural = 0;
    for (int i : row) natural += tabSizeHint(i).width();
    // Every row but a lone one fills the width, its tabs widened alike.
    const int spare = rows.size() > 1 ? std::max(0, width - natural) : 0;
    int x = 0;
    for (size_t k = 0; k < row.size(); ++k) {
      const int extra = spare / int(row.size()) + (int(k) < spare % int(row.size()) ? 1 : 0);
      const int w = tabSizeHint(row[k]).width() + extra;
      if (row[k] == index) return QRect(x, int(r) * h, w, h);
      x += w;
    }
  }
  return QRect();
}

QSize TMultiRowTabBar::sizeHint() const { return QSize(Width(), RowCount() * RowHeight()); }

QSize TMultiRowTabBar::minimumSizeHint() const { return QSize(0, RowCount() * RowHeight()); }

void TMultiRowTabBar::tabLayoutChange() {
  QTabBar::tabLayoutChange();
  updateGeometry();
  update();
}

void TMultiRowTabBar::resizeEvent(QResizeEvent* event) {
  QTabBar::resizeEvent(event);
  update();
}

void TMultiRowTabBar::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  // The selected tab last, so that its raised frame is drawn over its neighbours.
  std::vector<int> order;
  for (int i = 0; i < count(); ++i)
    if (isTabVisible(i) && i != currentIndex()) order.push_back(i);
  if (currentIndex() >= 0 && isTabVisible(currentIndex())) order.push_back(currentIndex());
  for (int i : order) {
    QStyleOptionTab opt;
    initStyleOption(&opt, i);
    opt.rect = TabRect(i);
    // The bar's own hover follows its single-row places: the mouse is looked up in ours.
    opt.state &= ~QStyle::State_MouseOver;
    if (underMouse() && isTabEnabled(i) && opt.rect.contains(mapFromGlobal(QCursor::pos())))
      opt.state |= QStyle::State_MouseOver;
    opt.position = QStyleOptionTab::Middle;
    opt.selectedPosition = QStyleOptionTab::NotAdjacent;
    p.drawControl(QStyle::CE_TabBarTab, opt);
  }
}

void TMultiRowTabBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  for (int i = 0; i < count(); ++i)
    if (isTabVisible(i) && isTabEnabled(i) && TabRect(i).contains(event->position().toPoint())) {
      setCurrentIndex(i);
      break;
    }
  event->accept();
}

void TMultiRowTabBar::mouseMoveEvent(QMouseEvent* event) {
  update();
  event->accept();
}

bool TMultiRowTabBar::event(QEvent* event) {
  const bool handled = QTabBar::event(event);
  if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave ||
      event->type() == QEvent::HoverEnter)
    update();
  return handled;
}

void TMultiRowTabBar::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

TMultiRowTabWidget::TMultiRowTabWidget(QWidget* parent) : QTabWidget(parent), bar(new TMultiRowTabBar(this)) {
  setTabBar(bar);
}

void TMultiRowTabWidget::resizeEvent(QResizeEvent* event) {
  // The rows depend on the width: the bar's height is asked again before the pages are placed.
  bar->updateGeometry();
  QTabWidget::resizeEvent(event);
}
