/*
 * Locates discs and grains by laser scans for the disc-location window, and offers the stage move,
 * the encoder reset and the disc confirmation to the rest of the program. A check from the menu
 * goes through `Prepare` (reconnect, filters, carousel, laser power, lift), scans with the shared
 * `Locator`, adds result rows and ends in `Finish`. Grain checks need a disc whose flags are set
 * in the disc table, as a successful disc check leaves them. Work on the link is counted in
 * `nRunning`; a close during it breaks the work and is carried out when the outermost operation
 * ends.
 */
#include "singlegrain/disc_location_logic.h"

#include <cmath>
#include <exception>

#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "link/status_line.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "singlegrain/sg_events.h"
#include "singlegrain/sg_link_use.h"
#include "singlegrain/sysinfo.h"
#include "singlegrain/xy_setup_logic.h"

namespace {

QString FormatText(const char* pattern, std::initializer_list<TFmtArg> args) {
  return Format(QString::fromLatin1(pattern), args);
}

QString N(int v) { return QString::number(v); }

QStringList EmptyRow() {
  QStringList r;
  // Rows have the full number of cells from the start, so `AddRow` can write by index.
  for (int i = 0; i < TDiscLocationLogic::kColumns; ++i) r << QString();
  return r;
}

// Recognises the blank placeholder row that stands in an empty table.
bool RowEmpty(const QStringList& r) {
  for (const QString& c : r)
    if (!c.isEmpty()) return false;
  return true;
}

}  // namespace

// One operation of the window on the link: counted (the window disables the other controller
// actions meanwhile), marked busy on the link, and the link's silent and error-trapping flags put
// back as they were when it ends, whichever way it ends.
class TDiscLocationLogic::TOperation {
public:
  // The flags are copied before the operation changes them. The members are set up in their
  // declared order, so the link is already marked busy when the window hears of the change.
  TOperation(TDiscLocationLogic& w, TIn_Ctr& l)
      : w(w), l(l), use(&l), silent(l.bSilent), trap(l.bTrapErrors) {
    ++w.nRunning;
    w.Locator.Link = &l;
    w.Changed();
  }
  ~TOperation() {
    // The flags go back first, so recovery and a postponed close start from the caller's settings.
    // The count drops before `AfterOperation`, which acts only at zero; the busy mark itself is
    // released after this body, so it still covers the close.
    l.bSilent = silent;
    l.bTrapErrors = trap;
    // A query that got no answer stopped the operation; outside a run the link is made ready
    // for the next action (a run handles it itself).
    if (l.bNoAnswer && !l.RunSettings.bSequenceRunning && w.nRunning == 1) {
      w.SetStatus(QStringLiteral("The controller did not answer"));
      l.Recover();
    }
    --w.nRunning;
    w.Changed();
    w.AfterOperation();
  }

private:
  TDiscLocationLogic& w;
  TIn_Ctr& l;
  TSGLinkUse use;
  bool silent, trap;
};

TDiscLocationLogic::TDiscLocationLogic() : Locator(nullptr) {
  Reconnect = [](TIn_Ctr& l) { return l.ForceReconnect(); };
  Locator.OnStatus = [this](const QString& s) { SetStatus(s); };
  Locator.OnLabel = [this](const QString& name, const QString& text) {
    Labels[name] = text;
    Changed();
  };
  Locator.OnGoodness = [this](const QString& s) {
    Goodness = s;
    Changed();
  };
  // The window keeps the marks of its own graph (drawn by the window); a caller's graph (a run's)
  // draws them itself.
  Locator.OnScanMarks = [this](const TScanMarks& m) {
    // Without a graph the marks are dropped. For the window's own graph just the marks of the
    // latest scan are kept.
    if (!Locator.ScanGraph) return;
    if (Locator.ScanGraph != ScanGraph)
      ShowScanMarks(Locator.ScanGraph, m);
    else
      ScanMarks.assign(1, m);
  };
  Rows.push_back(EmptyRow());
}

