/*
 * Builds the context on the caller's run variables and enters the three handlers in the link's
 * registry; the link must still exist at destruction.
 */
#include "runner/run_lines.h"

#include "link/in_ctr.h"

TRunLines::TRunLines(TIn_Ctr& ctr, TRunVariables& vars) : Context(vars), Ctr(ctr) {
  Ctr.Owners.Register(static_cast<TRunDataLines&>(Data));
  Ctr.Owners.Register(static_cast<TRunGraphLines&>(Graphs));
  Ctr.Owners.Register(static_cast<TWaitLines&>(Waits));
}

TRunLines::~TRunLines() {
  Ctr.Owners.Unregister(static_cast<TRunDataLines&>(Data));
  Ctr.Owners.Unregister(static_cast<TRunGraphLines&>(Graphs));
  Ctr.Owners.Unregister(static_cast<TWaitLines&>(Waits));
}
