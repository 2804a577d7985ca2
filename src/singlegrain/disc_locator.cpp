/*
 * Drives the stage and laser link to find a single-grain disc by its three marker holes. A move is
 * polled to its target, a line scan turns reflection readings into a hole middle, and crossed
 * scans settle one hole in X and Y. The location chains these: hole 1 near the expected place,
 * hole 2 across from it, hole 3 at a right angle, then a solution for angle, scale factors and
 * distortion. The disc's table entry serves as scratch during the search, so failures must put it
 * back. A stop or fatal error on the link is tested after the steps that can meet one and unwinds
 * the search.
 */
#include "singlegrain/disc_locator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

#include "graph/ggraph.h"
#include "graph/graph_canvas.h"
#include "graph/graph_rules.h"
#include "link/in_ctr.h"
#include "platform/numfmt.h"
#include "singlegrain/geometry.h"
#include "singlegrain/hole_solvers.h"
#include "singlegrain/sg_events.h"
#include "singlegrain/sysinfo.h"

// Hole positions of the last disc that was solved. A failed location does not touch them, so they
// can belong to an earlier disc.
TDiscHoles DiscHoles;

// Drawn over the curve in the graph's own coordinates, so the marks follow its current axis range.
// With no points there is no curve to mark and nothing is drawn.
void DrawScanMarks(TGGraph* g, TGraphCanvas& c, const TScanMarks& m) {
  if (!g || g->NPoints == 0) return;
  const int yBottom = g->PixelY(g->MinY());
  const int yTop = g->PixelY(g->MaxY());
  // Ticks are a twelfth of the plot height but at least 4 pixels: a plot 240 pixels high gives 20,
  // one 36 pixels high would give 3 and gets 4.
  const int tick = std::max(4, (yBottom - yTop) / 12);
  c.SetPenWidth(1);
  c.SetPenStyle(TPenStyle::psDot);
  c.SetPenColor(Qt::black);
  for (int x : m.Guides) {
    c.MoveTo(g->PixelX(x), yBottom);
    c.LineTo(g->PixelX(x), yTop);
  }
  c.SetPenStyle(TPenStyle::psSolid);
  for (const TScanMarks::TTick& t : m.Ticks) {
    c.SetPenColor(t.Kind == TScanMarks::Rejected ? QColor(Qt::blue)
                  : t.Kind == TScanMarks::Middle ? QColor(Qt::green)
                                                 : QColor(Qt::red));
    c.MoveTo(g->PixelX(t.Pos), yBottom);
    c.LineTo(g->PixelX(t.Pos), yBottom - tick);
  }
  if (m.HasMiddle) {
    c.SetPenColor(Qt::black);
    c.SetPenWidth(2);
    c.MoveTo(g->PixelX(m.MiddlePos), yBottom);
    c.LineTo(g->PixelX(m.MiddlePos), yTop);
  }
  c.Flush();
}

void ShowScanMarks(TGGraph* g, const TScanMarks& marks) {
  if (!g) return;
  // The marks are captured by value because the hook runs at later repaints, when the caller's own
  // object may be gone. Setting the hook replaces the marks of the previous scan.
  g->OnAfterPaint = [marks](TGGraph* sender, TGraphCanvas& c) { DrawScanMarks(sender, c, marks); };
  g->update();
}

namespace {

// Limits attempts per leg of a move; MoveXYTo has two legs, so one move may take up to twice this
// many.
constexpr int kMoveTries = 10;
// Total scans of one line, the first included, while the controller keeps reporting warnings.
constexpr int kScanTries = 4;
constexpr int kMaxScanPoints = 5000;

// Keeps the link's silent and error-trapping flags as the caller had them.
class TFlagsKeeper {
public:
  // Keepers nest: when MoveXYTo runs inside FindHoleCentre, its keeper gives back the flags
  // FindHoleCentre had set, and the outer keeper later gives back those of the first caller. The
  // link must outlive the keeper, which holds a reference.
  explicit TFlagsKeeper(TIn_Ctr& l) : l(l), silent(l.bSilent), trap(l.bTrapErrors) {}
  ~TFlagsKeeper() {
    l.bSilent = silent;
    l.bTrapErrors = trap;
  }

private:
  TIn_Ctr& l;
  bool silent, trap;
};

// Switches the laser back on when it goes, even after a stop (when `Send` sends nothing).
class TLaserOnKeeper {
public:
  explicit TLaserOnKeeper(TIn_Ctr& l) : l(l) {}
  void Off() {
    l.Send(QStringLiteral("LV OFF"));
    off = true;
  }
  void On() {
    // The flag makes a second call harmless: after an explicit On the destructor sends nothing,
    // while an early return or exception between Off and On still gets the laser switched on.
    if (!off) return;
    off = false;
    if (l.bBreak)
      l.SendInt(QStringLiteral("LV ON"));
    else
      l.Send(QStringLiteral("LV ON"));
  }
  ~TLaserOnKeeper() { On(); }

private:
  TIn_Ctr& l;
  bool off = false;
};

QString FormatUtf8(const char* pattern, std::initializer_list<TFmtArg> args) {
  return Format(QString::fromUtf8(pattern), args);
}

// The distance of a hole from the centre as its label shows it (um).
QString Distance(int hx, int hy, int cx, int cy) {
  return QString::number(Round(std::hypot(double(hx - cx), double(hy - cy))));
}

// Encoder 1 is the X position and encoder 0 the Y position throughout this code. The value starts
// at 0, so a read that stores nothing counts as position 0.
int ReadEncoder(TIn_Ctr& l, int n) {
  float v = 0;
  l.ReadVal(QStringLiteral("ER %1").arg(n), v);
  return int(Round(v));
}

}  // namespace

void TDiscLocator::Status(const QString& s) {
  if (OnStatus) OnStatus(s);
}

