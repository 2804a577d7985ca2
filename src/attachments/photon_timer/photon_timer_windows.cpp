/*
 * Creates the two hidden photon-timer windows and takes their pictures against simulated devices.
 * The screenshot run swaps the process-wide clock, library and server, drives two local windows
 * through a measurement, and puts the three back.
 */
#include "attachments/photon_timer/photon_timer_windows.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "attachments/common/screenshot.h"
#include "attachments/photon_timer/frm_pt2display.h"
#include "attachments/photon_timer/frm_ptdisplay.h"
#include "attachments/photon_timer/sim_9353.h"
#include "attachments/photon_timer/sim_th260.h"
#include "platform/clock.h"

TfrmPT2Display* CreatePT2DisplayWindow() {
  frmPT2Display = new TfrmPT2Display;
  frmPT2Display->hide();
  return frmPT2Display;
}

TfrmPTDisplay* CreatePTDisplayWindow() {
  frmPTDisplay = new TfrmPTDisplay;
  frmPTDisplay->hide();
  return frmPTDisplay;
}

bool TakePhotonTimerScreenshots(const QString& folder, int firstIndex) {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/helmdeck-XXXXXX"));  // the program name holds a slash
  TSimTH260 th;
  th.nSyncRate = 12345678;
  th.FifoFullAtCall = 40;
  TSim9353 ortec;
  ortec.nFIFOStatus = 0;
  TTestClock clock(0);
  // The present objects are fetched before the swap; afterwards these calls would give the
  // simulated ones.
  TClock* savedClock = &Clock();
  TTH260Lib* savedTH = &TH260Lib();
  IIConfig9353LV* savedServer = CoIConfig9353Create();
  SetClock(&clock);
  SetTH260Lib(&th);
  SetConfig9353Server(&ortec);
  bool ok = true;
  {
    // Windows of their own, so that the start-up windows keep their state and their boards.
    TfrmPT2Display pt2;
    TfrmPTDisplay pt;
    QString serial;
    int resolution = 0;
    pt2.PTInstalled(serial, resolution);
    pt2.StartPT(dir.filePath("run1_030201.PQF"));
    // The test clock moves only by Tick: 25 steps of 20 ms make 500 ms, and the 30 below bring it
    // to 1100 ms.
    for (int i = 0; i < 25; ++i) {
      Clock().Tick(20);
      pt2.Timer1.Poll();
    }
    // Shooting comes before `&& ok`, so a failed picture does not keep the later ones from being
    // taken.
    ok = ShootWindow(pt2, folder, firstIndex, "photon-timer") && ok;
    for (int i = 0; i < 30; ++i) {
      Clock().Tick(20);
      pt2.Timer1.Poll();
    }
    pt2.StopPT();
    ok = ShootWindow(pt2, folder, firstIndex + 1, "photon-timer-stopped") && ok;
    pt2.ClosePT();

    QString ident;
    pt.PTInstalled(ident);
    pt.StartPT(dir.path() + "/");
    ok = ShootWindow(pt, folder, firstIndex + 2, "photon-timer-9353") && ok;
    pt.ClosePT();
  }
  // The windows are gone by now, so their closing calls went to the simulated devices. A saved
  // simulated server means none was registered, which nullptr restores.
  SetConfig9353Server(savedServer == &Simulated9353() ? nullptr : savedServer);
  SetTH260Lib(savedTH);
  SetClock(savedClock);
  return ok;
}
