#pragma once
// The run-time layer of one controller link: the run's data (curves and records), its graphs and
// its waits on the controller, registered as the owners of their "#" lines for the life of the
// object. The run engine fills `Context` (data file, current cell, sequence name, last dose
// time) as the run goes.
//
//   TRunLayer layer(ctr);                  // "#DATA", "#SAVE", "#GRAPH", "#RT", ... now reach it
//   layer.Context.dtData = &dataFile;
//   layer.Context.coCommand = cell;        // before each cell's lines
#include "runner/run_data.h"
#include "runner/run_graphs.h"
#include "runner/run_waits.h"

class TIn_Ctr;

class TRunLayer {
public:
  explicit TRunLayer(TIn_Ctr& ctr);
  ~TRunLayer();
  TRunLayer(const TRunLayer&) = delete;
  TRunLayer& operator=(const TRunLayer&) = delete;

  TRunContext Context;
  TRunData Data{Context};
  TRunGraphs Graphs{Context};
  TRunWaits Waits;

private:
  TIn_Ctr& Ctr;
};