void TDiscLocator::Label(const QString& name, const QString& text) {
  if (OnLabel) OnLabel(name, text);
}

// Sends one absolute move and polls both encoders until the stage is near the target, the polling
// gives up, or a stop arrives. The command is sent again for up to kMoveTries attempts; a fatal
// error or a stop ends the retries at once. It changes bTrapErrors without restoring it, so the
// caller must hold a TFlagsKeeper.
bool TDiscLocator::MovePhase(int tx, int ty, bool final) {
  TIn_Ctr& l = *Link;
  const QString cmd = QStringLiteral("DM %1 %2 5000 100").arg(tx).arg(ty).left(40);
  int attempts = 0;
  int e = 0;
  for (;;) {
    ++attempts;
    l.bTrapErrors = false;
    if (attempts > 1) l.Wait();
    l.Send(cmd);
    l.Send(QStringLiteral("#RS"));
    int p = 0, c = 0;
    bool firstPoll = true;
    for (;;) {
      if (!firstPoll) l.Wait();
      firstPoll = false;
      const int X = ReadEncoder(l, 1);
      l.Wait();
      const int Y = ReadEncoder(l, 0);
      l.Wait();
      // The error is the sum of both axis distances, so "below 10" is a joint tolerance: 4 um off
      // in X and 5 um in Y passes, 6 and 5 does not.
      e = std::abs(tx - X) + std::abs(ty - Y);
      // Counts polls whose error is at most 5 above the previous one, approaching polls included;
      // the seventh ends the polling. With errors 400, 300, 200 and so on, the first poll is
      // compared with 0 and does not count, the following ones do.
      if (e - 5 <= p) ++c;
      p = e;
      if (c > 6 || e < 10 || l.bBreak) break;
    }
    l.bTrapErrors = true;
    // After a stop the status reads could not complete: their -1 would be recorded as errors.
    if (!l.bBreak) l.ReadQNWarning(QStringLiteral("SG disc search"));
    // Arriving is not enough: an error or stop picked up on the way still makes the move fail.
    if (e < 10 && !l.bFatalError && !l.bBreak) return true;
    if (l.bFatalError || l.bBreak || attempts >= kMoveTries) break;
  }
  RecMoveXYToFailedMove(final, l.bFatalError, l.bBreak, attempts);
  return false;
}

// Moves in two legs, first to a point 200 um short on both axes, then to the target, so the last
// leg has the same direction whatever the starting point. Targets below -700 or above the travel
// limits are refused before anything is sent. Only the target is checked: for X1 = 100 the first
// leg aims at -100.
bool TDiscLocator::MoveXYTo(int X1, int Y1) {
  TLinkBusyGuard busy(Link);
  RecMoveXYToBegin(X1, Y1);
  if (!Link || !SysInfo || X1 > SysInfo->MaxXMicrons || X1 < -700 || Y1 > SysInfo->MaxYMicrons ||
      Y1 < -700 || Link->bBreak) {
    RecMoveXYToAbortOnPrecondition();
    return false;
  }
  TFlagsKeeper keep(*Link);
  if (!MovePhase(X1 - 200, Y1 - 200, false)) return false;
  if (!MovePhase(X1, Y1, true)) return false;
  RecMoveXYToEnd();
  return true;
}

