/*
 * Builds the start window and keeps its controls in step with a state object that the sequence
 * checks write to. Each control is registered under its object name, and the state reports a
 * change by that name, so Mirror can copy text, check mark and visibility to the matching widget.
 * Buttons, close box and Escape go to the countdown logic, which shows and closes the window
 * through two callbacks. The window starts on its own state, and Attach moves both the mirror and
 * the logic to another one.
 */
#include "runner/frm_start_seq.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include "widgets/set_shown.h"

TfrmStartSeq* frmStartSeq = nullptr;

namespace {

// The name serves both as the widget's object name and as the key under which the state keeps its
// values, so the two must match letter for letter.
struct TDesign {
  const char* name;
  const char* caption;
};

// Check boxes of the sequence checks, in their order.
const TDesign kSeqChecks[] = {
    {"chk500C", "Uses > 500\u00B0C"},
    {"chkSGLL", "Uses single grains"},
    {"chkBeta", "Uses beta irradiation"},
    {"chkAlpha", "Uses alpha irradiation"},
    {"chkXRay", "Uses X-ray irradiation"},
    {"chkPOSL", "Uses pulsed OSL"},
    {"chkPT", "Uses photon timer"},
    {"chkXRF", "Uses XRF"},
    {"chkPhoto", "Uses sample camera"},
    {"chkEMCCD", "Uses EMCCD camera"},
    {"chkSpectrometer", "Uses spectrometer"},
    {"chkLogFile", "Creates a log file"},
    {"chkBlue", "Uses blue stimulation"},
};

// Controls whose text comes entirely from the checks, such as lblSeqName or lblRunTime, have no
// entry here and start out blank.
const TDesign kCaptions[] = {
    {"lblInformation",
     "The sequence will be started in a few moments. First, a few checks will be made of the "
     "sequence. Please wait..."},
    {"Label2", "Sequence:"},
    {"Label3", "Data file:"},
    {"lblBetaDRcal", "Cal.:"},
    {"lblAlphaDRcal", "Cal.:"},
    {"Label4", "Estimated run time:"},
    {"chkQuenta", "Quenta connection"},
    {"lblSystemID", "System ID: - "},
    {"chkCarouselSize", "Quenta carousel size"},
    {"chkDarkCount", "Dark count"},
    {"lblDarkCount2", "- / -"},
    {"chkCalLED", "Calib. LED"},
    {"chkXRayInterlock", "X-ray ready"},
    {"lblQuentaVersion", "Quenta: - (rec. 4.10)"},
    {"lblCmdFileVersion", "Cmd file: - (rec. 4.41)"},
    {"btnStart", "&Start"},
    {"btnCancel", "Cancel"},
    {"grpSeqChecks", "Sequence checks"},
    {"grpSystemChecks", "System checks"},
    {"grpSoftware", "Software versions"},
};

}  // namespace

// Searches both tables in turn. A name in neither gives an empty string, which Mirror takes as no
// caption to fall back on.
QString TfrmStartSeq::DesignCaption(const QString& name) {
  for (const TDesign& d : kSeqChecks)
    if (name == QLatin1String(d.name)) return QString::fromUtf8(d.caption);
  for (const TDesign& d : kCaptions)
    if (name == QLatin1String(d.name)) return QString::fromUtf8(d.caption);
  return QString();
}

