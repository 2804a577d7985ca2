#pragma once
// The sample-camera window for start-up and the screenshots run.
#include <QString>

class TfrmPhotoSetup;

// Creates the window hidden and makes it the process-wide one (frmPhotoSetup); the caller owns it.
TfrmPhotoSetup* CreatePhotoSetupWindow();

// Writes "<firstIndex>-sample-photo-setup.png" (the window with the simulated camera's live image
// and three notes chosen) and "<firstIndex + 1>-sample-photo.png" (a photograph annotated as
// "%CAM" does it). Uses a window and a simulated camera of its own and writes no other file.
// False when a picture cannot be written.
bool TakeSampleCameraScreenshots(const QString& folder, int firstIndex);
