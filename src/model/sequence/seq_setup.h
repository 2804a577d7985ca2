#pragma once
// What the measurement sequence needs from the reader's configuration record: the dead-time
// correction it writes into the sequence file, the filters and detectors of the changers and the
// allowed light-source / filter / detector combinations its checks look at. The layer that owns
// the record installs a source (`SetSequenceSetupSource`); without one, an empty configuration is
// assumed (no correction, no filters, no detectors, no combinations).
#include <array>
#include <cstdint>

struct TSeqValidComb {
  int nLightSource = -1;  // -1: any
  int snFlt1ID = -1;
  int snFlt2ID = -1;
  int nDetID = -1;
  bool bChecked = false;
};

struct TSequenceSetup {
  bool bDTCorrection = false;
  std::array<float, 4> fDeadTime{};     // entries 1..3
  std::array<uint16_t, 5> unFlt1ID{};   // lower filter changer, positions 1..4
  std::array<uint16_t, 5> unFlt2ID{};   // upper filter changer, positions 1..4
  std::array<int, 4> nDetID{};          // detector positions 1..3
  int nValidComb = 0;                   // entries in use
  std::array<TSeqValidComb, 51> ValidComb{};  // entries 1..50
};

using TSequenceSetupSource = TSequenceSetup (*)();
void SetSequenceSetupSource(TSequenceSetupSource source);  // nullptr: the empty configuration
TSequenceSetup SequenceSetup();