QStringList TDiscLocationLogic::Headings() {
  return {QStringLiteral("#"),         QStringLiteral("Laser"),     QStringLiteral("Disc"),
          QStringLiteral("X (µm)"),    QStringLiteral("Y (µm)"),    QStringLiteral("Angle (°)"),
          QStringLiteral("X1(µm)"),    QStringLiteral("Y1(µm)"),    QStringLiteral("X2(µm)"),
          QStringLiteral("Y2(µm)"),    QStringLiteral("X3(µm)"),    QStringLiteral("Y3(µm)"),
          QStringLiteral("X factor"),  QStringLiteral("Y factor"),  QStringLiteral("Diag. Distort.")};
}

TIn_Ctr* TDiscLocationLogic::Link() const { return SharedLink(); }

void TDiscLocationLogic::Changed() {
  if (OnChanged) OnChanged();
}

void TDiscLocationLogic::SetStatus(const QString& s) {
  // While a caller's status bar is in use, `Status` keeps its old text and `OnChanged` is not
  // called.
  if (bStatusOverride) {
    ShowStatus(pStatusOverride, s);
    return;
  }
  Status = s;
  Changed();
}

void TDiscLocationLogic::RouteStatus(THeaderBar* hdr) {
  // A null bar ends the routing, and texts go to the window's own status again.
  bStatusOverride = hdr != nullptr;
  pStatusOverride = hdr;
}

void TDiscLocationLogic::AddRow(const QStringList& cells) {
  QStringList row = EmptyRow();
  // Short rows are filled up with blanks and surplus cells are dropped. A grain row of ten cells
  // thus leaves the columns after the tenth empty.
  for (int i = 0; i < cells.size() && i < kColumns; ++i) row[i] = cells[i];
  if (Rows.size() == 1 && RowEmpty(Rows[0]))
    Rows[0] = row;
  else
    Rows.push_back(row);
  Changed();
}

bool TDiscLocationLogic::Refused(const TIn_Ctr& l) {
  // Inside an operation of this window the counts are its own.
  if (nRunning > 0 || !TSGLinkUse::Busy(l)) return false;
  SetStatus(TSGLinkUse::BusyText());
  return true;
}

bool TDiscLocationLogic::DiscNumberValid(int disc) const {
  // Two limits apply: the size of the disc table and the carousel size read from the controller,
  // which may be smaller.
  return disc >= 1 && disc < kDiscEntries && disc <= DiscMax;
}

void TDiscLocationLogic::AfterOperation() {
  if (nRunning > 0 || !bCloseAfter) return;
  // Cleared first, because the operation inside `DoClose` ends in this method again.
  bCloseAfter = false;
  if (TIn_Ctr* l = Link()) DoClose(*l);
}

// ---- Window events ------------------------------------------------------------------------

void TDiscLocationLogic::Show() {
  // Arms the next `Activate` to read the carousel position and size. Results of an earlier show
  // are dropped, but the chosen disc number stays until that reading replaces it.
  FirstActivationPending = true;
  DiscGroupReady = false;
  Rows.assign(1, EmptyRow());
  Labels.clear();
  Goodness.clear();
  ScanMarks.clear();
  Spots.clear();
  DrawnDisc = DiscNumber;
  if (OnClearGraphs) OnClearGraphs();
  Changed();
}

