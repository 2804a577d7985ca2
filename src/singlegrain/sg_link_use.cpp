#include "singlegrain/sg_link_use.h"

namespace {
int nActive = 0;
}

TSGLinkUse::TSGLinkUse(TIn_Ctr* link) : Busy(link) { ++nActive; }

TSGLinkUse::~TSGLinkUse() { --nActive; }

int TSGLinkUse::Active() { return nActive; }
