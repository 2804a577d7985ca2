#pragma once
// A table that places its headers and scroll bars only once it shows or a layout asks for its
// size. QTableView measures every heading (up to two hundred a header) each time its rows,
// columns or column widths change, also in a window nobody has opened; here that waits until the
// table is shown or sized, and from then on goes on as usual. Its contents (rows, columns, items,
// widths) are there from the start.
#include <QTableWidget>

class TTableWidget : public QTableWidget {
public:
  explicit TTableWidget(QWidget* parent = nullptr);
  TTableWidget(int rows, int columns, QWidget* parent = nullptr);
  // True while the headers' places wait for the first show.
  bool GeometriesPending() const { return bPending; }
  // A table sized to its contents (a size adjust policy) settles the headers' places first.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void updateGeometries() override;
  void showEvent(QShowEvent* event) override;

private:
  void Settle() const;
  mutable bool bPending = false;
};
