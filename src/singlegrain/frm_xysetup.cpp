/*
 * Builds the set-up window and the measurement display, and takes screenshots of both. In the
 * set-up window, edits reach the logic object through change handlers, and values come back
 * through Refresh, which raises bFilling so that those handlers ignore its own writes. The logic
 * draws disc pictures into the image of a TDiscPictureBox, which merely copies that image when
 * painted. The measurement display holds no disc data; ShowDisc and ShowLaserPosn of the set-up
 * window can draw into its picture box.
 */
#include "singlegrain/frm_xysetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "graph/ggraph.h"
#include "link/status_line.h"
#include "widgets/dialog_keys.h"
#include "widgets/gspin.h"
#include "widgets/header_bar.h"
#include "widgets/window_shot.h"

// Both pointers start out null, and code that uses them tests them first. Each window's destructor
// clears its own.
TfrmXYSetUp* frmXYSetUp = nullptr;
TfrmSGLLDisplay* frmSGLLDisplay = nullptr;

// ---- Picture box ------------------------------------------------------------------------------

TDiscPictureBox::TDiscPictureBox(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a mouse button is held, and the coordinate
  // read-out would not follow a plain hover.
  setMouseTracking(true);
  setMinimumSize(50, 50);
}

// Copies the finished image unscaled to the top left corner. No drawing of the disc happens here,
// so whoever changes Picture must call update() afterwards.
void TDiscPictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Picture.Image());
}

// The image takes the new size before the callback runs, so a redraw made from OnResized already
// works with the final dimensions.
void TDiscPictureBox::resizeEvent(QResizeEvent*) {
  Picture.Resize(size());
  if (OnResized) OnResized();
}

// Positions are relative to the box, with the fraction cut off. They can be negative while a
// button is held and the mouse is dragged beyond the left or top edge.
void TDiscPictureBox::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(int(e->position().x()), int(e->position().y()));
}

// No move event follows once the mouse is outside, so (-1, -1) tells the listener to blank its
// read-out.
void TDiscPictureBox::leaveEvent(QEvent*) {
  if (OnMouseMove) OnMouseMove(-1, -1);
}

// ---- Set-up window ------------------------------------------------------------------------------

TGSpinEdit* TfrmXYSetUp::AddSpin(QWidget* parent, QFormLayout* form, const char* name, const QString& caption,
                                 float lo, float hi, float step, int decimals, std::function<float()> get,
                                 std::function<void(float)> set, bool geometry) {
  // Creates one numeric field, adds it to the form and records how its value travels to and from
  // the logic. The get and set functions are kept in bindings, where Refresh and TakeFields find
  // them.
  auto* e = new TGSpinEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->SetMinValue(lo);
  e->SetMaxValue(hi);
  e->SetIncrement(step);
  e->SetDisplayPrecision(decimals);
  // Of the fields made here, just the three distortion values, with 4 decimals, take this branch.
  if (decimals > 3) e->SetDecimals(decimals);
  e->setMinimumWidth(90);
  form->addRow(caption, e);
  bindings.push_back({e, std::move(get), std::move(set), geometry});
  // Connected after the limits and precision are set, so a text change during that set-up cannot
  // reach the logic.
  connect(e, &QLineEdit::textChanged, this, [this, geometry] {
    if (bFilling) return;
    // Takes the values of all bound fields, not just the edited one. That is harmless while
    // widgets and logic agree, but during Refresh it would copy old text over new values, hence
    // the bFilling test above.
    TakeFields();
    if (geometry) Redraw();
  });
  return e;
}

