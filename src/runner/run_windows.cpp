/*
 * Creates the runner's process-wide windows and takes pictures of sample ones. Each picture
 * function builds a window of its own, fills it through its state, model or graphs with fixed
 * sample data, and hands it to ShootWindow with its file index. TakeRunWindowScreenshots puts a
 * test clock in force around the three pictures and joins their results into one.
 */
#include "runner/run_windows.h"

#include <cmath>
#include <memory>
#include <vector>

#include "attachments/common/screenshot.h"
#include "link/pri_graph.h"
#include "platform/clock.h"
#include "runner/frm_graph.h"
#include "runner/frm_run_queue.h"
#include "runner/frm_start_seq.h"

// The global is a plain pointer: a second call replaces it and leaves the earlier window to its
// owner. The two functions below work the same way.
TfrmStartSeq* CreateStartSeqWindow() {
  frmStartSeq = new TfrmStartSeq;
  frmStartSeq->hide();
  return frmStartSeq;
}

TfrmRunQueue* CreateRunQueueWindow() {
  frmRunQueue = new TfrmRunQueue;
  frmRunQueue->hide();
  return frmRunQueue;
}

TfrmGraph* CreateGraphWindow() {
  frmGraph = new TfrmGraph;
  frmGraph->hide();
  return frmGraph;
}

namespace {

bool ShootStartWindow(const QString& folder, int index) {
  TfrmStartSeq w;
  TStartWindowState& c = w.State();
  TStartSeqLogic& logic = w.Logic();
  logic.Initialise(0);
  c.SetText(QStringLiteral("lblSeqName"), QStringLiteral("SAR_quartz.SEQ"));
  c.SetText(QStringLiteral("lblRunTime"), QStringLiteral(" 0 days  7 hrs 42 mins"));
  for (const char* k : {"chkBeta", "chkBlue", "chkLogFile"}) c.SetChecked(QString::fromLatin1(k), true);
  c.SetText(QStringLiteral("lblBetaDRcal"), QStringLiteral("Cal.: 0.1021 Gy/s"));
  c.SetVisible(QStringLiteral("grpSystemChecks"), true);
  c.SetText(QStringLiteral("lblBaudRate"), QStringLiteral("57600 baud"));
  c.SetChecked(QStringLiteral("chkQuenta"), true);
  c.SetText(QStringLiteral("lblSystemID"), QStringLiteral("System ID: 1234"));
  c.SetChecked(QStringLiteral("chkCarouselSize"), true);
  c.SetText(QStringLiteral("chkCarouselSize"), QStringLiteral("Quenta Carousel Size = 48"));
  c.SetText(QStringLiteral("lblTime"), QStringLiteral("3.5 s"));
  c.SetChecked(QStringLiteral("chkDarkCount"), true);
  c.SetText(QStringLiteral("chkDarkCount"), QStringLiteral("Dark Count = 21 cts/s"));
  c.SetText(QStringLiteral("lblDarkCount1"), QStringLiteral("21"));
  c.SetText(QStringLiteral("lblDarkCount2"), QStringLiteral("- / -"));
  c.SetChecked(QStringLiteral("chkCalLED"), true);
  c.SetText(QStringLiteral("chkCalLED"), QStringLiteral("Calib. LED = 50012 cts/s"));
  c.SetText(QStringLiteral("lblQuentaVersion"), QStringLiteral("Quenta: 4.51 (rec. 4.10)"));
  c.SetText(QStringLiteral("lblCmdFileVersion"), QStringLiteral("Cmd file: 4.41 (rec. 4.41)"));
  c.SetVisible(QStringLiteral("btnStart"), true);
  c.SetVisible(QStringLiteral("btnCancel"), true);
  // The text is composed directly for 7 seconds, so the picture does not wait for a countdown to
  // get there.
  c.Status(TStartSeqLogic::CountDownText(7));
  return ShootWindow(w, folder, index, QStringLiteral("start-sequence"));
}

bool ShootRunQueue(const QString& folder, int index) {
  TfrmRunQueue w;
  TRunQueueModel& m = w.Model();
  m.AddRun(QStringLiteral("/home/lab/Sequences/SAR_quartz.SEQ"), QStringLiteral("/home/lab/Data/SAR_quartz.binx"));
  m.AddRun(QStringLiteral("/home/lab/Sequences/Dose_recovery.SEQ"), QString());
  m.AddRunning(QStringLiteral("/home/lab/Sequences/Preheat_plateau.SEQ"),
               QStringLiteral("/home/lab/Data/Preheat_plateau.binx"));
  return ShootWindow(w, folder, index, QStringLiteral("run-queue"));
}

bool ShootGraphs(const QString& folder, int index) {
  TfrmGraph w;
  w.show();
  w.FormResize();
  // Declared after the window, so the graphs are destroyed first; they hold its images and repaint
  // hooks. The vector also keeps them alive until the picture is taken.
  std::vector<std::unique_ptr<TPriGraph>> graphs;
  // Kept here and put back after the last curve, so that drawing the samples leaves the program's
  // setting as it was.
  const bool live = LivePlotOn;
  struct TCurve {
    const char* caption;
    const char* unit;
    double low, high;
    int points;
  } curves[] = {
      {"Set= 1 Run= 1 Pos= 1", "Temp [C]", 0, 450, 250},
      {"Set= 1 Run= 2 Pos= 1", "Time [s]", 0, 40, 250},
      {"Set= 1 Run= 3 Pos= 2", "Time [s]", 0, 40, 250},
      {"Set= 1 Run= 4 Pos= 2 Grain= 7", "Time [s]", 0, 1, 100},
  };
  for (int i = 1; i <= 4; ++i) {
    // The window numbers its images and hooks from 1, the table starts at 0.
    const TCurve& c = curves[i - 1];
    auto g = std::make_unique<TPriGraph>(w.Image(i), c.points, 200);
    g->OnChange = w.RepaintHook(i);
    g->Clear(c.points, 200);
    g->Caption = QString::fromLatin1(c.caption);
    g->XUnit = QString::fromLatin1(c.unit);
    g->nLow = c.low;
    g->nHigh = c.high;
    for (int k = 1; k <= c.points; ++k) {
      // Runs from just above 0 to exactly 1 at the last point, whatever the number of points.
      const double x = double(k) / c.points;
      double v;
      // The peak lies at 325 on the 450 scale: point 181 of 250 gives x * 450 = 325.8 and a value
      // of 30008.
      if (i == 1) v = 20 + 30000 * std::exp(-std::pow((x * 450 - 325) / 40, 2));  // a glow peak
      else if (i == 4) v = 15 + 900 * std::exp(-x * 12);
      else v = 25 + (i == 2 ? 52000 : 8100) * std::exp(-x * 40 / 2.0);      // OSL decays
      g->SetDPoint(k, int(std::lround(v)));
    }
    g->Draw();
    graphs.push_back(std::move(g));
  }
  LivePlotOn = live;
  return ShootWindow(w, folder, index, QStringLiteral("run-graph"));
}

}  // namespace

bool TakeRunWindowScreenshots(const QString& folder, int firstIndex) {
  TTestClock clock(0);
  // Declared after the clock it points to, so it is undone before that clock is destroyed.
  TScopedClock scoped(&clock);
  bool ok = ShootStartWindow(folder, firstIndex);
  // The call stands left of the &&, so this picture is taken even when the one before failed; the
  // same holds for the next line.
  ok = ShootRunQueue(folder, firstIndex + 1) && ok;
  ok = ShootGraphs(folder, firstIndex + 2) && ok;
  return ok;
}
