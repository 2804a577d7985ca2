/*
 * Registers a callback that builds a reader set-up from the Config values current at each call.
 */
#include "console/model_sources.h"

#include "link/config_record.h"
#include "model/dia_class.h"

namespace {
TReaderSetup ReaderSetupFromConfig() {
  TReaderSetup setup;
  setup.nHeadType = int(Config.nHeadType);
  setup.bRLHeater = bool(Config.bRLHeater);
  return setup;
}
}  // namespace

void InstallModelSources() { SetReaderSetupSource(&ReaderSetupFromConfig); }