TfrmXYSetUp::TfrmXYSetUp(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmXYSetUp"));
  setWindowTitle(QStringLiteral("Single Grain System Set Up"));
  auto* top = new QVBoxLayout(this);
  pages = new QTabWidget(this);
  top->addWidget(pages);
  // FIELD expands to two arguments of AddSpin, the getter and the setter. The lambdas refer to
  // logic.F itself, which lives as long as the window, so they stay valid after the constructor
  // returns. The setter casts back to the member's own type, so an integer member loses a
  // fraction.
  TXYSetupFields& F = logic.F;
#define FIELD(member) [&F] { return float(F.member); }, [&F](float v) { F.member = decltype(F.member)(v); }

  // Page 1.
  auto* page1 = new QWidget;
  pages->addTab(page1, QStringLiteral("Default Disc Position and Search Parameters"));
  auto* p1 = new QHBoxLayout(page1);
  auto* left = new QVBoxLayout;
  p1->addLayout(left);
  auto* grpDist = new QGroupBox(QStringLiteral("Initial Distortion Values"), page1);
  auto* fDist = new QFormLayout(grpDist);
  AddSpin(grpDist, fDist, "spnXCorrection", QStringLiteral("X Correction Factor:"), 0.1f, 2, 0.001f, 4, FIELD(XDistortion));
  AddSpin(grpDist, fDist, "spnYCorrection", QStringLiteral("Y Correction Factor:"), 0.1f, 2, 0.001f, 4, FIELD(YDistortion));
  AddSpin(grpDist, fDist, "spnDiagDistortion", QStringLiteral("Diagonal Distortion:"), -90, 90, 0.1f, 4, FIELD(DiagDistortion));
  left->addWidget(grpDist);
  auto* grpIR = new QGroupBox(QStringLiteral("Offset of IR laser from the Green laser "), page1);
  auto* fIR = new QFormLayout(grpIR);
  AddSpin(grpIR, fIR, "spnIRXOffset", QStringLiteral("X Offset (µm): "), -5000, 5000, 5, 0, FIELD(IRXOffset));
  AddSpin(grpIR, fIR, "spnIRYOffset", QStringLiteral("Y Offset (µm): "), -5000, 5000, 5, 0, FIELD(IRYOffset));
  left->addWidget(grpIR);
  left->addStretch();
  auto* grpSearch = new QGroupBox(QStringLiteral("Search Parameters "), page1);
  auto* fS = new QFormLayout(grpSearch);
  AddSpin(grpSearch, fS, "spnHoleChecks", QStringLiteral("Number of times to check each locating hole:"), 1, 20, 1, 0, FIELD(HoleChecks));
  AddSpin(grpSearch, fS, "spnGrainChecks", QStringLiteral("Number of times to check each grain hole:"), 1, 20, 1, 0, FIELD(GrainChecks));
  AddSpin(grpSearch, fS, "spnLocationScan", QStringLiteral("Length of main scans (µm):"), 1, 10000, 10, 0, FIELD(LocationScan));
  AddSpin(grpSearch, fS, "spnGrainScan", QStringLiteral("Length of grain check scans (µm):"), 1, 10000, 10, 0, FIELD(GrainScan));
  AddSpin(grpSearch, fS, "spnFirstSearch", QStringLiteral("Length of first search scans (µm):"), 1, 10000, 10, 0, FIELD(FirstSearch));
  AddSpin(grpSearch, fS, "spnScanSpeed", QStringLiteral("Scan speed (µm/s):"), 250, 5000, 50, 0, FIELD(ScanSpeed));
  AddSpin(grpSearch, fS, "spnHoleThreshold", QStringLiteral("Threshold for hole location (arb units):"), 1, 65535, 10, 0, FIELD(HoleThreshold));
  AddSpin(grpSearch, fS, "spnGreenScanPower", QStringLiteral("Green Laser power for hole searching (%):"), 3, 100, 1, 1, FIELD(GreenScanPower));
  AddSpin(grpSearch, fS, "spnIRScanPower", QStringLiteral("IR Laser power for hole searching (%):"), 0.2f, 100, 0.2f, 1, FIELD(IRScanPower));
  AddSpin(grpSearch, fS, "spnGreenFSD", QStringLiteral("Detector reading for 1 mW green laser power"), 1, 65535, 1, 0, FIELD(GreenFSD));
  AddSpin(grpSearch, fS, "spnIRFSD", QStringLiteral("Detector reading for 1 mW IR laser power"), 1, 65535, 1, 0, FIELD(IRFSD));
  AddSpin(grpSearch, fS, "spnScanRes1", QStringLiteral("First scan interval (um/point)"), 1, 100, 1, 0, FIELD(ScanRes1));
  AddSpin(grpSearch, fS, "spnScanRes2", QStringLiteral("Second scan interval (um/point)"), 1, 100, 1, 0, FIELD(ScanRes2));
  cmbCurveFit = new QComboBox(grpSearch);
  cmbCurveFit->setObjectName(QStringLiteral("cmbCurveFit"));
  cmbCurveFit->addItems({QStringLiteral("Original"), QStringLiteral("Original + Least Squares"), QStringLiteral("Least Squares")});
  fS->addRow(QStringLiteral("Marker hole curve fitting"), cmbCurveFit);
  // The activated signal comes only from a choice by the user, not from setCurrentIndex, so this
  // handler needs no bFilling test.
  connect(cmbCurveFit, &QComboBox::activated, this, [this](int i) { logic.F.CurveFitAlg = i; });
  p1->addWidget(grpSearch);

  // Page 2.
  auto* page2 = new QWidget;
  pages->addTab(page2, QStringLiteral("Individual Disc Positions and Disc Description  "));
  auto* p2 = new QHBoxLayout(page2);
  auto* col = new QVBoxLayout;
  p2->addLayout(col);
  auto* grpDisc = new QGroupBox(QStringLiteral("Single Grain Disc description "), page2);
  auto* fD = new QFormLayout(grpDisc);
  // The trailing true marks a field that shapes the disc picture: each edit of it also redraws the
  // sample. The fields of the first page leave it false.
  spnColumns = AddSpin(grpDisc, fD, "spnColumns", QStringLiteral("No.of columns:"), 1, 32767, 1, 0, FIELD(NColumns), true);
  spnRows = AddSpin(grpDisc, fD, "spnRows", QStringLiteral("No. of rows:"), 1, 32767, 1, 0, FIELD(NRows), true);
  AddSpin(grpDisc, fD, "spnColumnSpacing", QStringLiteral("Spacing (µm):"), 1, 10000, 10, 0, FIELD(ColumnSpacing), true);
  AddSpin(grpDisc, fD, "spnRowSpacing", QStringLiteral("Spacing (µm):"), 0, 10000, 10, 0, FIELD(RowSpacing), true);
  AddSpin(grpDisc, fD, "spnPos1X", QStringLiteral("X (µm):"), -20000, 20000, 25, 0, FIELD(Pos1X), true);
  AddSpin(grpDisc, fD, "spnPos1Y", QStringLiteral("Y (µm):"), -20000, 20000, 25, 0, FIELD(Pos1Y), true);
  // The angles are plain text edits, kept in the logic as strings. They have no entry in bindings,
  // so their own handlers and explicit lines in Refresh carry them.
  edtGridAngle = new QLineEdit(grpDisc);
  edtGridAngle->setObjectName(QStringLiteral("edtGridAngle"));
  edtGridAngle->installEventFilter(this);
  fD->addRow(QStringLiteral("Angle of the grid relative to the identifier holes:"), edtGridAngle);
  AddSpin(grpDisc, fD, "spnDiscDiameter", QStringLiteral("Disc diameter (µm):"), 1, 20000, 20, 0, FIELD(DiscDiameter), true);
  AddSpin(grpDisc, fD, "spnMarkerDistance", QStringLiteral("Dist. from disc centre to identifier (µm):"), 0, 5000, 50, 0, FIELD(MarkerDistance), true);
  AddSpin(grpDisc, fD, "spnSampleHole", QStringLiteral("Sample hole diameter (µm):"), 1, 5000, 10, 0, FIELD(SampleHoleDiameter), true);
  AddSpin(grpDisc, fD, "spnMarkerDiameter", QStringLiteral("Diameter of identifier hole (µm):"), 1, 5000, 10, 0, FIELD(MarkerDiameter), true);
  col->addWidget(grpDisc);
  auto* grpPos = new QGroupBox(QStringLiteral("Initial Estimates of Disc Positions (Green) "), page2);
  auto* fP = new QFormLayout(grpPos);
  // Disc number and centre are left out of bindings on purpose of their handlers: a new disc
  // number loads other details, and a centre edit goes through EditPosition together with the
  // angle.
  spnDisc = new TGSpinEdit(grpPos);
  spnDisc->setObjectName(QStringLiteral("spnDiscNumber"));
  spnDisc->SetMinValue(0);
  spnDisc->SetMaxValue(48);
  spnDisc->SetDisplayPrecision(0);
  lblDiscNumber = new QLabel(QStringLiteral("Disc number:"), grpPos);
  fP->addRow(lblDiscNumber, spnDisc);
  spnXCentre = new TGSpinEdit(grpPos);
  spnXCentre->setObjectName(QStringLiteral("spnXCentre"));
  spnXCentre->SetMaxValue(25000);
  spnXCentre->SetIncrement(10);
  spnXCentre->SetDisplayPrecision(0);
  fP->addRow(QStringLiteral("X position of disc centre (µm):"), spnXCentre);
  spnYCentre = new TGSpinEdit(grpPos);
  spnYCentre->setObjectName(QStringLiteral("spnYCentre"));
  spnYCentre->SetMaxValue(25000);
  spnYCentre->SetIncrement(10);
  spnYCentre->SetDisplayPrecision(0);
  fP->addRow(QStringLiteral("Y position of disc centre (µm):"), spnYCentre);
  edtDiscAngle = new QLineEdit(grpPos);
  edtDiscAngle->setObjectName(QStringLiteral("edtDiscAngle"));
  edtDiscAngle->installEventFilter(this);
  fP->addRow(QStringLiteral("Angle of disc relative to scanner:"), edtDiscAngle);
  col->addWidget(grpPos);
  auto* picCol = new QVBoxLayout;
  pbxSample = new TDiscPictureBox(page2);
  pbxSample->setObjectName(QStringLiteral("pbxSample"));
  pbxSample->setMinimumSize(300, 300);
  picCol->addWidget(pbxSample, 1);
  auto* readout = new QHBoxLayout;
  lblX = new QLabel(QStringLiteral("-"), page2);
  lblX->setObjectName(QStringLiteral("lblX"));
  lblY = new QLabel(QStringLiteral("-"), page2);
  lblY->setObjectName(QStringLiteral("lblY"));
  readout->addWidget(new QLabel(QStringLiteral("X:"), page2));
  readout->addWidget(lblX);
  readout->addWidget(new QLabel(QStringLiteral("Y:"), page2));
  readout->addWidget(lblY);
  picCol->addLayout(readout);
  p2->addLayout(picCol, 1);
#undef FIELD

  auto* buttons = new QHBoxLayout;
  auto* read = new QPushButton(QStringLiteral("Read Setup from file"), this);
  read->setObjectName(QStringLiteral("btnReadSetup"));
  auto* defaults = new QPushButton(QStringLiteral("Set Defaults"), this);
  defaults->setObjectName(QStringLiteral("btnSetDefaults"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKBtn"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  buttons->addWidget(read);
  buttons->addWidget(defaults);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  hdrStatus = new THeaderBarWidget(this);
  hdrStatus->setObjectName(QStringLiteral("hdrStatus"));
  top->addWidget(hdrStatus);

  connect(ok, &QPushButton::clicked, this, &TfrmXYSetUp::OkClick);
  connect(cancel, &QPushButton::clicked, this, &TfrmXYSetUp::CancelClick);
  connect(defaults, &QPushButton::clicked, this, &TfrmXYSetUp::SetDefaultsClick);
  connect(read, &QPushButton::clicked, this, &TfrmXYSetUp::ReadSetupClick);
  // Stores the raw text, so a half-typed angle reaches the logic and the picture as it stands.
  connect(edtGridAngle, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (bFilling) return;
    logic.F.sGridAngle = t;
    Redraw();
  });
  // Shared by the X, Y and angle edits. Whichever one changes, all three current values are handed
  // over together, with X and Y cut to whole micrometres.
  auto position = [this] {
    if (bFilling) return;
    logic.EditPosition(int(spnXCentre->Value()), int(spnYCentre->Value()), edtDiscAngle->text());
    Redraw();
  };
  connect(spnXCentre, &QLineEdit::textChanged, this, position);
  connect(spnYCentre, &QLineEdit::textChanged, this, position);
  connect(edtDiscAngle, &QLineEdit::textChanged, this, position);
  connect(spnDisc, &QLineEdit::textChanged, this, [this] {
    if (bFilling) return;
    // The logic switches to the chosen disc first; Refresh then shows that disc's details. Refresh
    // also writes the disc number back, and bFilling stops that write from starting this handler
    // again.
    logic.ShowDiscDetails(int(spnDisc->Value()));
    Refresh();
    Redraw();
  });
  // Runs when the edit is finished, not at each key: typing 12 passes through 1, and SetColumns
  // should see just the 12. Setting text from code does not emit editingFinished, so no bFilling
  // test is needed. Refresh then shows whatever the logic settled on.
  connect(spnColumns, &QLineEdit::editingFinished, this, [this] {
    logic.SetColumns(int(spnColumns->Value()));
    Refresh();
    Redraw();
  });
  connect(spnRows, &QLineEdit::editingFinished, this, [this] {
    logic.SetRows(int(spnRows->Value()));
    Refresh();
    Redraw();
  });
  // A resized image has to be drawn anew for its new dimensions, which the box cannot do alone
  // because the disc data is in the logic.
  pbxSample->OnResized = [this] { Redraw(); };
  // Negative coordinates, including the (-1, -1) sent on leaving, show a dash. Each axis is tested
  // by itself, so dragging out to the left blanks X while Y goes on.
  pbxSample->OnMouseMove = [this](int x, int y) {
    lblX->setText(x < 0 ? QStringLiteral("-") : logic.ReadOutX(x, pbxSample->Picture));
    lblY->setText(y < 0 ? QStringLiteral("-") : logic.ReadOutY(y, pbxSample->Picture));
  };
  // Must follow the creation of the child widgets, as later ones would be missed. The two angle
  // edits already have this filter; Qt then moves it to the front instead of calling it twice.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  // Enter accepts the settings; Esc and the frame's close undo an unconfirmed position as Cancel.
  SetDialogKeys(*this, ok, cancel);
  // Fills the widgets from the logic once, so they hold its values before the first edit calls
  // TakeFields.
  Refresh();
}

TfrmXYSetUp::~TfrmXYSetUp() {
  // The test leaves the pointer alone if it has meanwhile been set to another window.
  if (frmXYSetUp == this) frmXYSetUp = nullptr;
}

// Copies the bound fields to the logic. Disc number, centre, both angles and the curve fit are not
// bound and arrive through their own handlers.
void TfrmXYSetUp::TakeFields() {
  for (const TBinding& b : bindings) b.set(b.edit->Value());
}

// Do not nest calls: the inner one would clear bFilling while the outer one is still writing. The
// handlers that test the flag return before they could call back in here.
void TfrmXYSetUp::Refresh() {
  bFilling = true;
  for (const TBinding& b : bindings) b.edit->SetValue(b.get());
  cmbCurveFit->setCurrentIndex(logic.F.CurveFitAlg);
  edtGridAngle->setText(logic.F.sGridAngle);
  spnDisc->SetValue(float(logic.F.nDiscNumber));
  spnXCentre->SetValue(float(logic.F.XCentre));
  spnYCentre->SetValue(float(logic.F.YCentre));
  edtDiscAngle->setText(logic.F.sDiscAngle);
  lblDiscNumber->setText(logic.sDiscLabel);
  bFilling = false;
}

// update() only queues a repaint; the image itself is complete before that.
void TfrmXYSetUp::Redraw() {
  logic.DrawOwnPicture(pbxSample->Picture);
  pbxSample->update();
}

// The logic prepares its state first, then the widgets take it over, and the picture is drawn from
// the same state. The window opens on the first tab whichever one was used last.
void TfrmXYSetUp::showEvent(QShowEvent* e) {
  logic.Show();
  Refresh();
  pages->setCurrentIndex(0);
  Redraw();
  QDialog::showEvent(e);
}

// Runs on each way of hiding the window, so the logic's Hide step follows both an accepted and a
// cancelled dialog.
void TfrmXYSetUp::hideEvent(QHideEvent* e) {
  logic.Hide();
  Refresh();
  QDialog::hideEvent(e);
}

bool TfrmXYSetUp::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && (watched == edtGridAngle || watched == edtDiscAngle)) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      auto* edit = static_cast<QLineEdit*>(watched);
      // Up steps the angle by 1 and Down by -1. Since setText emits textChanged, the step reaches
      // the logic and the picture just like typing. Returning true keeps the key from the edit
      // itself.
      edit->setText(TXYSetupLogic::StepAngle(edit->text(), key == Qt::Key_Up ? 1 : -1));
      return true;
    }
  }
  // Mouse entry and keyboard focus both bring up the hint. The event is not consumed, so the
  // widget still handles it normally.
  if ((e->type() == QEvent::Enter || e->type() == QEvent::FocusIn) && watched->isWidgetType())
    ShowHintInStatus(watched, hdrStatus);
  return QDialog::eventFilter(watched, e);
}