// Scans one line across a suspected hole and returns whether a hole was found, with its middle
// along the scan axis. Middle may be overwritten even when the result is false; MiddleUsable tells
// whether that value is worth using. GoodnessOfFit is the vote's score whichever algorithm
// decides, and stays unchanged when no scan was evaluated.
bool TDiscLocator::FindHoleCentre(QChar LightSource, int StartPosn, int StopPosn, int Resolution,
                                  int ScanLine, int ExpectedWidth, QChar ScanDirection,
                                  int& Middle, int& GoodnessOfFit, bool* MiddleUsable) {
  TLinkBusyGuard busy(Link);
  if (MiddleUsable) *MiddleUsable = false;
  RecFindHoleCentreBegin(LightSource, StartPosn, StopPosn, Resolution, ScanLine, ExpectedWidth,
                         ScanDirection);
  if (!Link || !SysInfo) {
    RecFindHoleCentreAbortOnPrecondition();
    return false;
  }
  TIn_Ctr& l = *Link;
  TFlagsKeeper keep(l);
  l.bSilent = true;
  const bool alongX = ScanDirection.toUpper() != u'Y';
  const TSysInfo& s = *SysInfo;
  const int maxScan = alongX ? s.MaxXMicrons : s.MaxYMicrons;
  const int maxLine = alongX ? s.MaxYMicrons : s.MaxXMicrons;

  // Logs and records the reason and returns false, so a refusal can be returned directly. To the
  // hole search a refused line is simply a line without a hole.
  auto refuse = [&](const QString& why) {
    LogSGMessage(why);
    l.RecordMinorError(why);
    RecFindHoleCentreAbortOnPrecondition();
    return false;
  };
  if (StartPosn < 0 || StartPosn > maxScan || StopPosn < 0 || StopPosn > maxScan || ScanLine < 0 ||
      ScanLine > maxLine) {
    return refuse(FormatUtf8(alongX ? "X-scan outside allowed region: Xstart = %d, Xstop =%d, Y = %d"
                           : "Y-scan outside allowed region: Ystart = %d, Ystop =%d, X = %d",
                    {StartPosn, StopPosn, ScanLine}));
  }
  // The arithmetic needs a resolution of 1..500 um per point (the fit's 500 um window), a
  // positive speed and 1..5000 points.
  auto pointsRefused = [&](int n) {
    return FormatUtf8("Scan refused: %d points at %d um/pt and %d um/s", {n, Resolution, s.ScanSpeed});
  };
  // Tested before the point count is computed, so ScanPoints is not called with a zero or negative
  // resolution or speed setting in force; the message therefore reports 0 points.
  if (Resolution < 1 || Resolution > 500 || s.ScanSpeed <= 0)
    return refuse(pointsRefused(0));
  {
    const int n = ScanPoints(StartPosn, StopPosn, Resolution);
    if (n < 1 || n > kMaxScanPoints) return refuse(pointsRefused(n));
  }

  int tries = 0;
  bool warned = false;
  int n = 0;
  // Declared after the flags keeper and so destroyed before it: the laser is switched on while
  // this scan's flags still hold, then the flags go back.
  TLaserOnKeeper laser(l);
  // The stage moves back to the start for each repetition, because the previous scan left it at
  // the other end. Only a controller warning repeats the scan; a failed move, a stop or a fatal
  // error ends it.
  do {
    const bool moved = alongX ? MoveXYTo(StartPosn, ScanLine) : MoveXYTo(ScanLine, StartPosn);
    if (l.bBreak || !moved) {
      RecFindHoleCentreFailedScan(moved, l.bBreak, tries, 1);
      return false;
    }
    l.bTrapErrors = false;
    const int actualStart = ReadEncoder(l, alongX ? 1 : 0);
    if (ScanGraph) {
      ScanGraph->SetTitle((alongX ? QStringLiteral("Scan : Y = ") : QStringLiteral("Scan : X = ")) +
                          QString::number(ScanLine));
      ScanGraph->SetXLabel(alongX ? QStringLiteral("X Position") : QStringLiteral("Y Position"));
      ScanGraph->SetYLabel(QStringLiteral("Reflection"));
    }
    // The move may end a few um off the requested start, so the point count is worked out again
    // from the encoder reading and its range checked again. This n, not the one tested earlier,
    // sizes the scan and the download.
    n = ScanPoints(actualStart, StopPosn, Resolution);
    if (n < 1 || n > kMaxScanPoints || l.bBreak) {
      if (l.bBreak) {
        RecFindHoleCentreFailedScan(true, true, tries, 2);
        return false;
      }
      return refuse(pointsRefused(n));
    }
    laser.Off();
    l.Send(QStringLiteral("%1 %2 %3 %4 %5 3 %6")
               .arg(alongX ? QStringLiteral("SR 1") : QStringLiteral("SR 0"))
               .arg(LightSource)
               .arg(StopPosn)
               .arg(s.ScanSpeed)
               .arg(n)
               .arg(s.RGain)
               .left(40));
    // The wait is an estimate from distance and speed, and a stop cuts it short. The laser comes
    // back on only after it, so switching it on earlier would fall into the running scan.
    const int ticks = ScanWaitTicks(actualStart, StopPosn, s.ScanSpeed);
    for (int i = 0; i < ticks && !l.bBreak; ++i) l.Wait();
    l.Send(QStringLiteral("#RS"));
    laser.On();
    l.bTrapErrors = true;
    warned = !l.bBreak && l.ReadQNWarning(QStringLiteral("SG disc search"));
    ++tries;
  } while (warned && tries < kScanTries && !l.bBreak && !l.bFatalError);
  if (l.bBreak || l.bFatalError || warned) {
    RecFindHoleCentreFailedScan(true, l.bBreak, tries, 2);
    return false;
  }

  // Values 1..n the readings, n + 1 the actual start, n + 2 the actual end. Anything but exactly
  // that many points (a download that stored nothing keeps the previous curve) fails the scan.
  l.Curves.dimData[1] = 0;
  const bool downloaded = l.Download(n + 2, 1, 2);
  if (!downloaded || l.Curves.dimData[1] != n + 2 || l.bFatalError || l.bBreak) {
    RecFindHoleCentreFailedScan(true, l.bBreak, tries, 2);
    return false;
  }
  const int start = l.Curves.xData[1][size_t(n + 1)];
  const int end = l.Curves.xData[1][size_t(n + 2)];
  // Reading k is placed at start + k * step, so the first lies one step past the start and the
  // last at the end. From 1000 to 1600 with 20 points the step is 30 and the positions run 1030,
  // 1060 up to 1600.
  const double step = double(end - start) / n;
  std::vector<int> pos(static_cast<size_t>(n)), refl(static_cast<size_t>(n));
  int mn = 0, mx = 0;
  if (ScanGraph) ScanGraph->ClearData();
  for (int k = 1; k <= n; ++k) {
    pos[size_t(k - 1)] = int(Round(start + k * step));
    refl[size_t(k - 1)] = l.Curves.xData[1][size_t(k)];
    if (k == 1 || refl[size_t(k - 1)] < mn) mn = refl[size_t(k - 1)];
    if (k == 1 || refl[size_t(k - 1)] > mx) mx = refl[size_t(k - 1)];
    if (ScanGraph) {
      ScanGraph->AddData(1, k, pos[size_t(k - 1)]);
      ScanGraph->AddData(2, k, refl[size_t(k - 1)]);
    }
  }
  const QString id = SGScanId();
  RecFindHoleCentreReflectionData(id, start, end, mx, mn, ScanLine, Resolution, ScanDirection, pos,
                                  refl);
  if (ScanGraph) ScanGraph->PlotData();

  const TVoteResult vote = ThresholdVote(pos, refl, ExpectedWidth);
  Middle = vote.Middle;
  GoodnessOfFit = vote.Score;
  if (OnGoodness) OnGoodness(QStringLiteral("GoF:") + QString::number(vote.Score));
  // Two levels: above HoleThreshold the vote counts as a found hole, while any positive score
  // still makes the middle usable. With a threshold of 50, a score of 30 gives false with a usable
  // middle, which CheckHoleCentre can still build on.
  bool result = vote.Score > s.HoleThreshold;
  bool usable = vote.Score > 0;
  {
    TScanMarks marks;
    // The guides show where the hole was expected, from the requested range and not the actual
    // start. A scan from 1000 to 2000 for a width of 500 gives 1500, 1250 and 1750.
    const int mid = (StartPosn + StopPosn) / 2;
    marks.Guides = {mid, mid - ExpectedWidth / 2, mid + ExpectedWidth / 2};
    for (const TVoteTick& t : vote.Ticks) {
      // The sample number indexes the positions, so a tick outside the scan has to be dropped
      // first.
      if (t.Sample < 0 || t.Sample >= n) continue;
      marks.Ticks.push_back({pos[size_t(t.Sample)], t.Kind == TVoteTick::Rejected ? TScanMarks::Rejected
                                                    : t.Kind == TVoteTick::Middle ? TScanMarks::Middle
                                                                                  : TScanMarks::Edge});
    }
    // Taken before the least squares fit can change the result, so the thick line shows the vote's
    // middle and is missing when only the fit finds the hole.
    marks.HasMiddle = result;
    marks.MiddlePos = vote.Middle;
    // Without an owner that keeps them, the marks go over the scan graph itself.
    if (OnScanMarks)
      OnScanMarks(marks);
    else if (ScanGraph)
      ShowScanMarks(ScanGraph, marks);
  }
  // The change curve is the absolute difference of neighbouring readings, so it has n - 1 points,
  // each placed at the later reading. It is renewed only when the vote succeeds; otherwise the
  // curve of an earlier scan stays.
  if (result && ChangeGraph) {
    ChangeGraph->ClearData();
    int lo = 0, hi = 0;
    for (int k = 2; k <= n; ++k) {
      const int change = std::abs(refl[size_t(k - 1)] - refl[size_t(k - 2)]);
      ChangeGraph->AddData(1, k - 1, pos[size_t(k - 1)]);
      ChangeGraph->AddData(2, k - 1, change);
      if (k == 2 || change < lo) lo = change;
      if (k == 2 || change > hi) hi = change;
    }
    // The scan graph's X range: the one it was set to, or its automatic range over the scan's
    // positions. The Y range is the change's own automatic one.
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (ScanGraph && !ScanGraph->AutoScale()) {
      x0 = ScanGraph->MinX();
      x1 = ScanGraph->MaxX();
    } else {
      const auto [pmin, pmax] = std::minmax_element(pos.begin(), pos.end());
      graph::ScaleAxis(*pmin, *pmax, (ScanGraph ? ScanGraph : ChangeGraph)->ForceXToZero(), x0, x1);
    }
    graph::ScaleAxis(lo, hi, ChangeGraph->ForceYToZero(), y0, y1);
    ChangeGraph->SetAutoScale(false);
    ChangeGraph->SetMinX(x0);
    ChangeGraph->SetMaxX(x1);
    ChangeGraph->SetMinY(y0);
    ChangeGraph->SetMaxY(y1);
    ChangeGraph->PlotData();
  }
  l.bSilent = false;
  // The fit runs and is recorded whatever the setting; the setting only decides what it may do.
  // With 1 it can turn a failed vote into a hole but never overrules a successful one, with 2 it
  // replaces the vote altogether, and with other values the vote stands.
  const TStepFit fit =
      LeastSquaresStepFit(pos, refl, Resolution, s.ScanResolution2, s.SampleHoleDiameter);
  RecLeastSquaresFitResult(id, fit.Ok, fit.Middle, fit.Start, fit.End, fit.Fit(), fit.SDBefore(),
                           fit.SDAfter(), fit.SD1(), fit.SD2(), fit.SD3());
  if (s.ReflCurveFitAlgorithm == 1) {
    if (!result && fit.Ok) {
      result = true;
      usable = true;
      Middle = fit.Middle;
      LogSGMessage(QStringLiteral("Least squares algorithm: Override hole found"));
    }
  } else if (s.ReflCurveFitAlgorithm == 2) {
    result = fit.Ok;
    usable = fit.Ok;
    // Set even when the fit failed, so the caller must go by the usable flag, which is false in
    // that case.
    Middle = fit.Middle;
    LogSGMessage(fit.Ok ? QStringLiteral("Least squares algorithm: Hole found")
                        : QStringLiteral("Least squares algorithm: Hole not found"));
  }
  if (MiddleUsable) *MiddleUsable = usable;
  RecFindHoleCentreEnd(id, result, Middle, GoodnessOfFit, vote.Middle, fit.Middle);
  return result;
}

