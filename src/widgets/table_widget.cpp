/*
 * Holds back the base class's geometry updates while the table is not visible, notes in bPending
 * that one is owed, and makes up for them with a single update in Settle.
 */
#include "widgets/table_widget.h"

TTableWidget::TTableWidget(QWidget* parent) : QTableWidget(parent) {}

TTableWidget::TTableWidget(int rows, int columns, QWidget* parent) : QTableWidget(parent) {
  // Given here rather than to the base's constructor, so that the headers wait already.
  setColumnCount(columns);
  setRowCount(rows);
}

void TTableWidget::updateGeometries() {
  if (!isVisible()) {
    bPending = true;
    return;
  }
  bPending = false;
  QTableWidget::updateGeometries();
}

void TTableWidget::Settle() const {
  if (!bPending) return;
  bPending = false;
  // The base version is called by name: before the table is visible, the override would only set
  // bPending again.
  const_cast<TTableWidget*>(this)->QTableWidget::updateGeometries();
}

QSize TTableWidget::sizeHint() const {
  if (sizeAdjustPolicy() != AdjustIgnored) Settle();
  return QTableWidget::sizeHint();
}

QSize TTableWidget::minimumSizeHint() const {
  if (sizeAdjustPolicy() != AdjustIgnored) Settle();
  return QTableWidget::minimumSizeHint();
}

void TTableWidget::showEvent(QShowEvent* event) {
  Settle();
  QTableWidget::showEvent(event);
}
