/*
 * Builds the dialogs for the filters and detectors in the head, the user defined filters and the
 * valid combinations, each a view over its own logic object. Signal handlers pass input to the
 * logic, and Refresh() writes the logic's state back into the widgets while bFilling holds off the
 * handlers that test it. Each showing runs the logic's Show() before Refresh(), and the OK button
 * closes a dialog only if the logic's OK() returns true. The head set-up dialog opens the other
 * two through the global pointers.
 */
#include "console/setup/frm_head_setup.h"

#include <QComboBox>
#include <QStyle>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dialogs/dialog_support.h"
#include "widgets/dialog_keys.h"
#include "widgets/table_widget.h"

// These start null, and the head set-up window tests the two it opens before use. Each destructor
// resets its own pointer.
TfrmFlexHeadSetUp* frmFlexHeadSetUp = nullptr;
TfrmUFltEdit* frmUFltEdit = nullptr;
TfrmValidComb* frmValidComb = nullptr;

namespace {

QPushButton* AddButton(QWidget* parent, QBoxLayout* layout, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  layout->addWidget(b);
  return b;
}

// Replaces the whole list, so the index must be set after the items are in. An index of -1 leaves
// nothing selected. The combo boxes here listen to activated, which only a user's choice emits, so
// filling them does not call their handlers.
void Fill(QComboBox* c, const QStringList& items, int index) {
  c->clear();
  c->addItems(items);
  c->setCurrentIndex(index);
}

}  // namespace

// ---- User defined filters -------------------------------------------------------------------

TfrmUFltEdit::TfrmUFltEdit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmUFltEdit"));
  setWindowTitle(QStringLiteral("User defined filters"));
  auto* top = new QVBoxLayout(this);
  stgUserFlt = new TTableWidget(TUFltEditLogic::nRows, 2, this);
  stgUserFlt->setObjectName(QStringLiteral("stgUserFlt"));
  stgUserFlt->setHorizontalHeaderLabels({QStringLiteral("ID (1-10000)"), QStringLiteral("Name")});
  // The design's widths, or what the headings need ("ID (1-10000)" in a wider font).
  stgUserFlt->setColumnWidth(0, std::max(70, stgUserFlt->horizontalHeader()->sectionSizeHint(0)));
  stgUserFlt->setColumnWidth(1, std::max(190, stgUserFlt->horizontalHeader()->sectionSizeHint(1)));
  stgUserFlt->installEventFilter(this);
  stgUserFlt->setMinimumSize(320, 300);
  top->addWidget(stgUserFlt);
  auto* buttons = new QHBoxLayout;
  auto* read = AddButton(this, buttons, "btnRead", QStringLiteral("Read  from file"));
  auto* write = AddButton(this, buttons, "btnWrite", QStringLiteral("Write to file"));
  buttons->addStretch();
  auto* ok = AddButton(this, buttons, "btnOK", QStringLiteral("OK"));
  auto* cancel = AddButton(this, buttons, "btnCancel", QStringLiteral("Cancel"));
  top->addLayout(buttons);
  connect(stgUserFlt, &QTableWidget::cellChanged, this, [this](int row, int col) {
    // setItem() in Refresh() emits cellChanged as well; without this test each refill would be
    // taken as typing and start another refill.
    if (bFilling) return;
    const QString text = stgUserFlt->item(row, col) ? stgUserFlt->item(row, col)->text() : QString();
    // The logic counts rows from 1, so an edit in table row 0 goes to logic row 1. Column 0 is the
    // ID and column 1 the name.
    if (col == 0)
      logic.SetID(row + 1, text);
    else
      logic.SetName(row + 1, text);
    // Shows what the logic made of the entry, which need not be the text as typed.
    Refresh();
  });
  connect(read, &QPushButton::clicked, this, [this] {
    logic.ReadFromFile();
    Refresh();
  });
  connect(write, &QPushButton::clicked, this, [this] { logic.WriteToFile(); });
  connect(ok, &QPushButton::clicked, this, &TfrmUFltEdit::OkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  SetDialogKeys(*this, ok, cancel);
}

TfrmUFltEdit::~TfrmUFltEdit() {
  // Clears the global only if it points to this instance, so destroying another instance leaves a
  // valid pointer alone.
  if (frmUFltEdit == this) frmUFltEdit = nullptr;
}

