/*
 * Holds a bare pointer; nothing here creates, copies or deletes the link.
 */
#include "link/shared_link.h"

namespace {
TIn_Ctr* gSharedLink = nullptr;
}

TIn_Ctr* SharedLink() { return gSharedLink; }
void SetSharedLink(TIn_Ctr* link) { gSharedLink = link; }
void ClearSharedLink(TIn_Ctr* link) {
  if (gSharedLink == link) gSharedLink = nullptr;
}