void TDiscLocationLogic::Activate() {
  if (!FirstActivationPending || Running()) return;
  TIn_Ctr* pl = Link();
  if (!pl) {
    FirstActivationPending = false;
    DiscGroupReady = true;
    SetStatus(QStringLiteral("No connection to the controller"));
    return;
  }
  TIn_Ctr& l = *pl;
  // Another tool's operation: the carousel is read at a later activation.
  if (Refused(l)) return;
  FirstActivationPending = false;
  {
    TOperation op(*this, l);
    SetStatus(QStringLiteral("Finding current carousel position"));
    float v = 0;
    l.ReadVal(QStringLiteral("RP"), v);
    int pos = int(Round(v));
    // After a stop the value read says nothing about the carousel, so a 0 leads to a reset only
    // when the link is not stopped.
    if (pos == 0 && !l.bBreak) {
      if (OnBusyCursor) OnBusyCursor(true);
      SetStatus(QStringLiteral("Resetting turntable"));
      l.Send(QStringLiteral("TR"));
      l.Send(QStringLiteral("#RS"));
      pos = 1;
      if (OnBusyCursor) OnBusyCursor(false);
    }
    if (!l.bBreak) {
      const int size = l.ReadSystem(10);
      // A carousel size the table cannot hold keeps the field's limit.
      if (size >= 1 && size < kDiscEntries) DiscMax = size;
    }
    // Tested against the limit just read: with a carousel of 24, a reading of 30 leaves the chosen
    // disc as it was.
    if (pos >= 1 && pos <= DiscMax) DiscNumber = pos;
    DrawnDisc = DiscNumber;
    Spots.clear();
    DiscGroupReady = true;
    SetStatus(QString());
  }
}

void TDiscLocationLogic::DoClose(TIn_Ctr& l) {
  TOperation op(*this, l);
  if (OnBusyCursor) OnBusyCursor(true);
  l.bSilent = true;
  // The close may follow a stop, and `LowerLift` sends nothing while the break is set, so it is
  // cleared first.
  l.Stop.ClearBreak();
  if (LiftUp) LowerLift();
  if (OnBusyCursor) OnBusyCursor(false);
}

void TDiscLocationLogic::FormClose() {
  if (Running()) {
    bCloseAfter = true;
    // The stop lets the running operation unwind; the lift is then lowered from `AfterOperation`.
    StopFunction();
    return;
  }
  TIn_Ctr* l = Link();
  // While another tool's operation runs, nothing is sent: its replies must reach it.
  if (l && !Refused(*l)) DoClose(*l);
}

// ---- Shared steps -------------------------------------------------------------------------

bool TDiscLocationLogic::Prepare(TIn_Ctr& l, const QString& powerStatus, bool safeFilterStatus,
                                 bool& started) {
  // Tells the caller how to leave. If the result is false and this is still false, no lift or
  // carousel was touched and clearing up is enough; once it is true, `Finish` must follow.
  started = false;
  if (!Reconnect(l)) {
    SetStatus(QStringLiteral("Error reconnecting"));
    return false;
  }
  if (OnBusyCursor) OnBusyCursor(true);
  if (!l.SelectSafeFlts()) {
    SetStatus(safeFilterStatus ? QStringLiteral("Select safe filter combination") : QString());
    if (OnBusyCursor) OnBusyCursor(false);
    return false;
  }
  // From here on the finishing steps follow whatever ends the operation.
  started = true;
  // An earlier fatal error or stop would block the commands below, so both are cleared once the
  // filters are in place.
  l.Stop.ClearFatal();
  l.Stop.ClearBreak();
  l.bSilent = true;
  float v = 0;
  l.ReadVal(QStringLiteral("RP"), v);
  if (l.bBreak) return false;
  // The carousel turns only when the rounded reading differs from the chosen disc. Spots drawn for
  // the other disc no longer apply and are removed.
  if (int(Round(v)) != DiscNumber) {
    l.Send(QStringLiteral("PS %1").arg(DiscNumber));
    l.Send(QStringLiteral("#RS"));
    DrawnDisc = DiscNumber;
    Spots.clear();
    Changed();
  }
  SetStatus(powerStatus);
  ::SendScanPower(l, Light());
  if (!LiftUp) RaiseLift();
  // A stop during the last steps also counts as not prepared, though the lift may be up by then;
  // `started` makes the caller finish.
  return !l.bBreak;
}

