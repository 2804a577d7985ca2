/*
 * Builds the calibration page and keeps its controls in step with `TBasicCalView`. What the user
 * types goes into the view directly or through a method of the logic, and buttons call the logic
 * method they were given. In the other direction the window's `Changed` signal runs `Refresh`,
 * which copies the view into the controls with their signals blocked, so that a value shown is not
 * mistaken for one entered.
 */
#include "console/tabs/tab_basic_cal.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "console/tabs/tab_support.h"
#include "widgets/typed_spin_box.h"
#include "console/main_window/helmdeck_logic.h"
#include "widgets/set_shown.h"

namespace {
// Rows of a label and its field: the label takes the room the field leaves and wraps in it, so a
// long label is never cut (the labels of this tab are long, the window has a fixed size).
class TGridForm : public QGridLayout {
public:
  explicit TGridForm(QWidget* parent) : QGridLayout(parent) {
    setColumnStretch(0, 1);
    setVerticalSpacing(2);
    // Narrow margins: six groups share the fixed page under a tab bar of two rows.
    setContentsMargins(8, 4, 8, 4);
  }
  // The row number moves on only with the second item, so that label and field share a row.
  void addRow(QWidget* label, QWidget* field) {
    addWidget(label, nRow, 0);
    addWidget(field, nRow++, 1);
  }
  void addRow(QWidget* label, QLayout* field) {
    addWidget(label, nRow, 0);
    addLayout(field, nRow++, 1);
  }
  // A row without a label spans both columns.
  void addRow(QLayout* row) { addLayout(row, nRow++, 0, 1, 2); }
  void addRow(QWidget* row) { addWidget(row, nRow++, 0, 1, 2); }

private:
  // The next free row. Items added past `addRow` would not be counted and could land on top of a
  // later row.
  int nRow = 0;
};

// A form label that wraps rather than being cut; one that wraps beside its field keeps the room
// of its lines when the page is short (the tab bar may take two rows).
QLabel* Wrapped(const QString& text, QWidget* parent, int lines = 1) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  // `lines` is the caller's estimate of the wrapped height: 2 at a line spacing of 15 pixels
  // reserves 30. A single line needs no minimum.
  if (lines > 1) l->setMinimumHeight(lines * l->fontMetrics().lineSpacing());
  return l;
}
}  // namespace

// The member pointer ties the box to its field in the view, for writing here and for reading in
// `Refresh`. `textEdited` fires for typing only, not for `setText`, so showing a value does not
// write it back. The width is measured on six digits, one more than 65535 has.
QLineEdit* TBasicCalTab::Edit(const char* name, QString TBasicCalView::*field, QWidget* parent,
                              bool readOnly) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(readOnly);
  // A 16-bit word in full.
  e->setFixedWidth(e->fontMetrics().horizontalAdvance("655350") + 12);
  TBasicCalLogic* b = &basic;
  if (!readOnly)
    connect(e, &QLineEdit::textEdited, this, [b, field](const QString& t) { b->View.*field = t; });
  // `Refresh` walks this list, so a box created without this function would never show its field.
  edits.emplace_back(e, field);
  return e;
}

// `click` is copied into the lambda, so the same few lines serve any parameterless method of the
// logic. The checked state that `clicked` carries is dropped.
QPushButton* TBasicCalTab::Button(const char* name, const QString& caption, QWidget* parent,
                                  void (TBasicCalLogic::*click)()) {
  auto* p = new QPushButton(caption, parent);
  p->setObjectName(name);
  TBasicCalLogic* b = &basic;
  connect(p, &QPushButton::clicked, this, [b, click] { (b->*click)(); });
  return p;
}

