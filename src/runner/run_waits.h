#pragma once
// The run-time waits on the controller, owner of the "#WLT", "#RT", "#TF", "#RB" and "#CB" lines:
// until a temperature has dropped to a limit, a status bit has a state (then, for "#CB", the
// question whether to stop), and the thermal-failure check. Each loop step is one 50 ms tick of
// the program clock, and each wait ends as soon as `bBreak` is set.
//
// The temperature wait has the re-send scheme of the link (five unanswered re-sends are fatal).
// The status-bit waits last as long as the bit differs and the reader answers their polls; a
// reader that gives no reply line for the link's query time-out is a lost link, and the user's
// stop ends them too. (The waits on the attachments are in attachment_waits.h.)
#include "link/pseudo_lines.h"

class TIn_Ctr;

class TRunWaits : public TWaitLines {
public:
  // Temperature `index` (0 set point, 1 sample, 2 room) polled with "RT <index>" until it is at
  // most `limit`.
  void WaitForTemp(TIn_Ctr& ctr, int index, int limit) override;
  // Status byte 0, bit 7 set: the fatal error "Thermal failure detected: Byte 0, Bit 7" and a
  // stop. A read that got no reply is no set bit.
  void Thermal(TIn_Ctr& ctr) override;
  // "RS <byte>" until bit `bit` has `state`.
  void WaitForRS(TIn_Ctr& ctr, int byte, int bit, bool state) override;
  // The same; then, when the bit was set, "Status Condition Reached" / "Stop Sequence?" (Yes
  // stops the run).
  void CheckRS(TIn_Ctr& ctr, int byte, int bit, bool state) override;

  // The names of the temperatures in the wait's log line.
  static QString TempName(int index);
};
