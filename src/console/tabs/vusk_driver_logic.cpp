/*
 * Runs the driver board tab: user actions send numbered commands through `Board`, put the replies
 * into `View`, and call Changed() to announce them. The actions that use the link work to their
 * end inside one call, so they check Running() first and hold bCalibrating or bOperation
 * meanwhile. A calibration is a loop in StartCalibrationClick() that polls the board through
 * CalibrationPass() and is ended from outside by the shared flag w.CalBreak. The source index in
 * View.nLightSource must stay put during such a run, because the reading methods take it from
 * there.
 */
#include "console/tabs/vusk_driver_logic.h"

#include "platform/prompts.h"
#include "link/passwords.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

namespace {

const char* const kTimeoutError = "Timeout error";
const char* const kCalibrationError = "Error during driver board calibration";
const char* const kInvalidPassword = "Invalid password";
const char* const kBootInfo = " %1 will now boot. Please wait for boot to finish";

}  // namespace

TVuskDriverLogic::TVuskDriverLogic(THelmdeckLogic& w) : Board(w), w(w) {
  w.SetTab(THelmdeckTabId::VuskDriver, this);
  tmrFlash2.setInterval(nFlashMs);
  // The timer is its own context object, so the connection ends together with it.
  QObject::connect(&tmrFlash2, &QTimer::timeout, &tmrFlash2, [this] {
    View.bOperationVisible = !View.bOperationVisible;
    Changed();
  });
  View.sTitle = SourceName() + QStringLiteral(" LED response");
}

TVuskDriverLogic::~TVuskDriverLogic() {
  tmrFlash2.stop();
  // The slot is cleared only while it still points here, so a successor that has registered itself
  // is not thrown out.
  if (w.Tab(THelmdeckTabId::VuskDriver) == this) w.SetTab(THelmdeckTabId::VuskDriver, nullptr);
}

const QStringList& TVuskDriverLogic::LightSources() {
  static const QStringList l = {QStringLiteral("Blue"), QStringLiteral("IR"),
                                QStringLiteral("Green")};
  return l;
}

const QStringList& TVuskDriverLogic::BootBoards() {
  // The base unit's item carries a vertical tab after its name, as the list has always shown it.
  static const QStringList l = {QStringLiteral("OSL driver board"), QStringLiteral("VUSK base unit\v"),
                                QStringLiteral("VUSK lower filter changer"),
                                QStringLiteral("VUSK upper filter changer"),
                                QStringLiteral("VUSK detector changer")};
  return l;
}

// The numbers stand in the order of BootBoards(), so both lists must change together: index 2
// gives 0. Since 0 is a usable board number, an index outside the list gives -1.
int TVuskDriverLogic::BootBoardNumber(int index) {
  static const int numbers[] = {8, 6, 0, 2, 4};
  return index >= 0 && index < 5 ? numbers[index] : -1;
}

// D selects the divisor, so the target climbs in stages: with T = 12000 it is 6, 120, 1200 and
// then 12000. The divisors are floating-point, so that Round() sees the fraction that an integer
// division would drop.
int TVuskDriverLogic::CalibrationTarget(int T, int D) {
  switch (D) {
    case 0:
      return int(Round(T / 2000.0));
    case 1:
      return int(Round(T / 100.0));
    case 2:
      return int(Round(T / 10.0));
    default:
      return T;
  }
}

QString TVuskDriverLogic::SourceName() const {
  const QStringList& l = LightSources();
  return View.nLightSource >= 0 && View.nLightSource < l.size() ? l[View.nLightSource] : QString();
}

// ---- Tab hooks ------------------------------------------------------------------------------

void TVuskDriverLogic::Shown() {
  // The window clears `bLEDCalibrated` when it is shown: no source offers "Store calibration".
  View.bStoreVisible = w.bLEDCalibrated[size_t(View.nLightSource)];
}

