/*
 * Lets the user switch two lasers on at a chosen power, move the carousel and click on a disc
 * picture where the spot is seen, to estimate the centre. The controls pass each action to a
 * TCheckCentreLogic object, which calls back through OnChanged so that Refresh can show its state.
 * bFilling keeps Refresh from switching lasers when it sets the check boxes. Stage moves and
 * encoder resets go through the disc-location window if there is one, otherwise through a
 * temporary TDiscLocator. With bQuiet set, showing, activating and closing leave the logic alone.
 */
#include "singlegrain/frm_check_centre.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "link/status_line.h"
#include "singlegrain/disc_locator.h"
#include "singlegrain/dlg_check_disc_location.h"
#include "singlegrain/frm_xysetup.h"
#include "singlegrain/sg_guard.h"
#include "singlegrain/xy_setup_logic.h"
#include "widgets/dialog_keys.h"
#include "widgets/gspin.h"
#include "widgets/header_bar.h"

TfrmCheckCentre* frmCheckCentre = nullptr;

namespace {

// The step of 0.1 matches the one decimal shown, so a single step always changes the last visible
// digit.
TGSpinEdit* PowerSpin(QWidget* parent, const char* name) {
  auto* e = new TGSpinEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->SetMinValue(0);
  e->SetMaxValue(100);
  e->SetIncrement(0.1f);
  e->SetDisplayPrecision(1);
  e->setMinimumWidth(80);
  return e;
}

}  // namespace

