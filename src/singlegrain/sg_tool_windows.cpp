/*
 * Fills the three tool windows with invented results and saves a picture of each. The entry
 * function first copies the process-wide disc state, then runs one function per window. Each of
 * these builds its own window, sets the fields of its logic object, shows it off screen and hands
 * it to the common save step, which numbers the picture. After a failed save the next pictures are
 * still tried, while an exception skips the rest; either way the copied state is put back.
 */
#include "singlegrain/sg_tool_windows.h"

#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <cstdio>
#include <random>

#include "graph/ggraph.h"
#include "platform/numfmt.h"
#include "singlegrain/dlg_check_disc_location.h"
#include "singlegrain/dlg_ramp_test.h"
#include "singlegrain/frm_check_centre.h"
#include "singlegrain/geometry.h"
#include "singlegrain/hole_solvers.h"
#include "singlegrain/sysinfo.h"
#include "widgets/window_shot.h"

namespace {

QString FormatPattern(const char* pattern, std::initializer_list<TFmtArg> args) {
  return Format(QString::fromLatin1(pattern), args);
}

// Everything of the process-wide single-grain state that the pictures change.
struct TSavedState {
  // Copies at construction and writes back in the destructor, so the state also returns when a
  // picture function throws.
  TSavedState() : table(DiscTable), x(CurrentXCorrection), y(CurrentYCorrection), d(CurrentDiagDistortion), holes(DiscHoles) {}
  ~TSavedState() {
    DiscTable = table;
    CurrentXCorrection = x;
    CurrentYCorrection = y;
    CurrentDiagDistortion = d;
    DiscHoles = holes;
  }
  std::array<TDiscRec, kDiscEntries> table;
  float x, y, d;
  TDiscHoles holes;
};

// A reflection scan across a marker hole: a bright disc surface with seeded noise and a dark
// hole with soft edges.
void SimulatedScan(int start, int resolution, int n, int holeCentre, int holeWidth,
                   std::vector<int>& pos, std::vector<int>& refl) {
  // The fixed seed makes repeated runs of one build draw the same noise, so their pictures stay
  // comparable.
  std::mt19937 rng(20240611);
  // A reflection sensor noise well below the hole edge's step per sample, so the change graph
  // shows the two edges as a reader does.
  std::normal_distribution<double> noise(0, 12);
  pos.clear();
  refl.clear();
  // Counting from 1 puts the first sample one step after the start: resolution 2 and 575 samples
  // cover start + 2 to start + 1150.
  for (int k = 1; k <= n; ++k) {
    const int p = start + k * resolution;
    // Signed distance from the hole's rim in units of 18 micrometres, negative inside. With width
    // 500 the centre gives -250 / 18 = -13.9, a depth near 1 and a reflection near 900; the rim
    // gives depth 0.5 and 2075; far outside it nears 3250.
    const double edge = (std::abs(p - holeCentre) - holeWidth / 2.0) / 18.0;
    const double depth = 1.0 / (1.0 + std::exp(edge));  // 1 inside the hole, 0 outside
    pos.push_back(p);
    refl.push_back(int(std::lround(3250 - 2350 * depth + noise(rng))));
  }
}

// Queued layout and paint events are handled before the capture. The index moves on while the path
// is built, so a failed save still uses up its number. Index 7 gives "07-disc-location.png".
bool Save(QWidget& w, const QString& folder, int& index, const char* name) {
  QCoreApplication::processEvents();
  const QString path =
      QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(index++, 2, 10, QChar('0')).arg(QString::fromLatin1(name)));
  return SaveWindowShot(w, path);
}