void TDiscLocationLogic::Finish(TIn_Ctr& l, bool lowerLift) {
  l.bSilent = true;
  // Must come before the lift is lowered: after a stop the commands would not go out and the lift
  // would stay up.
  l.Stop.ClearBreak();
  if (lowerLift && LiftUp) LowerLift();
  if (OnBusyCursor) OnBusyCursor(false);
  l.bSilent = false;
}

// ---- Menu ---------------------------------------------------------------------------------

void TDiscLocationLogic::CheckLocation() {
  if (Running()) return;
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  if (!SysInfo) return SetStatus(QStringLiteral("The single-grain settings are not loaded"));
  if (!DiscNumberValid(DiscNumber))
    return SetStatus(QStringLiteral("Disc number %1 is outside 1..%2").arg(DiscNumber).arg(DiscMax));
  TIn_Ctr& l = *pl;
  if (Refused(l)) return;
  TOperation op(*this, l);
  bool started = false;
  const bool prepared =
      Prepare(l, QStringLiteral("Set the laser beam power for disc location"), true, started);
  if (prepared) {
    int count = 0;
    QString failure;
    // Ends on a failure, a stop or the wanted count. With `DiscRepeat` at 3 it adds three rows; at
    // 0 the count, which is at least 1 when compared, does not match and the loop goes on until a
    // failure or a stop.
    for (;;) {
      SetStatus(QStringLiteral("Locating disc"));
      int x = 0, y = 0;
      float angle = 0;
      bool ok = false;
      Locator.WhereIsDisc(DiscNumber, Light(), SysInfo->HoleChecks, x, y, angle, ok);
      if (ok) {
        ++count;
        // Each good result overwrites the disc's entry, so after several repeats the last one
        // stays in the table, also when a stop came in during that scan.
        SetDiscXCentreDistance(DiscNumber, x);
        SetDiscYCentreDistance(DiscNumber, y);
        SetDiscScannerAngle(DiscNumber, angle);
        SetDiscFlagA(DiscNumber, true);
        SetDiscFlagB(DiscNumber, true);
        const TDiscHoles& h = DiscHoles;
        AddRow({N(count), LightName(), N(DiscNumber), N(x), N(y), FormatText("%3.2f", {double(angle)}),
                N(h.Hole1X), N(h.Hole1Y), N(h.Hole2X), N(h.Hole2Y), N(h.Hole3X), N(h.Hole3Y),
                FormatText("%3.3f", {double(CurrentXCorrection)}), FormatText("%3.3f", {double(CurrentYCorrection)}),
                FormatText("%3.3f", {double(CurrentDiagDistortion)})});
        DrawnDisc = DiscNumber;
        Spots.clear();
        SetStatus(QString());
      }
      // Copied now because lowering the lift in `Finish` clears the status. After a stop there is
      // no failure to report.
      if (!ok && !l.bBreak) failure = Status;
      if (!ok || l.bBreak || count == DiscRepeat) break;
    }
    Finish(l, DiscLowerLift);
    // The reason of a failed location stays in the status bar after the lift went down.
    if (!failure.isEmpty()) SetStatus(failure);
  } else if (started) {
    // A stop during the preparation: the finishing steps all the same.
    Finish(l, DiscLowerLift);
  } else {
    // Preparation ended before the carousel or the lift was moved, so there is nothing to finish.
    l.Stop.ClearBreak();
    if (OnBusyCursor) OnBusyCursor(false);
  }
}

