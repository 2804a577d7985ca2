#pragma once
// The one process-wide reference to a controller link for the windows and tools that talk to
// the controller themselves (the EMCCD set-up window's controller group, the single-grain
// tools). They only read it. It designates the main window's link: the main window sets it when
// it creates its link and clears it when the link goes. Nothing else sets it (tests may).
class TIn_Ctr;

// The link, or nullptr when there is none.
TIn_Ctr* SharedLink();
void SetSharedLink(TIn_Ctr* link);
// Clears the reference only while it still designates `link`.
void ClearSharedLink(TIn_Ctr* link);
