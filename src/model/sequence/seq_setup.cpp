/*
 * Forwards requests to the installed source and hands out the setup by value.
 */
#include "model/sequence/seq_setup.h"

namespace {
TSequenceSetupSource gSource = nullptr;
}

void SetSequenceSetupSource(TSequenceSetupSource source) { gSource = source; }

TSequenceSetup SequenceSetup() { return gSource ? gSource() : TSequenceSetup(); }
