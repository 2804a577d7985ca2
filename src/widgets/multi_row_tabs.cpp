#include "widgets/multi_row_tabs.h"

#include <QCursor>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QStyle>
#include <QWheelEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

#include <algorithm>
#include <cstdlib>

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

const std::vector<QSize>& TMultiRowTabBar::Hints() const {
  const int n = count();
  bool same = int(hintCaptions.size()) == n && hintStyle == style() && hintFont == font();
  for (int i = 0; same && i < n; ++i) same = hintShown[size_t(i)] == isTabVisible(i) && hintCaptions[size_t(i)] == tabText(i);
  if (!same) {
    hints.assign(size_t(n), QSize());
    hintShown.assign(size_t(n), false);
    hintCaptions.clear();
    for (int i = 0; i < n; ++i) {
      hintShown[size_t(i)] = isTabVisible(i);
      hintCaptions.push_back(tabText(i));
      if (hintShown[size_t(i)]) hints[size_t(i)] = tabSizeHint(i);
    }
    hintStyle = style();
    hintFont = font();
  }
  return hints;
}

int TMultiRowTabBar::RowHeight() const {
  int h = 0;
  for (const QSize& hint : Hints()) h = std::max(h, hint.height());
  return h > 0 ? h : fontMetrics().height() + 8;
}

