/*
 * Builds one control for each entry of the `SystemParams` table and keeps it in a map by parameter
 * number, so that the table decides which controls exist and in what order. User input goes to
 * `TReaderSettingsLogic` under that number, and `Refresh`, run on `THelmdeckLogic::Changed`,
 * writes the logic's values back through the same maps. Values are passed on without a range check
 * here. `bRefreshing` and signal blockers keep values written by `Refresh` from returning as
 * input.
 */
#include "console/tabs/tab_reader_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

#include "widgets/gspin.h"
#include "widgets/typed_spin_box.h"

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/reader_settings_logic.h"
#include "widgets/set_shown.h"

TReaderSettingsTab::TReaderSettingsTab(THelmdeckLogic& logic, TReaderSettingsLogic& settings,
                                       QWidget* parent)
    : QWidget(parent), logic(logic), settings(settings) {
  setObjectName("tabReaderSettings");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  TReaderSettingsLogic* s = &settings;
  int row = 0, col = 0;
  // Fills a column from the top and moves to the next after 14 rows: the 14th control lands in row
  // 13, `row` becomes 14 and wraps to 0. Row 14 thus stays free for the Read and Send buttons.
  const auto place = [&](QWidget* w, int span = 1) {
    grid->addWidget(w, row, col, span, 1);
    row += span;
    if (row >= 14) {
      row = 0;
      ++col;
    }
  };
  for (const TSysParam& p : SystemParams()) {
    const int n = p.nNumber;
    QWidget* frame = nullptr;
    if (p.kind == TParamKind::pkInt || p.kind == TParamKind::pkDecimal) {
      frame = new QWidget(this);
      auto* h = new QHBoxLayout(frame);
      h->setContentsMargins(0, 0, 0, 0);
      auto* label = new QLabel(QString::fromUtf8(p.sLabel), frame);
      QWidget* box = nullptr;
      if (p.fStep > 0 && p.kind == TParamKind::pkInt) {
        // A spin edit with the parameter's range and step. Its text is the logic's: a value the
        // controller gave outside the range shows as it is (and "Send" refuses it).
        auto* spin = new TTypedSpinBox(frame);
        spin->setRange(int(p.fMin), int(p.fMax));
        spin->setSingleStep(int(p.fStep));
        // The text measured is the lower limit if that is negative, otherwise the upper one. Two
        // more digits and 30 pixels are added: an upper limit of 250 is measured as "25000".
        spin->setFixedWidth(
            spin->fontMetrics().horizontalAdvance(QString::number(qint64(p.fMin) < 0 ? p.fMin : p.fMax) + "00") + 30);
        Spins[n] = spin;
        // What is typed goes to the logic as typed ("Send" judges it), not as the box shows it
        // once it is left.
        connect(spin, &TTypedSpinBox::UserTextChanged, this, [this, s, n](const QString& t) {
          if (!bRefreshing) s->SetText(n, t.trimmed());
        });
        box = spin;
      } else if (p.fStep > 0) {
        // The decimal spin edit (two decimals).
        auto* spin = new TGSpinEdit(frame);
        spin->SetMinValue(float(p.fMin));
        spin->SetMaxValue(float(p.fMax));
        spin->SetIncrement(float(p.fStep));
        spin->SetDisplayPrecision(2);
        spin->setFixedWidth(80);
        // Stored as a plain `QLineEdit`, so `Refresh` sets its text and does not go through the
        // spin edit's own value.
        Edits[n] = spin;
        connect(spin, &TGSpinEdit::UserTextChanged, this, [this, s, n](const QString& t) {
          if (!bRefreshing) s->SetText(n, t.trimmed());
        });
        box = spin;
      } else {
        auto* edit = new QLineEdit(frame);
        edit->setFixedWidth(70);
        Edits[n] = edit;
        // Needs no `bRefreshing` test, since `textEdited` is not sent for `setText`.
        connect(edit, &QLineEdit::textEdited, this, [s, n](const QString& t) { s->SetText(n, t); });
        box = edit;
      }
      box->setObjectName(p.sControl);
      if (p.sHint) box->setToolTip(QString::fromUtf8(p.sHint));
      label->setBuddy(box);
      h->addWidget(label, 1);
      h->addWidget(box);
      // Kept because this caption is not fixed: `Refresh` replaces it with the window's
      // `sComOutLabel`. It stays null if the table has no such box.
      if (n == 13) lblComOut = label;
    } else if (p.kind == TParamKind::pkCheck) {
      auto* box = new QCheckBox(QString::fromUtf8(p.sLabel), this);
      box->setObjectName(p.sControl);
      // The check box carries its own caption, so it serves as the frame that is hidden with the
      // parameter.
      frame = box;
      Checks[n] = box;
      connect(box, &QCheckBox::toggled, this, [this, s, n](bool on) {
        if (!bRefreshing) s->SetChecked(n, on);
      });
    } else {
      auto* group = new QGroupBox(QString::fromUtf8(p.sLabel), this);
      // Parameter 7 is two radio buttons of their own (rdb500, rdb700).
      group->setObjectName(n == 7 ? "grpMaxTemp" : p.sControl);
      auto* h = new QHBoxLayout(group);
      h->setContentsMargins(4, 0, 4, 0);
      auto* buttons = new QButtonGroup(group);
      for (int i = 0; i < p.Items.size(); ++i) {
        auto* rb = new QRadioButton(p.Items[i], group);
        if (n == 7) rb->setObjectName(i == 0 ? "rdb500" : "rdb700");
        // The button's id is its place in `p.Items`. `SetIndex` receives that id and `Refresh`
        // compares it with `nIndex`, so the order of the items carries meaning.
        buttons->addButton(rb, i);
        h->addWidget(rb);
      }
      frame = group;
      Choices[n] = buttons;
      connect(buttons, &QButtonGroup::idClicked, this, [s, n](int id) { s->SetIndex(n, id); });
    }
    Frames[n] = frame;
    place(frame);
  }
  auto* buttons = new QWidget(this);
  auto* h = new QHBoxLayout(buttons);
  h->setContentsMargins(0, 6, 0, 0);
  cmdRead = new QPushButton("Read", buttons);
  cmdRead->setObjectName("cmdRead");
  cmdSend = new QPushButton("Send", buttons);
  cmdSend->setObjectName("cmdSend");
  h->addWidget(cmdRead);
  h->addWidget(cmdSend);
  grid->addWidget(buttons, 14, 0, 1, 2);
  // The empty row below the buttons takes the spare height, which keeps the controls together at
  // the top.
  grid->setRowStretch(15, 1);
  connect(cmdRead, &QPushButton::clicked, this, [s] { s->QNRead(); });
  connect(cmdSend, &QPushButton::clicked, this, [s] { s->SendClick(); });
  connect(&logic, &THelmdeckLogic::Changed, this, &TReaderSettingsTab::Refresh);
  Refresh();
}