// Row 0 holds the light source, rows 1 to 3 the six groups in two columns. The signals are
// connected after the controls exist, because `Refresh` uses all of them.
TBasicCalTab::TBasicCalTab(THelmdeckLogic& logic, TBasicCalLogic& basic, QWidget* parent)
    : QWidget(parent), logic(logic), basic(basic) {
  setObjectName("tabBasicCalibration");
  auto* grid = new QGridLayout(this);
  grid->setVerticalSpacing(2);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Light source:", this));
  cboFLightSource = new QComboBox(this);
  cboFLightSource->setObjectName("cboFLightSource");
  cboFLightSource->addItems(TBasicCalLogic::LightSources());
  top->addWidget(cboFLightSource);
  top->addStretch(1);
  grid->addLayout(top, 0, 0, 1, 2);

  const auto group = [&](const char* name, const QString& caption, int row, int col) {
    auto* g = new QGroupBox(caption, this);
    g->setObjectName(name);
    grid->addWidget(g, row, col);
    return g;
  };
  // `b` may be null for a row with one button.
  const auto buttons = [&](TGridForm* f, QPushButton* a, QPushButton* b) {
    auto* h = new QHBoxLayout;
    h->addWidget(a);
    if (b) h->addWidget(b);
    f->addRow(h);
  };

  QGroupBox* g = group("grpFeedback", "Feed-back calibration parameters", 1, 0);
  // Constructed with the group as parent, the form becomes the group's layout and is owned by it.
  // `g` and `f` are then reused for each further group.
  auto* f = new TGridForm(g);
  f->addRow(Wrapped("Feedback corresponding to 100 power (MaxV_FB):", g, 2),
            Edit("edtMaxV_FB", &TBasicCalView::sMaxV_FB, g));
  f->addRow(Wrapped("Driving voltage limit (AbsMaxV_led):", g),
            Edit("edtAbsMaxV_led", &TBasicCalView::sAbsMaxV_led, g));
  f->addRow(Wrapped("Driving current limit (AbsMaxV_cur):", g),
            Edit("edtAbsMaxV_cur", &TBasicCalView::sAbsMaxV_cur, g));
  buttons(f, Button("btnReadFeedback", "Read", g, &TBasicCalLogic::ReadFeedbackClick),
          Button("btnWriteFeedback", "Write", g, &TBasicCalLogic::WriteFeedbackClick));

  g = group("grpIntegration", "Integration time parameters", 2, 0);
  f = new TGridForm(g);
  f->addRow(Wrapped("Long integration time (ms):", g),
            Edit("edtLongIntTime", &TBasicCalView::sLongIntTime, g));
  f->addRow(Wrapped("Short integration time (ms):", g),
            Edit("edtShortIntTime", &TBasicCalView::sShortIntTime, g));
  f->addRow(Wrapped("V_led threshold between long and short integration time:", g, 2),
            Edit("edtVThres", &TBasicCalView::sVThres, g));
  buttons(f, Button("btnReadIntegration", "Read", g, &TBasicCalLogic::ReadIntegrationClick),
          Button("btnWriteIntegration", "Write", g, &TBasicCalLogic::WriteIntegrationClick));

  g = group("grpCalPoints", "Power cal. parameters", 3, 0);
  f = new TGridForm(g);
  f->addRow(Wrapped("Number of M cal points", g), Edit("edtMnofPt", &TBasicCalView::sMnofPt, g));
  buttons(f, Button("btnReadCalPoints", "Read", g, &TBasicCalLogic::ReadCalPointsClick),
          Button("btnWriteCalPoints", "Write", g, &TBasicCalLogic::WriteCalPointsClick));

  g = group("grpRegulation", "Regulation parameters", 1, 1);
  f = new TGridForm(g);
  f->addRow(Wrapped("P:", g), Edit("edtP", &TBasicCalView::sP, g));
  f->addRow(Wrapped("I:", g), Edit("edtI", &TBasicCalView::sI, g));
  f->addRow(Wrapped("D:", g), Edit("edtD", &TBasicCalView::sD, g));
  f->addRow(Wrapped("Reg start", g), Edit("edtRegStart", &TBasicCalView::sRegStart, g));
  f->addRow(Wrapped("Reg treshold ", g), Edit("edtRegTres", &TBasicCalView::sRegTres, g));
  buttons(f, Button("btnReadRegulation", "Read", g, &TBasicCalLogic::ReadRegulationClick),
          Button("btnWriteRegulation", "Write", g, &TBasicCalLogic::WriteRegulationClick));

  g = group("grpAdjust", "Adjust output", 2, 1);
  f = new TGridForm(g);
  spnV_led = new TTypedSpinBox(g);
  spnV_led->setObjectName("spnV_led");
  // The limits of a 16-bit word; the arrows move in steps of 500, typing reaches the values
  // between.
  spnV_led->setRange(0, 65535);
  spnV_led->setSingleStep(500);
  f->addRow(Wrapped("Driving voltage (V_led):", g, 2), spnV_led);
  {
    auto* h = new QHBoxLayout;
    h->addWidget(Button("btnCWon", "CWon", g, &TBasicCalLogic::CWonClick));
    h->addWidget(Button("btnCWoff", "CW off", g, &TBasicCalLogic::CWoffClick));
    h->addWidget(Button("btnRdy", "Rdy?", g, &TBasicCalLogic::RdyClick));
    lblRdy = new QLabel(g);
    lblRdy->setObjectName("lblRdy");
    h->addWidget(lblRdy);
    f->addRow(h);
  }
  // The measured values are read-only, so these boxes have no path into the view and are filled by
  // `Refresh` alone.
  auto* fb = new QHBoxLayout;
  fb->addWidget(Edit("edtV_FB", &TBasicCalView::sV_FB, g, true));
  fb->addWidget(new QLabel("std (per mil):", g));
  fb->addWidget(Edit("edtV_FB_dev", &TBasicCalView::sV_FB_dev, g, true));
  f->addRow(Wrapped("Feedback voltage (V_FB):", g, 2), fb);
  auto* cur = new QHBoxLayout;
  cur->addWidget(Edit("edtV_cur", &TBasicCalView::sV_cur, g, true));
  cur->addWidget(new QLabel("std (per mil):", g));
  cur->addWidget(Edit("edtV_cur_dev", &TBasicCalView::sV_cur_dev, g, true));
  f->addRow(Wrapped("Driving current (V_cur) [mA]:", g, 2), cur);
  chkSafeFlt = new QCheckBox("Check safe filter?", g);
  chkSafeFlt->setObjectName("chkSafeFlt");
  // Kept in a member, unlike the other buttons, because `Refresh` enables and disables it.
  btnMeasure = Button("btnMeasure", "Measure", g, &TBasicCalLogic::MeasureClick);
  buttons(f, Button("btnReadAdjust", "Read", g, &TBasicCalLogic::ReadAdjustClick), btnMeasure);
  f->addRow(chkSafeFlt);

  g = group("grpParameterBlock", "Parameter block", 3, 1);
  f = new TGridForm(g);
  spnBlockSize = new TTypedSpinBox(g);
  spnBlockSize->setObjectName("spnBlockSize");
  spnBlockSize->setRange(1, 65535);
  spnBlockSize->setSingleStep(256);
  f->addRow(Wrapped("Block size in bytes", g), spnBlockSize);
  buttons(f, Button("btnStoreInFile", "Store in file", g, &TBasicCalLogic::StoreInFileClick),
          Button("btnLoadFromFile", "Load from file", g, &TBasicCalLogic::LoadFromFileClick));
  pgbBlock = new QProgressBar(g);
  pgbBlock->setObjectName("pgbBlock");
  // Shown only while a block is read or written; its room is kept so that nothing moves.
  KeepRoomWhenHidden(pgbBlock);
  f->addRow(pgbBlock);
  // Row 4 is empty and takes the spare height, which keeps the groups together at the top.
  grid->setRowStretch(4, 1);

  // `basic` is the constructor's reference parameter here, so the pointer leads to the caller's
  // object and stays usable after the constructor returns. That object must live as long as these
  // connections.
  TBasicCalLogic* b = &basic;
  // `activated` reports choices by the user only, not `setCurrentIndex`.
  connect(cboFLightSource, &QComboBox::activated, this, [b](int i) { b->SelectLightSource(i); });
  // What is typed is judged as typed (a spin box shows its last valid value once it is left).
  connect(spnV_led, &TTypedSpinBox::UserTextChanged, this, [b](const QString& t) { b->TypedV_led(t); });
  connect(spnBlockSize, &TTypedSpinBox::UserTextChanged, this, [b](const QString& t) { b->TypedBlockSize(t); });
  // `toggled` also fires when the program sets the box, so `Refresh` depends on its blocker here.
  connect(chkSafeFlt, &QCheckBox::toggled, this, [b](bool on) { b->SetCheckSafeFilter(on); });
  connect(&logic, &THelmdeckLogic::Changed, this, &TBasicCalTab::Refresh);
  // Fills the controls once, without waiting for a first `Changed`.
  Refresh();
}