void TVuskDriverLogic::Entered() {
  if (w.View.nActiveTab != int(THelmdeckTabId::VuskDriver)) return;
  RefreshSource();
}

bool TVuskDriverLogic::StopForClose() {
  if (!bCalibrating) return false;
  // This just raises the flag; the loop in StartCalibrationClick() notices it after its current
  // tick and does the cleaning up. The result true says that a calibration was still running.
  w.CalBreak = true;
  return true;
}

void TVuskDriverLogic::RefreshSource() {
  // A calibration or board operation in progress owns the link and the chart.
  if (Running() || !w.bOnline) return;
  bOperation = true;
  {
    // The inner block gives the link back before bOperation is cleared and the change is
    // announced.
    THelmdeckLogic::TLinkUse use(w);
    ReadLEDResponse(true);
    if (w.bLEDCalibrated[size_t(View.nLightSource)]) {
      ReadLEDResponse(false);
    } else {
      // Without a calibration since the window was shown there is no measured curve to read, and
      // the one on the chart may belong to the source selected before.
      View.Measured.clear();
    }
    View.bStoreVisible = w.bLEDCalibrated[size_t(View.nLightSource)];
  }
  bOperation = false;
  Changed();
}

void TVuskDriverLogic::SelectLightSource(int index) {
  // A change during a run is refused, because CalibrationPass() and the response readers take the
  // source from View.nLightSource each time.
  if (index < 0 || index >= LightSources().size() || Running()) return;
  View.nLightSource = index;
  Changed();
  RefreshSource();
}

void TVuskDriverLogic::SelectBootBoard(int index) {
  if (index < 0 || index >= BootBoards().size()) return;
  View.nBootBoard = index;
  Changed();
}

// ---- LED responses --------------------------------------------------------------------------

bool TVuskDriverLogic::ReadResponsePages(int cmd, int count, std::vector<QPointF>& points) {
  points.clear();
  if (count <= 0) return true;
  const int src = View.nLightSource;
  // A page holds ten points and the last one holds the rest: 23 points need 22 / 10 + 1 = 3 pages
  // with 22 % 10 + 1 = 3 points on the last. Subtracting 1 first keeps 20 points at two full pages
  // instead of adding an empty third.
  const int pages = (count - 1) / 10 + 1;
  for (int p = 1; p <= pages; ++p) {
    if (!Board.Pass(cmd, {src, p}, 43)) return false;
    const int onPage = p < pages ? 10 : (count - 1) % 10 + 1;
    // Each point takes four bytes, x at 4k + 1 and y at 4k + 3, so the tenth point is read at 37
    // and 39.
    for (int k = 0; k < onPage; ++k)
      points.emplace_back(Board.Word(4 * k + 1), Board.Word(4 * k + 3));
  }
  return true;
}

// Command 21 gives the number of points, which decides how many pages are then fetched.
bool TVuskDriverLogic::ReadLEDResponse(bool stored) {
  const int src = View.nLightSource;
  if (!Board.Pass(21, {src}, 4)) {
    ShowError(HelmdeckText::SpiError);
    return false;
  }
  const int count = Board.R(1);
  // The points are gathered in a local vector and moved into the series at the end, so a failure
  // on a later page leaves the chart as it was.
  std::vector<QPointF> points;
  if (!ReadResponsePages(stored ? 23 : 12, count, points)) return false;
  (stored ? View.Stored : View.Measured) = std::move(points);
  View.sTitle = SourceName() + QStringLiteral(" LED response");
  Changed();
  return true;
}

// The caller supplies the count here, because during a calibration just the points measured so far
// are wanted.
bool TVuskDriverLogic::ReadMeasuredLEDResponse(int count) {
  std::vector<QPointF> points;
  if (!ReadResponsePages(12, count, points)) return false;
  View.Measured = std::move(points);
  View.sTitle = SourceName() + QStringLiteral(" LED response");
  Changed();
  return true;
}