// Centres on one hole with crossed scans: first along Y through the estimated X, then along X
// through the Y just found. If one axis fails while the other succeeds, the failed one is scanned
// again on a different line. CentreX and CentreY serve as the estimate and are replaced only on
// success.
bool TDiscLocator::CheckHoleCentre(QChar LightSource, int ScanWidth, int ExpectedWidth,
                                   int Resolution, int DiscNumber, int& CentreX, int& CentreY) {
  TLinkBusyGuard busy(Link);
  RecCheckHoleCentreBegin(DiscNumber, CentreX, CentreY, ScanWidth, ExpectedWidth, Resolution,
                          LightSource);
  if (!Link || !SysInfo) {
    RecCheckHoleCentreEnd(false, CentreX, CentreY, CentreX, CentreY);
    return false;
  }
  TIn_Ctr& l = *Link;
  const int half = ScanWidth / 2;
  int x = CentreX, y = CentreY;
  int gx1 = 0, gx2 = 0, gy1 = 0, gy2 = 0;
  // The middle changes only when the scan found a hole or gave a usable one, so a useless scan
  // leaves the earlier coordinate in place. The score is kept either way for the sum at the end.
  auto scan = [&](bool alongX, int from, int line, int& middle, int& score) {
    int m = middle, g = 0;
    bool usable = false;
    const bool found = FindHoleCentre(LightSource, from - half, from + half, Resolution, line,
                                      ExpectedWidth, alongX ? u'X' : u'Y', m, g, &usable);
    score = g;
    if (found || usable) middle = m;
    return found;
  };
  auto abort = [&](int num) {
    RecCheckHoleCentreAbortOnBreak(num);
    return false;
  };
  bool fy = scan(false, CentreY, CentreX, y, gy1);
  if (l.bBreak) return abort(1);
  // A weak middle is not good enough to place the X scan, which then runs through the estimate
  // instead.
  if (!fy) y = CentreY;
  bool fx = scan(true, CentreX, y, x, gx1);
  if (l.bBreak) return abort(2);
  if (!fy && fx) {
    fy = scan(false, CentreY, x, y, gy2);
    if (l.bBreak) return abort(3);
  }
  if (fy && !fx) {
    // The first X scan already failed on the found Y, so this one uses the estimated Y line.
    fx = scan(true, CentreX, CentreY, x, gx2);
    if (l.bBreak) return abort(4);
  }
  // One axis alone is accepted if its three scans together exceed three times the threshold. With
  // a threshold of 50 and only X found, scores of 90 for X and 35 and 30 for the two Y scans add
  // up to 155, above 150, and the hole counts.
  const int threshold3 = 3 * SysInfo->HoleThreshold;
  bool ok = false;
  if (fx && fy)
    ok = true;
  else if (fx)
    ok = gy1 + gy2 + gx1 > threshold3;
  else if (fy)
    ok = gx1 + gx2 + gy1 > threshold3;
  if (ok) {
    CentreX = x;
    CentreY = y;
  }
  RecCheckHoleCentreEnd(ok, CentreX, CentreY, x, y);
  return ok;
}

