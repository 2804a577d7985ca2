/*
 * Connects the model layer to the configuration record. Two functions copy the fields the model
 * needs into its own structures, and InstallModelSources registers the functions themselves rather
 * than their results, so each call reads the record as it is then.
 */
#include "console/app/model_sources.h"

#include "link/config_record.h"
#include "model/cells/dia_class.h"
#include "model/sequence/seq_setup.h"

namespace {
TReaderSetup ReaderSetupFromConfig() {
  TReaderSetup setup;
  setup.nHeadType = int(Config.nHeadType);
  setup.bRLHeater = bool(Config.bRLHeater);
  return setup;
}

// The facts the sequence checks and the sequence file need: filters, detectors, dead times and
// the allowed combinations.
TSequenceSetup SequenceSetupFromConfig() {
  TSequenceSetup s;
  s.bDTCorrection = Config.bDTCorrection;
  // The record's lists are used from index 1, and the copies keep the same numbering.
  for (int i = 1; i <= 3; ++i) {
    s.fDeadTime[size_t(i)] = Config.fDeadTime[i];
    s.nDetID[size_t(i)] = Config.nDetID[i];
  }
  for (int i = 1; i <= 4; ++i) {
    s.unFlt1ID[size_t(i)] = Config.unFlt1ID[i];
    s.unFlt2ID[size_t(i)] = Config.unFlt2ID[i];
  }
  s.nValidComb = Config.nValidComb;
  // All 50 entries are copied whatever nValidComb says; the count travels separately.
  for (int i = 1; i <= 50; ++i) {
    const TValidComb& c = Config.ValidComb[i];
    s.ValidComb[size_t(i)] = {int(c.nLightSource), int(c.snFlt1ID), int(c.snFlt2ID),
                              int(c.nDetID), bool(c.bChecked)};
  }
  return s;
}
}  // namespace

void InstallModelSources() {
  SetReaderSetupSource(&ReaderSetupFromConfig);
  SetSequenceSetupSource(&SequenceSetupFromConfig);
}
