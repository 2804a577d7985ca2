#pragma once
// A page control whose tabs wrap into as many rows as its width needs, each tab showing its whole
// caption: the row of the current tab lies next to the page, and each row fills the width.
//
// A hidden or disabled tab is never made current by the user: a click, the arrow keys and a wheel
// turn over the bar and Ctrl+Tab / Ctrl+Shift+Tab on the page control pass it by (QTabBar itself
// turns the mnemonic of a hidden or disabled tab off).
//
// Its size hints and its height for a width are those of the bar and the current page: a page
// is laid out when it is first shown, not before (QTabWidget's own hints ask every page, so a
// window with many pages lays them all out before it can show one).
#include <QFont>
#include <QRect>
#include <QStringList>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>

#include <vector>

class TMultiRowTabBar : public QTabBar {
public:
  explicit TMultiRowTabBar(QWidget* parent = nullptr);
  // Where tab `index` is drawn (an empty rectangle for a hidden tab).
  QRect TabRect(int index) const;
  int RowCount() const;
  // The visible, enabled tab `step` places (+1 or -1) from `from`; -1 when there is none. With
  // `wrap` the search goes round from one end to the other.
  int NextTab(int from, int step, bool wrap) const;
  bool Selectable(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void tabLayoutChange() override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // The size hint of every tab (an empty size for a hidden one), worked out again only when a
  // tab comes or goes, is shown or hidden, or changes its caption, or the font or style change.
  const std::vector<QSize>& Hints() const;
  // The rows of visible tabs for `width`, the current tab's row last.
  std::vector<std::vector<int>> Rows(int width) const;
  int Width() const;
  int RowHeight() const;
  int nWheelDelta = 0;  // wheel turn not yet a whole step (high-resolution wheels)
  mutable std::vector<QSize> hints;
  mutable std::vector<bool> hintShown;
  mutable QStringList hintCaptions;
  mutable const QStyle* hintStyle = nullptr;
  mutable QFont hintFont;
};

class TMultiRowTabWidget : public QTabWidget {
public:
  explicit TMultiRowTabWidget(QWidget* parent = nullptr);
  TMultiRowTabBar* Bar() const { return bar; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  // The frame's style option and the page area's size for the page's `page` and the bar's `tabs`
  // (as QTabWidget puts them together).
  QStyleOptionTabWidgetFrame FrameOption() const;
  QSize Contents(const QSize& page, const QSize& tabs) const;
  TMultiRowTabBar* bar;
};
