/*
 * Sets up a carousel position, drives the stage to its stored disc centre and turns clicks on the
 * disc picture into a corrected centre that can go back into the disc table. A position change
 * lowers the lift, turns the carousel, then raises the lift and moves the stage; a click repeats
 * just the stage move. Controller traffic runs inside a `TOperation`, which nested steps share by
 * raising `nRunning` instead of being refused. When the outermost one ends, the idle timer comes
 * back and a postponed close is carried out.
 */
#include "singlegrain/check_centre_logic.h"

#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "singlegrain/disc_locator.h"
#include "singlegrain/disc_picture.h"
#include "singlegrain/sg_link_use.h"
#include "singlegrain/sysinfo.h"

// One operation on the link: the idle timer is off for its duration, the link is marked busy, and
// the window's other controller actions are refused meanwhile.
class TCheckCentreLogic::TOperation {
public:
  TOperation(TCheckCentreLogic& w, TIn_Ctr& l) : w(w), l(l), use(&l) {
    ++w.nRunning;
    w.TimerEnabled = false;
    w.Changed();
  }
  ~TOperation() {
    // Recovery is left to the outermost operation, so the steps around a nested one do not go on
    // with a link made ready behind their back. During a run the link is left as it is.
    if (l.bNoAnswer && !l.RunSettings.bSequenceRunning && w.nRunning == 1) {
      w.SetStatus(QStringLiteral("The controller did not answer"));
      l.Recover();
    }
    // `FormClose` clears `TimerExists`, so an operation that ends after the window closed does not
    // switch the timer on again.
    if (--w.nRunning == 0) w.TimerEnabled = w.TimerExists;
    w.Changed();
    w.AfterOperation();
  }

private:
  TCheckCentreLogic& w;
  TIn_Ctr& l;
  TSGLinkUse use;
};

TCheckCentreLogic::TCheckCentreLogic() = default;

TIn_Ctr* TCheckCentreLogic::Link() const { return SharedLink(); }

void TCheckCentreLogic::Changed() {
  if (OnChanged) OnChanged();
}

void TCheckCentreLogic::SetStatus(const QString& s) {
  Status = s;
  Changed();
}

QString TCheckCentreLogic::EstimateLabel() const {
  return Format(QStringLiteral("(%5d,%5d)"), {EstimateX, EstimateY});
}

void TCheckCentreLogic::AfterOperation() {
  if (nRunning > 0 || !bCloseAfter) return;
  // Cleared before `DoClose`, whose own operation ends in this method again and would otherwise
  // start the close a second time. The break that `FormClose` set has to go too, or the closing
  // commands would be held back.
  bCloseAfter = false;
  if (TIn_Ctr* l = Link()) {
    l->Stop.ClearBreak();
    DoClose(*l);
  }
}

void TCheckCentreLogic::Show() {
  TimerExists = true;
  TimerEnabled = true;
  if (SysInfo) {
    GreenPower = SysInfo->GreenScanPower;
    IRPower = SysInfo->IRScanPower;
  }
  GreenOn = false;
  IROn = false;
  // A refused first change must have something to go back to: the powers from the settings, with
  // both lasers off.
  fGreenSent = GreenPower;
  fIRSent = IRPower;
  bGreenSentOn = bIRSentOn = false;
  bSetUpPending = true;
  bCloseAfter = false;
  Changed();
}

bool TCheckCentreLogic::Refused(const TIn_Ctr& l) {
  // Inside an operation of this window the counts are its own.
  if (nRunning > 0 || !TSGLinkUse::Busy(l)) return false;
  SetStatus(TSGLinkUse::BusyText());
  return true;
}

void TCheckCentreLogic::Activate() {
  if (!bSetUpPending || Running()) return;
  TIn_Ctr* pl = Link();
  if (!pl) {
    bSetUpPending = false;
    return SetStatus(QStringLiteral("No connection to the controller"));
  }
  TIn_Ctr& l = *pl;
  // Another tool's operation: the position is set up at a later activation.
  if (Refused(l)) return;
  bSetUpPending = false;
  TOperation op(*this, l);
  float v = 0;
  l.ReadVal(QStringLiteral("RP"), v);
  if (l.bBreak) return;
  // The position is read as a float and rounded. A reading of 0 makes the turntable reset, after
  // which the position is taken to be 1.
  int pos = int(Round(v));
  if (pos == 0) {
    SetStatus(QStringLiteral("Resetting turntable..."));
    l.Send(QStringLiteral("TR"));
    l.Send(QStringLiteral("#RS"));
    pos = 1;
  }
  if (pos < 1 || pos >= kDiscEntries)
    return SetStatus(QStringLiteral("Carousel position %1 is outside 1..48").arg(pos));
  CurrentPosition = pos;
  SetUpThisPosition();
}