std::vector<std::vector<int>> TMultiRowTabBar::Rows(int width) const {
  std::vector<std::vector<int>> rows;
  int used = 0;
  const std::vector<QSize>& hint = Hints();
  for (int i = 0; i < count(); ++i) {
    if (!isTabVisible(i)) continue;
    const int w = hint[size_t(i)].width();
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
  const std::vector<QSize>& hint = Hints();
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<int>& row = rows[r];
    int natural = 0;
    for (int i : row) natural += hint[size_t(i)].width();
    // Every row but a lone one fills the width, its tabs widened alike.
    const int spare = rows.size() > 1 ? std::max(0, width - natural) : 0;
    int x = 0;
    for (size_t k = 0; k < row.size(); ++k) {
      const int extra = spare / int(row.size()) + (int(k) < spare % int(row.size()) ? 1 : 0);
      const int w = hint[size_t(row[k])].width() + extra;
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

bool TMultiRowTabBar::Selectable(int index) const {
  return index >= 0 && index < count() && isTabVisible(index) && isTabEnabled(index);
}

int TMultiRowTabBar::NextTab(int from, int step, bool wrap) const {
  const int n = count();
  if (n == 0 || step == 0) return -1;
  int i = from;
  for (int pass = 0; pass < n; ++pass) {
    i += step;
    if (i < 0 || i >= n) {
      if (!wrap) return -1;
      i = i < 0 ? n - 1 : 0;
    }
    if (i == from) return -1;
    if (Selectable(i)) return i;
  }
  return -1;
}

void TMultiRowTabBar::keyPressEvent(QKeyEvent* event) {
  // The arrows step to the neighbouring tab that can be chosen, without going round; every other
  // key goes on to the page control (Ctrl+Tab) and the window.
  if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
    event->ignore();
    return;
  }
  const int back = isRightToLeft() ? Qt::Key_Right : Qt::Key_Left;
  const int next = NextTab(currentIndex(), event->key() == back ? -1 : 1, false);
  if (next >= 0) setCurrentIndex(next);
  event->accept();
}

void TMultiRowTabBar::wheelEvent(QWheelEvent* event) {
  if (!style()->styleHint(QStyle::SH_TabBar_AllowWheelScrolling, nullptr, this)) {
    event->ignore();
    return;
  }
  const QPoint a = event->angleDelta();
  const int delta = std::abs(a.y()) >= std::abs(a.x()) ? a.y() : a.x();
  if (delta == 0) {
    event->ignore();
    return;
  }
  // One step a notch (120); a finer wheel steps once its turns add up to a notch. A turn up (or
  // left) goes to the tab before, down (or right) to the tab after.
  if ((nWheelDelta > 0) != (delta > 0)) nWheelDelta = 0;
  nWheelDelta += delta;
  while (std::abs(nWheelDelta) >= 120) {
    const int step = nWheelDelta > 0 ? -1 : 1;
    nWheelDelta += step * 120;
    const int next = NextTab(currentIndex(), step, false);
    if (next < 0) {
      nWheelDelta = 0;
      break;
    }
    setCurrentIndex(next);
  }
  event->accept();
}

void TMultiRowTabBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  for (int i = 0; i < count(); ++i)
    if (Selectable(i) && TabRect(i).contains(event->position().toPoint())) {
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
  // The page stack is placed by the page control once shown. Without a size of its own it would
  // be sized to its hint as it shows, which asks every page.
  if (auto* stack = findChild<QWidget*>(QStringLiteral("qt_tabwidget_stackedwidget"), Qt::FindDirectChildrenOnly))
    stack->setAttribute(Qt::WA_Resized);
  // Another page, other hints.
  connect(this, &QTabWidget::currentChanged, this, [this] { updateGeometry(); });
}

QStyleOptionTabWidgetFrame TMultiRowTabWidget::FrameOption() const {
  QStyleOptionTabWidgetFrame opt;
  initStyleOption(&opt);
  opt.state = QStyle::State_None;
  return opt;
}

QSize TMultiRowTabWidget::Contents(const QSize& page, const QSize& tabs) const {
  const QWidget* left = cornerWidget(Qt::TopLeftCorner);
  const QWidget* right = cornerWidget(Qt::TopRightCorner);
  const QSize lc = left && left->isVisibleTo(this) ? left->sizeHint() : QSize(0, 0);
  const QSize rc = right && right->isVisibleTo(this) ? right->sizeHint() : QSize(0, 0);
  if (tabPosition() == North || tabPosition() == South)
    return QSize(std::max(page.width(), tabs.width() + lc.width() + rc.width()),
                 page.height() + std::max({lc.height(), rc.height(), tabs.height()}));
  return QSize(page.width() + std::max({lc.width(), rc.width(), tabs.width()}),
               std::max(page.height(), tabs.height() + lc.height() + rc.height()));
}

QSize TMultiRowTabWidget::sizeHint() const {
  // A layout item gives a hidden page no size, as the page stack does for its other pages.
  QWidget* page = currentWidget();
  const QSize p = page ? QWidgetItem(page).sizeHint() : QSize(0, 0);
  const QStyleOptionTabWidgetFrame opt = FrameOption();
  return style()->sizeFromContents(QStyle::CT_TabWidget, &opt, Contents(p, bar->sizeHint()), this);
}

QSize TMultiRowTabWidget::minimumSizeHint() const {
  QWidget* page = currentWidget();
  const QSize p = page ? QWidgetItem(page).minimumSize() : QSize(0, 0);
  const QStyleOptionTabWidgetFrame opt = FrameOption();
  return style()->sizeFromContents(QStyle::CT_TabWidget, &opt, Contents(p, bar->minimumSizeHint()), this);
}

int TMultiRowTabWidget::heightForWidth(int width) const {
  const QStyleOptionTabWidgetFrame opt = FrameOption();
  const QSize padding = style()->sizeFromContents(QStyle::CT_TabWidget, &opt, QSize(0, 0), this);
  const QSize tabs = bar->sizeHint();
  const bool horizontal = tabPosition() == North || tabPosition() == South;
  const int pageWidth = width - padding.width() - (horizontal ? 0 : tabs.width());
  int pageHeight = 0;
  if (QWidget* page = currentWidget()) {
    const QWidgetItem item(page);
    pageHeight = std::max(page->heightForWidth(pageWidth), item.minimumSize().height());
  }
  return (Contents(QSize(pageWidth, pageHeight), tabs) + padding).height();
}

void TMultiRowTabWidget::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Tab and Ctrl+Shift+Tab go round the tabs that can be chosen.
  const bool tabKey = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
  if (tabKey && (event->modifiers() & Qt::ControlModifier)) {
    const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    const int next = bar->NextTab(currentIndex(), back ? -1 : 1, true);
    if (next >= 0) setCurrentIndex(next);
    event->accept();
    return;
  }
  QTabWidget::keyPressEvent(event);
}

void TMultiRowTabWidget::resizeEvent(QResizeEvent* event) {
  // The rows depend on the width: the bar's height is asked again before the pages are placed.
  bar->updateGeometry();
  QTabWidget::resizeEvent(event);
}