// Reads SysInfo without a check, so it may be called only where that has been tested, as Locate
// does on entry.
bool TDiscLocator::CheckHole(QChar light, int res, int disc, int& x, int& y) {
  return CheckHoleCentre(light, SysInfo->LocationScanL, SysInfo->MarkerDiameter, res, disc, x, y);
}

// Runs Locate and turns a standard exception into an ordinary failure with status, log and error
// record. Other exceptions pass through; DiscPositionConfirmed cleans up after those.
void TDiscLocator::WhereIsDisc(int DiscNumber, QChar LightSource, int nConfirms, int& XCentre,
                               int& YCentre, float& Angle, bool& Succesful) {
  TLinkBusyGuard busy(Link);
  Succesful = false;
  if (DiscNumber < 1 || DiscNumber >= kDiscEntries) {
    LogSGMessage(QStringLiteral("Disc location refused: disc number %1 outside 1..48").arg(DiscNumber));
    return;
  }
  // The search uses the entry as scratch: a stage position the geometry cannot compute (a
  // diagonal distortion of 90 degrees or more, a position beyond the integer range) ends the
  // location as a failure with the entry as it was.
  const TDiscRec before = DiscTable[size_t(DiscNumber)];
  try {
    Locate(DiscNumber, LightSource, nConfirms, XCentre, YCentre, Angle, Succesful);
  } catch (const std::exception& ex) {
    // Puts back the whole entry, laser conversion included, unlike the failures inside Locate,
    // which keep the conversion. The working distortions may already hold values from a solution,
    // so they return to the system settings too.
    DiscTable[size_t(DiscNumber)] = before;
    if (SysInfo) {
      CurrentXCorrection = SysInfo->XDistortionValue;
      CurrentYCorrection = SysInfo->YDistortionValue;
      CurrentDiagDistortion = SysInfo->DiagDistortion;
    }
    Succesful = false;
    const QString text = QStringLiteral("Disc location failed: ") + QString::fromLocal8Bit(ex.what());
    Status(text);
    LogSGMessage(text);
    if (Link) Link->RecordMinorError(text);
  }
}

