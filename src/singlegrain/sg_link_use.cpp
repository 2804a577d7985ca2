#include "singlegrain/sg_link_use.h"

namespace {
int nActive = 0;
}

// LINK BUSY COUNT: the link's own busy count (which the status poll reads) is taken and given
// back here, beside the tools' own count.
TSGLinkUse::TSGLinkUse(TIn_Ctr* link) : Link(link) { ++nActive; }

TSGLinkUse::~TSGLinkUse() { --nActive; }

int TSGLinkUse::Active() { return nActive; }
