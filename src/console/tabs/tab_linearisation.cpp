/*
 * Shows the linearisation coefficients in a grid, one column per light source, and has them edited
 * through a separate input box. Choosing a cell by click or key, typing, Enter and leaving the box
 * are all reported to `TLinearisationLogic`, which keeps the texts and says where the focus should
 * go next. `Refresh` copies that state back and moves the focus, with `bRefreshing` marking that
 * the program and not the user is acting.
 */
#include "console/tabs/tab_linearisation.h"

#include <QEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/linearisation_logic.h"
#include "widgets/table_widget.h"

TLinearisationTab::TLinearisationTab(THelmdeckLogic& logic, TLinearisationLogic& lin,
                                     QWidget* parent)
    : QWidget(parent), logic(logic), lin(lin) {
  setObjectName("tabLinearisation");
  TLinearisationLogic* l = &lin;
  auto* g = new QGridLayout(this);
  sgLinCoeff = new TTableWidget(TLinearisationView::nRows, 3, this);
  sgLinCoeff->setObjectName("sgLinCoeff");
  sgLinCoeff->setHorizontalHeaderLabels(TLinearisationLogic::ColumnCaptions());
  sgLinCoeff->setVerticalHeaderLabels(TLinearisationLogic::RowCaptions());
  for (int c = 0; c < 3; ++c) sgLinCoeff->setColumnWidth(c, 115);
  // Cells are not edited in place; new values go through `edtInput`, so that the logic sees each
  // change.
  sgLinCoeff->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgLinCoeff->setSelectionMode(QAbstractItemView::SingleSelection);
  sgLinCoeff->setFixedSize(440, 190);
  // The arrows move between the cells; Tab leaves the grid for the next control (and Ctrl+Tab
  // changes the tab) as from any other control. Enter or F2 on a cell does what a click does.
  sgLinCoeff->setTabKeyNavigation(false);
  sgLinCoeff->installEventFilter(this);
  // `Refresh` uses `item(r, c)` without a null test, so each cell needs its item before the first
  // call. The table owns the items.
  for (int r = 0; r < TLinearisationView::nRows; ++r)
    for (int c = 0; c < 3; ++c) sgLinCoeff->setItem(r, c, new QTableWidgetItem);
  g->addWidget(sgLinCoeff, 0, 0, 1, 3);
  g->addWidget(new QLabel("Input:", this), 1, 0);
  edtInput = new QLineEdit(this);
  edtInput->setObjectName("edtInput");
  edtInput->installEventFilter(this);
  g->addWidget(edtInput, 1, 1);
  btnLinRead = new QPushButton("Read", this);
  btnLinRead->setObjectName("btnLinRead");
  btnLinSend = new QPushButton("Send", this);
  btnLinSend->setObjectName("btnLinSend");
  g->addWidget(btnLinRead, 2, 0);
  g->addWidget(btnLinSend, 2, 1);
  lblWarning = new QLabel(LinearisationText::Warning, this);
  lblWarning->setObjectName("lblLinWarning");
  lblWarning->setStyleSheet("color: red;");
  g->addWidget(lblWarning, 3, 0, 1, 3);
  g->setRowStretch(4, 1);
  g->setColumnStretch(2, 1);

  // The signal gives row then column, while `CellClick` takes column then row.
  connect(sgLinCoeff, &QTableWidget::cellClicked, this, [l](int r, int c) { l->CellClick(c, r); });
  connect(edtInput, &QLineEdit::textEdited, this, [l](const QString& t) { l->InputChanged(t); });
  connect(edtInput, &QLineEdit::returnPressed, this, [l] { l->InputEnter(); });
  connect(btnLinRead, &QPushButton::clicked, this, [l] { l->ReadClick(); });
  connect(btnLinSend, &QPushButton::clicked, this, [l] { l->SendClick(); });
  connect(&logic, &THelmdeckLogic::Changed, this, &TLinearisationTab::Refresh);
  Refresh();
}

// Turns loss of focus in the input box into `InputLeave`, and Enter, Return or F2 in the grid into
// a cell click. The focus event is still passed on, because the box needs it for its own handling.
bool TLinearisationTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtInput && event->type() == QEvent::FocusOut && !bRefreshing) lin.InputLeave();
  if (watched == sgLinCoeff && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries `KeypadModifier`, which is masked out so that it counts as
    // plain; Ctrl+Enter does not. Row and column are -1 when the grid has no current cell, hence
    // the test below.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F2) &&
        sgLinCoeff->currentRow() >= 0 && sgLinCoeff->currentColumn() >= 0) {
      lin.CellClick(sgLinCoeff->currentColumn(), sgLinCoeff->currentRow());
      // The key is used up here, so the table does not handle it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TLinearisationTab::Refresh() {
  // Stops a nested call if one of the updates below leads back here. The flag also keeps
  // `eventFilter` from calling `InputLeave` when `setFocus` takes the focus from the input box.
  if (bRefreshing) return;
  bRefreshing = true;
  const int sources = lin.Sources();
  // With two sources, columns 0 and 1 are shown and column 2 is hidden.
  for (int c = 0; c < 3; ++c) sgLinCoeff->setColumnHidden(c, c >= sources);
  for (int r = 0; r < TLinearisationView::nRows; ++r)
    for (int c = 0; c < 3; ++c) {
      QTableWidgetItem* it = sgLinCoeff->item(r, c);
      const QString& text = lin.View.Cells[size_t(c)][size_t(r)];
      if (it->text() != text) it->setText(text);
    }
  // Setting the text moves the cursor to the end, so an unchanged text is left alone while the
  // user types.
  if (edtInput->text() != lin.View.sInput) edtInput->setText(lin.View.sInput);
  if (!lin.View.sFocus.isEmpty()) {
    // Copied before the clearing, as the name is still needed below. Clearing makes the request
    // work once; any name other than "edtInput" selects the grid cell given by `nRow` and
    // `nSource`.
    const QString f = lin.View.sFocus;
    lin.View.sFocus.clear();
    if (f == "edtInput") {
      edtInput->setFocus();
    } else {
      sgLinCoeff->setFocus();
      sgLinCoeff->setCurrentCell(lin.View.nRow, lin.View.nSource);
    }
  }
  // Has to be reached on every path after the flag is set, or all later refreshes would return at
  // once.
  bRefreshing = false;
}
