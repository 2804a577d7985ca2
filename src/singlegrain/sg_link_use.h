#pragma once
// Marks one operation of a single-grain tool on the controller link for its lifetime, so that
// nothing else that talks to the controller (the main window's status poll above all) cuts into
// it. The tools take one around every operation and every idle tick that talks to the link.
class TIn_Ctr;

class TSGLinkUse {
public:
  explicit TSGLinkUse(TIn_Ctr* link);
  ~TSGLinkUse();
  TSGLinkUse(const TSGLinkUse&) = delete;
  TSGLinkUse& operator=(const TSGLinkUse&) = delete;

  // Operations of the tools under way in this process (nested ones count once each).
  static int Active();

private:
  TIn_Ctr* Link;
};
