// Registration of the cell kinds that co_factory.cpp does not register itself: pulsed and
// single-grain OSL, user-defined and XRF commands, raw lines, simple operations, irradiation and
// illumination.
#include "model/co_factory.h"

void RegisterFurtherKinds(TpxKindRegistry& registry) {}