void TReaderSettingsTab::Refresh() {
  if (bRefreshing) return;
  bRefreshing = true;
  // Not const, because the focus request at the end is cleared in the view itself.
  TReaderSettingsView& v = settings.View;
  for (const TSysParam& p : SystemParams()) {
    const int n = p.nNumber;
    const TParamValue& pv = v.Params[n];
    SetShown(Frames[n], pv.bVisible);
    // The box's text is compared trimmed, as it was sent for the spin edits: a typed "12 " matches
    // a held "12" and is not rewritten under the caret.
    if (auto it = Edits.find(n); it != Edits.end() && it->second->text().trimmed() != pv.sText) {
      QSignalBlocker block(it->second);
      it->second->setText(pv.sText);
    }
    if (auto it = Spins.find(n); it != Spins.end() && it->second->cleanText() != pv.sText) {
      QSpinBox* spin = it->second;
      QSignalBlocker block(spin);
      bool ok = false;
      const int value = pv.sText.trimmed().toInt(&ok);
      if (ok) {
        // The range is widened first, because `setValue` would clamp. With limits 0 to 100 and a
        // value of 250 the range becomes 0 to 250 and 250 is shown; a later 50 brings it back to 0
        // to 100.
        spin->setRange(std::min(int(p.fMin), value), std::max(int(p.fMax), value));
        spin->setValue(value);
      } else {
        // Text that is not a whole number cannot be shown by a spin box, so the box is emptied.
        spin->clear();
      }
    }
    if (auto it = Checks.find(n); it != Checks.end()) {
      QSignalBlocker block(it->second);
      it->second->setChecked(pv.bChecked);
    }
    if (auto it = Choices.find(n); it != Choices.end()) {
      QButtonGroup* g = it->second;
      // An exclusive group refuses to uncheck its checked button. With exclusivity off, an index
      // that matches no id, such as -1, leaves all buttons unchecked.
      g->setExclusive(false);
      for (QAbstractButton* b : g->buttons()) {
        QSignalBlocker block(b);
        b->setChecked(g->id(b) == pv.nIndex);
      }
      g->setExclusive(true);
    }
  }
  if (lblComOut) lblComOut->setText(logic.View.sComOutLabel);
  cmdSend->setEnabled(v.bSendEnabled);
  cmdRead->setEnabled(v.bReadEnabled && logic.bOnline);
  // A focus request works once: the name is looked up among the object names given in the
  // constructor, then cleared even if nothing was found, so that later refreshes do not pull the
  // focus away from the user.
  if (!v.sFocus.isEmpty()) {
    if (QWidget* f = findChild<QWidget*>(v.sFocus)) f->setFocus();
    v.sFocus.clear();
  }
  bRefreshing = false;
}
