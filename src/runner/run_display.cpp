// The run display on the caller's widgets.
#include "runner/run_display.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>

#include "runner/frm_graph.h"

// The widgets stay the caller's: only pointers are kept and nothing is deleted here, so they must
// outlive this object.
TWidgetRunDisplay::TWidgetRunDisplay(QTableWidget* grid, QPlainTextEdit* memo, QProgressBar* gauge,
                                     QLabel* endTime)
    : Grid(grid), Gauge(gauge), EndTimeLabel(endTime) {
  Memo.Edit = memo;
}

QString TWidgetRunDisplay::CellText(int col, int row) const {
  if (!Grid) return {};
  // The interface counts column first, Qt row first. A cell outside the grid or without an item
  // reads as empty.
  const QTableWidgetItem* item = Grid->item(row, col);
  return item ? item->text() : QString();
}

void TWidgetRunDisplay::SetCellText(int col, int row, const QString& text) {
  // The grid is never enlarged: text for a cell outside it is dropped.
  if (!Grid || row < 0 || col < 0 || row >= Grid->rowCount() || col >= Grid->columnCount()) return;
  QTableWidgetItem* item = Grid->item(row, col);
  if (!item) {
    // A cell never written may have no item yet; `setItem` hands the new one to the table, which
    // deletes it.
    item = new QTableWidgetItem;
    Grid->setItem(row, col, item);
  }
  item->setText(text);
}

void TWidgetRunDisplay::SelectCell(int col, int row) {
  if (!Grid || row < 0 || col < 0 || row >= Grid->rowCount() || col >= Grid->columnCount()) return;
  Grid->setCurrentCell(row, col);
  // A cell without an item can be made current, but there is nothing to pass to `scrollToItem`.
  if (QTableWidgetItem* item = Grid->item(row, col)) Grid->scrollToItem(item);
  Grid->viewport()->update();
}

void TWidgetRunDisplay::ClearLines() {
  if (Memo.Edit) Memo.Edit->clear();
}

void TWidgetRunDisplay::SetLinesVisible(bool visible) {
  if (Memo.Edit) Memo.Edit->setVisible(visible);
}

void TWidgetRunDisplay::SetProgressMax(int max) {
  if (Gauge) Gauge->setMaximum(max);
}

void TWidgetRunDisplay::SetProgress(int position) {
  if (Gauge) Gauge->setValue(position);
}

void TWidgetRunDisplay::SetProgressVisible(bool visible) {
  if (Gauge) Gauge->setVisible(visible);
}

void TWidgetRunDisplay::SetEndTime(const QString& text) {
  if (EndTimeLabel) EndTimeLabel->setText(text);
}

void TWidgetRunDisplay::SetCaption(const QString& caption) {
  if (frmGraph) frmGraph->setWindowTitle(caption);
}

int TWidgetRunDisplay::TMemo::Count() const {
  // An empty document still has one block, so 1 - 1 gives 0, while three lines give 3 - 0.
  return Edit ? Edit->document()->blockCount() - (Edit->document()->isEmpty() ? 1 : 0) : 0;
}

void TWidgetRunDisplay::TMemo::Delete(int index) {
  if (!Edit) return;
  QTextBlock block = Edit->document()->findBlockByNumber(index);
  // An index past the last line finds no valid block and is ignored.
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  // This selection includes the separator before the block, so no blank line remains.
  cursor.select(QTextCursor::BlockUnderCursor);
  if (index == 0) {
    // The first block has no separator before it: take the one after it.
    cursor.movePosition(QTextCursor::StartOfBlock);
    // With lines "a" and "b" this selects "a" and its separator, leaving "b" as the first line.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    // The cursor could not move because this is the only block; just its text is selected, and the
    // empty block remains.
    if (cursor.position() == block.position()) {
      cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    }
  }
  cursor.removeSelectedText();
}

void TWidgetRunDisplay::TMemo::Add(const QString& line) {
  if (Edit) Edit->appendPlainText(line);
}

// Qt reports a widget as visible only when its parents are shown too, so a memo in a hidden window
// gives false.
bool TWidgetRunDisplay::TMemo::Visible() const { return Edit && Edit->isVisible(); }