bool ShootDiscLocation(const QString& folder, int& index) {
  TdlgCheckDiscLocation w;
  TDiscLocationLogic& l = w.Logic();
  // Shown first (showing clears the results), with no controller behind the picture.
  w.setAttribute(Qt::WA_DontShowOnScreen);
  w.show();
  l.FirstActivationPending = false;
  const int marker = SysInfo ? SysInfo->MarkerDistance : 4000;
  const int markerDiameter = SysInfo ? SysInfo->MarkerDiameter : 500;
  const int scanLength = SysInfo ? SysInfo->LocationScanL : 1150;
  // Kept at 1 or more because the scan length is divided by it below.
  const int fine = SysInfo ? std::max(1, SysInfo->ScanResolution2) : 2;
  // The simulated disc: its centre, rotation and stage distortions.
  const int cx = 6040, cy = 5975;
  const float angle = 2.35f;
  l.Rows.clear();
  l.DiscNumber = 1;
  l.DiscMax = 24;
  l.DiscGroupReady = true;
  for (int find = 1; find <= 3; ++find) {
    // find - 2 runs over -1, 0 and 1, so the centres are (6037, 5977), (6040, 5975) and (6043,
    // 5973). The entry and the working distortions are set before the DiscToStage calls, which
    // receive just an offset and the disc number.
    DiscTable[1].XCentreDistance = cx + (find - 2) * 3;
    DiscTable[1].YCentreDistance = cy - (find - 2) * 2;
    DiscTable[1].ScannerAngle = angle + 0.02f * float(find - 2);
    DiscTable[1].FlagA = DiscTable[1].FlagB = true;
    CurrentXCorrection = 1.012f;
    CurrentYCorrection = 0.994f;
    CurrentDiagDistortion = 0.35f;
    int h1x, h1y, h2x, h2y, h3x, h3y;
    DiscToStage(0, -marker, 1, h1x, h1y);
    DiscToStage(0, marker, 1, h2x, h2y);
    DiscToStage(marker, 0, 1, h3x, h3y);
    const TDiscSolution s = SolveThreeHoles(h1x, h1y, h2x, h2y, h3x, h3y, marker);
    // Holes 1 and 2 lie at opposite offsets from the disc centre, so the midpoint of their stage
    // positions serves as the measured centre.
    const int mx = (h1x + h2x) / 2, my = (h1y + h2y) / 2;
    l.Rows.push_back({QString::number(find), QStringLiteral("Green"), QStringLiteral("1"), QString::number(mx),
                      QString::number(my), FormatPattern("%3.2f", {s.Theta}), QString::number(h1x), QString::number(h1y),
                      QString::number(h2x), QString::number(h2y), QString::number(h3x), QString::number(h3y),
                      FormatPattern("%3.3f", {s.SX}), FormatPattern("%3.3f", {s.SY}), FormatPattern("%3.3f", {s.Phi})});
    // The last find supplies the labels, both graphs, the scan marks and the spots. Its measured
    // centre and angle replace the simulated ones in the disc table.
    if (find == 3) {
      DiscTable[1].XCentreDistance = mx;
      DiscTable[1].YCentreDistance = my;
      DiscTable[1].ScannerAngle = float(s.Theta);
      auto hole = [](int x, int y) { return QStringLiteral("(%1,%2)").arg(x).arg(y); };
      auto dist = [&](int x, int y) { return QString::number(std::lround(std::hypot(x - mx, y - my))); };
      l.Labels[QStringLiteral("Centre:")] = hole(mx, my);
      l.Labels[QStringLiteral("First angle:")] = FormatPattern("%5.2f", {double(FirstAngle(h1x, h1y, h2x, h2y))});
      l.Labels[QStringLiteral("Second angle:")] = FormatPattern("%5.2f", {s.Theta});
      l.Labels[QStringLiteral("X scaling factor:")] = FormatPattern("%1.3f", {s.SX});
      l.Labels[QStringLiteral("Y scaling factor:")] = FormatPattern("%1.3f", {s.SY});
      l.Labels[QStringLiteral("Diagonal distortion:")] = FormatPattern("%1.3f", {s.Phi});
      l.Labels[QStringLiteral("Hole 1:")] = hole(h1x, h1y);
      l.Labels[QStringLiteral("Hole 2:")] = hole(h2x, h2y);
      l.Labels[QStringLiteral("Hole 3:")] = hole(h3x, h3y);
      l.Labels[QStringLiteral("Distance 1:")] = dist(h1x, h1y);
      l.Labels[QStringLiteral("Distance 2:")] = dist(h2x, h2y);
      l.Labels[QStringLiteral("Distance 3:")] = dist(h3x, h3y);
      // The last scan: the fine X scan across hole 3.
      const int start = h3x - scanLength / 2;
      const int n = scanLength / fine;
      std::vector<int> pos, refl;
      // The hole is put 4 micrometres beyond h3x while the guides below stay centred on h3x, so
      // the two need not coincide in the picture.
      SimulatedScan(start, fine, n, h3x + 4, markerDiameter, pos, refl);
      const TVoteResult v = ThresholdVote(pos, refl, markerDiameter);
      TGGraph& g = *w.grfScan;
      g.ClearData();
      g.SetTitle(QStringLiteral("Scan : Y = ") + QString::number(h3y));
      g.SetXLabel(QStringLiteral("X Position"));
      g.SetYLabel(QStringLiteral("Reflection"));
      for (int k = 1; k <= n; ++k) {
        g.AddData(1, k, pos[size_t(k - 1)]);
        g.AddData(2, k, refl[size_t(k - 1)]);
      }
      TGGraph& c = *w.grfChange;
      c.ClearData();
      // A change needs a preceding sample, so n samples give n - 1 points; the first is |refl[1] -
      // refl[0]|, placed at pos[1].
      for (int k = 2; k <= n; ++k) {
        c.AddData(1, k - 1, pos[size_t(k - 1)]);
        c.AddData(2, k - 1, std::abs(refl[size_t(k - 1)] - refl[size_t(k - 2)]));
      }
      TScanMarks m;
      const int mid = start + scanLength / 2;
      m.Guides = {mid, mid - markerDiameter / 2, mid + markerDiameter / 2};
      for (const TVoteTick& t : v.Ticks)
        m.Ticks.push_back({pos[size_t(t.Sample)], t.Kind == TVoteTick::Rejected ? TScanMarks::Rejected
                                                  : t.Kind == TVoteTick::Middle ? TScanMarks::Middle
                                                                                : TScanMarks::Edge});
      m.HasMiddle = true;
      m.MiddlePos = v.Middle;
      l.ScanMarks.assign(1, m);
      l.Goodness = QStringLiteral("GoF:") + QString::number(v.Score);
      l.Spots = {{h1x, h1y, QChar('G')}, {h2x, h2y, QChar('G')}, {h3x, h3y, QChar('G')}};
    }
  }
  l.DrawnDisc = 1;
  l.Status.clear();
  w.Refresh();
  w.grfScan->PlotData();
  w.grfChange->PlotData();
  const bool ok = Save(w, folder, index, "disc-location");
  w.Logic().OnChanged = nullptr;
  w.hide();
  return ok;
}

