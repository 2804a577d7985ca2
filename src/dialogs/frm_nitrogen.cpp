/*
 * Edits a nitrogen record that the dialog holds by value. Showing the window runs FormShow, which
 * fills the widgets from LNitrogen; OKBtnClick writes them back and accepts, while Cancel rejects
 * and leaves the record alone. The ids of the radio buttons are the stored values, so the order of
 * the captions in the constructor is part of the data format.
 */
#include "dialogs/frm_nitrogen.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "widgets/header_bar.h"
#include "dialogs/dialog_support.h"
#include "platform/numfmt.h"
#include "widgets/dialog_keys.h"

TfrmNitrogen* frmNitrogen = nullptr;

namespace {
// The position of a caption in items becomes its button id, which checkedId returns later. The
// group belongs to the box and the box to the parent, so nobody has to delete them.
QButtonGroup* RadioGroup(QWidget* parent, QVBoxLayout* into, const QString& objectName,
                         const QString& title, const QStringList& items) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(objectName);
  auto* lay = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], box);
    b->setObjectName(objectName + QString::number(i));
    group->addButton(b, i);
    lay->addWidget(b);
  }
  into->addWidget(box);
  return group;
}
}  // namespace

TfrmNitrogen::TfrmNitrogen(QWidget* parent) : QDialog(parent) {
  // The global is cleared only if it still points at this dialog, so destroying a second instance
  // does not disturb it.
  connect(this, &QObject::destroyed, [this] {
    if (frmNitrogen == this) frmNitrogen = nullptr;
  });
  setObjectName("frmNitrogen");
  setWindowTitle("Nitrogen");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* text = new QLabel(
      "Use this box to control whether the flow of nitrogen in the reader is started, stopped or "
      "ignored during this operation. To see when nitrogen is flowing through the reader during a "
      "sequence, select to 'Show Nitrogen Use' in the Sequence Options.",
      this);
  text->setWordWrap(true);
  lay->addWidget(text);
  rgpStart = RadioGroup(this, lay, "rgpStart", "Start",
                        {"&Ignore Nitrogen", "Nitrogen &Off", "&Nitrogen Flow"});
  txtFlow = new QLineEdit(this);
  txtFlow->setObjectName("txtFlow");
  txtFlow->setToolTip("Seconds of nitrogen flow");
  lay->addWidget(txtFlow);
  rgpEnd = RadioGroup(this, lay, "rgpEnd", "End", {"I&gnore Nitrogen", "Nitrogen O&ff"});
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                           QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmNitrogen::OKBtnClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfrmNitrogen::CancelBtnClick);
  SetDialogKeys(*this, buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
  lay->addWidget(buttons);
  hdrStatus = AddStatusLine(this, lay);
}

void TfrmNitrogen::showEvent(QShowEvent* event) {
  // Filling on each showing drops edits left over from a cancelled one.
  FormShow();
  QDialog::showEvent(event);
}

void TfrmNitrogen::FormShow() {
  // A value without a button, such as 3, leaves the earlier choice standing.
  if (auto* b = rgpStart->button(LNitrogen.snFlow)) b->setChecked(true);
  txtFlow->setText(QString::number(LNitrogen.nSeconds));
  rgpEnd->button(LNitrogen.bStop ? 1 : 0)->setChecked(true);
}

void TfrmNitrogen::OKBtnClick() {
  const int start = rgpStart->checkedId();
  // checkedId is -1 when nothing is chosen; snFlow then keeps its value.
  if (start >= 0) LNitrogen.snFlow = uint8_t(start);
  LNitrogen.bStop = rgpEnd->checkedId() == 1;
  int seconds = 0;
  // Text that is no whole number does not block OK: "abc" is stored as 10 seconds, " 25 " as 25.
  LNitrogen.nSeconds = TryStrToInt(txtFlow->text().trimmed(), seconds) ? seconds : 10;
  accept();
}
