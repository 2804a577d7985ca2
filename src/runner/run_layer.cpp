/*
 * Ties the three line handlers to the link's owner registry through their interface types; the
 * link must outlive this object, whose destructor uses it.
 */
#include "runner/run_layer.h"

#include "link/in_ctr.h"

TRunLayer::TRunLayer(TIn_Ctr& ctr) : Ctr(ctr) {
  Ctr.Owners.Register(static_cast<TRunDataLines&>(Data));
  Ctr.Owners.Register(static_cast<TRunGraphLines&>(Graphs));
  Ctr.Owners.Register(static_cast<TWaitLines&>(Waits));
}

TRunLayer::~TRunLayer() {
  Ctr.Owners.Unregister(static_cast<TRunDataLines&>(Data));
  Ctr.Owners.Unregister(static_cast<TRunGraphLines&>(Graphs));
  Ctr.Owners.Unregister(static_cast<TWaitLines&>(Waits));
}
