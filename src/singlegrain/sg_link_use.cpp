/*
 * Keeps one process-wide count of running operations, raised on construction and lowered on
 * destruction; Busy also honours the link's own count.
 */
#include "singlegrain/sg_link_use.h"

namespace {
int nActive = 0;
}

TSGLinkUse::TSGLinkUse(TIn_Ctr* link) : Guard(link) { ++nActive; }

TSGLinkUse::~TSGLinkUse() { --nActive; }

int TSGLinkUse::Active() { return nActive; }

bool TSGLinkUse::Busy(const TIn_Ctr& link) { return nActive > 0 || link.nToolBusy > 0; }

QString TSGLinkUse::BusyText() {
  return QStringLiteral("The controller is busy with another single-grain operation: try again when it has finished");
}
