// Registration of the cell kinds that co_factory.cpp does not register itself: pulsed and
// single-grain OSL, user-defined and XRF commands, raw lines, simple operations, irradiation and
// illumination. The initialisation and finalisation operations are never cells.
#include "model/cells/basic.h"
#include "model/cells/co_factory.h"
#include "model/cells/illum.h"
#include "model/cells/irrad.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/preheat.h"
#include "model/cells/sgosl.h"
#include "model/cells/userdef.h"
#include "model/cells/xrf.h"

void RegisterFurtherKinds(TpxKindRegistry& registry) {
  registry.Add<TpxPOSL>(pxKind::POSL);
  registry.Add<TpxCPOSL>(pxKind::CPOSL);
  registry.Add<TpxSGOSL>(pxKind::SGOSL);
  registry.Add<TpxSGLMOSL>(pxKind::SGLMOSL);
  registry.Add<TpxUserDef>(pxKind::UserDef);
  registry.Add<TpxXRF>(pxKind::XRF);
  registry.Add<TpxBasic>(pxKind::Basic);
  registry.Add<TpxPreHeat>(pxKind::PreHeat);
  registry.Add<TpxSetTemp>(pxKind::SetTemp);
  registry.Add<TpxPause>(pxKind::Pause);
  registry.Add<TpxPhoto>(pxKind::Photo);
  registry.Add<TpxIrrad>(pxKind::Irrad);
  registry.Add<TpxIllum>(pxKind::Illum);
}