void TfrmUFltEdit::Refresh() {
  bFilling = true;
  for (int r = 1; r <= TUFltEditLogic::nRows; ++r) {
    // Entry r of Rows belongs to table row r - 1; entry 0 is not shown.
    const auto& row = logic.Rows[size_t(r)];
    // A negative nShownID stands for no ID and gives an empty cell, while 0 is shown as "0". The
    // table owns the new items and deletes those they replace.
    stgUserFlt->setItem(r - 1, 0, new QTableWidgetItem(row.nShownID >= 0 ? QString::number(row.nShownID) : QString()));
    stgUserFlt->setItem(r - 1, 1, new QTableWidgetItem(row.sName));
  }
  bFilling = false;
}

void TfrmUFltEdit::showEvent(QShowEvent* e) {
  // The logic must load its rows first, because Refresh() only copies what is already there.
  logic.Show();
  Refresh();
  QDialog::showEvent(e);
}

bool TfrmUFltEdit::eventFilter(QObject* watched, QEvent* e) {
  // Insert and Delete work on whole rows only while no editor is open on the current cell;
  // otherwise they are left to text editing. Returning true below keeps the table from handling
  // the key a second time.
  if (watched == stgUserFlt && e->type() == QEvent::KeyPress && !stgUserFlt->isPersistentEditorOpen(stgUserFlt->currentItem())) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    const int row = stgUserFlt->currentRow() + 1;
    if (key == Qt::Key_Insert) {
      logic.Insert(row);
      Refresh();
      return true;
    }
    if (key == Qt::Key_Delete) {
      logic.Delete(row);
      Refresh();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TfrmUFltEdit::OkClick() {
  // When OK() returns false the window stays open with the entries as they are.
  if (logic.OK()) accept();
}

// ---- Valid combinations ---------------------------------------------------------------------

TfrmValidComb::TfrmValidComb(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmValidComb"));
  setWindowTitle(QStringLiteral("Definition of valid light source, filter and detector combinations"));
  auto* top = new QVBoxLayout(this);
  // Column 0 holds the result text of a row; columns 1 to 4 hold combo boxes for the logic's
  // choices 0 to 3.
  stgValidComb = new TTableWidget(TValidCombLogic::nRows, 5, this);
  stgValidComb->setObjectName(QStringLiteral("stgValidComb"));
  stgValidComb->setHorizontalHeaderLabels({QStringLiteral("Checked"), QStringLiteral("Light source"),
                                          QStringLiteral("Lower filter"), QStringLiteral("Upper filter"),
                                          QStringLiteral("Detector")});
  stgValidComb->setColumnWidth(0, 60);
  for (int c = 1; c <= 4; ++c) stgValidComb->setColumnWidth(c, 130);
  stgValidComb->setMinimumSize(620, 320);
  // The only cell text is in the "Checked" column, which the user must not type into.
  stgValidComb->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stgValidComb->installEventFilter(this);
  top->addWidget(stgValidComb);
  auto* safe = new QHBoxLayout;
  safe->addWidget(new QLabel(QStringLiteral("Safe filter combination:"), this));
  safe->addWidget(new QLabel(QStringLiteral("Lower:"), this));
  cmbSafe1 = new QComboBox(this);
  cmbSafe1->setObjectName(QStringLiteral("cmbSafe1"));
  safe->addWidget(cmbSafe1);
  safe->addWidget(new QLabel(QStringLiteral("Upper:"), this));
  cmbSafe2 = new QComboBox(this);
  cmbSafe2->setObjectName(QStringLiteral("cmbSafe2"));
  safe->addWidget(cmbSafe2);
  safe->addStretch();
  top->addLayout(safe);
  auto* buttons = new QHBoxLayout;
  auto* check = AddButton(this, buttons, "btnCheck", QStringLiteral("Check Combinations"));
  buttons->addStretch();
  auto* ok = AddButton(this, buttons, "btnOK", QStringLiteral("Accept changes"));
  auto* cancel = AddButton(this, buttons, "btnCancel", QStringLiteral("Cancel"));
  top->addLayout(buttons);
  // The index is stored as it comes from the shortened list that Refresh() builds, so it counts
  // from the second entry of the logic's choices.
  connect(cmbSafe1, &QComboBox::activated, this, [this](int i) { logic.nSafe1Index = i; });
  connect(cmbSafe2, &QComboBox::activated, this, [this](int i) { logic.nSafe2Index = i; });
  // CheckCombinations() works on the logic's rows, so its results reach the "Checked" column only
  // through the refill.
  connect(check, &QPushButton::clicked, this, [this] {
    logic.CheckCombinations();
    Refresh();
  });
  connect(ok, &QPushButton::clicked, this, &TfrmValidComb::OkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  SetDialogKeys(*this, ok, cancel);
}

TfrmValidComb::~TfrmValidComb() {
  if (frmValidComb == this) frmValidComb = nullptr;
}

void TfrmValidComb::Refresh() {
  bFilling = true;
  for (int r = 1; r <= TValidCombLogic::nRows; ++r) {
    const auto& row = logic.Rows[size_t(r)];
    stgValidComb->setItem(r - 1, 0, new QTableWidgetItem(row.Texts[0]));
    for (int c = 0; c < 4; ++c) {
      // Each combo box is created on the first refill and reused afterwards. Refresh() also runs
      // from a combo box's own signal, so replacing the boxes here would take away the sender
      // while its handler is still running.
      auto* combo = qobject_cast<QComboBox*>(stgValidComb->cellWidget(r - 1, c + 1));
      if (!combo) {
        combo = new QComboBox(stgValidComb);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        stgValidComb->setCellWidget(r - 1, c + 1, combo);
        // r and c are captured by value because the loops move on. r counts from 1 as the logic
        // does, c from 0, so the light source in the top row is Choose(1, 0, i).
        connect(combo, &QComboBox::activated, this, [this, r, c](int i) {
          if (bFilling) return;
          logic.Choose(r, c, i);
          Refresh();
        });
      }
      Fill(combo, logic.Choices(c), row.Idx[size_t(c)]);
    }
  }
  // Each choice column as wide as its combo boxes, which show every name whole.
  for (int c = 0; c < 4; ++c) {
    // Starting from 130 each time lets a column shrink again when long names disappear: a widest
    // hint of 180 gives 180, one of 100 gives 130.
    int width = 130;
    for (int r = 0; r < TValidCombLogic::nRows; ++r)
      if (auto* combo = qobject_cast<QComboBox*>(stgValidComb->cellWidget(r, c + 1)))
        width = std::max(width, combo->sizeHint().width());
    stgValidComb->setColumnWidth(c + 1, width);
  }
  // Adds row header, frame on both sides and room for a vertical scroll bar to the columns, so
  // that no horizontal scrolling is needed. With the starting widths the columns take 60 + 4 * 130
  // = 580, and the minimum stays 620 until the other parts exceed 40.
  int total = stgValidComb->verticalHeader()->sizeHint().width() + 2 * stgValidComb->frameWidth() +
              style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, stgValidComb);
  for (int c = 0; c < 5; ++c) total += stgValidComb->columnWidth(c);
  stgValidComb->setMinimumWidth(std::max(620, total));
  // Choices 1 and 2 are the lower and upper filters. mid(1) leaves out their first entry, so index
  // 0 in a safe filter box is entry 1 in the table's boxes; both safe indexes must keep to this
  // shifted count.
  const QStringList l = logic.Choices(1), u = logic.Choices(2);
  Fill(cmbSafe1, l.mid(1), logic.nSafe1Index);
  Fill(cmbSafe2, u.mid(1), logic.nSafe2Index);
  bFilling = false;
}

void TfrmValidComb::showEvent(QShowEvent* e) {
  logic.Show();
  Refresh();
  QDialog::showEvent(e);
}

bool TfrmValidComb::eventFilter(QObject* watched, QEvent* e) {
  // No test for an open editor is needed, since this table's cells cannot be edited. The row
  // passed on counts from 1, and the key is consumed after the refill.
  if (watched == stgValidComb && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    const int row = stgValidComb->currentRow() + 1;
    if (key == Qt::Key_Insert || key == Qt::Key_Delete) {
      if (key == Qt::Key_Insert)
        logic.Insert(row);
      else
        logic.Delete(row);
      Refresh();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TfrmValidComb::OkClick() {
  if (logic.OK()) accept();
}

// ---- Head set-up ------------------------------------------------------------------------------

TfrmFlexHeadSetUp::TfrmFlexHeadSetUp(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmFlexHeadSetUp"));
  setWindowTitle(QStringLiteral("Detection and Stimulation Head Setup"));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Lower filter changer"), this), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Upper filter changer"), this), 0, 2);
  // Positions and changers count from 1 in captions, object names and grid cells, but from 0 in
  // the arrays. Position 3 of the upper changer is "cmbFlt32", stored at [2][1].
  for (int pos = 1; pos <= 4; ++pos) {
    grid->addWidget(new QLabel(QStringLiteral("Pos. %1").arg(pos), this), pos, 0);
    for (int changer = 1; changer <= 2; ++changer) {
      auto* c = new QComboBox(this);
      c->setObjectName(QStringLiteral("cmbFlt%1%2").arg(pos).arg(changer));
      c->setMinimumWidth(200);
      cmbFlt[size_t(pos - 1)][size_t(changer - 1)] = c;
      grid->addWidget(c, pos, changer);
      // The choice goes straight into the logic's view, so a later Refresh() shows it again
      // instead of losing it.
      connect(c, &QComboBox::activated, this, [this, pos, changer](int i) {
        if (!bFilling) logic.View.FltIndex[size_t(pos - 1)][size_t(changer - 1)] = i;
      });
    }
  }
  // The detectors follow the heading row and four filter rows, so they take grid rows 5 to 7.
  for (int d = 1; d <= 3; ++d) {
    lblDet[size_t(d - 1)] = new QLabel(QStringLiteral("Det. %1").arg(d), this);
    grid->addWidget(lblDet[size_t(d - 1)], 4 + d, 0);
    auto* c = new QComboBox(this);
    c->setObjectName(QStringLiteral("cmbDet%1").arg(d));
    cmbDet[size_t(d - 1)] = c;
    grid->addWidget(c, 4 + d, 1);
    connect(c, &QComboBox::activated, this, [this, d](int i) {
      if (!bFilling) logic.View.DetIndex[size_t(d - 1)] = i;
    });
  }
  top->addLayout(grid);
  auto* row1 = new QHBoxLayout;
  auto* edit = AddButton(this, row1, "btnEditUserFilters", QStringLiteral("Edit User Defined Filter list"));
  auto* comb = AddButton(this, row1, "btnValidComb", QStringLiteral("Define and test valid comb."));
  auto* read = AddButton(this, row1, "btnReadCatalogue", QStringLiteral("Read Filters/Detectors from file"));
  top->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addStretch();
  auto* ok = AddButton(this, row2, "btnOK", QStringLiteral("Accept changes"));
  auto* cancel = AddButton(this, row2, "btnCancel", QStringLiteral("Cancel edit and forget changes"));
  top->addLayout(row2);
  connect(ok, &QPushButton::clicked, this, &TfrmFlexHeadSetUp::OkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  SetDialogKeys(*this, ok, cancel);
  connect(edit, &QPushButton::clicked, this, [this] {
    // The filter lists are rebuilt only after an accepted edit; a cancelled one leaves the boxes
    // untouched.
    if (frmUFltEdit && ShowModal(*frmUFltEdit) == QDialog::Accepted) {
      logic.Refill();
      Refresh();
    }
  });
  connect(comb, &QPushButton::clicked, this, [this] {
    // The current choices must pass the same OK() step as "Accept changes" before combinations can
    // be defined; if it fails, the second window does not open.
    if (!logic.OK()) return;
    if (frmValidComb) ShowModal(*frmValidComb);
  });
  connect(read, &QPushButton::clicked, this, [this] {
    logic.ReadCatalogueFromFile();
    Refresh();
  });
}

TfrmFlexHeadSetUp::~TfrmFlexHeadSetUp() {
  if (frmFlexHeadSetUp == this) frmFlexHeadSetUp = nullptr;
}

void TfrmFlexHeadSetUp::Refresh() {
  bFilling = true;
  for (int pos = 0; pos < 4; ++pos)
    for (int changer = 0; changer < 2; ++changer)
      Fill(cmbFlt[size_t(pos)][size_t(changer)], logic.View.FilterItems, logic.View.FltIndex[size_t(pos)][size_t(changer)]);
  // Detectors 1 and 2 share one list, while detector 3 has its own, so its index counts in
  // DetFItems.
  Fill(cmbDet[0], logic.View.DetItems, logic.View.DetIndex[0]);
  Fill(cmbDet[1], logic.View.DetItems, logic.View.DetIndex[1]);
  Fill(cmbDet[2], logic.View.DetFItems, logic.View.DetIndex[2]);
  // Starts at 1 because detector 1 is always shown. The hidden boxes are still filled, so their
  // indexes are right when they appear.
  for (int d = 1; d < 3; ++d) {
    cmbDet[size_t(d)]->setVisible(logic.View.bDet23Visible);
    lblDet[size_t(d)]->setVisible(logic.View.bDet23Visible);
  }
  bFilling = false;
}

void TfrmFlexHeadSetUp::showEvent(QShowEvent* e) {
  logic.Show();
  Refresh();
  QDialog::showEvent(e);
}

void TfrmFlexHeadSetUp::OkClick() {
  if (logic.OK()) accept();
}