// Finds the holes in order, each search relying on the one before. XCentre, YCentre and Angle
// start as the table's values and are replaced only by a complete solution, so after a failure
// they hold the starting estimate.
void TDiscLocator::Locate(int DiscNumber, QChar LightSource, int nConfirms, int& XCentre,
                          int& YCentre, float& Angle, bool& Succesful) {
  Succesful = false;
  if (!Link || !SysInfo || DiscNumber < 1 || DiscNumber >= kDiscEntries) {
    LogSGMessage(QStringLiteral("Disc location refused: disc number %1 outside 1..48").arg(DiscNumber));
    return;
  }
  TIn_Ctr& l = *Link;
  TSysInfo& s = *SysInfo;
  const int disc = DiscNumber;
  RecWhereIsDiscBegin(disc, LightSource, s);
  TDiscRec& e = DiscTable[size_t(disc)];
  // Laser conversion of the entry.
  if (e.LaserType == u'G' && LightSource == u'A') {
    e.LaserType = u'A';
    e.XCentreDistance += s.IRXOffset;
    e.YCentreDistance += s.IRYOffset;
    LogSGMessage(QStringLiteral("Adjusting centre position for IR laser"));
  } else if (e.LaserType == u'A' && LightSource == u'G') {
    e.LaserType = u'G';
    e.XCentreDistance -= s.IRXOffset;
    e.YCentreDistance -= s.IRYOffset;
    LogSGMessage(QStringLiteral("Adjusting centre position for Green laser"));
  }
  XCentre = e.XCentreDistance;
  YCentre = e.YCentreDistance;
  Angle = e.ScannerAngle;
  const TDiscRec saved = e;  // restored on every failure (the laser conversion stays)
  // Needed from hole 2 on, where the entry becomes scratch. The exits during the search for hole 1
  // skip it because the entry has not been changed by then.
  auto restore = [&] {
    e.XCentreDistance = saved.XCentreDistance;
    e.YCentreDistance = saved.YCentreDistance;
    e.ScannerAngle = saved.ScannerAngle;
  };

  // A solved disc leaves its own distortions in these values, so each location starts again from
  // the system settings.
  CurrentXCorrection = s.XDistortionValue;
  CurrentYCorrection = s.YDistortionValue;
  CurrentDiagDistortion = s.DiagDistortion;
  LogSGMessage(QStringLiteral("Initial centre, angle and distortions"));
  LogSGMessage(FormatUtf8("Disc: %2d, %5d, %5d, %3.2f, %3.3f, %3.3f, %3.3f",
                 {disc, e.XCentreDistance, e.YCentreDistance, double(Angle),
                  double(CurrentXCorrection), double(CurrentYCorrection),
                  double(CurrentDiagDistortion)}));
  // Travel limits from the controller; a limit read as 0 (no answer) keeps the previous one.
  {
    const int mx = l.ReadSystem(41);
    const int my = l.ReadSystem(42);
    if (mx > 0) s.MaxXMicrons = mx;
    if (my > 0) s.MaxYMicrons = my;
  }
  for (const char* name : {"Centre:", "First angle:", "Second angle:", "Hole 1:", "Hole 2:", "Hole 3:",
                           "Distance 1:", "Distance 2:", "Distance 3:"})
    Label(QString::fromUtf8(name), QString());
  // Parentheses mark starting values; the solved factors are later shown without them.
  Label(QStringLiteral("X scaling factor:"), FormatUtf8("(%1.3f)", {double(CurrentXCorrection)}));
  Label(QStringLiteral("Y scaling factor:"), FormatUtf8("(%1.3f)", {double(CurrentYCorrection)}));
  Label(QStringLiteral("Diagonal distortion:"), FormatUtf8("(%1.3f)", {double(CurrentDiagDistortion)}));
  RecWhereIsDiscInitialize(s.MaxXMicrons, s.MaxYMicrons, e.XCentreDistance, e.YCentreDistance,
                           Angle, CurrentXCorrection, CurrentYCorrection, CurrentDiagDistortion);

  const int width = s.LocationScanL;
  // Repeats the check at the second resolution until nConfirms checks are done, counting the one
  // that found the hole. With nConfirms = 3 there are two more; with 1 or less, none. Each check
  // starts from the centre the last one gave and refines it, and a single failure clears found.
  auto confirm = [&](int hole, int& x, int& y, bool& found, int& checks) {
    while (found && checks < nConfirms && !l.bBreak) {
      Status(QStringLiteral("Checking hole %1").arg(hole));
      LogSGMessage(FormatUtf8("Checking hole %d at %5d, %5d, scanning at %2d um/pt for %5d um",
                     {hole, x, y, s.ScanResolution2, width}));
      found = CheckHole(LightSource, s.ScanResolution2, disc, x, y);
      ++checks;
    }
  };

  // ---- Hole 1
  Status(QStringLiteral("Searching for hole 1 at specified location"));
  int h1x = 0, h1y = 0;
  // In disc coordinates hole 1 lies one marker distance from the centre along negative Y, hole 2
  // the same distance along positive Y and hole 3 along positive X.
  DiscToStage(0, -s.MarkerDistance, disc, h1x, h1y);
  LogSGMessage(FormatUtf8("Looking for hole 1 at %5d, %5d, scanning at %2d um/pt for %5d um",
                 {h1x, h1y, s.ScanResolution1, width}));
  RecHoleBegin(1);
  bool found = CheckHole(LightSource, s.ScanResolution1, disc, h1x, h1y);
  int checks = 1;
  confirm(1, h1x, h1y, found, checks);
  if (l.bBreak) {
    RecHoleEnd(1);
    RecWhereIsDiscAbortOnBreak(1);
    return;
  }
  if (!found) {
    // The estimate is computed afresh because a check that succeeded before a later confirmation
    // failed may have moved h1x and h1y.
    int ex = 0, ey = 0;
    DiscToStage(0, -s.MarkerDistance, disc, ex, ey);
    for (int offset : HoleOneOffsets(s.MarkerDiameter)) {
      if (found || l.bBreak) break;
      Status(QStringLiteral("Searching for hole 1  %1 µm from original estimate").arg(offset));
      LogSGMessage(FormatUtf8("Searching for hole 1 at %5d um from initial position", {offset}));
      const TSearchLine sl = HoleOneSearchLine(saved.ScannerAngle, ex, ey, offset);
      const int centre = sl.AlongX ? ex : ey;
      int middle = 0, gof = 0;
      // A long, coarse scan centred on the estimate; with FirstSearchL = 4000 and a centre of
      // 25000 it covers 23000 to 27000. It yields one coordinate only, the other being the line
      // itself, so a hit still has to pass the crossed scans below.
      const bool hit = FindHoleCentre(LightSource, centre - s.FirstSearchL / 2,
                                      centre + s.FirstSearchL / 2, 30, sl.Line, s.MarkerDiameter,
                                      sl.AlongX ? u'X' : u'Y', middle, gof);
      if (l.bBreak) {
        RecHoleEnd(1);
        RecWhereIsDiscAbortOnBreak(2);
        return;
      }
      if (!hit) continue;
      int cx = sl.AlongX ? middle : sl.Line;
      int cy = sl.AlongX ? sl.Line : middle;
      if (cx == 0 && cy == 0) continue;
      Status(QStringLiteral("Confirming whether this is hole 1"));
      LogSGMessage(FormatUtf8("Confirming hole 1 at %5d, %5d, scanning at %2d um/pt for %5d um",
                     {cx, cy, s.ScanResolution1, width}));
      found = CheckHole(LightSource, s.ScanResolution1, disc, cx, cy);
      if (l.bBreak) {
        RecHoleEnd(1);
        RecWhereIsDiscAbortOnBreak(2);
        return;
      }
      if (found) {
        h1x = cx;
        h1y = cy;
        checks = 1;
        // If a confirmation fails, found becomes false again and the search goes on with the next
        // offset.
        confirm(1, h1x, h1y, found, checks);
      }
    }
  }
  if (!found || l.bBreak) {
    LogSGMessage(QStringLiteral("Failed to find hole 1"));
    Status(QStringLiteral("Failed to find hole 1"));
    RecHoleEnd(1);
    RecWhereIsDiscHoleNotFound(1, found, l.bBreak);
    return;
  }

  // ---- Hole 2
  Label(QStringLiteral("Hole 1:"), QStringLiteral("(%1,%2)").arg(h1x).arg(h1y));
  RecHoleEnd(1);
  RecHoleBegin(2);
  // Hole 1 stands in for the disc centre while hole 2 is sought. Hole 2 lies opposite, so from
  // there it is two marker distances away, and only the angle has to be tried out.
  e.XCentreDistance = h1x;
  e.YCentreDistance = h1y;
  int h2x = 0, h2y = 0;
  found = false;
  for (int delta : HoleTwoSteps()) {
    Status(QStringLiteral("Searching for hole 2 at ") +
           FormatFloat(QStringLiteral("#0.0°"), double(saved.ScannerAngle) + delta));
    e.ScannerAngle = saved.ScannerAngle + float(delta);
    DiscToStage(0, 2 * s.MarkerDistance, disc, h2x, h2y);
    LogSGMessage(FormatUtf8("Looking for hole 2 at %3.2f°, which is %5d, %5d, scanning at %2d um/pt for %5d um",
                   {double(saved.ScannerAngle) + delta, h2x, h2y, s.ScanResolution1, width}));
    found = CheckHole(LightSource, s.ScanResolution1, disc, h2x, h2y);
    if (l.bBreak) {
      restore();
      RecHoleEnd(2);
      RecWhereIsDiscAbortOnBreak(3);
      return;
    }
    checks = 1;
    confirm(2, h2x, h2y, found, checks);
    if (l.bBreak) {
      restore();
      RecHoleEnd(2);
      RecWhereIsDiscAbortOnBreak(4);
      return;
    }
    if (found) break;
  }
  if (!found) {
    Status(QStringLiteral("Failed to find hole 2"));
    LogSGMessage(QStringLiteral("Failed to find hole 2"));
    restore();
    RecHoleEnd(2);
    RecWhereIsDiscHoleNotFound(2, found, l.bBreak);
    return;
  }

  // ---- Centre and first angle
  Label(QStringLiteral("Hole 2:"), QStringLiteral("(%1,%2)").arg(h2x).arg(h2y));
  // Holes 1 and 2 lie opposite each other, so their midpoint is the centre. With holes at
  // (20000,10000) and (20000,30000) it is (20000,20000), and both distances show 10000; an odd sum
  // loses half a micron.
  const int cx = (h1x + h2x) / 2;
  const int cy = (h1y + h2y) / 2;
  Label(QStringLiteral("Centre:"), QStringLiteral("(%1,%2)").arg(cx).arg(cy));
  Label(QStringLiteral("Distance 1:"), Distance(h1x, h1y, cx, cy));
  Label(QStringLiteral("Distance 2:"), Distance(h2x, h2y, cx, cy));
  const double first = FirstAngle(h1x, h1y, h2x, h2y);
  Label(QStringLiteral("First angle:"), FormatUtf8("%5.2f", {first}));
  e.XCentreDistance = cx;
  e.YCentreDistance = cy;
  RecHoleEnd(2);
  RecHoleBegin(3);

  // ---- Hole 3
  int h3x = 0, h3y = 0;
  found = false;
  // The offsets are deviations from the right angle, applied to the angle measured from holes 1
  // and 2: an offset of -2 is reported as 88 degrees.
  for (int o : HoleThreeOffsets()) {
    Status(QStringLiteral("Searching for hole 3 at %1° from other holes").arg(o + 90));
    e.ScannerAngle = float(first + o);
    DiscToStage(s.MarkerDistance, 0, disc, h3x, h3y);
    Label(QStringLiteral("Hole 3:"), QStringLiteral("(%1,%2)").arg(h3x).arg(h3y));
    LogSGMessage(FormatUtf8("Looking for hole 3 at %3d° from other holes, which is %5d, %5d, scanning at %2d um/pt for %5d um",
                   {o + 90, h3x, h3y, s.ScanResolution1, width}));
    found = CheckHole(LightSource, s.ScanResolution1, disc, h3x, h3y);
    if (l.bBreak) {
      restore();
      RecHoleEnd(3);
      RecWhereIsDiscAbortOnBreak(5);
      return;
    }
    checks = 1;
    confirm(3, h3x, h3y, found, checks);
    if (l.bBreak) {
      restore();
      RecHoleEnd(3);
      RecWhereIsDiscAbortOnBreak(6);
      return;
    }
    if (found) break;
  }
  if (!found) {
    Status(QStringLiteral("Failed to find hole 3"));
    LogSGMessage(QStringLiteral("Failed to find hole 3"));
    restore();
    RecHoleEnd(3);
    RecWhereIsDiscHoleNotFound(3, found, l.bBreak);
    return;
  }

  // ---- Solution
  Label(QStringLiteral("Hole 3:"), QStringLiteral("(%1,%2)").arg(h3x).arg(h3y));
  RecHoleEnd(3);
  const TDiscSolution sol = SolveThreeHoles(h1x, h1y, h2x, h2y, h3x, h3y, s.MarkerDistance);
  if (!sol.Ok) {
    // No finite solution (holes on one line, a shear of 90 degrees): the disc is not located and
    // the working distortions go back to their initial values.
    CurrentXCorrection = s.XDistortionValue;
    CurrentYCorrection = s.YDistortionValue;
    CurrentDiagDistortion = s.DiagDistortion;
    restore();
    Status(QStringLiteral("No disc solution from the three holes"));
    LogSGMessage(QStringLiteral("No disc solution from the three holes"));
    return;
  }
  const char* exception = nullptr;
  if (sol.Case == TSolutionCase::General)
    Status(QStringLiteral("No exception"));
  else if (sol.Case == TSolutionCase::SameY12)
    exception = "Exception Hole1Y=Hole2Y: angle set to 90 or -90";
  else
    exception = "Exception D=B: angle set to 0 or 180";
  if (exception) Status(QString::fromLatin1(exception));
  CurrentXCorrection = float(sol.SX);
  CurrentYCorrection = float(sol.SY);
  CurrentDiagDistortion = float(sol.Phi);
  // The solved angle goes only to the output. The entry itself keeps the angle last tried for hole
  // 3, so a caller that wants the solution in the table has to store it, as DiscPositionConfirmed
  // does.
  Angle = float(sol.Theta);
  XCentre = cx;
  YCentre = cy;
  DiscHoles = {h1x, h1y, h2x, h2y, h3x, h3y};
  Label(QStringLiteral("Second angle:"), FormatUtf8("%5.2f", {sol.Theta}));
  Label(QStringLiteral("X scaling factor:"), FormatUtf8("%1.3f", {double(CurrentXCorrection)}));
  Label(QStringLiteral("Y scaling factor:"), FormatUtf8("%1.3f", {double(CurrentYCorrection)}));
  Label(QStringLiteral("Diagonal distortion:"), FormatUtf8("%1.3f", {double(CurrentDiagDistortion)}));
  Label(QStringLiteral("Distance 1:"), Distance(h1x, h1y, cx, cy));
  Label(QStringLiteral("Distance 2:"), Distance(h2x, h2y, cx, cy));
  Label(QStringLiteral("Distance 3:"), Distance(h3x, h3y, cx, cy));
  LogSGMessage(QStringLiteral("Single grain disc found"));
  if (exception) LogSGMessage(QString::fromLatin1(exception));
  LogSGMessage(FormatUtf8("Disc: %2d, %5d, %5d, %3.2f, %5d, %5d, %5d, %5d, %5d, %5d, %3.3f, %3.3f, %3.3f",
                 {disc, XCentre, YCentre, double(Angle), h1x, h1y, h2x, h2y, h3x, h3y,
                  double(CurrentXCorrection), double(CurrentYCorrection),
                  double(CurrentDiagDistortion)}));
  Succesful = true;
  TDiscFound f;
  f.DiscNumber = disc;
  f.XCentre = XCentre;
  f.YCentre = YCentre;
  f.Angle = Angle;
  f.Hole1X = h1x;
  f.Hole1Y = h1y;
  f.Hole2X = h2x;
  f.Hole2Y = h2y;
  f.Hole3X = h3x;
  f.Hole3Y = h3y;
  f.CurrentXDistortion = CurrentXCorrection;
  f.CurrentYDistortion = CurrentYCorrection;
  f.CurrentDiagonalDistortion = CurrentDiagDistortion;
  RecWhereIsDiscEnd(f);
}

