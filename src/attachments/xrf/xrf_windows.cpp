/*
 * Creates the two XRF windows and takes their pictures without real hardware. For the acquisition
 * picture the process-wide clock, pulse processor and tube library are exchanged for simulated
 * ones, the acquisition is stepped by hand, and the previous three are put back before the set-up
 * window is shot.
 */
#include "attachments/xrf/xrf_windows.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "attachments/common/screenshot.h"
#include "attachments/xrf/frm_xrfcontrol.h"
#include "attachments/xrf/frm_xrfsetup.h"
#include "attachments/xrf/sim_dpp.h"
#include "attachments/xrf/sim_minix.h"
#include "platform/clock.h"

TfrmXRFcontrol* CreateXRFcontrolWindow() {
  frmXRFcontrol = new TfrmXRFcontrol;
  frmXRFcontrol->hide();
  return frmXRFcontrol;
}

TfrmXRFsetup* CreateXRFsetupWindow() {
  frmXRFsetup = new TfrmXRFsetup;
  frmXRFsetup->hide();
  return frmXRFsetup;
}

bool TakeXRFScreenshots(const QString& folder, int firstIndex) {
  std::unique_ptr<TfrmXRFcontrol> ownControl;
  std::unique_ptr<TfrmXRFsetup> ownSetup;
  TfrmXRFcontrol* control = frmXRFcontrol;
  // A window with an open library may be measuring, so it is left alone and a private one is used.
  if (!control || control->IsOpen()) {
    ownControl = std::make_unique<TfrmXRFcontrol>();
    control = ownControl.get();
  }
  TfrmXRFsetup* setup = frmXRFsetup;
  if (!setup) {
    ownSetup = std::make_unique<TfrmXRFsetup>();
    setup = ownSetup.get();
  }

  bool ok = true;
  {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/helmdeck-XXXXXX"));  // the program name holds a slash
    TSimDpp dpp;
    TSimMiniX minix;
    TTestClock clock(0);
    TClock* savedClock = &Clock();
    TDppApi* savedDpp = &DppApi();
    TMiniXLib* savedMiniX = &MiniXLib();
    SetClock(&clock);
    SetDppApi(&dpp);
    SetMiniXLib(&minix);
    const QString savedFolder = control->sConfigFolder;
    control->sConfigFolder = dir.path();
    try {
      control->StartXRF(60, 1024, 75, 40.0, 99.0, nullptr);
      // 23 x 20 steps of 50 ms make 23 s. The timers have a period of 1000 ms, or 20 steps, and
      // are polled here because the test clock moves only when ticked.
      for (int i = 0; i < 23 * 20; ++i) {
        Clock().Tick(50);
        control->Timer1.Poll();
        control->XrayMonitorTimer.Poll();
      }
      ok = ShootWindow(*control, folder, firstIndex, "xrf");
      // Must come before the simulated libraries are replaced, so that they are the ones closed.
      control->EndXRF();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "screenshots: XRF acquisition: %s\n", e.what());
      ok = false;
    }
    control->sConfigFolder = savedFolder;
    SetMiniXLib(savedMiniX);
    SetDppApi(savedDpp);
    SetClock(savedClock);
  }
  // The call stands left of && so that this picture is attempted even after the first one failed.
  ok = ShootWindow(*setup, folder, firstIndex + 1, "xrf-setup") && ok;
  return ok;
}