// Can run at any moment, also while the user is typing, so text boxes and spin boxes are touched
// only where they differ from the view.
void TBasicCalTab::Refresh() {
  const TBasicCalView& v = basic.View;
  for (auto& [edit, field] : edits)
    if (edit->text() != v.*field) {
      QSignalBlocker block(edit);
      // `setText` moves the cursor to the end. While the user types, `textEdited` has already
      // brought the field level with the box, so the comparison above skips it.
      edit->setText(v.*field);
    }
  // The blockers last until the function returns and so cover each setter below.
  QSignalBlocker b1(cboFLightSource), b2(spnV_led), b3(spnBlockSize), b4(chkSafeFlt);
  cboFLightSource->setCurrentIndex(v.nLightSource);
  // Only a changed value is shown: a text being typed stays.
  if (spnV_led->value() != v.nV_led) spnV_led->setValue(v.nV_led);
  if (spnBlockSize->value() != v.nBlockSize) spnBlockSize->setValue(v.nBlockSize);
  chkSafeFlt->setChecked(basic.CheckSafeFilter());
  lblRdy->setText(v.sRdy);
  btnMeasure->setEnabled(v.bMeasureEnabled);
  SetShown(pgbBlock, v.bProgressVisible);
  // The maximum is at least 1, because a bar with the range 0 to 0 shows Qt's endless busy
  // animation. It is set before the value, since a value beyond the current maximum is ignored.
  pgbBlock->setMaximum(std::max(1, v.nProgressMax));
  // Held to the maximum for the same reason: progress 300 of 256 is shown as 256.
  pgbBlock->setValue(std::min(v.nProgress, std::max(1, v.nProgressMax)));
}