void TCheckCentreLogic::SetUpThisPosition() {
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  if (CurrentPosition < 1 || CurrentPosition >= kDiscEntries) return;
  TIn_Ctr& l = *pl;
  if (Refused(l)) return;
  TOperation op(*this, l);
  SetStatus(QStringLiteral("Raising lift..."));
  l.Send(QStringLiteral("LU"));
  l.Wait();
  l.Send(QStringLiteral("#RS"));
  // `OriginalX` and `OriginalY` keep the centre from the table as the reference for later clicks,
  // while the estimate moves away from it. The lift is raised before the stage is moved.
  OriginalX = EstimateX = GetDiscXCentreDistance(CurrentPosition);
  OriginalY = EstimateY = GetDiscYCentreDistance(CurrentPosition);
  EstimateChanged = false;
  MoveToPosition();
}

void TCheckCentreLogic::MoveToPosition() {
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  if (Refused(*pl)) return;
  TOperation op(*this, *pl);
  if (OnBusyCursor) OnBusyCursor(true);
  SetStatus(QStringLiteral("Moving to the centre position..."));
  bool ok = false;
  // An installed `Move` replaces the mover made here. Either way the result decides between
  // clearing the status and showing the failure.
  if (Move) {
    ok = Move(EstimateX, EstimateY);
  } else {
    TDiscLocator mover(pl);
    ok = mover.MoveXYTo(EstimateX, EstimateY);
  }
  SetStatus(ok ? QString()
               : QStringLiteral("Move to %1, %2 failed").arg(EstimateX).arg(EstimateY));
  if (OnBusyCursor) OnBusyCursor(false);
}

void TCheckCentreLogic::NewEstimate(int x, int y, const TDiscPicture& picture) {
  if (Running()) return;
  const double sx = picture.ScaleX(), sy = picture.ScaleY();
  if (sx <= 0 || sy <= 0) return;  // nothing drawn yet: no scale to read the click with
  TIn_Ctr* pl = Link();
  if (pl && Refused(*pl)) return;
  const int h = picture.Size().height();
  // The click is measured against the original centre and the estimate moves the opposite way.
  // With both at 1000, a scale of 0.1 pixels per µm and a click at x = 120, the spot reads 1200
  // and the new estimate is 800. A click exactly on the original centre changes nothing. Pixel
  // rows count downwards, so Y uses `h - y`.
  EstimateX = OriginalX + EstimateX - int(Round(x / sx));
  EstimateY = OriginalY - int(Round((h - y) / sy)) + EstimateY;
  MoveToPosition();
  // Set even when the move failed: the new estimate stands, and `ChangeClick` will ask whether to
  // keep it.
  EstimateChanged = true;
  Changed();
}

