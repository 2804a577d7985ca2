/*
 * Puts a window around a TDiscLocationLogic object, which holds the state and carries out the
 * operations. Menu actions for a search first copy the controls into the logic with TakeFields,
 * then call it; the logic answers through OnChanged, which runs Refresh to rewrite controls,
 * enabled states, result labels and table from its fields. Since Refresh itself sets controls,
 * bFilling is raised meanwhile so that their change signals do not run back into TakeFields. The
 * disc picture has its own path, DrawPicture, which redraws on a changed disc or spot count, or
 * when forced. Showing, activating and closing the window are passed to the logic as well.
 */
#include "singlegrain/dlg_check_disc_location.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "graph/ggraph.h"
#include "singlegrain/frm_xysetup.h"
#include "singlegrain/sg_guard.h"
#include "singlegrain/xy_setup_logic.h"
#include "widgets/header_bar.h"
#include "widgets/table_widget.h"

// Null until CreateCheckDiscLocationWindow has run and again once that window is destroyed, so
// users have to test it before each use.
TdlgCheckDiscLocation* dlgCheckDiscLocation = nullptr;

namespace {

// Result labels: the key the logic fills, the caption shown.
const char* const kLabels[][2] = {{"Centre:", "Centre:"},
                                  {"First angle:", "First angle:"},
                                  {"Second angle:", "Second angle:"},
                                  {"X scaling factor:", "X scaling factor:"},
                                  {"Y scaling factor:", "Y scaling factor:"},
                                  {"Diagonal distortion:", "Diagonal distortion:"},
                                  {"Hole 1:", "Hole 1:"},
                                  {"Hole 2:", "Hole 2:"},
                                  {"Hole 3:", "Hole 3:"},
                                  {"Distance 1:", "Hole 1:"},
                                  {"Distance 2:", "Hole 2:"},
                                  {"Distance 3:", "Hole 3:"}};

// The range has to go in before the value, because QSpinBox clamps setValue to the range in force
// at that moment.
QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi, int step, int value) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(lo, hi);
  s->setSingleStep(step);
  s->setValue(value);
  return s;
}

}  // namespace