// ---- Busy display ---------------------------------------------------------------------------

void TVuskDriverLogic::StartBlink() {
  View.bOperationShown = true;
  // The blinking starts in its visible phase; the first toggle comes one timer interval later.
  View.bOperationVisible = true;
  tmrFlash2.start();
}

void TVuskDriverLogic::StopBlink() {
  tmrFlash2.stop();
  View.bOperationShown = false;
  View.bOperationVisible = false;
}

// bStoreVisible is left alone, so the outcome that StartCalibrationClick() has put there survives
// the end of the display.
void TVuskDriverLogic::EndMCalDisplay() {
  View.bStartVisible = true;
  View.bStartEnabled = true;
  StopBlink();
  View.bElapsedVisible = false;
  View.bStopVisible = false;
  View.bControlsEnabled = true;
  // The status poll runs again once the calibration has released the link (its TLinkUse).
  Changed();
}

void TVuskDriverLogic::StartSearchDisplay() {
  View.Measured.clear();
  View.Stored.clear();
  View.sTitle = SourceName() + QStringLiteral(" LED response") + QStringLiteral(". Searching...");
  // The caption and legend are saved for UndoSearchDisplay(). A second start without an undo
  // between would save the search texts themselves.
  sBottomCaptionBefore = View.sBottomCaption;
  sStoredLegendBefore = View.sStoredLegend;
  View.sBottomCaption = QStringLiteral("Seconds");
  View.sStoredLegend = QStringLiteral("Target");
  View.bSearchBoxesVisible = true;
  bSearchDisplay = true;
  Changed();
}

void TVuskDriverLogic::UndoSearchDisplay() {
  // The flag makes repeated calls harmless: the measuring phase, the end of the loop and finish()
  // may each undo the display.
  if (!bSearchDisplay) return;
  bSearchDisplay = false;
  View.sTitle = SourceName() + QStringLiteral(" LED response");
  View.sBottomCaption = sBottomCaptionBefore;
  View.sStoredLegend = sStoredLegendBefore;
  View.bSearchBoxesVisible = false;
  Changed();
}

void TVuskDriverLogic::UpdateFlashTicks() {
  // Ticks are derived from the clock and not counted from timer events, so a delayed event loop
  // loses none: 1250 ms give 2 ticks. The limit is applied before the cast to int.
  const qint64 elapsed = Clock().NowMs() - nCalStartMs;
  const int ticks = int(std::min<qint64>(elapsed / nFlashMs, nCalTickLimit));
  if (ticks != w.nFlashTicks) w.nFlashTicks = ticks;
}

// ---- LED power calibration ------------------------------------------------------------------