void TCheckCentreLogic::SendLaser(bool green) {
  // References pick the fields of one laser, so the checks and the way back on refusal are the
  // same for both.
  float& power = green ? GreenPower : IRPower;
  bool& on = green ? GreenOn : IROn;
  float& sentPower = green ? fGreenSent : fIRSent;
  bool& sentOn = green ? bGreenSentOn : bIRSentOn;
  // A refused change leaves the fields showing what the laser was last given.
  auto refuse = [&](const QString& why) {
    power = sentPower;
    on = sentOn;
    if (why.isEmpty())
      Changed();
    else
      SetStatus(why);
  };
  if (Running()) return refuse(QString());
  TIn_Ctr* pl = Link();
  if (!pl) return refuse(QStringLiteral("No connection to the controller"));
  // Written as a negated range so that a power that is not a number is refused as well.
  if (!(power >= 0 && power <= 100))
    return refuse(Format(QStringLiteral("The laser power must lie in 0..100 %%: %3.1f %% was not sent"),
                         {double(power)}));
  if (Refused(*pl)) return refuse(TSGLinkUse::BusyText());
  TOperation op(*this, *pl);
  const QString m = green ? QStringLiteral("LA") : QStringLiteral("LI");
  // One decimal goes out: 5.26 becomes "5.3", and the field is then read back from that text so
  // that both agree.
  const QString text = FormatCtr(QStringLiteral("%3.1f"), {double(power)});
  // The field shows the power as sent (one decimal).
  power = text.toFloat();
  sentPower = power;
  sentOn = on;
  pl->Send(m + QStringLiteral(" SET ") + text);
  pl->Send(m + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
}

void TCheckCentreLogic::SetGreenLaser() { SendLaser(true); }
void TCheckCentreLogic::SetIRLaser() { SendLaser(false); }

bool TCheckCentreLogic::CheckWhetherToSave() {
  const TModalResult a =
      MessageDlg(QStringLiteral("Do you want to accept this new estimate for the centre position?"),
                 TMsgDlgType::mtConfirmation, mbYes | mbNo);
  // The entry of `CurrentPosition` is the one written, so this must be asked before the position
  // changes.
  if (a != mbYes || CurrentPosition < 1 || CurrentPosition >= kDiscEntries) return false;
  SetDiscXCentreDistance(CurrentPosition, EstimateX);
  SetDiscYCentreDistance(CurrentPosition, EstimateY);
  return true;
}

void TCheckCentreLogic::ChangeClick() {
  if (Running()) return;
  QString value = QString::number(CurrentPosition);
  if (!InputQuery(QStringLiteral("New carousel position"),
                  QStringLiteral("Type in the carousel position to move to"), value))
    return;
  int n = 0;
  if (!TryStrToInt(value.trimmed(), n) || n < 1 || n >= kDiscEntries || n == CurrentPosition) return;
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  if (Refused(*pl)) return;
  // Asked while `CurrentPosition` is still the old position. Either answer lets the change go on;
  // "No" just leaves the table as it was.
  if (EstimateChanged) CheckWhetherToSave();
  TOperation op(*this, *pl);
  // The lift goes down before the carousel turns; `SetUpThisPosition` raises it again at the new
  // position.
  pl->Send(QStringLiteral("LD"));
  pl->Send(QStringLiteral("#RS"));
  pl->Send(QStringLiteral("PS %1").arg(n));
  pl->Send(QStringLiteral("#RS"));
  // After a stop the old number is kept, and the new position is not set up.
  if (pl->bBreak) return;
  CurrentPosition = n;
  SetUpThisPosition();
}

void TCheckCentreLogic::ResetEncodersClick() {
  if (Running()) return;
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  if (Refused(*pl)) return;
  TOperation op(*this, *pl);
  if (ResetEncoders) {
    ResetEncoders();
  } else {
    TDiscLocator mover(pl);
    mover.OnStatus = [this](const QString& s) { SetStatus(s); };
    mover.ResetEncoders();
  }
}

void TCheckCentreLogic::OKClick() { CheckWhetherToSave(); }

void TCheckCentreLogic::DoClose(TIn_Ctr& l) {
  TOperation op(*this, l);
  SetStatus(QStringLiteral("Closing down the system..."));
  l.Send(QStringLiteral("LA OFF"));
  l.Send(QStringLiteral("LI OFF"));
  // The boxes and the remembered state follow the lasers, so a later refusal does not show one as
  // on.
  GreenOn = IROn = false;
  bGreenSentOn = bIRSentOn = false;
  l.Send(QStringLiteral("CA"));
  l.Send(QStringLiteral("#RS"));
}

void TCheckCentreLogic::FormClose() {
  TimerExists = false;
  TimerEnabled = false;
  bSetUpPending = false;
  TIn_Ctr* pl = Link();
  if (!pl) return;
  if (Running()) {
    bCloseAfter = true;
    // The running operation unwinds first; its end then calls `AfterOperation`, which does the
    // closing steps. Sending them here would mix them with its commands.
    pl->Stop.Break();
    return;
  }
  // While another tool's operation runs, nothing is sent: its replies must reach it.
  if (Refused(*pl)) return;
  DoClose(*pl);
}

void TCheckCentreLogic::IdleTick() {
  if (!TimerEnabled || Running()) return;
  TIn_Ctr* pl = Link();
  if (!pl) return;
  // Another tool's operation, a query awaiting its reply or a run: the tick keeps out.
  if (TSGLinkUse::Busy(*pl) || pl->nCrtState != psIdle || pl->RunSettings.bSequenceRunning) return;
  TOperation op(*this, *pl);
  pl->Send(QStringLiteral("#RS"));
}