void TfrmXYSetUp::OkClick() {
  // The fields are gathered before the logic judges them. If OK() returns false the dialog stays
  // open. On success accept() hides the window, so hideEvent, with the logic's Hide, has run
  // before the last Refresh.
  TakeFields();
  if (logic.OK()) accept();
  Refresh();
}

void TfrmXYSetUp::CancelClick() {
  // The logic goes back first, because reject() hides the window and hideEvent then refills the
  // widgets from it.
  logic.Cancel();
  reject();
}

void TfrmXYSetUp::SetDefaultsClick() {
  // The dialog closes as accepted only if the logic reports true; otherwise it stays open and
  // shows the logic's current values.
  if (logic.SetDefaults()) accept();
  Refresh();
}

void TfrmXYSetUp::ReadSetupClick() {
  // The window stays open after reading, so both the fields and the picture are brought up to
  // date.
  logic.ReadSetupFromFile();
  Refresh();
  Redraw();
}

// Lets another window show a disc from this window's settings. It draws into the caller's box and
// works while this window is hidden.
void TfrmXYSetUp::ShowDisc(int DiscNumber, TDiscPictureBox& pbx) const {
  logic.ShowDisc(DiscNumber, pbx.Picture);
  pbx.update();
}

void TfrmXYSetUp::ShowLaserPosn(int DiscNumber, int XMicron, int YMicron, QChar LightSource,
                                TDiscPictureBox& pbx) const {
  // Takes the position in micrometres and draws into the picture the box already holds, so call
  // ShowDisc first to have the disc beneath it.
  logic.ShowLaserPosn(DiscNumber, XMicron, YMicron, LightSource, pbx.Picture);
  pbx.update();
}