TfrmStartSeq::TfrmStartSeq(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmStartSeq"));
  setWindowTitle(QStringLiteral("Starting Sequence..."));
  resize(489, 603);

  // Registers a control for mirroring. A widget that skips this step is not found by Mirror, and
  // changes to its state have no effect on screen.
  auto add = [this](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    controls.insert(w->objectName(), w);
    return w;
  };
  // A label made without an owner gets its parent when its layout becomes part of the window's
  // layout.
  auto label = [&](const char* name, QWidget* owner = nullptr) {
    auto* l = new QLabel(DesignCaption(QString::fromLatin1(name)), owner);
    add(l, name);
    return l;
  };
  auto check = [&](const char* name, QWidget* owner) {
    auto* c = new QCheckBox(DesignCaption(QString::fromLatin1(name)), owner);
    add(c, name);
    return c;
  };

  auto* top = new QVBoxLayout(this);
  auto* info = label("lblInformation");
  info->setWordWrap(true);
  top->addWidget(info);
  auto* names = new QGridLayout;
  names->addWidget(label("Label2"), 0, 0);
  names->addWidget(label("lblSeqName"), 0, 1);
  names->addWidget(label("Label3"), 1, 0);
  names->addWidget(label("lblDataName"), 1, 1);
  names->setColumnStretch(1, 1);
  top->addLayout(names);

  // The check boxes are display-only: their groups are disabled.
  auto* seq = new QGroupBox(DesignCaption(QStringLiteral("grpSeqChecks")), this);
  add(seq, "grpSeqChecks");
  auto* seqLayout = new QGridLayout(seq);
  int row = 0;
  for (const TDesign& d : kSeqChecks) {
    seqLayout->addWidget(check(d.name, seq), row, 0);
    if (QLatin1String(d.name) == QLatin1String("chkBeta")) seqLayout->addWidget(label("lblBetaDRcal", seq), row, 1);
    if (QLatin1String(d.name) == QLatin1String("chkAlpha")) seqLayout->addWidget(label("lblAlphaDRcal", seq), row, 1);
    ++row;
  }
  // The loop leaves row one past the last check box: 13 boxes fill rows 0 to 12, so the run time
  // stands in row 13.
  seqLayout->addWidget(label("Label4", seq), row, 0);
  seqLayout->addWidget(label("lblRunTime", seq), row, 1);
  seq->setEnabled(false);
  top->addWidget(seq);

  auto* sys = new QGroupBox(DesignCaption(QStringLiteral("grpSystemChecks")), this);
  add(sys, "grpSystemChecks");
  auto* sysLayout = new QGridLayout(sys);
  sysLayout->addWidget(label("lblBaudRate", sys), 0, 1);
  sysLayout->addWidget(check("chkQuenta", sys), 0, 0);
  sysLayout->addWidget(label("lblSystemID", sys), 1, 0);
  sysLayout->addWidget(check("chkCarouselSize", sys), 2, 0);
  sysLayout->addWidget(label("lblTime", sys), 2, 1);
  sysLayout->addWidget(check("chkDarkCount", sys), 3, 0);
  sysLayout->addWidget(label("lblDarkCount1", sys), 3, 1);
  sysLayout->addWidget(label("lblDarkCount2", sys), 3, 2);
  sysLayout->addWidget(check("chkCalLED", sys), 4, 0);
  sysLayout->addWidget(check("chkXRayInterlock", sys), 5, 0);
  sys->setEnabled(false);
  top->addWidget(sys);

  auto* soft = new QGroupBox(DesignCaption(QStringLiteral("grpSoftware")), this);
  add(soft, "grpSoftware");
  auto* softLayout = new QVBoxLayout(soft);
  softLayout->addWidget(label("lblQuentaVersion", soft));
  softLayout->addWidget(label("lblCmdFileVersion", soft));
  top->addWidget(soft);

  auto* buttons = new QHBoxLayout;
  auto* start = new QPushButton(DesignCaption(QStringLiteral("btnStart")), this);
  add(start, "btnStart");
  start->setDefault(true);
  auto* cancel = new QPushButton(DesignCaption(QStringLiteral("btnCancel")), this);
  add(cancel, "btnCancel");
  buttons->addStretch();
  buttons->addWidget(start);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  top->addStretch();

  // The status bar is left out of controls because its text goes through showMessage; Mirror and
  // MirrorAll treat it separately.
  hdrStatus = new QStatusBar(this);
  hdrStatus->setObjectName(QStringLiteral("hdrStatus"));
  hdrStatus->setSizeGripEnabled(false);
  top->addWidget(hdrStatus);

  connect(start, &QPushButton::clicked, this, [this] { logic.btnStartClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { logic.btnCancelClick(); });

  // Qt applies a change of modality only when a window is shown anew, hence the hide first. Unlike
  // exec(), show() returns at once and does not wait for an answer.
  logic.OnShowModal = [this] {
    hide();
    setModal(true);
    show();
  };
  // The state is told to hide as well, because MirrorAll takes the window's visibility from it and
  // could otherwise bring the window back.
  logic.OnClose = [this] {
    setModal(false);
    hide();
    pState->Hide();
  };
  // Attach mirrors at once, so it has to come after all controls and the status bar have been
  // made.
  Attach(ownState);
  logic.Initialise(0);
  MirrorAll();
  if (const QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
}

// Detaches the old state, points the logic at the new one and copies everything across. The window
// does not own the state: it must stay alive until another is attached or the window is gone,
// since both of those write to its OnChange. A change reported with an empty name refreshes all
// controls.
void TfrmStartSeq::Attach(TStartWindowState& c) {
  if (pState != &c) pState->OnChange = nullptr;
  pState = &c;
  logic.Attach(c);
  c.OnChange = [this](const QString& name) {
    if (name.isEmpty()) MirrorAll();
    else Mirror(name);
  };
  MirrorAll();
}

TfrmStartSeq::~TfrmStartSeq() {
  // The attached state may outlive the window, and its callback would then reach a destroyed
  // object.
  pState->OnChange = nullptr;
  if (frmStartSeq == this) frmStartSeq = nullptr;
}

// Copies one control's state to its widget; a name without a widget is ignored. Exceptions end
// here, so a display failure does not travel back through OnChange into the code that changed the
// state.
void TfrmStartSeq::Mirror(const QString& name) {
  try {
    if (name == QLatin1String("hdrStatus")) {
      hdrStatus->showMessage(pState->Text(name));
      return;
    }
    QWidget* w = controls.value(name);
    if (!w) return;
    // Tells a control the state holds from one it has no entry for; the latter takes its design
    // visibility.
    const bool known = pState->Controls.contains(name);
    // A text the checks set, else the design caption.
    QString text = pState->Text(name);
    // An emptied text brings the design caption back: lblDarkCount2 set to nothing shows "- / -"
    // again, while lblDarkCount1 has no caption and goes blank.
    if (text.isEmpty()) text = DesignCaption(name);
    if (auto* l = qobject_cast<QLabel*>(w)) {
      l->setText(text);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      if (!text.isEmpty()) c->setText(text);
      c->setChecked(pState->Checked(name));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      if (!text.isEmpty()) g->setTitle(text);
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
      if (!text.isEmpty()) b->setText(text);
    }
    // Shown unless the checks hide it; "Data file:" and its name are hidden by design.
    const bool hiddenByDesign = name == QLatin1String("Label3") || name == QLatin1String("lblDataName");
    SetShown(w, known ? pState->Visible(name) : !hiddenByDesign);
  } catch (...) {
  }
}

void TfrmStartSeq::MirrorAll() {
  for (auto it = controls.cbegin(); it != controls.cend(); ++it) Mirror(it.key());
  hdrStatus->showMessage(pState->Text(QStringLiteral("hdrStatus")));
  // The window follows the checks while no countdown holds it.
  if (!logic.Counting()) setVisible(pState->Shown());
}

// The logic hears of the close first. QDialog's handler then calls reject() on a visible dialog,
// and the countdown test there sees the state that CloseBox left.
void TfrmStartSeq::closeEvent(QCloseEvent* event) {
  logic.CloseBox();
  QDialog::closeEvent(event);
}

// QDialog::reject alone would hide the window without telling the logic, so during a countdown the
// request goes through the cancel button's path instead.
void TfrmStartSeq::reject() {
  // Escape presses the cancel button.
  if (logic.Counting()) logic.btnCancelClick();
  else QDialog::reject();
}