void TVuskDriverLogic::StartCalibrationClick() {
  if (Running() || !w.bOnline) return;
  THelmdeckLogic::TLinkUse use(w);  // the status poll rests while the calibration runs
  if (w.AskSafeFilters(true) == mbCancel || w.NoAnswer()) return;
  // Stopped during the filter moves (the window closes): the calibration does not start.
  if (!w.QNC || w.QNC->bBreak) return;

  // From here on each way out must call finish(), or Running() would stay true and block the other
  // actions of the tab.
  bCalibrating = true;
  const int src = View.nLightSource;
  View.bStartVisible = false;
  View.bStoreVisible = false;
  View.bControlsEnabled = false;
  StartBlink();
  w.nFlashTicks = 0;
  nCalStartMs = Clock().NowMs();
  View.bElapsedVisible = true;
  View.sElapsed = QStringLiteral("0");
  View.bStopVisible = true;
  // A stop left over from an earlier run would otherwise end this one at its first tick.
  w.CalBreak = false;
  nLastShown = 0;
  nLastPassTicks = 0;
  bMeasurePhase = false;
  nLastPointsReply = 0;
  Changed();

  const auto finish = [this] {
    UndoSearchDisplay();
    EndMCalDisplay();
    bCalibrating = false;
  };

  if (!Board.Pass(21, {src}, 4)) {
    ShowError(HelmdeckText::SpiError);
    finish();
    return;
  }
  // The number of points tells CalibrationPass() when the board is done, so it is read before the
  // loop starts.
  nCalPoints = Board.R(1);
  if (!Board.Pass(19, {src}, 9)) {
    ShowError(HelmdeckText::SpiError);
    finish();
    return;
  }
  nFinalTarget = Board.Word(1);

  Board.OpenPrivileged();
  if (!Board.Pass(3, {src}, 3)) {
    // finish() does not close the privileged mode, so this early return has to do it itself.
    Board.ClosePrivileged();
    ShowError(HelmdeckText::SpiError);
    finish();
    return;
  }

  StartSearchDisplay();

  TCalEnd end = TCalEnd::Running;
  while (end == TCalEnd::Running) {
    // The tick processes events, which is how "Stop calibration" can set CalBreak while this call
    // is still running. The stop is tested first and therefore wins over a timeout in the same
    // round.
    Clock().Tick(50);
    UpdateFlashTicks();
    if (w.CalBreak) {
      end = TCalEnd::Stopped;
    } else if (w.nFlashTicks >= nCalTickLimit) {
      end = TCalEnd::TimedOut;
    } else if (w.nFlashTicks - nLastPassTicks > 1) {
      // A pass needs a distance of at least two ticks of 500 ms, so passes fall on ticks 2, 4, 6
      // and so on when nothing delays them.
      nLastPassTicks = w.nFlashTicks;
      end = CalibrationPass();
      if (OnCalibrationPass) OnCalibrationPass(nLastPointsReply);
    }
  }

  // Every way out closes the privileged mode, a failed transaction too.
  Board.ClosePrivileged();
  UndoSearchDisplay();
  switch (end) {
    case TCalEnd::Stopped:
      Board.Pass(30, {}, 3);
      break;
    case TCalEnd::Failed:
      ShowError(HelmdeckText::SpiError);
      break;
    case TCalEnd::TimedOut:
      // The board is told to stop: the console no longer follows the calibration.
      Board.Pass(30, {}, 3);
      ShowError(kTimeoutError);
      break;
    case TCalEnd::Finished:
      if (nLastPointsReply & 0x20) {
        ShowError(kCalibrationError);
      } else {
        // From now on RefreshSource() also reads the measured curve of this source and offers to
        // store it.
        w.bLEDCalibrated[size_t(src)] = true;
        View.bStoreVisible = true;
        ReadLEDResponse(false);
      }
      break;
    case TCalEnd::Running:
      break;
  }
  finish();
}

TVuskDriverLogic::TCalEnd TVuskDriverLogic::CalibrationPass() {
  const int src = View.nLightSource;
  // Two ticks make a second, so tick 9 is plotted at t = 4.
  const int t = std::min(w.nFlashTicks / 2, nCalTickLimit / 2);
  if (!Board.Pass(34, {}, 4)) return TCalEnd::Failed;
  const int D = Board.R(1);
  nLastPointsReply = D;
  View.sPoints = QString::number(D);

  if (D <= 4) {
    const int target = CalibrationTarget(nFinalTarget, D);
    View.sTarget = QString::number(target);
    View.Stored.emplace_back(t, target);
    std::vector<int> v;
    Board.Query(FormatCtr("SP 13 %d", {src}), 10, v);
    // The two bytes are joined high byte first: 2 and 10 give 2 * 256 + 10 = 522. A reply of fewer
    // than three values counts as 0.
    const int V = v.size() >= 3 ? (v[1] & 0xFF) * 256 + (v[2] & 0xFF) : 0;
    View.sMeasured = QString::number(V);
    if (!Board.Pass(19, {src}, 9)) return TCalEnd::Failed;
    View.Measured.emplace_back(t, V);
  } else {
    // This happens once, on the first pass with D above 4: the captions return to normal and the
    // stored response replaces the target curve.
    if (!bMeasurePhase) {
      bMeasurePhase = true;
      UndoSearchDisplay();
      ReadLEDResponse(true);
    }
    // D - 4 is the number of points measured, and the pages are read again only when it has grown.
    // With nCalPoints = 40, D = 9 shows 5 points, while D = 44 ends the calibration and leaves the
    // reading of the full curve to StartCalibrationClick().
    if (D - 4 > nLastShown) {
      if (D < nCalPoints + 4) {
        ReadMeasuredLEDResponse(D - 4);
        nLastShown = D - 4;
      } else {
        View.sElapsed = QString::number(t);
        Changed();
        return TCalEnd::Finished;
      }
    }
  }
  View.sElapsed = QString::number(t);
  Changed();
  return TCalEnd::Running;
}

