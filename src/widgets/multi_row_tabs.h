#pragma once
// A page control whose tabs wrap into as many rows as its width needs, each tab showing its whole
// caption: the row of the current tab lies next to the page, and each row fills the width.
#include <QRect>
#include <QTabBar>
#include <QTabWidget>

#include <vector>

class TMultiRowTabBar : public QTabBar {
public:
  explicit TMultiRowTabBar(QWidget* parent = nullptr);
  // Where tab `index` is drawn (an empty rectangle for a hidden tab).
  QRect TabRect(int index) const;
  int RowCount() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void tabLayoutChange() override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // The rows of visible tabs for `width`, the current tab's row last.
  std::vector<std::vector<int>> Rows(int width) const;
  int Width() const;
  int RowHeight() const;
};

class TMultiRowTabWidget : public QTabWidget {
public:
  explicit TMultiRowTabWidget(QWidget* parent = nullptr);
  TMultiRowTabBar* Bar() const { return bar; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  TMultiRowTabBar* bar;
};
