/*
 * Shows the sample names in a table and edits them on the dialog's own copy, Samples. FormShow
 * copies the names into column 1 and cmdOKClick copies them back, so the caller fills Samples
 * before showing the window and reads it after acceptance. The table row equals the sample
 * position, counted from 1, because row 0 is a heading made of ordinary cells.
 */
#include "dialogs/frm_samples.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "widgets/header_bar.h"
#include "dialogs/dialog_support.h"
#include "link/status_line.h"
#include "widgets/dialog_keys.h"
#include "widgets/table_widget.h"

TfrmSamples* frmSamples = nullptr;

namespace {
// Column 1 takes at most 20 characters (the mask's length).
class TNameDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The limit is set on the editor itself, so typing stops at the maximum. An editor that is no
  // line edit passes through unchanged.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setMaxLength(String20::nMaxLen);
    return w;
  }
};
}  // namespace

TfrmSamples::TfrmSamples(QWidget* parent) : QDialog(parent) {
  connect(this, &QObject::destroyed, [this] {
    if (frmSamples == this) frmSamples = nullptr;
  });
  setObjectName("frmSamples");
  setWindowTitle("Sample Names");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  // One row more than there are positions: 48 samples need rows 0 to 48.
  sgrSampleNames = new TTableWidget(kSamplePositions + 1, 2, this);
  sgrSampleNames->setObjectName("sgrSampleNames");
  sgrSampleNames->horizontalHeader()->hide();
  sgrSampleNames->verticalHeader()->hide();
  // The table does not take ownership of a delegate, so it is passed as the parent to have it
  // deleted with the table.
  sgrSampleNames->setItemDelegateForColumn(1, new TNameDelegate(sgrSampleNames));
  auto* head = new QTableWidgetItem("Sample Description");
  // With ItemIsEnabled as the only flag the cell can be neither selected nor edited; the corner
  // and the labels in column 0 get the same.
  head->setFlags(Qt::ItemIsEnabled);
  sgrSampleNames->setItem(0, 1, head);
  auto* corner = new QTableWidgetItem();
  corner->setFlags(Qt::ItemIsEnabled);
  sgrSampleNames->setItem(0, 0, corner);
  for (int i = 1; i <= kSamplePositions; ++i) {
    auto* label = new QTableWidgetItem("Sample " + QString::number(i));
    label->setFlags(Qt::ItemIsEnabled);
    sgrSampleNames->setItem(i, 0, label);
    // Every name cell gets an item, even an empty one, because FormShow and cmdOKClick use item(i,
    // 1) without a null test.
    sgrSampleNames->setItem(i, 1, new QTableWidgetItem(QString()));
  }
  sgrSampleNames->horizontalHeader()->setStretchLastSection(true);
  lay->addWidget(sgrSampleNames, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                           QDialogButtonBox::Help, this);
  auto* asDefault = buttons->addButton("&As default", QDialogButtonBox::ActionRole);
  asDefault->setObjectName("cmdSaveDefault");
  asDefault->hide();
  connect(asDefault, &QPushButton::clicked, this, &TfrmSamples::cmdSaveDefaultClick);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmSamples::cmdOKClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfrmSamples::cmdCancelClick);
  SetDialogKeys(*this, buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
  lay->addWidget(buttons);
  hdrStatus = AddStatusLine(this, lay);
  resize(360, 480);
}

void TfrmSamples::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TfrmSamples::FormShow() {
  // Starts at 1 to leave the heading alone; Samples is indexed by the same number.
  for (int i = 1; i <= kSamplePositions; ++i)
    sgrSampleNames->item(i, 1)->setText(Samples[size_t(i)].Text());
}

void TfrmSamples::cmdOKClick() {
  // The length is cut once more because the delegate limits only its own editor. A text of 25
  // characters would be stored as its first 20.
  for (int i = 1; i <= kSamplePositions; ++i)
    Samples[size_t(i)].SetText(sgrSampleNames->item(i, 1)->text().left(String20::nMaxLen));
  accept();
}

void TfrmSamples::cmdSaveDefaultClick() { ShowStatus(hdrStatus, "Settings saved as default..."); }