// ---- Store, read, boot, basic set-up --------------------------------------------------------

void TVuskDriverLogic::StoreCalibrationClick() {
  if (Running() || !w.bOnline) return;
  bOperation = true;
  THelmdeckLogic::TLinkUse use(w);
  const int src = View.nLightSource;
  View.bStoreEnabled = false;
  View.bControlsEnabled = false;
  StartBlink();
  Changed();
  // There is no return between here and ClosePrivileged(), so each result of the poll reaches the
  // lines that close the mode and enable the controls again.
  Board.OpenPrivileged();
  bool ok = Board.Pass(24, {src}, 3);
  if (ok) {
    switch (Board.PollBit(8, 4, 0x08, false)) {
      case TDriverBoard::TPoll::Done:
        break;
      case TDriverBoard::TPoll::Failed:
        ok = false;
        break;
      case TDriverBoard::TPoll::TimedOut:
        ok = false;
        ShowError(QStringLiteral("The driver board did not finish storing the calibration within "
                                 "%1 s.")
                      .arg(TDriverBoard::nPollLimitMs / 1000));
        break;
    }
  }
  // Closed and reset on every way out; a failure has shown its message.
  Board.ClosePrivileged();
  View.bStoreEnabled = true;
  View.bControlsEnabled = true;
  StopBlink();
  bOperation = false;
  Changed();
}

void TVuskDriverLogic::ReadCalibrationClick() {
  if (Running() || !w.bOnline) return;
  bOperation = true;
  {
    THelmdeckLogic::TLinkUse use(w);
    // Only the stored series is replaced; a measured curve stays on the chart for comparison.
    ReadLEDResponse(true);
  }
  bOperation = false;
  Changed();
}

void TVuskDriverLogic::BootClick() {
  if (Running() || !w.bOnline) return;
  const int number = BootBoardNumber(View.nBootBoard);
  // This return comes before Complete(true) and OpenPrivileged(), both of which need their
  // counterpart further down.
  if (number < 0) return;
  bOperation = true;
  THelmdeckLogic::TLinkUse use(w);
  View.bControlsEnabled = false;
  w.Complete(true);
  Board.OpenPrivileged();
  Board.Pass(141, {number}, 0);
  ShowMessage(QString::fromLatin1(kBootInfo).arg(BootBoards()[View.nBootBoard]));
  Board.ClosePrivileged();
  View.bControlsEnabled = true;
  bOperation = false;
  w.Complete(false);
}

// This works offline too, since nothing here uses the link. A cancelled dialog changes nothing.
void TVuskDriverLogic::BasicSetupClick() {
  if (Running()) return;
  QString typed;
  if (!AskPassword(typed)) return;
  w.sPassword = typed;
  if (!PasswordsEqual(typed, ServicePassword())) {
    ShowError(kInvalidPassword);
    return;
  }
  w.View.TabVisible[size_t(THelmdeckTabId::BasicCalibration)] = true;
  Changed();
}
