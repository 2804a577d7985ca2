#pragma once
// The XRF windows for start-up and the screenshots run.
#include <QString>

class TfrmXRFcontrol;
class TfrmXRFsetup;

// Create the window hidden and make it the process-wide one (frmXRFcontrol, frmXRFsetup); the
// caller owns it.
TfrmXRFcontrol* CreateXRFcontrolWindow();
TfrmXRFsetup* CreateXRFsetupWindow();

// Writes "<firstIndex>-xrf.png", the XRF window 23 s into a simulated 60 s acquisition, and
// "<firstIndex + 1>-xrf-setup.png". Uses the start-up windows when they exist, else windows of
// its own; the simulated devices and a fast clock of its own, so the devices and the clock of the
// program are as they were afterwards. False when a picture cannot be written.
bool TakeXRFScreenshots(const QString& folder, int firstIndex);
