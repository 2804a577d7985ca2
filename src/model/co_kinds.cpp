// Registration of the cell kinds that co_factory.cpp does not register itself: pulsed and
// single-grain OSL, user-defined and XRF commands, raw lines, simple operations, irradiation and
// illumination. The initialisation and finalisation operations are never cells.
#include "model/basic.h"
#include "model/co_factory.h"
#include "model/illum.h"
#include "model/irrad.h"
#include "model/pause.h"
#include "model/posl.h"
#include "model/preheat.h"
#include "model/sgosl.h"
#include "model/userdef.h"
#include "model/xrf.h"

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
