#pragma once
// Cell operations by kind code: the sequence file names each cell's kind by its code ("Command"),
// and the reader creates the cell through `CreateCO`.
//
// Each family of kinds registers its classes in one registration function, called once when the
// factory is first used:
//   - RegisterMeasurementKinds (co_factory.cpp): TL, TOL, OSL, LM-OSL, TRPOSL, RL;
//   - RegisterFurtherKinds (co_kinds.cpp): every other cell kind.
// Registration functions are plain functions rather than static objects so that the linker keeps
// every kind even when a program names none of the classes itself.
#include <map>
#include <memory>

#include "model/cells/dia_class.h"

using TpxCOCreator = std::unique_ptr<TpxCO> (*)();

class TpxKindRegistry {
public:
  // Registers a creator for a kind code; a code registered twice keeps its first creator.
  void Add(int ID, TpxCOCreator creator) { Creators.emplace(ID, creator); }
  template <class T>
  void Add(int ID) {
    Add(ID, [] { return std::unique_ptr<TpxCO>(new T()); });
  }
  bool Has(int ID) const { return Creators.count(ID) != 0; }
  std::unique_ptr<TpxCO> Create(int ID) const;

private:
  std::map<int, TpxCOCreator> Creators;
};

// The cell kinds registered in this file's companion files (see above).
void RegisterMeasurementKinds(TpxKindRegistry& registry);
void RegisterFurtherKinds(TpxKindRegistry& registry);

// A new cell operation of the kind with its creation defaults, or nullptr when the code is no
// cell kind (the sequence reader skips such a cell). The initialisation and finalisation
// operations are never cells.
std::unique_ptr<TpxCO> CreateCO(int ID);
bool IsCellKind(int ID);