TfrmCheckCentre::TfrmCheckCentre(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCheckCentre"));
  setWindowTitle(QStringLiteral("Check Laser Centring"));
  auto* top = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  top->addLayout(body);
  auto* left = new QVBoxLayout;
  body->addLayout(left);
  auto* grpLasers = new QGroupBox(this);
  auto* fl = new QFormLayout(grpLasers);
  spnGreenPower = PowerSpin(grpLasers, "spnGreenPower");
  spnGreenPower->setToolTip(QStringLiteral("Power of the green laser while it is on"));
  fl->addRow(QStringLiteral("Green Laser Power (%):"), spnGreenPower);
  chkGreenOn = new QCheckBox(QStringLiteral("Green Laser On"), grpLasers);
  chkGreenOn->setObjectName(QStringLiteral("chkGreenOn"));
  chkGreenOn->setToolTip(QStringLiteral("Switches the green laser on and off"));
  fl->addRow(chkGreenOn);
  spnIRPower = PowerSpin(grpLasers, "spnIRPower");
  spnIRPower->setToolTip(QStringLiteral("Power of the IR laser while it is on"));
  fl->addRow(QStringLiteral("IR Laser Power (%):"), spnIRPower);
  chkIROn = new QCheckBox(QStringLiteral("IR Laser On"), grpLasers);
  chkIROn->setObjectName(QStringLiteral("chkIROn"));
  chkIROn->setToolTip(QStringLiteral("Switches the IR laser on and off"));
  fl->addRow(chkIROn);
  left->addWidget(grpLasers);
  left->addWidget(new QLabel(QStringLiteral("Current Estimate of Centre Position:"), this));
  lblEstimate = new QLabel(this);
  lblEstimate->setObjectName(QStringLiteral("lblEstimate"));
  left->addWidget(lblEstimate);
  auto* grpPos = new QGroupBox(QStringLiteral("Carousel Position"), this);
  auto* gp = new QHBoxLayout(grpPos);
  lblPosition = new QLabel(QStringLiteral("Current Position:  "), grpPos);
  lblPosition->setObjectName(QStringLiteral("lblPosition"));
  gp->addWidget(lblPosition, 1);
  btnChange = new QPushButton(QStringLiteral("Change..."), grpPos);
  btnChange->setObjectName(QStringLiteral("btnChange"));
  btnChange->setToolTip(QStringLiteral("Move to another carousel position"));
  gp->addWidget(btnChange);
  btnResetEncoders = new QPushButton(QStringLiteral("R"), grpPos);
  btnResetEncoders->setObjectName(QStringLiteral("btnResetEncoders"));
  btnResetEncoders->setToolTip(QStringLiteral("Reset the scanner encoders"));
  btnResetEncoders->setMaximumWidth(30);
  gp->addWidget(btnResetEncoders);
  left->addWidget(grpPos);
  left->addStretch();
  pbxDisc = new TDiscPictureBox(this);
  pbxDisc->setObjectName(QStringLiteral("pbxDisc"));
  pbxDisc->setFixedSize(300, 300);
  pbxDisc->setCursor(Qt::CrossCursor);
  pbxDisc->setToolTip(QStringLiteral("Click where the laser spot is seen on the disc"));
  pbxDisc->installEventFilter(this);
  body->addWidget(pbxDisc);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  top->addLayout(buttons);
  hdrStatus = new THeaderBarWidget(this);
  hdrStatus->setObjectName(QStringLiteral("hdrStatus"));
  top->addWidget(hdrStatus);
  // The timer is not started here: Refresh starts and stops it to follow logic.TimerEnabled.
  idleTimer = new QTimer(this);
  idleTimer->setObjectName(QStringLiteral("idleTimer"));
  idleTimer->setInterval(TCheckCentreLogic::kIdleIntervalMs);

  logic.OnChanged = [this] { Refresh(); };
  logic.OnBusyCursor = [](bool on) {
    if (on)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
  };
  // The disc-location window's stage moves and encoder reset; the logic's own without it.
  logic.Move = [this](int x, int y) {
    // The global pointer is tested on each call rather than once when wiring, so the disc-location
    // window may be created or destroyed during the life of this one.
    if (dlgCheckDiscLocation) return dlgCheckDiscLocation->MoveXYTo(x, y, hdrStatus);
    TDiscLocator mover(logic.Link());
    return mover.MoveXYTo(x, y);
  };
  logic.ResetEncoders = [this] {
    if (dlgCheckDiscLocation) {
      dlgCheckDiscLocation->ResetEncoders(hdrStatus);
      return;
    }
    TDiscLocator mover(logic.Link());
    // The temporary locator has no header bar of its own, so its texts are sent to this window's
    // status line, where the other branch reports too.
    mover.OnStatus = [this](const QString& s) { ShowStatus(hdrStatus, s); };
    mover.ResetEncoders();
  };
  connect(idleTimer, &QTimer::timeout, this, [this] { SGGuard([&] { logic.IdleTick(); }); });
  connect(chkGreenOn, &QCheckBox::toggled, this, [this](bool on) {
    // setChecked in Refresh also emits toggled. Without this test, showing a state the logic
    // already has would send it to the laser a second time.
    if (bFilling) return;
    SGGuard([&] {
      logic.GreenOn = on;
      // The power is read along with the switch, so the laser comes on with the value in the field
      // now and not with an older one.
      logic.GreenPower = spnGreenPower->Value();
      logic.SetGreenLaser();
    });
  });
  connect(chkIROn, &QCheckBox::toggled, this, [this](bool on) {
    if (bFilling) return;
    SGGuard([&] {
      logic.IROn = on;
      logic.IRPower = spnIRPower->Value();
      logic.SetIRLaser();
    });
  });
  // The power fields show what the laser was given, also while they keep the focus.
  connect(spnGreenPower, &QLineEdit::editingFinished, this, [this] {
    // editingFinished comes on Enter and also when the field loses the focus, so leaving the field
    // applies the power too.
    SGGuard([&] {
      logic.GreenPower = spnGreenPower->Value();
      logic.SetGreenLaser();
    });
    // Written back here because Refresh skips a field that has the focus; if the logic changed the
    // power, the field would otherwise keep the typed number.
    spnGreenPower->SetValue(logic.GreenPower);
  });
  connect(spnIRPower, &QLineEdit::editingFinished, this, [this] {
    SGGuard([&] {
      logic.IRPower = spnIRPower->Value();
      logic.SetIRLaser();
    });
    spnIRPower->SetValue(logic.IRPower);
  });
  connect(btnChange, &QPushButton::clicked, this, [this] { SGGuard([&] { logic.ChangeClick(); }); });
  connect(btnResetEncoders, &QPushButton::clicked, this, [this] { SGGuard([&] { logic.ResetEncodersClick(); }); });
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    // OKClick() is what sets OK apart from Cancel: both go on to done() and its FormClose(), but
    // Cancel gets there without this call.
    SGGuard([&] { logic.OKClick(); });
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Runs once all the controls exist, because a widget added later would not get the filter and
  // would show no hint. The picture already has it from above, but Qt keeps a filter once per
  // object, so a click there is still handled once.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  SetDialogKeys(*this, OKBtn, CancelBtn);
  Refresh();
}

TfrmCheckCentre::~TfrmCheckCentre() {
  if (frmCheckCentre == this) frmCheckCentre = nullptr;
}

