#pragma once
// The EMCCD windows for start-up and the pictures of the documentation.
#include <QString>

class QWidget;

struct TEMCCDWindows {
  QWidget* pSetup = nullptr;    // TfrmEMCCDsetup
  QWidget* pControl = nullptr;  // TfrmEMCCDControl
  QWidget* pCamera = nullptr;   // TfrmEMCCD
};

// Creates the three windows hidden, in their start-up order (set-up, live view, camera window),
// sets frmEMCCDsetup, frmEMCCDControl and frmEMCCD and gives the set-up window's camera group the
// live view. Reads no settings file and opens no camera. The caller owns the windows.
TEMCCDWindows CreateEMCCDWindows();

// Writes "<nn>-emccd-setup.png", "<nn>-emccd-setup-groups.png" (the set-up window with its
// hidden groups shown), "<nn>-emccd-live.png", "<nn>-emccd-camera.png" and
// "<nn>-emccd-preview.png" (nn counting from `firstIndex`) into `folder`, the windows filled with
// sample settings and simulated frames; touches neither the settings file nor the camera. True
// when every file was written (and when the windows do not exist).
bool TakeEMCCDScreenshots(const QString& folder, int firstIndex);