// The order matters: widgets with their starting values, then the logic's callbacks, then the
// control signals, and Refresh last. Starting values set before the connects do not reach the
// logic, and the closing Refresh replaces them with the logic's own values. Refresh touches nearly
// every widget, so none may be created after it.
TdlgCheckDiscLocation::TdlgCheckDiscLocation(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgCheckDiscLocation"));
  setWindowTitle(QStringLiteral("Check Location Finding"));
  auto* top = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  top->setMenuBar(menu);
  // The actions sit directly in the menu bar without a submenu, so one click triggers them. The
  // menu bar owns them.
  auto add = [&](const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  actFindDisc = add("CheckLocation", QStringLiteral("Find &Disc"));
  actFindGrain = add("CheckGrain", QStringLiteral("Find &Grain"));
  actStop = add("StopFunction", QStringLiteral("&Stop"));
  actCopy = add("CopyResultsToClip", QStringLiteral("&Copy data to clipboard"));
  actClear = add("ClearResultsDisplay", QStringLiteral("C&lear data display"));
  actLowerLift = add("LowerLift", QStringLiteral("&Lower lift"));
  actResetEncoders = add("ResetEncoders1", QStringLiteral("&Reset encoders"));
  actExit = add("ExitWindow", QStringLiteral("E&xit"));

  auto* body = new QHBoxLayout;
  top->addLayout(body, 1);
  // Options.
  auto* options = new QVBoxLayout;
  body->addLayout(options);
  grpDisc = new QGroupBox(QStringLiteral("Disc Location Options"), this);
  grpDisc->setObjectName(QStringLiteral("grpDisc"));
  auto* fd = new QFormLayout(grpDisc);
  // The upper limit of 24 holds just until the first Refresh, which sets it from logic.DiscMax.
  spnDiscNumber = Spin(grpDisc, "spnDiscNumber", 1, 24, 1, 1);
  fd->addRow(QStringLiteral("Disc number:"), spnDiscNumber);
  spnDiscRepeat = Spin(grpDisc, "spnDiscRepeat", 0, 10000, 1, 1);
  fd->addRow(QStringLiteral("Number of times to repeat location (0 - indefinite):"), spnDiscRepeat);
  chkDiscLowerLift = new QCheckBox(grpDisc);
  chkDiscLowerLift->setObjectName(QStringLiteral("chkDiscLowerLift"));
  chkDiscLowerLift->setChecked(true);
  fd->addRow(QStringLiteral("Lower lift on completion:"), chkDiscLowerLift);
  options->addWidget(grpDisc);
  grpGrain = new QGroupBox(QStringLiteral("Grain Location Options"), this);
  grpGrain->setObjectName(QStringLiteral("grpGrain"));
  auto* fg = new QFormLayout(grpGrain);
  // The arrows step by five from the present value, not to multiples of five: 1, 6, 11 and so on.
  // Any number in the range can still be typed.
  spnGrainRepeat = Spin(grpGrain, "spnGrainRepeat", 0, 10000, 5, 1);
  fg->addRow(QStringLiteral("Number of times to repeat location (0 - indefinite):"), spnGrainRepeat);
  chkGrainLowerLift = new QCheckBox(grpGrain);
  chkGrainLowerLift->setObjectName(QStringLiteral("chkGrainLowerLift"));
  fg->addRow(QStringLiteral("Lower lift on completion:"), chkGrainLowerLift);
  chkAllGrains = new QCheckBox(grpGrain);
  chkAllGrains->setObjectName(QStringLiteral("chkAllGrains"));
  fg->addRow(QStringLiteral("Check all grain locations:"), chkAllGrains);
  spnGrainNumber = Spin(grpGrain, "spnGrainNumber", 1, 100, 1, 1);
  // The caption is a label of its own rather than a string given to the form, so that Refresh can
  // hide it together with its spin box.
  lblGrainNumber = new QLabel(QStringLiteral("Grain number:"), grpGrain);
  fg->addRow(lblGrainNumber, spnGrainNumber);
  options->addWidget(grpGrain);
  grpHoles = new QGroupBox(QStringLiteral("Hole Searching "), this);
  grpHoles->setObjectName(QStringLiteral("grpHoles"));
  auto* fh = new QVBoxLayout(grpHoles);
  rbGreen = new QRadioButton(QStringLiteral("Use Green Laser"), grpHoles);
  rbGreen->setObjectName(QStringLiteral("rbGreen"));
  rbGreen->setChecked(true);
  rbIR = new QRadioButton(QStringLiteral("Use IR Laser"), grpHoles);
  rbIR->setObjectName(QStringLiteral("rbIR"));
  fh->addWidget(rbGreen);
  fh->addWidget(rbIR);
  options->addWidget(grpHoles);
  options->addStretch();

  // Results and picture.
  auto* middle = new QVBoxLayout;
  body->addLayout(middle);
  auto* grpResults = new QGroupBox(this);
  auto* gr = new QGridLayout(grpResults);
  // The grid row is counted separately from the entries because the heading above the distances
  // uses a row too: the first nine results take rows 0 to 8, the heading row 9 and the distances
  // rows 10 to 12.
  int row = 0;
  for (const auto& entry : kLabels) {
    const QString key = QString::fromUtf8(entry[0]);
    if (key == QStringLiteral("Distance 1:"))
      gr->addWidget(new QLabel(QStringLiteral("Calculated distances from centre (µm)"), grpResults), row++, 0, 1, 2);
    gr->addWidget(new QLabel(QString::fromUtf8(entry[1]), grpResults), row, 0);
    auto* l = new QLabel(grpResults);
    // The name comes from the key, not the caption, as "Hole 1:" is a caption twice: the two
    // labels become lblHole1 and lblDistance1. The key is copied first because remove() changes
    // the string it is called on.
    l->setObjectName(QStringLiteral("lbl") + QString(key).remove(QLatin1Char(' ')).remove(QLatin1Char(':')));
    l->setMinimumWidth(110);
    gr->addWidget(l, row++, 1);
    // Refresh looks up logic.Labels by this same key, so a key in kLabels must match the logic's
    // spelling exactly, colon included, or its label stays empty.
    ResultLabels[key] = l;
  }
  middle->addWidget(grpResults);
  pbxDisc = new TDiscPictureBox(this);
  pbxDisc->setObjectName(QStringLiteral("pbxDisc"));
  pbxDisc->setFixedSize(250, 250);
  middle->addWidget(pbxDisc);
  middle->addStretch();

  // Graphs.
  auto* graphs = new QVBoxLayout;
  body->addLayout(graphs, 1);
  grfScan = new TGGraph(this);
  grfScan->setObjectName(QStringLiteral("grfScan"));
  grfScan->SetXLabel(QStringLiteral("Distance"));
  grfScan->SetYLabel(QStringLiteral("Refl."));
  grfScan->SetXSeries(1);
  grfScan->SetYSeries(2);
  grfScan->SetGraphType(TGraphType::Line);
  grfScan->SetSymbolType(TSymbolType::None);
  grfScan->SetForceXToZero(false);
  grfScan->SetForceYToZero(false);
  // Reflections run to thousands: the gaps follow the labels, so no caption is covered.
  grfScan->SetAutoGaps(true);
  grfScan->setMinimumSize(360, 200);
  graphs->addWidget(grfScan, 1);
  grfChange = new TGGraph(this);
  grfChange->setObjectName(QStringLiteral("grfChange"));
  grfChange->SetXLabel(QStringLiteral("Distance (µm)"));
  grfChange->SetYLabel(QStringLiteral("Change in Refl."));
  grfChange->SetXSeries(1);
  grfChange->SetYSeries(2);
  grfChange->SetGraphType(TGraphType::Line);
  grfChange->SetSymbolType(TSymbolType::None);
  grfChange->SetForceXToZero(false);
  grfChange->SetAutoGaps(true);
  grfChange->setMinimumSize(360, 150);
  graphs->addWidget(grfChange, 1);
  lblGoodness = new QLabel(this);
  lblGoodness->setObjectName(QStringLiteral("lblGoodness"));
  graphs->addWidget(lblGoodness);

  // The single row is a placeholder; Refresh sets the row count from logic.Rows.
  grdResults = new TTableWidget(1, TDiscLocationLogic::kColumns, this);
  grdResults->setObjectName(QStringLiteral("grdResults"));
  grdResults->setHorizontalHeaderLabels(TDiscLocationLogic::Headings());
  grdResults->verticalHeader()->hide();
  grdResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdResults->setMinimumHeight(150);
  grdResults->horizontalHeader()->setDefaultSectionSize(70);
  // A heading wider than the design's 70 pixels ("Diag. Distort.") gets the width it needs.
  for (int c = 0; c < TDiscLocationLogic::kColumns; ++c)
    grdResults->setColumnWidth(c, std::max(70, grdResults->horizontalHeader()->sectionSizeHint(c)));
  top->addWidget(grdResults);
  hdrStatus = new THeaderBarWidget(this);
  hdrStatus->setObjectName(QStringLiteral("hdrStatus"));
  top->addWidget(hdrStatus);

  // The logic and its locator share the same two graphs. The graphs are child widgets, which Qt
  // deletes after the members of this class are gone, so these pointers stay valid for as long as
  // the logic lives.
  logic.ScanGraph = grfScan;
  logic.ChangeGraph = grfChange;
  logic.Locator.ScanGraph = grfScan;
  logic.Locator.ChangeGraph = grfChange;
  logic.OnChanged = [this] { Refresh(); };
  // Qt keeps override cursors on a stack, so each call with true needs its own call with false
  // before the former cursor returns. A false with nothing on the stack does nothing.
  logic.OnBusyCursor = [](bool on) {
    if (on)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
  };
  logic.OnClearGraphs = [this] {
    grfScan->ClearData();
    grfChange->ClearData();
  };
  // The marks are not part of the graph's data, so they are drawn again from this hook after the
  // graph has painted, on top of the curve.
  grfScan->OnAfterPaint = [this](TGGraph* g, TGraphCanvas& c) { DrawMarks(g, c); };

  // TakeFields comes first so that the search runs with what the controls show now.
  connect(actFindDisc, &QAction::triggered, this, [this] { SGGuard([&] { TakeFields(); logic.CheckLocation(); }); });
  connect(actFindGrain, &QAction::triggered, this, [this] { SGGuard([&] { TakeFields(); logic.CheckGrain(); }); });
  connect(actStop, &QAction::triggered, this, [this] { SGGuard([&] { logic.StopFunction(); }); });
  // The logic may refuse to leave, and then the window stays open. If it agrees, accept() ends in
  // done(), which calls logic.FormClose().
  connect(actExit, &QAction::triggered, this, [this] {
    SGGuard([&] {
      if (logic.ExitWindow()) accept();
    });
  });
  connect(actCopy, &QAction::triggered, this, [this] { SGGuard([&] { CopyResultsToClip(); }); });
  connect(actClear, &QAction::triggered, this, [this] { SGGuard([&] { logic.ClearResultsDisplay(); }); });
  connect(actLowerLift, &QAction::triggered, this, [this] { SGGuard([&] { logic.LowerLift(); }); });
  connect(actResetEncoders, &QAction::triggered, this, [this] { SGGuard([&] { logic.ResetEncodersClick(); }); });
  // An edit by the user goes into the logic and comes straight back through Refresh, which updates
  // what depends on it: ticking chkAllGrains hides the grain number. Without the bFilling test,
  // the setters in Refresh would call this again in the middle of the fill, and TakeFields would
  // copy controls not yet filled over newer values in the logic.
  auto fields = [this] {
    if (bFilling) return;
    TakeFields();
    Refresh();
  };
  connect(spnDiscNumber, &QSpinBox::valueChanged, this, fields);
  connect(spnDiscRepeat, &QSpinBox::valueChanged, this, fields);
  connect(spnGrainRepeat, &QSpinBox::valueChanged, this, fields);
  connect(spnGrainNumber, &QSpinBox::valueChanged, this, fields);
  connect(chkDiscLowerLift, &QCheckBox::toggled, this, fields);
  connect(chkGrainLowerLift, &QCheckBox::toggled, this, fields);
  connect(chkAllGrains, &QCheckBox::toggled, this, fields);  // AllGrainsOrNot
  // One connection serves both radio buttons: they share a parent and exclude each other, so
  // choosing green switches rbIR off and fires the same signal.
  connect(rbIR, &QRadioButton::toggled, this, fields);
  // Forced, because a resize changes neither disc nor spot count and the plain call would return
  // without drawing.
  pbxDisc->OnResized = [this] { DrawPicture(true); };
  resize(1150, 720);
  Refresh();
}

TdlgCheckDiscLocation::~TdlgCheckDiscLocation() {
  // The test keeps the destruction of an older window from clearing the pointer to a newer one.
  if (dlgCheckDiscLocation == this) dlgCheckDiscLocation = nullptr;
}

void TdlgCheckDiscLocation::TakeFields() {
  // While an operation runs, the disc number in the logic stays as it is, whatever the field
  // holds; the other options below are copied at any time.
  if (!logic.Running() && logic.DiscNumber != spnDiscNumber->value()) {
    // The picture follows the disc-number field.
    logic.DiscNumber = spnDiscNumber->value();
    // The spots belong to the former disc, so they go when the number changes. Going from 3 to 7
    // while idle sets DiscNumber and DrawnDisc to 7 and empties Spots, and the next
    // DrawPicture(false) sees a different disc and redraws.
    logic.DrawnDisc = logic.DiscNumber;
    logic.Spots.clear();
  }
  logic.DiscRepeat = spnDiscRepeat->value();
  logic.DiscLowerLift = chkDiscLowerLift->isChecked();
  logic.GrainRepeat = spnGrainRepeat->value();
  logic.GrainLowerLift = chkGrainLowerLift->isChecked();
  logic.AllGrains = chkAllGrains->isChecked();
  logic.GrainNumber = spnGrainNumber->value();
  logic.UseIR = rbIR->isChecked();
}

void TdlgCheckDiscLocation::Refresh() {
  // The flag has to cover every setter down to where it is dropped, as each of them may emit a
  // change signal that leads to TakeFields.
  bFilling = true;
  // The maximum goes before the value, since setValue clamps. With a limit of 24 still in force, a
  // disc number of 30 would be shown as 24 even though DiscMax allows it. Lowering the limit can
  // itself change the value and emit a signal, which bFilling absorbs.
  spnDiscNumber->setMaximum(logic.DiscMax);
  spnDiscNumber->setValue(logic.DiscNumber);
  spnDiscRepeat->setValue(logic.DiscRepeat);
  chkDiscLowerLift->setChecked(logic.DiscLowerLift);
  spnGrainRepeat->setValue(logic.GrainRepeat);
  chkGrainLowerLift->setChecked(logic.GrainLowerLift);
  chkAllGrains->setChecked(logic.AllGrains);
  spnGrainNumber->setValue(logic.GrainNumber);
  (logic.UseIR ? rbIR : rbGreen)->setChecked(true);
  lblGrainNumber->setVisible(!logic.AllGrains);
  spnGrainNumber->setVisible(!logic.AllGrains);
  bFilling = false;

  const bool talk = logic.LinkActionsEnabled();
  actFindDisc->setEnabled(talk);
  actFindGrain->setEnabled(talk);
  actResetEncoders->setEnabled(talk);
  actLowerLift->setEnabled(logic.LowerLiftEnabled());
  actStop->setEnabled(logic.StopEnabled());
  grpDisc->setEnabled(logic.OptionGroupsEnabled());
  grpGrain->setEnabled(logic.OptionGroupsEnabled());
  grpHoles->setEnabled(!logic.Running());
  spnDiscNumber->setEnabled(logic.DiscNumberEnabled());

  ShowStatus(hdrStatus, logic.Status);
  // A label whose key is absent from logic.Labels is emptied, so removing an entry there is enough
  // to clear it on screen.
  for (auto& [caption, label] : ResultLabels) {
    auto it = logic.Labels.find(caption);
    label->setText(it == logic.Labels.end() ? QString() : it->second);
  }
  lblGoodness->setText(logic.Goodness);

  const int rows = int(logic.Rows.size());
  // Shrinking the table deletes the items of the dropped rows; growing it leaves new cells without
  // items, which the loop below fills.
  if (grdResults->rowCount() != rows) grdResults->setRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < TDiscLocationLogic::kColumns; ++c) {
      const QString& text = logic.Rows[size_t(r)][c];
      // Cells are touched only where the text differs, so frequent refreshes cause little
      // repainting. An empty text gets no item, but an existing item is set to empty text rather
      // than removed.
      QTableWidgetItem* item = grdResults->item(r, c);
      if (!item) {
        if (text.isEmpty()) continue;
        grdResults->setItem(r, c, new QTableWidgetItem(text));
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
  // With six rows or more the view follows the last one; up to five rows the user's scroll
  // position is left alone.
  if (rows > 5) grdResults->scrollToBottom();
  // The picture is drawn when the window shows (showEvent) and while it shows.
  if (isVisible()) DrawPicture(false);
}

void TdlgCheckDiscLocation::DrawPicture(bool force) {
  // Spots are compared by count, not by content, so a caller that needs a redraw with the same
  // disc and the same number of spots has to pass force.
  if (!force && nDrawnDisc == logic.DrawnDisc && nDrawnSpots == logic.Spots.size()) return;
  // Recorded before the drawing, so that a disc whose drawing throws is not tried again on each
  // Refresh, only when the disc or the spot count changes or a call is forced.
  nDrawnDisc = logic.DrawnDisc;
  nDrawnSpots = logic.Spots.size();
  const TXYSetupLogic geometry;
  try {
    geometry.ShowDisc(logic.DrawnDisc, pbxDisc->Picture);
    // The spots go into the same picture as the disc, so they have to follow ShowDisc to lie on
    // top of it.
    for (const auto& s : logic.Spots)
      geometry.ShowLaserPosn(logic.DrawnDisc, s.X, s.Y, s.Light, pbxDisc->Picture);
  } catch (const std::exception&) {
    // A disc entry whose position cannot be drawn leaves the picture as it was.
  }
  pbxDisc->update();
}

void TdlgCheckDiscLocation::DrawMarks(TGGraph* g, TGraphCanvas& c) {
  // Just the first entry of ScanMarks is drawn, and nothing while the list is empty.
  if (!logic.ScanMarks.empty()) DrawScanMarks(g, c, logic.ScanMarks.front());
}

// The logic reports progress to a THeaderBar. The local class below adapts a QStatusBar to that
// interface, so the same search can report to either.
bool TdlgCheckDiscLocation::DiscPositionConfirmed(int DiscNumber, QChar LightSource, TGGraph* grp,
                                                  QStatusBar* bar) {
  // The progress texts into the bar's message.
  class TBarStatus : public THeaderBar {
  public:
    explicit TBarStatus(QStatusBar* b) : b(b) {}
    void ClearSections() override {
      text.clear();
      if (b) b->clearMessage();
    }
    // A status bar shows one message at a time, so the sections are kept here and the joined text
    // is shown anew with each addition: "Disc 3" followed by "Scanning" reads "Disc 3 Scanning".
    void AddSection(const QString& t) override {
      text << t;
      if (b) b->showMessage(text.join(QLatin1Char(' ')));
    }
    QStringList Sections() const override { return text; }

  private:
    QStatusBar* b;
    QStringList text;
  } status(bar);
  // The adapter lives on the stack and is valid only during this call. Without a bar the logic
  // gets a null header rather than an adapter with nowhere to write.
  return logic.DiscPositionConfirmed(DiscNumber, LightSource, grp, bar ? &status : nullptr);
}

void TdlgCheckDiscLocation::CopyResultsToClip() {
  if (QClipboard* cb = QApplication::clipboard()) cb->setText(logic.ClipboardText());
}

void TdlgCheckDiscLocation::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  SGGuard([&] {
    // The logic gets the field values before Show() so that it starts from what the window
    // displays. The picture is then forced, because Refresh leaves it undrawn while the window is
    // hidden.
    TakeFields();
    logic.Show();
    DrawPicture(true);
  });
  // The first activation reads the carousel; a platform that does not activate the window
  // (offscreen) gets it from the event loop.
  QTimer::singleShot(0, this, [this] {
    // The window may have been hidden again before the event loop gets here, hence the test. On
    // platforms that do activate the window, Activate() is called from event() as well, so the
    // logic has to accept more than one call for one showing.
    if (isVisible()) SGGuard([&] { logic.Activate(); });
  });
}

bool TdlgCheckDiscLocation::event(QEvent* e) {
  // This event arrives each time the window becomes active, not just after it is shown. It is
  // still handed to QDialog afterwards.
  if (e->type() == QEvent::WindowActivate) SGGuard([&] { logic.Activate(); });
  return QDialog::event(e);
}

void TdlgCheckDiscLocation::done(int r) {
  // accept(), reject() and closing the frame all end in done(), so this one call covers each of
  // them. It comes before the base call, which hides the dialog.
  SGGuard([&] { logic.FormClose(); });
  QDialog::done(r);
}

TdlgCheckDiscLocation* CreateCheckDiscLocationWindow() {
  // Created without a parent, so Qt does not delete it with another window. A second call would
  // redirect the global pointer and leave the earlier window to its owner.
  auto* w = new TdlgCheckDiscLocation;
  w->hide();
  dlgCheckDiscLocation = w;
  return w;
}