// ---- Measurement display --------------------------------------------------------------------------

TfrmSGLLDisplay::TfrmSGLLDisplay(QWidget* parent) : QWidget(parent, Qt::Window) {
  // The Qt::Window flag given to the base class keeps this a window of its own even when it has a
  // parent.
  setObjectName(QStringLiteral("frmSGLLDisplay"));
  setWindowTitle(QStringLiteral("Single Grain Measurements"));
  setMinimumSize(200, 200);
  grpStatus = new QGroupBox(QStringLiteral("System Status"), this);
  auto* g = new QGridLayout(grpStatus);
  // Puts a caption at (row, col) and an empty value label beside it at col + 1. Captions therefore
  // use columns 0 and 2, and values use 1 and 3.
  auto label = [&](const char* name, const QString& caption, int row, int col) {
    g->addWidget(new QLabel(caption, grpStatus), row, col);
    auto* l = new QLabel(grpStatus);
    l->setObjectName(QString::fromLatin1(name));
    g->addWidget(l, row, col + 1);
    return l;
  };
  lblDiscNumber = label("lblDiscNumber", QStringLiteral("Disc Number: "), 0, 0);
  lblDiscCentre = label("lblDiscCentre", QStringLiteral("Disc Centre: "), 1, 0);
  lblDiscAngle = label("lblDiscAngle", QStringLiteral("Disc Angle:"), 2, 0);
  lblCurrentGrain = label("lblCurrentGrain", QStringLiteral("Current Grain:"), 0, 2);
  lblGrainPosition = label("lblGrainPosition", QStringLiteral("Position of the current grain: "), 1, 2);
  chkChecked = new QCheckBox(QStringLiteral("Checked?"), grpStatus);
  chkChecked->setObjectName(QStringLiteral("chkChecked"));
  g->addWidget(chkChecked, 2, 2);
  pbxDisc = new TDiscPictureBox(this);
  pbxDisc->setObjectName(QStringLiteral("pbxDisc"));
  grpReflection = new QGroupBox(QStringLiteral("Reflection Data "), this);
  auto* rl = new QVBoxLayout(grpReflection);
  grfReflection = new TGGraph(grpReflection);
  grfReflection->setObjectName(QStringLiteral("grfReflection"));
  rl->addWidget(grfReflection);
  stbLostSamples = new QStatusBar(this);
  stbLostSamples->setObjectName(QStringLiteral("stbLostSamples"));
  resize(600, 700);
  // Maximised and back, then laid out as on a resize.
  setWindowState(Qt::WindowMaximized);
  setWindowState(Qt::WindowNoState);
  // A hidden widget gets its resize event only when shown, so this call places the children at
  // once. It needs all of them to exist.
  LayOut();
}