void TDiscLocationLogic::CheckGrain() {
  if (Running()) return;
  if (SysInfo && SysInfo->ReflCurveFitAlgorithm == 2) {
    MessageDlg(QStringLiteral("Check grain does not work with the least-squares algorithm. You can "
                              "switch back to the original algorithm in the SG setup dialog."),
               TMsgDlgType::mtInformation, mbOK);
    return;
  }
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  if (!SysInfo) return SetStatus(QStringLiteral("The single-grain settings are not loaded"));
  if (!DiscNumberValid(DiscNumber))
    return SetStatus(QStringLiteral("Disc number %1 is outside 1..%2").arg(DiscNumber).arg(DiscMax));
  const TXYSetupLogic geometry;
  const int nGrains = geometry.NumberOfGrains();
  // The number of grains comes from the grid geometry. The single number is not checked when all
  // grains are wanted, as it is not used then.
  if (!AllGrains && (GrainNumber < 1 || GrainNumber > nGrains))
    return SetStatus(QStringLiteral("Grain number %1 is outside 1..%2").arg(GrainNumber).arg(nGrains));
  TIn_Ctr& l = *pl;
  if (Refused(l)) return;
  TOperation op(*this, l);
  bool started = false;
  if (!Prepare(l, QStringLiteral("Set the laser beam power for grain location"), false, started)) {
    // Decides between the full finishing steps and a plain clean-up, by how far `Prepare` came.
    if (started) {
      // A stop during the preparation: the finishing steps all the same.
      Finish(l, GrainLowerLift);
      return;
    }
    l.Stop.ClearBreak();
    if (OnBusyCursor) OnBusyCursor(false);
    return;
  }
  const TSysInfo& s = *SysInfo;
  bool unlocated = false;
  // Passes count from 0 in the first column. With `GrainRepeat` at 2 passes 0 and 1 run; at 0 the
  // end test does not match and the passes go on until a stop.
  for (int pass = 0;; ++pass) {
    bool scanned = false;
    const int first = AllGrains ? 1 : GrainNumber;
    const int last = AllGrains ? nGrains : GrainNumber;
    for (int g = first; g <= last; ++g) {
      int ex = 0, ey = 0;
      bool have = false;
      // A position is computed only for a located disc. A grain whose position cannot be computed,
      // even by an exception, becomes a row of question marks instead of ending the check.
      if (DiscFlagsSet(DiscNumber)) {
        try {
          have = geometry.GrainPosition(g, DiscNumber, ex, ey);
        } catch (const std::exception&) {
          have = false;
        }
      }
      if (!have) {
        // No expected position: nothing to scan.
        AddRow({N(pass), LightName(), N(g), QStringLiteral("?"), QStringLiteral("?"), QString(),
                QStringLiteral("?"), QStringLiteral("?")});
        // A disc that was not located fails for all its grains alike, so one row is enough and the
        // loop ends. A single grain without a position is just skipped.
        if (!DiscFlagsSet(DiscNumber)) {
          unlocated = true;
          SetStatus(QStringLiteral("Disc %1 has not been located: no grain positions").arg(DiscNumber));
          break;
        }
        continue;
      }
      scanned = true;
      SetStatus(QStringLiteral("Checking grain ") + N(g));
      // The found position starts at the expected one and is refined in place, so the following
      // scan starts from the last result. `GrainChecks` of 3 means one scan at the first
      // resolution and two at the second; 1 or less still makes the first.
      int fx = ex, fy = ey;
      bool ok = Locator.CheckHoleCentre(Light(), s.GrainScanL, s.SampleHoleDiameter,
                                        s.ScanResolution1, DiscNumber, fx, fy);
      for (int c = 1; ok && c < s.GrainChecks && !l.bBreak; ++c)
        ok = Locator.CheckHoleCentre(Light(), s.GrainScanL, s.SampleHoleDiameter,
                                     s.ScanResolution2, DiscNumber, fx, fy);
      if (ok) {
        // The last two cells are found minus expected: 1200 expected and 1215 found gives 15.
        AddRow({N(pass), LightName(), N(g), N(ex), N(ey), QString(), N(fx), N(fy), N(fx - ex),
                N(fy - ey)});
        Spots.push_back({fx, fy, Light()});
      } else {
        AddRow({N(pass), LightName(), N(g), N(ex), N(ey), QString(), QStringLiteral("?"),
                QStringLiteral("?")});
      }
      if (l.bBreak) break;
    }
    // A pass without a single scan ends the check as well; with no repeat limit it would otherwise
    // add rows of question marks without end.
    if (unlocated || !scanned || l.bBreak || pass + 1 == GrainRepeat) break;
  }
  if (!unlocated) SetStatus(QString());
  Finish(l, GrainLowerLift);
}

