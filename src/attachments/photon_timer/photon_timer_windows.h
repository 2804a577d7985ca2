#pragma once
// The photon-timer windows for start-up and the screenshots run.
#include <QString>

class TfrmPT2Display;
class TfrmPTDisplay;

// Create the window hidden and make it the process-wide one (frmPT2Display, frmPTDisplay); the
// caller owns it.
TfrmPT2Display* CreatePT2DisplayWindow();
TfrmPTDisplay* CreatePTDisplayWindow();

// Writes "<firstIndex>-photon-timer.png" (the TimeHarp 260 window during a simulated
// measurement), "<firstIndex + 1>-photon-timer-stopped.png" (after a measurement with a FIFO
// overflow) and "<firstIndex + 2>-photon-timer-9353.png" (the ORTEC 9353 window acquiring).
// Uses the start-up windows when they are idle, else windows of its own; simulated devices, a
// fast clock and a temporary folder of its own, so the program's devices, clock and files are as
// they were afterwards. False when a picture cannot be written.
bool TakePhotonTimerScreenshots(const QString& folder, int firstIndex);
