/*
 * Maps kind codes to functions that create cells. `CreateCO` and `IsCellKind` share one registry,
 * filled on first use, and both refuse the initialisation and finalisation codes before looking
 * there.
 */
#include "model/cells/co_factory.h"

#include "model/cells/osl.h"
#include "model/cells/tl.h"

std::unique_ptr<TpxCO> TpxKindRegistry::Create(int ID) const {
  const auto it = Creators.find(ID);
  return it == Creators.end() ? nullptr : it->second();
}

void RegisterMeasurementKinds(TpxKindRegistry& registry) {
  registry.Add<TpxTL>(pxKind::TL);
  registry.Add<TpxTOL>(pxKind::TOL);
  registry.Add<TpxOSL>(pxKind::OSL);
  registry.Add<TpxRampOSL>(pxKind::RampOSL);
  registry.Add<TpxTRPOSL>(pxKind::TRPOSL);
  registry.Add<TpxRL>(pxKind::RL);
}

namespace {

const TpxKindRegistry& Registry() {
  // A local static is initialised once, even with concurrent first calls; being const afterwards,
  // it can't gain kinds later.
  static const TpxKindRegistry registry = [] {
    TpxKindRegistry r;
    RegisterMeasurementKinds(r);
    RegisterFurtherKinds(r);
    return r;
  }();
  return registry;
}

}  // namespace

std::unique_ptr<TpxCO> CreateCO(int ID) {
  if (ID == pxKind::Initialise || ID == pxKind::Finalise) return nullptr;
  return Registry().Create(ID);
}

bool IsCellKind(int ID) {
  return ID != pxKind::Initialise && ID != pxKind::Finalise && Registry().Has(ID);
}