TfrmSGLLDisplay::~TfrmSGLLDisplay() {
  if (frmSGLLDisplay == this) frmSGLLDisplay = nullptr;
}

// Stacks status group, disc picture, reflection graph and status bar. At 600 by 700 with a bar 20
// high, h is 680 and reflTop 453; the graph gets 227, and the picture is a square of min(600, 453
// - 100) = 353.
void TfrmSGLLDisplay::LayOut() {
  const int w = width();
  const int barH = stbLostSamples->sizeHint().height();
  const int h = height() - barH;
  stbLostSamples->setGeometry(0, h, w, barH);
  grpStatus->setGeometry(0, 0, w, 100);
  const int reflTop = h * 2 / 3;
  grpReflection->setGeometry(0, reflTop, w, std::max(0, h - reflTop));
  // The 100 is the height of the status group and also the picture's top, so the three uses must
  // change together. The lower bound of 0 prevents a negative size in a very low window.
  const int free = std::max(0, reflTop - 100);
  const int side = w < free ? w : free;
  pbxDisc->setGeometry(0, 100, side, side);
}

void TfrmSGLLDisplay::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayOut();
}

// ---- Pictures ----------------------------------------------------------------------------------

bool ShootSingleGrainWindows(const QString& folder, int& index) {
  bool ok = true;
  // Pending layout and paint events are handled before the shot. The number grows even if saving
  // fails; index 7 gives "07-single-grain-setup.png".
  auto shoot = [&](QWidget& w, const char* name) {
    QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(index++, 2, 10, QChar('0')).arg(name));
    // Saving stands left of && so that it still runs after an earlier failure, while ok stays
    // false.
    ok = SaveWindowShot(w, path) && ok;
  };
  if (frmXYSetUp) {
    frmXYSetUp->show();
    auto* tabs = frmXYSetUp->findChild<QTabWidget*>();
    shoot(*frmXYSetUp, "single-grain-setup");
    if (tabs) {
      tabs->setCurrentIndex(1);
      // The picture lies on the second tab, so it is drawn again once that tab is current.
      frmXYSetUp->Redraw();
      shoot(*frmXYSetUp, "single-grain-disc");
    }
    frmXYSetUp->hide();
  }
  // Needs both windows, because the disc is drawn from the settings of the set-up window, even
  // though that is hidden by now.
  if (frmSGLLDisplay && frmXYSetUp) {
    frmSGLLDisplay->show();
    // Fixes the size of the picture box before ShowDisc draws into it.
    frmSGLLDisplay->LayOut();
    frmSGLLDisplay->lblDiscNumber->setText(QStringLiteral("1"));
    frmSGLLDisplay->lblDiscCentre->setText(QStringLiteral("%1, %2").arg(GetDiscXCentreDistance(1)).arg(GetDiscYCentreDistance(1)));
    frmSGLLDisplay->lblDiscAngle->setText(QStringLiteral("0.00"));
    frmSGLLDisplay->lblCurrentGrain->setText(QStringLiteral("12"));
    int x = 0, y = 0;
    // If grain 12 has no position on disc 1, the position label and the disc picture are skipped,
    // but the shot is still taken.
    if (frmXYSetUp->GrainPosition(12, 1, x, y)) {
      frmSGLLDisplay->lblGrainPosition->setText(QStringLiteral("%1, %2").arg(x).arg(y));
      frmXYSetUp->ShowDisc(1, *frmSGLLDisplay->pbxDisc);
      frmXYSetUp->ShowLaserPosn(1, x, y, 'G', *frmSGLLDisplay->pbxDisc);
    }
    // Fills the graph with computed sample values: a straight line from 1 to 100, then a bell
    // curve on a base of 1000 that peaks at 1800 for i = 50 and is about 1229 at i = 60.
    for (int i = 1; i <= 100; ++i) frmSGLLDisplay->grfReflection->AddData(1, i, i);
    for (int i = 1; i <= 100; ++i) frmSGLLDisplay->grfReflection->AddData(2, i, 1000 + 800 * std::exp(-((i - 50) * (i - 50)) / 80.0));
    frmSGLLDisplay->grfReflection->PlotData();
    shoot(*frmSGLLDisplay, "single-grain-measurements");
    frmSGLLDisplay->hide();
  }
  // Stays true if a window was absent, since only a failed save clears it.
  return ok;
}
