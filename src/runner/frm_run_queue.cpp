/*
 * Shows a model's run queue as a table and passes button clicks back to the model. The click
 * handlers leave the grid alone: the model reports a change through OnChange, and Show then
 * refills the grid from it. Model row 0 holds the column titles, so grid rows run one behind model
 * rows.
 */
#include "runner/frm_run_queue.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "widgets/table_widget.h"

TfrmRunQueue* frmRunQueue = nullptr;

TfrmRunQueue::TfrmRunQueue(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmRunQueue"));
  setWindowTitle(QStringLiteral("Sequence Run Queue"));
  resize(907, 310);
  auto* top = new QVBoxLayout(this);
  stgRunQueue = new TTableWidget(this);
  stgRunQueue->setObjectName(QStringLiteral("stgRunQueue"));
  stgRunQueue->setColumnCount(TRunQueueModel::kColumns);
  stgRunQueue->verticalHeader()->hide();
  stgRunQueue->setSelectionBehavior(QAbstractItemView::SelectRows);
  stgRunQueue->setSelectionMode(QAbstractItemView::SingleSelection);
  stgRunQueue->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The loop reads as many entries as kColumns says, so a further column needs a further width
  // here and a further title in Show.
  const int widths[] = {299, 323, 117};
  for (int c = 0; c < TRunQueueModel::kColumns; ++c) stgRunQueue->setColumnWidth(c, widths[c]);
  top->addWidget(stgRunQueue);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of these.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  auto* add = button("btnAdd", "Add run");
  auto* cancelAll = button("btnCancelAll", "Cancel pending runs");
  auto* cancel = button("btnCancel", "Cancel selected run");
  buttons->addStretch();
  top->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(cancelAll, &QPushButton::clicked, this, [this] { btnCancelAllClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  model.OnChange = [this] { Show(); };
  Show();
  if (const QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
}

TfrmRunQueue::~TfrmRunQueue() {
  // The model is a member and outlives this body, so its callback into the window is cut first.
  model.OnChange = nullptr;
  if (frmRunQueue == this) frmRunQueue = nullptr;
}

void TfrmRunQueue::btnCancelClick() {
  // Grid row r is the model's row r + 1 (row 0 is the header).
  const int row = stgRunQueue->currentRow();
  // With no current row, -1 goes to the model as 0, the header's row; grid row 0 goes as 1.
  model.CancelSelected(row < 0 ? 0 : row + 1);
}

void TfrmRunQueue::Show() {
  // A change reported during a fill is dropped here rather than starting a second fill inside the
  // first.
  if (bFilling) return;
  bFilling = true;
  const TRunQueueModel::TRow& header = model.Row(0);
  stgRunQueue->setHorizontalHeaderLabels({header[0], header[1], header[2]});
  stgRunQueue->setRowCount(model.RowCount() - 1);
  for (int r = 1; r < model.RowCount(); ++r)
    for (int c = 0; c < TRunQueueModel::kColumns; ++c) {
      auto* item = stgRunQueue->item(r - 1, c);
      // Cells of a new row have no item yet; setItem hands the new one to the table, which then
      // owns it.
      if (!item) {
        item = new QTableWidgetItem;
        stgRunQueue->setItem(r - 1, c, item);
      }
      item->setText(model.Row(r)[size_t(c)]);
    }
  bFilling = false;
}