// True means only that no stop or fatal error was seen after the commands went out; no encoder is
// read back.
bool TDiscLocator::ResetEncoder(int EncoderNumber) {
  TLinkBusyGuard busy(Link);
  if (!Link) return false;
  Link->Send(QStringLiteral("EM %1").arg(EncoderNumber));
  Link->Send(QStringLiteral("#RS"));
  return !Link->bBreak && !Link->bFatalError;
}

void TDiscLocator::ResetEncoders() {
  TLinkBusyGuard busy(Link);
  Status(QStringLiteral("Resetting scanner"));
  ResetEncoder(0);
  ResetEncoder(1);
  Status(QString());
}

// Any light source other than 'G' sets the IR power. Without SysInfo nothing is sent.
void SendScanPower(TIn_Ctr& l, QChar LightSource) {
  if (!SysInfo) return;
  if (LightSource == u'G')
    l.Send(FormatCtr(QStringLiteral("LA SET %5.1f"), {double(SysInfo->GreenScanPower)}));
  else
    l.Send(FormatCtr(QStringLiteral("LI SET %5.1f"), {double(SysInfo->IRScanPower)}));
  l.Send(QStringLiteral("#RS"));
}

// Locates a disc and records the outcome in the disc table, with the begin and end calls paired on
// every path past the first check. The scan power is set first because the scans of the location
// depend on it.
bool DiscPositionConfirmed(TDiscLocator& locator, int DiscNumber, QChar LightSource) {
  if (!locator.Link || !SysInfo || DiscNumber < 1 || DiscNumber >= kDiscEntries) return false;
  TIn_Ctr& l = *locator.Link;
  DiscPositionConfirmedBegin();
  SendScanPower(l, LightSource);
  // The location uses the entry as scratch; an exception inside leaves it as it was, unlocated.
  const TDiscRec before = DiscTable[size_t(DiscNumber)];
  int x = 0, y = 0;
  float angle = 0;
  bool found = false;
  try {
    locator.WhereIsDisc(DiscNumber, LightSource, SysInfo->HoleChecks, x, y, angle, found);
  } catch (...) {
    // Catches everything, including what WhereIsDisc lets through, so that the flags and the end
    // call are dealt with before the exception goes on to the caller.
    DiscTable[size_t(DiscNumber)] = before;
    SetDiscFlagA(DiscNumber, false);
    SetDiscFlagB(DiscNumber, false);
    DiscPositionConfirmedEnd();
    throw;
  }
  if (found) {
    SetDiscXCentreDistance(DiscNumber, x);
    SetDiscYCentreDistance(DiscNumber, y);
    SetDiscScannerAngle(DiscNumber, angle);
  }
  // Both flags follow the result, so a failed search also clears those of an earlier success. The
  // centre and angle in the table are then old values, and only the flags tell that they are not
  // confirmed.
  SetDiscFlagA(DiscNumber, found);
  SetDiscFlagB(DiscNumber, found);
  DiscPositionConfirmedEnd();
  return found;
}
