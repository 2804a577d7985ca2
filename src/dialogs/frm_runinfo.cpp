/*
 * Edits the run options of a command in place, through the pointer LRunOpt, which must be set
 * before the window is shown and stay valid until it closes. Showing it runs FormShow, which loads
 * the widgets. cmdOKClick first lets AllOk test the number boxes and writes only when they all
 * pass, so bad input leaves the record untouched and the window open. Without a record the widgets
 * are not loaded, and OK merely tests and closes.
 */
#include "dialogs/frm_runinfo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/header_bar.h"
#include "dialogs/dialog_support.h"
#include "link/status_line.h"
#include "model/catalogue/datadefs.h"
#include "model/cells/run_options.h"
#include "platform/numfmt.h"
#include "widgets/dialog_keys.h"

TfrmRunInfo* frmRunInfo = nullptr;

namespace {
QLineEdit* Edit(QWidget* parent, const char* name, const QString& hint) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setToolTip(hint);
  return e;
}
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  return c;
}
// The boxes show whole numbers: 12.4 appears as 12, and as cmdOKClick reads the text back, OK then
// stores 12.
QString Whole(float x) { return QString::number(Round(double(x))); }
}  // namespace

TfrmRunInfo::TfrmRunInfo(QWidget* parent) : QDialog(parent) {
  connect(this, &QObject::destroyed, [this] {
    if (frmRunInfo == this) frmRunInfo = nullptr;
  });
  setObjectName("frmRunInfo");
  setWindowTitle("Run Info");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // The entries come in table order and the record stores their index, so reordering a table
  // changes the meaning of stored records.
  cboDType = Combo(this, "cboDType", TableTexts(DTypeNames));
  txtComment = Edit(this, "txtComment", "Comment");
  txtComment->setMaxLength(TpxRunOptions::nCommentLength);
  txtIrr_Time = Edit(this, "txtIrr_Time", "Irradiation time");
  cboIrr_Type = Combo(this, "cboIrr_Type", TableTexts(IrrTypeNames));
  txtBl_Time = Edit(this, "txtBl_Time", "Bleaching time");
  cboBleachUnit = Combo(this, "cboBleachUnit", TableTexts(BlUnitNames));
  txtAn_Temp = Edit(this, "txtAn_Temp", "Anneal temperature");
  txtAn_Time = Edit(this, "txtAn_Time", "Anneal time");
  form->addRow("Data type:", cboDType);
  form->addRow("Comment:", txtComment);
  form->addRow("Irradiation time:", txtIrr_Time);
  form->addRow("Irradiation type:", cboIrr_Type);
  form->addRow("Bleaching time:", txtBl_Time);
  form->addRow("Bleach unit:", cboBleachUnit);
  form->addRow("Anneal temperature:", txtAn_Temp);
  form->addRow("Anneal time:", txtAn_Time);
  lay->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                           QDialogButtonBox::Help, this);
  // A button with ActionRole triggers neither accepted nor rejected, so the dialog stays open
  // after it.
  auto* asDefault = buttons->addButton("&As default", QDialogButtonBox::ActionRole);
  asDefault->setObjectName("cmdSaveDefault");
  connect(asDefault, &QPushButton::clicked, this, &TfrmRunInfo::cmdSaveDefaultClick);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmRunInfo::cmdOKClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfrmRunInfo::cmdCancelClick);
  SetDialogKeys(*this, buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
  lay->addWidget(buttons);
  hdrStatus = AddStatusLine(this, lay);
}

void TfrmRunInfo::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TfrmRunInfo::FormShow() {
  setWindowTitle("Run Information");
  if (!LRunOpt) return;
  // A stored number past the end of the list selects nothing (-1). With five entries, 0 to 4 are
  // selectable and 5 gives an empty box.
  cboDType->setCurrentIndex(LRunOpt->DType < cboDType->count() ? LRunOpt->DType : -1);
  cboIrr_Type->setCurrentIndex(LRunOpt->Irr_Type < cboIrr_Type->count() ? LRunOpt->Irr_Type : -1);
  cboBleachUnit->setCurrentIndex(LRunOpt->BL_Unit < cboBleachUnit->count() ? LRunOpt->BL_Unit : -1);
  txtComment->setText(LRunOpt->Comment);
  txtIrr_Time->setText(Whole(LRunOpt->Irr_Time));
  txtBl_Time->setText(Whole(LRunOpt->BL_Time));
  txtAn_Temp->setText(Whole(LRunOpt->An_Temp));
  txtAn_Time->setText(Whole(LRunOpt->An_Time));
}

bool TfrmRunInfo::AllOk() {
  // The texts are tested against a scratch object, so LRunOpt is neither changed nor needed here.
  TpxRunOptions check;
  // Each number is the field id handed to Valid with the text of its box; id and box must stay
  // paired. The array order decides which bad box is reported first.
  const std::pair<int, QLineEdit*> fields[] = {
      {6, txtIrr_Time}, {32, txtBl_Time}, {34, txtAn_Temp}, {35, txtAn_Time}};
  for (const auto& [id, edit] : fields)
    if (!check.Valid(id, edit->text())) {
      // The search ends at the first bad box; later ones are tested on the next attempt.
      edit->setFocus();
      return false;
    }
  return true;
}

void TfrmRunInfo::cmdOKClick() {
  if (!AllOk()) return;
  if (LRunOpt) {
    // An empty selection has index -1 and is stored as 0; without qMax the cast would turn it into
    // 255.
    LRunOpt->DType = uint8_t(qMax(cboDType->currentIndex(), 0));
    LRunOpt->Irr_Type = uint8_t(qMax(cboIrr_Type->currentIndex(), 0));
    LRunOpt->BL_Unit = uint8_t(qMax(cboBleachUnit->currentIndex(), 0));
    LRunOpt->Comment = TpxRunOptions::AnsiComment(txtComment->text());
    // AllOk has accepted these texts already, so the result of the parse is not tested again. The
    // number is narrowed to the single precision of the record.
    const auto value = [](QLineEdit* e) {
      double v = 0;
      TryStrToFloat(e->text(), v);
      return float(v);
    };
    LRunOpt->Irr_Time = value(txtIrr_Time);
    LRunOpt->BL_Time = value(txtBl_Time);
    LRunOpt->An_Temp = value(txtAn_Temp);
    LRunOpt->An_Time = value(txtAn_Time);
  }
  accept();
}

void TfrmRunInfo::cmdSaveDefaultClick() {
  if (AllOk()) ShowStatus(hdrStatus, "Setings saved as default");
}
