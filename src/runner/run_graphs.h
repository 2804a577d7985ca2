#pragma once
// The run graphs, owner of the "#INITGRAPH", "#ENDGRAPH" and "#GRAPH" lines: the link's four live
// curves (`Graph[1..4]`, drawn into the four images of the run-curve window) used in turn, one
// per measurement; and the transfers of the disc finds and the minor errors into the log.
//
// The current graph is `nn`; a measurement prepares it ("#INITGRAPH": caption and X axis from the
// current cell), the reply parser fills it while the data stream, and "#ENDGRAPH" finishes it and
// moves on to the next. "#GRAPH" draws a stored curve into it instead.
#include <QString>

#include "link/pseudo_lines.h"

class TIn_Ctr;
class TPriGraph;
struct TRunContext;
struct TRunVariables;

class TRunGraphs : public TRunGraphLines {
public:
  explicit TRunGraphs(TRunContext& context) : Ctx(context) {}

  // `noffSet` := 0; the picture of image `nn` cleared, its graph started with `points` points
  // across and a Y top of 200, its caption and X axis set from the current cell.
  void InitGraph(TIn_Ctr& ctr, int points) override;
  // Unless silent, graph `nn` drawn (fitted to its largest value); then the next graph.
  void endGraph(TIn_Ctr& ctr) override;
  // Curve `storage` (1 = A) drawn into graph `nn`, which is then finished as by `endGraph`.
  void GraphArea(TIn_Ctr& ctr, int storage) override;

  // Writes the lines of the run's `strsSGDiscLocation` / the link's `strsMinorErrors` into the
  // log memo (when there is one) and empties the list in every case.
  static void TransferDiscFinds(TIn_Ctr& ctr, TRunVariables& vars);
  static void TransferMinorErrors(TIn_Ctr& ctr);

  // "Set= 2 Run= 3 Pos= 17", with " Grain= 7" for a grain above 0.
  static QString Caption(const TIn_Ctr& ctr, const TRunVariables& vars);

private:
  TPriGraph* Current(TIn_Ctr& ctr) const;
  void SetXAxis(TIn_Ctr& ctr, TPriGraph& g, int points) const;

  TRunContext& Ctx;
};
