#pragma once
// Pictures of the main window as a user sees it: with HELMDECK_SCREENSHOTS set to a folder, the
// shown window connects to the controller, makes each visible tab the active one in turn, writes
// a PNG of the window for each into that folder and closes. Message boxes are written to standard
// error and take the answer that changes nothing, so the run never waits for a user.
// scripts/screenshots runs the console this way on the simulated controller, without a display.
#include <QString>

class TfrmHelmdeck;

// The folder named by HELMDECK_SCREENSHOTS, or an empty string.
QString ScreenshotFolder();
// Takes the pictures and closes the window; false when the folder cannot be written.
bool TakeScreenshots(TfrmHelmdeck& window, const QString& folder);
