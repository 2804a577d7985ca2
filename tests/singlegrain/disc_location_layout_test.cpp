// The disc-location window's two graphs as a user reads them: with the captions, title and
// reflection values of a hole scan, no text of either graph (tick labels, axis captions, title)
// overlaps another or reaches past the graph's edges, at the window's own size and at its
// smallest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>

#include <cmath>

#include "graph/ggraph.h"
#include "platform/numfmt.h"
#include "singlegrain/dlg_check_disc_location.h"
#include "support/test_support.h"

namespace {

// A scan across a marker hole: the reflection drops from about 3,000 to 600 over the hole.
void FillScan(TdlgCheckDiscLocation& w, int start, int step, int n) {
  TGGraph& g = *w.grfScan;
  g.ClearData();
  g.SetTitle(QStringLiteral("Scan : Y = 10370"));
  g.SetXLabel(QStringLiteral("X Position"));
  g.SetYLabel(QStringLiteral("Reflection"));
  TGGraph& c = *w.grfChange;
  c.ClearData();
  const int centre = start + step * n / 2;
  double previous = 0;
  for (int k = 1; k <= n; ++k) {
    const int x = start + step * (k - 1);
    const double d = (x - centre) / 250.0;
    const double r = 3000 - 2400 * std::exp(-d * d * d * d) + 40 * std::sin(k * 0.9);
    g.AddData(1, k, x);
    g.AddData(2, k, r);
    if (k > 1) {
      c.AddData(1, k - 1, x);
      c.AddData(2, k - 1, std::fabs(r - previous));
    }
    previous = r;
  }
}

// Every pair of boxes apart, every box inside the graph.
void ExpectReadable(TGGraph& g, const char* what) {
  const QList<QRect> boxes = g.TextBoxes();
  ASSERT_FALSE(boxes.isEmpty()) << what;
  const QRect inside(0, 0, g.width(), g.height());
  for (int i = 0; i < boxes.size(); ++i) {
    EXPECT_TRUE(inside.contains(boxes[i])) << what << ": text " << i << " of " << g.width() << "x"
                                           << g.height();
    for (int j = i + 1; j < boxes.size(); ++j)
      EXPECT_FALSE(boxes[i].intersects(boxes[j])) << what << ": texts " << i << " and " << j;
  }
}

}  // namespace

TEST(DiscLocationLayout, GraphTextsNeitherOverlapNorLeaveTheGraph) {
  SetUserLocale(QLocale::c());
  TScriptedPrompter prompter;
  TdlgCheckDiscLocation w;
  w.Logic().FirstActivationPending = false;
  w.setAttribute(Qt::WA_DontShowOnScreen);
  w.show();
  QApplication::processEvents();
  // A coarse scan of 1,150 um in 10 um steps and a fine one in 2 um steps.
  for (int step : {10, 2}) {
    FillScan(w, 9430, step, 1150 / step);
    for (QSize size : {w.size(), w.minimumSizeHint()}) {
      w.resize(size);
      QApplication::processEvents();
      // Tall enough for the turned Y captions, beside the plot area.
      EXPECT_GE(w.grfChange->height(), 150);
      ExpectReadable(*w.grfScan, "scan graph");
      ExpectReadable(*w.grfChange, "change graph");
    }
  }
}
