#pragma once
// Marks one operation of a single-grain tool window on the controller link for its lifetime: the
// link's tool busy count is held (the main window's status poll keeps out of it) and the tools'
// own count tells what runs. The windows take one around every operation and every idle tick
// that talks to the link.
//
// Before a window starts an operation of its own (a menu item, a button, an idle tick) it asks
// `Busy`: while another tool's operation holds the counts, the window refuses, so that no line of
// its own falls between another operation's command and its reply.
#include <QString>

#include "link/in_ctr.h"

class TSGLinkUse {
public:
  explicit TSGLinkUse(TIn_Ctr* link);
  ~TSGLinkUse();
  TSGLinkUse(const TSGLinkUse&) = delete;
  TSGLinkUse& operator=(const TSGLinkUse&) = delete;

  // Operations of the tool windows under way in this process (nested ones count once each).
  static int Active();
  // An operation of a tool window or the link's tool busy count is under way.
  static bool Busy(const TIn_Ctr& link);
  // The text a window shows when it refuses for `Busy`.
  static QString BusyText();

private:
  TLinkBusyGuard Guard;
};
