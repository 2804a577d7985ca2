// The run graphs and the log transfers.
#include "runner/run_graphs.h"

#include <QImage>

#include <algorithm>

#include "link/in_ctr.h"
#include "link/pri_graph.h"
#include "model/cells/command.h"
#include "model/cells/osl.h"
#include "model/cells/posl.h"
#include "model/cells/sgosl.h"
#include "model/cells/tl.h"
#include "model/cells/userdef.h"
#include "model/cells/xrf.h"
#include "runner/run_data.h"
#include "runner/run_state.h"

namespace {

// Matches derived classes as well as T itself, because the test is a dynamic_cast.
template <class T>
bool Is(const TpxCommand& c) {
  return dynamic_cast<const T*>(&c) != nullptr;
}

void Transfer(TIn_Ctr& ctr, QStringList& list) {
  if (ctr.pMemo)
    for (const QString& line : list) ctr.WriteCmdLog(line);
  list.clear();
}

}  // namespace

QString TRunGraphs::Caption(const TIn_Ctr& ctr, const TRunVariables& vars) {
  QString s = QStringLiteral("Set= %1 Run= %2 Pos= %3").arg(vars.coSet).arg(vars.coRun).arg(ctr.Position.coPosition);
  if (ctr.Position.coGrain > 0) s += QStringLiteral(" Grain= %1").arg(ctr.Position.coGrain);
  return s;
}

// `nn` counts from 1, so slot 0 is not used; an `nn` outside 1 to 4 gives null, and the callers
// then skip the drawing.
TPriGraph* TRunGraphs::Current(TIn_Ctr& ctr) const {
  return ctr.Curves.nn >= 1 && ctr.Curves.nn <= 4 ? ctr.Curves.Graph[size_t(ctr.Curves.nn)] : nullptr;
}

void TRunGraphs::SetXAxis(TIn_Ctr& ctr, TPriGraph& g, int points) const {
  // A cell of raw lines has no measurement command to read: the points themselves.
  if (Ctx.Vars.bQNLL) {
    // Only the range is set here; the unit text stays as it was.
    g.nLow = 1;
    g.nHigh = points;
    return;
  }
  // The cast gives null both for no cell and for a cell that is not a command; the axis is then
  // left untouched.
  const auto* c = dynamic_cast<const TpxCommand*>(Ctx.coCommand);
  if (!c) return;
  // A null `xunit` keeps the graph's present unit text.
  auto set = [&](double low, double high, const char* xunit) {
    g.nLow = low;
    g.nHigh = high;
    if (xunit) g.XUnit = QString::fromUtf8(xunit);
  };
  // The first matching type wins, so a ramp gets 0 to `Rate` before the branches that use `Low`
  // and `High` are tried.
  if (Is<TpxRampOSL>(*c)) {
    set(0, c->Rate, "Time [s]");
  } else if (const auto* tl = dynamic_cast<const TpxTL*>(c)) {
    // During a pause the axis counts points instead of showing temperature.
    if (tl->bDuringPause) set(0, points, "Channel");
    else set(c->Low, c->High, "Temp [C]");
  } else if (Is<TpxTOL>(*c)) {
    set(c->Low, c->High, "Temp [C]");
  } else if (Is<TpxXRF>(*c) || Is<TpxUserDef>(*c)) {
    set(0, points, "Channel");
  } else if (Is<TpxOSL>(*c) || Is<TpxPOSL>(*c) || Is<TpxCPOSL>(*c) || Is<TpxSGOSL>(*c) ||
             Is<TpxTRPOSL>(*c) || Is<TpxRL>(*c) || Is<TpxSGLMOSL>(*c)) {
    set(c->Low, c->High, "Time [s]");
  } else {
    set(c->Low, c->High, nullptr);
  }
}

void TRunGraphs::InitGraph(TIn_Ctr& ctr, int points) {
  // Reset before the graph is looked up, so it happens even when there is no current graph.
  ctr.Curves.noffSet = 0;
  TPriGraph* g = Current(ctr);
  if (!g) return;
  if (QImage* img = g->Image(); img && !img->isNull()) img->fill(Qt::white);
  g->Clear(points, 200);
  g->Caption = Caption(ctr, Ctx.Vars);
  SetXAxis(ctr, *g, points);
}

void TRunGraphs::endGraph(TIn_Ctr& ctr) {
  if (!ctr.bSilent)
    if (TPriGraph* g = Current(ctr)) g->Draw();
  // Moves on even when silent or without a graph, and wraps after `nGraph`: with `nGraph` 2, `nn`
  // goes 1, 2, 1.
  ctr.Curves.nn = ctr.Curves.nn + 1 > Ctx.Vars.nGraph ? 1 : ctr.Curves.nn + 1;
}

void TRunGraphs::GraphArea(TIn_Ctr& ctr, int storage) {
  // A bad storage number returns before `endGraph`, so `nn` does not move on.
  if (storage < 1 || storage > 3) return;
  if (TPriGraph* g = Current(ctr)) {
    // The stored count is limited to 0 to `kMaxData`, which bounds the 1-based copy loop below; a
    // count of -1 gives an empty curve.
    const int n = std::clamp(ctr.Curves.dimData[size_t(storage)], 0, TIn_Ctr::kMaxData);
    g->Clear(n, 200);
    g->Caption = Caption(ctr, Ctx.Vars);
    for (int j = 1; j <= n; ++j) g->SetDPoint(j, ctr.Curves.xData[size_t(storage)][size_t(j)]);
    // The command's range (the unit stays as "#INITGRAPH" set it); a cell of raw lines has no
    // command to read: the points themselves.
    if (Ctx.Vars.bQNLL) {
      g->nLow = 1;
      g->nHigh = n;
    } else if (const auto* c = dynamic_cast<const TpxCommand*>(Ctx.coCommand)) {
      // A ramp has the same 0 to `Rate` range as in `SetXAxis`.
      const bool ramp = Is<TpxRampOSL>(*c);
      g->nLow = ramp ? 0 : c->Low;
      g->nHigh = ramp ? c->Rate : c->High;
    }
  }
  endGraph(ctr);
}

void TRunGraphs::TransferDiscFinds(TIn_Ctr& ctr, TRunVariables& vars) {
  Transfer(ctr, vars.strsSGDiscLocation);
}

void TRunGraphs::TransferMinorErrors(TIn_Ctr& ctr) { Transfer(ctr, ctr.strsMinorErrors); }
