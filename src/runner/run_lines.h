#pragma once
// The run's own "#" lines on one controller link: the run's data (curves and records), its graphs
// and its waits on the controller, registered as the owners of their lines for the life of the
// object. The run engine fills `Context` (data file, current cell, sequence name, last dose
// time) and the run's variables it reaches (runner/run_state.h) as the run goes.
//
//   TRunLines lines(ctr, vars);            // "#DATA", "#SAVE", "#GRAPH", "#RT", ... now reach it
//   lines.Context.dtData = &dataFile;
//   lines.Context.coCommand = cell;        // before each cell's lines
#include "runner/run_data.h"
#include "runner/run_graphs.h"
#include "runner/run_waits.h"

class TIn_Ctr;
struct TRunVariables;

class TRunLines {
public:
  TRunLines(TIn_Ctr& ctr, TRunVariables& vars);
  ~TRunLines();
  TRunLines(const TRunLines&) = delete;
  TRunLines& operator=(const TRunLines&) = delete;

  TRunContext Context;
  TRunData Data{Context};
  TRunGraphs Graphs{Context};
  TRunWaits Waits;

private:
  TIn_Ctr& Ctr;
};