void TfrmCheckCentre::Refresh() {
  bFilling = true;
  // A field being edited is left alone, or a refresh in the middle of typing would overwrite the
  // digits entered so far.
  if (!spnGreenPower->hasFocus()) spnGreenPower->SetValue(logic.GreenPower);
  if (!spnIRPower->hasFocus()) spnIRPower->SetValue(logic.IRPower);
  chkGreenOn->setChecked(logic.GreenOn);
  chkIROn->setChecked(logic.IROn);
  bFilling = false;
  lblEstimate->setText(logic.EstimateLabel());
  lblPosition->setText(logic.PositionLabel());
  const bool idle = !logic.Running();
  // CancelBtn is left out on purpose of this list: it stays enabled while an operation runs.
  const QList<QWidget*> busyOff{spnGreenPower, spnIRPower, chkGreenOn, chkIROn, btnChange, btnResetEncoders, OKBtn};
  // A control disabled while an operation runs gets the focus back afterwards: the focus must not
  // stay on Cancel, where the next Enter would leave the window.
  if (!idle && busyOff.contains(focusWidget())) pFocusBeforeBusy = focusWidget();
  // Has to come after the focus was noted, since disabling the focused control moves the focus
  // elsewhere. Later refreshes during the same operation find the focus outside the list and so
  // keep the control noted first.
  for (QWidget* w : busyOff) w->setEnabled(idle);
  if (idle && pFocusBeforeBusy) {
    // Possible only now that the controls are enabled again, as a disabled widget cannot take the
    // focus. While the window is hidden the note is dropped without moving the focus.
    if (isVisible()) pFocusBeforeBusy->setFocus();
    pFocusBeforeBusy = nullptr;
  }
  ShowStatus(hdrStatus, logic.Status);
  // start() on a running timer begins its interval again, so calling it on each Refresh could put
  // the tick off for as long as refreshes come faster than the interval.
  if (logic.TimerEnabled && !idleTimer->isActive())
    idleTimer->start();
  else if (!logic.TimerEnabled && idleTimer->isActive())
    idleTimer->stop();
  // The picture is drawn when the window shows (showEvent) and while it shows.
  if (isVisible() && nDrawnPosition != logic.CurrentPosition) DrawEstimateOfDisc();
}

void TfrmCheckCentre::DrawEstimateOfDisc() {
  // Noted before the drawing, so that a position that throws is not tried again on each Refresh.
  nDrawnPosition = logic.CurrentPosition;
  try {
    TXYSetupLogic().ShowDisc(logic.CurrentPosition, pbxDisc->Picture);
  } catch (const std::exception&) {
    // A position that cannot be drawn keeps the picture as it was.
  }
  pbxDisc->update();
}

void TfrmCheckCentre::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (bQuiet) return;
  SGGuard([&] { logic.Show(); });
  // Drawn even if the position is the one drawn last, because changes while the window was hidden
  // were not followed.
  DrawEstimateOfDisc();
  QTimer::singleShot(0, this, [this] {
    // Both conditions are tested when the timer fires, as the window may have been hidden or made
    // quiet since it was shown. An activation event may already have called Activate() by then.
    if (isVisible() && !bQuiet) SGGuard([&] { logic.Activate(); });
  });
}

bool TfrmCheckCentre::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && !bQuiet) SGGuard([&] { logic.Activate(); });
  return QDialog::event(e);
}

bool TfrmCheckCentre::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pbxDisc && e->type() == QEvent::MouseButtonPress) {
    const auto* m = static_cast<QMouseEvent*>(e);
    // The position is relative to the picture and is cut to whole pixels: a press at 120.7, 80.2
    // is passed on as 120, 80. No button is singled out, so a right click counts as well.
    SGGuard([&] { logic.NewEstimate(int(m->position().x()), int(m->position().y()), pbxDisc->Picture); });
    return true;
  }
  // Focus is treated like the mouse pointer, so moving through the controls with the Tab key shows
  // their hints too. The event then goes on to the widget as usual.
  if ((e->type() == QEvent::Enter || e->type() == QEvent::FocusIn) && watched->isWidgetType())
    ShowHintInStatus(watched, hdrStatus);
  return QDialog::eventFilter(watched, e);
}

void TfrmCheckCentre::keyPressEvent(QKeyEvent* e) {
  // Enter in a power field gives the laser that power and stays: the window is not left by it.
  const QWidget* f = focusWidget();
  // The power itself is sent by the field's editingFinished signal. Accepting the key here keeps
  // it from QDialog, which would press the default button. Both the main Enter key and the one on
  // the keypad are covered.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (f == spnGreenPower || f == spnIRPower)) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TfrmCheckCentre::done(int r) {
  // Mirrors showEvent: a quiet window never called logic.Show(), so it does not call FormClose()
  // either.
  if (!bQuiet) SGGuard([&] { logic.FormClose(); });
  // Stopped directly, whatever logic.TimerEnabled says, so that no idle tick is left running
  // behind the closed window.
  idleTimer->stop();
  QDialog::done(r);
}

// The window has no parent and belongs to the caller; destroying it resets frmCheckCentre.
TfrmCheckCentre* CreateCheckCentreWindow() {
  auto* w = new TfrmCheckCentre;
  w->hide();
  frmCheckCentre = w;
  return w;
}