void TDiscLocationLogic::StopFunction() {
  if (!Running()) return;
  // Only asks for the stop. The operation notices the break, finishes and leaves `Running` by
  // itself.
  if (TIn_Ctr* l = Link()) l->Stop.Break();
}

bool TDiscLocationLogic::ExitWindow() {
  if (!Running()) return true;
  const TModalResult a = MessageDlg(QStringLiteral("Do you want to stop the current measurement?\r\n"
                                                   "You must do this before you can exit."),
                                    TMsgDlgType::mtConfirmation, mbYes | mbNo);
  // Any answer but "No" stops the measurement, yet the window stays open: the operation still has
  // to unwind, and the user exits again afterwards.
  if (a != mbNo) StopFunction();
  return false;
}

QString TDiscLocationLogic::ClipboardText() const {
  // Cells are parted by tabs and lines end with CR LF, headings first, so the text pastes into a
  // spreadsheet as a table.
  QString out = Headings().join(QLatin1Char('\t')) + QStringLiteral("\r\n");
  for (const QStringList& r : Rows) out += r.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
  return out;
}

void TDiscLocationLogic::ClearResultsDisplay() {
  Rows.assign(1, EmptyRow());
  Changed();
}

void TDiscLocationLogic::RaiseLift() {
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  // Called on its own, it opens an operation and calls itself once more; the second call finds the
  // count raised and does the work. Inside a check it joins the operation under way.
  if (nRunning == 0) {
    if (Refused(*pl)) return;
    TOperation op(*this, *pl);
    RaiseLift();
    return;
  }
  SetStatus(QStringLiteral("Raising the lift"));
  // After a stop nothing is sent: the lift stays where it is.
  const bool sent = !pl->bBreak;
  pl->Send(QStringLiteral("LU"));
  pl->Send(QStringLiteral("#RS"));
  // Decided by the state before sending. A stop that arrives during the commands still marks the
  // lift as up, so the finishing steps will lower it.
  if (sent) LiftUp = true;
  SetStatus(QString());
}

void TDiscLocationLogic::LowerLift() {
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  if (nRunning == 0) {
    if (Refused(*pl)) return;
    TOperation op(*this, *pl);
    LowerLift();
    return;
  }
  SetStatus(QStringLiteral("Lowering the lift"));
  const bool sent = !pl->bBreak;
  pl->Send(QStringLiteral("LD"));
  pl->Send(QStringLiteral("#RS"));
  // If a stop kept the command back, the lift still counts as up and a later `Finish` or close can
  // lower it.
  if (sent) LiftUp = false;
  SetStatus(QString());
}

void TDiscLocationLogic::ResetEncodersClick() {
  if (Running()) return;
  TIn_Ctr* pl = Link();
  if (!pl) return SetStatus(QStringLiteral("No connection to the controller"));
  if (Refused(*pl)) return;
  TOperation op(*this, *pl);
  if (!Reconnect(*pl)) return SetStatus(QStringLiteral("Error reconnecting"));
  // The null bar matters: `ResetEncoders` refuses a caller with a bar while an operation runs, and
  // this call comes from inside one.
  ResetEncoders(nullptr);
}

// ---- Operations for the program -------------------------------------------------------------

bool TDiscLocationLogic::ResetEncoder(int EncoderNumber) {
  TIn_Ctr* pl = Link();
  if (!pl) return false;
  // Opens no operation of its own, so the locator has to be given the link here for a direct call.
  Locator.Link = pl;
  return Locator.ResetEncoder(EncoderNumber);
}

