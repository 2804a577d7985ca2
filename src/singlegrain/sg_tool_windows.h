#pragma once
// The single-grain tool windows for start-up and the screenshots run: the disc-location window,
// the laser-centring window and the laser power ramp window.
#include <QString>

class TdlgCheckDiscLocation;
class TfrmCheckCentre;
class TdlgRampTest;

// Create the window hidden and make it the process-wide one (dlgCheckDiscLocation,
// frmCheckCentre, dlgRampTest); the caller owns it.
TdlgCheckDiscLocation* CreateCheckDiscLocationWindow();
TfrmCheckCentre* CreateCheckCentreWindow();
TdlgRampTest* CreateRampTestWindow();

// Writes "<index>-disc-location.png" (the window after a simulated find of disc 1: three results,
// the last scan with its marks, the reflection change, the found holes),
// "<index + 1>-laser-centring.png" and "<index + 2>-laser-power-ramp.png" (a full simulated
// ramp), advancing `index`. Uses windows of its own and talks to no controller; the disc table,
// the working distortions and the hole positions are as they were afterwards. False when a
// picture cannot be written.
bool ShootSingleGrainToolWindows(const QString& folder, int& index);