bool ShootCheckCentre(const QString& folder, int& index) {
  TfrmCheckCentre w;
  w.bQuiet = true;
  TCheckCentreLogic& l = w.Logic();
  DiscTable[3].XCentreDistance = 6020;
  DiscTable[3].YCentreDistance = 5990;
  DiscTable[3].FlagA = DiscTable[3].FlagB = true;
  l.CurrentPosition = 3;
  l.OriginalX = 6020;
  l.OriginalY = 5990;
  l.EstimateX = 6075;
  l.EstimateY = 5948;
  l.EstimateChanged = true;
  l.GreenPower = SysInfo ? SysInfo->GreenScanPower : 5;
  l.IRPower = SysInfo ? SysInfo->IRScanPower : 1;
  l.GreenOn = true;
  w.setAttribute(Qt::WA_DontShowOnScreen);
  w.show();
  w.Refresh();
  w.DrawEstimateOfDisc();
  const bool ok = Save(w, folder, index, "laser-centring");
  w.hide();
  return ok;
}

bool ShootRamp(const QString& folder, int& index) {
  TdlgRampTest w;
  w.bQuiet = true;
  TRampTestLogic& l = w.Logic();
  // A divisor below, so a missing or non-positive value becomes 3000.
  const int fsd = SysInfo && SysInfo->GreenFSD > 0 ? SysInfo->GreenFSD : 3000;
  l.Rows.clear();
  int mean = 0;
  for (int p = 0; p <= 100; ++p) {
    // Lasing starts near 8 % and then rises almost linearly to about 48 mW.
    const double mw = p < 8 ? 0.02 * p : 0.52 * std::pow(p - 7.5, 1.0);
    // fsd acts as counts per milliwatt: the power is rounded to a whole count and divided back for
    // the row. At 100 % this is 0.52 * 92.5 = 48.1 mW, or 144300 counts with fsd 3000, and that
    // last value goes into the title.
    mean = int(std::lround(mw * fsd));
    l.Rows.push_back({p, double(mean) / fsd});
  }
  l.Title = QStringLiteral("Full power gives ") + Format(QStringLiteral("%4d (%3.1f mW)"), {mean, double(mean) / fsd});
  w.setAttribute(Qt::WA_DontShowOnScreen);
  w.show();
  w.Refresh();
  const bool ok = Save(w, folder, index, "laser-power-ramp");
  w.hide();
  return ok;
}

}  // namespace

bool ShootSingleGrainToolWindows(const QString& folder, int& index) {
  // Declared outside the try block, so it restores the state on the normal path and after an
  // exception alike.
  TSavedState keep;
  bool ok = true;
  try {
    ok = ShootDiscLocation(folder, index) && ok;
    // The call stands left of && so that it runs even when an earlier picture failed.
    ok = ShootCheckCentre(folder, index) && ok;
    ok = ShootRamp(folder, index) && ok;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screenshots: single-grain tools: %s\n", e.what());
    ok = false;
  }
  return ok;
}
