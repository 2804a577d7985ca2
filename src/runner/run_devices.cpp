// The attachments a run reaches, as the program has them: the EMCCD settings' focus table, the
// photon-timer windows, the sample-camera set-up window, the spectrometer services and the run
// queue.
#include "attachments/emccd/emccd_setup.h"
#include "attachments/photon_timer/frm_pt2display.h"
#include "attachments/photon_timer/frm_ptdisplay.h"
#include "attachments/sample_camera/frm_photosetup.h"
#include "attachments/spectrometer/andor_services.h"
#include "runner/sequence_engine.h"

TRunDevices TRunDevices::Program() {
  TRunDevices d;
  d.FocusPositionWarning = [](int wl, int& pos, float height) {
    return TEMCCDSetupLogic::FocusPositionWarning(wl, pos, height);
  };
  d.PhotonTimerInstalled = [](int model, int& res) {
    res = 0;
    if (model == 1) {
      if (!frmPTDisplay) return false;
      QString text;
      return frmPTDisplay->PTInstalled(text);
    }
    if (model == 2) {
      if (!frmPT2Display) return false;
      QString serial;
      return frmPT2Display->PTInstalled(serial, res);
    }
    return false;
  };
  d.SampleCameraConnected = [] {
    if (!frmPhotoSetup) return false;
    frmPhotoSetup->FormShow();
    frmPhotoSetup->FormHide();
    return frmPhotoSetup->bCameraConnected;
  };
  d.StartSpectrometer = [] { TAndorServices::get().StartCooling(); };
  d.NoQuestions = [] { return false; };
  return d;
}