void TDiscLocationLogic::ResetEncoders(THeaderBar* hdr) {
  TIn_Ctr* pl = Link();
  if (!pl) {
    ShowStatus(hdr, QStringLiteral("No connection to the controller"));
    return;
  }
  if (Running() && hdr) {
    ShowStatus(hdr, QStringLiteral("The disc-location tool is busy"));
    return;
  }
  TOperation op(*this, *pl);
  // The routing in force is remembered and put back at the end, so a reset inside a routed
  // operation does not cut off the outer caller's texts.
  const bool routed = bStatusOverride;
  THeaderBar* const before = pStatusOverride;
  if (hdr) RouteStatus(hdr);
  if (OnBusyCursor) OnBusyCursor(true);
  SetStatus(QStringLiteral("Resetting scanner"));
  ResetEncoder(0);
  ResetEncoder(1);
  SetStatus(QString());
  if (OnBusyCursor) OnBusyCursor(false);
  bStatusOverride = routed;
  pStatusOverride = before;
}

bool TDiscLocationLogic::MoveXYTo(int X1, int Y1, THeaderBar* hdr) {
  // Messages go to the caller's bar if there is one, otherwise to the window's status.
  auto say = [&](const QString& s) {
    if (hdr)
      ShowStatus(hdr, s);
    else
      SetStatus(s);
  };
  TIn_Ctr* pl = Link();
  if (!pl) {
    say(QStringLiteral("No connection to the controller"));
    return false;
  }
  // Unlike the lift methods, a move does not join a running operation; it is refused with false.
  if (Running()) {
    say(QStringLiteral("The disc-location tool is busy"));
    return false;
  }
  TOperation op(*this, *pl);
  const bool ok = Locator.MoveXYTo(X1, Y1);
  if (!ok) say(QStringLiteral("Move to %1, %2 failed").arg(X1).arg(Y1));
  return ok;
}

bool TDiscLocationLogic::DiscPositionConfirmed(int DiscNumber, QChar LightSource, TGGraph* grp,
                                               THeaderBar* hdr) {
  TIn_Ctr* pl = Link();
  if (!pl || !SysInfo || Running()) {
    // The reasons are tested in the same order as in the condition, so the first one that holds is
    // shown.
    ShowStatus(hdr, !pl ? QStringLiteral("No connection to the controller")
                        : !SysInfo ? QStringLiteral("The single-grain settings are not loaded")
                                   : QStringLiteral("The disc-location tool is busy"));
    return false;
  }
  // The parameter hides the window's own `DiscNumber`, which stays unchanged. The limit here is
  // the disc table, not the carousel size in `DiscMax`.
  if (DiscNumber < 1 || DiscNumber >= kDiscEntries) {
    ShowStatus(hdr, QStringLiteral("Disc number %1 is outside 1..48").arg(DiscNumber));
    return false;
  }
  TIn_Ctr& l = *pl;
  bool ok = false;
  {
    TOperation op(*this, l);
    TGGraph* const scan = Locator.ScanGraph;
    TGGraph* const change = Locator.ChangeGraph;
    Locator.ScanGraph = grp;
    // The caller gives one graph, for the scans; the window's change graph is set aside so that a
    // run does not draw into it.
    Locator.ChangeGraph = nullptr;
    RouteStatus(hdr);
    // The caller's graph and status bar are the window's again whatever ends the location.
    struct TBack {
      TDiscLocationLogic& w;
      TGGraph* scan;
      TGGraph* change;
      // Declared after the operation and so destroyed before it: when the operation ends, a
      // message about a silent controller already goes to the window's own status.
      ~TBack() {
        w.Locator.ScanGraph = scan;
        w.Locator.ChangeGraph = change;
        w.RouteStatus(nullptr);
      }
    } back{*this, scan, change};
    // "G" the green power, any other the infrared.
    ok = ::DiscPositionConfirmed(Locator, DiscNumber, LightSource);
  }
  return ok;
}
