/*
 * Creates cell objects from their kind number, using one registry that is filled on first use and
 * then only read. An unknown kind gives null.
 */
#include "model/co_factory.h"

std::unique_ptr<TpxCO> TpxKindRegistry::Create(int ID) const {
  const auto it = Creators.find(ID);
  return it == Creators.end() ? nullptr : it->second();
}

void RegisterMeasurementKinds(TpxKindRegistry& registry) {}

namespace {

const TpxKindRegistry& Registry() {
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
  // These two operations are refused before the lookup, so registering them would not make them
  // cells.
  if (ID == pxKind::Initialise || ID == pxKind::Finalise) return nullptr;
  return Registry().Create(ID);
}

bool IsCellKind(int ID) {
  return ID != pxKind::Initialise && ID != pxKind::Finalise && Registry().Has(ID);
}
