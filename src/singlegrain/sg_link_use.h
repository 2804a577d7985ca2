#pragma once
// Marks one operation of a single-grain tool window on the controller link for its lifetime: the
// link's tool busy count is held (the main window's status poll keeps out of it) and the tools'
// own count tells what runs. The windows take one around every operation and every idle tick
// that talks to the link.
#include "link/in_ctr.h"

class TSGLinkUse {
public:
  explicit TSGLinkUse(TIn_Ctr* link);
  ~TSGLinkUse();
  TSGLinkUse(const TSGLinkUse&) = delete;
  TSGLinkUse& operator=(const TSGLinkUse&) = delete;

  // Operations of the tool windows under way in this process (nested ones count once each).
  static int Active();

private:
  TLinkBusyGuard Busy;
};
