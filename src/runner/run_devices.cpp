// The attachments a run reaches, as the program has them: the EMCCD settings' focus table, the
// photon-timer windows, the sample-camera set-up window, the spectrometer services, the run
// queue, the curve window and the attachment windows a run shows beside it.
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>

#include "attachments/emccd/emccd_camera.h"
#include "attachments/emccd/emccd_setup.h"
#include "attachments/emccd/frm_emccd.h"
#include "attachments/photon_timer/frm_pt2display.h"
#include "attachments/photon_timer/frm_ptdisplay.h"
#include "attachments/sample_camera/frm_photosetup.h"
#include "attachments/spectrometer/andor_services.h"
#include "attachments/spectrometer/frm_spectrometer.h"
#include "attachments/xrf/frm_xrfcontrol.h"
#include "dialogs/frm_seqopt.h"
#include "graph/ggraph.h"
#include "link/config_record.h"
#include "runner/frm_graph.h"
#include "runner/frm_run_queue.h"
#include "runner/run_window_layout.h"
#include "runner/sequence_engine.h"
#include "singlegrain/frm_xysetup.h"

namespace {

// A null window or an empty rectangle changes nothing: a window that was hidden stays hidden, and
// one already shown keeps its place. Callers can therefore pass a form pointer or a layout
// rectangle unchecked.
void Place(QWidget* w, const QRect& r) {
  if (!w || r.isEmpty()) return;
  w->show();
  w->setGeometry(r);
}

// A device's status text with the refused call behind it, unless the text already names it.
QString RefusalText(const QString& status, const QString& call) {
  // An empty `call` or one already in the status adds nothing; with both texts empty the result is
  // empty too. Status "No device" with call "Open" gives "No device (Open)", while "Open failed"
  // with "Open" stays as it is. The match is case-sensitive.
  if (call.isEmpty() || status.contains(call)) return status.isEmpty() ? call : status;
  if (status.isEmpty()) return call;
  return status + QStringLiteral(" (") + call + QStringLiteral(")");
}

// Any setting other than 2 gives `frmPTDisplay`. The result may be null, which `Place` accepts.
QWidget* PhotonTimerWindow() {
  if (Config.nPhotonTimer == 2) return frmPT2Display;
  return frmPTDisplay;
}

}  // namespace

// The functions capture nothing and look up the form pointers at each call, so this table can be
// built before the windows exist and follows them when they are created later.
TRunDevices TRunDevices::Program() {
  TRunDevices d;
  // `pos` is passed on by reference, so a position changed in there reaches the caller.
  d.FocusPositionWarning = [](int wl, int& pos, float height) {
    return TEMCCDSetupLogic::FocusPositionWarning(wl, pos, height);
  };
  d.PhotonTimerInstalled = [](int model, int& res) {
    // Cleared first, because only model 2 reports a value here; model 1, an unknown model or a
    // missing window leaves 0.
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
    // The flag is read only after the window's show and hide steps have run, so it tells the state
    // they leave behind and not an earlier one. Keep this order.
    frmPhotoSetup->FormShow();
    frmPhotoSetup->FormHide();
    return frmPhotoSetup->bCameraConnected;
  };
  d.StartSpectrometer = [] { TAndorServices::get().StartCooling(); };
  // Without a run queue, questions are allowed and no run is pending.
  d.NoQuestions = [] { return frmRunQueue && frmRunQueue->Model().NoQuestions(); };
  d.NofPending = [] { return frmRunQueue ? frmRunQueue->Model().NofPending : 0; };

  d.ShowRunWindows = [](bool side, bool pt, bool xrf, bool sg, bool emccd, bool spectro) {
    if (!frmGraph) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the layout still gets a usable area of 1280 x 1024, which makes the first
    // curve window 768 high (0.75 of 1024).
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    frmGraph->show();
    frmGraph->setGeometry(QRect(work.left(), work.top(), work.width(), int(0.75 * work.height())));
    frmGraph->FormResize();
    // The four images are wiped at the large first size, before the window takes its final place
    // in the layout.
    for (int k = 1; k <= 4; ++k) frmGraph->Image(k)->fill(Qt::white);
    const TRunWindowLayout l = RunWindowLayout(work, side, pt, xrf);
    frmGraph->setGeometry(l.Curve);
    if (sg && frmSGLLDisplay) {
      // What an earlier run left in the message bar and the reflection graph is cleared before the
      // window is placed. Each part is tested by itself, since either may be null.
      if (frmSGLLDisplay->stbLostSamples) frmSGLLDisplay->stbLostSamples->clearMessage();
      if (frmSGLLDisplay->grfReflection) {
        frmSGLLDisplay->grfReflection->ClearData();
        frmSGLLDisplay->grfReflection->PlotData();
      }
      Place(frmSGLLDisplay, l.Side);
    }
    // Both windows and the single-grain display above go to the same `Side` rectangle.
    if (emccd) Place(frmEMCCD, l.Side);
    if (spectro) Place(frmSpectrometer, l.Side);
    if (pt) Place(PhotonTimerWindow(), l.PhotonTimer);
    if (xrf && frmXRFcontrol) {
      Place(frmXRFcontrol, l.XRF);
      // The bar is 40 pixels narrower than its window: 300 gives 260. The limit of 0 keeps a
      // narrow or empty rectangle from producing a negative width.
      if (frmXRFcontrol->pgbComplete)
        frmXRFcontrol->pgbComplete->setFixedWidth(std::max(0, l.XRF.width() - 40));
    }
    // Repeated for the final geometry. The spectrometer gets its image pointers only after this,
    // so they are taken from the window as it stands for the run.
    frmGraph->FormResize();
    if (spectro && frmSpectrometer)
      frmSpectrometer->InitImages(frmGraph->Image(1), frmGraph->Image(2), frmGraph->Image(3),
                                  frmGraph->Image(4));
  };
  // Null without a curve window; the caller has to test the result.
  d.RunImage = [](int k) -> QImage* { return frmGraph ? frmGraph->Image(k) : nullptr; };
  d.RunImageChanged = [](int k) {
    if (frmGraph) frmGraph->Changed(k);
  };
  d.RunCaption = [](const QString& caption) {
    if (frmGraph) frmGraph->setWindowTitle(caption);
  };
  d.HideRunWindows = [](bool usedSpectrometer) {
    // The casts give the list one element type, as the forms are of different classes.
    for (QWidget* w : {static_cast<QWidget*>(frmGraph), static_cast<QWidget*>(frmSGLLDisplay),
                       static_cast<QWidget*>(frmPTDisplay)})
      if (w) w->hide();
    if (Config.bXRF && frmXRFcontrol) frmXRFcontrol->hide();
    if (Config.bEMCCD && frmEMCCD) frmEMCCD->hide();
    if (Config.bSpectrometer && frmSpectrometer) {
      frmSpectrometer->hide();
      // The cooler is switched off only when this run used the spectrometer and the settings do
      // not ask for it from the start; otherwise it keeps its state.
      if (usedSpectrometer && !Config.bCoolerOnAtStart)
        TAndorServices::get().setCooling(false);
    }
  };
  d.SetMcaFileName = [](const QString& name) {
    if (frmXRFcontrol) frmXRFcontrol->McaFileName = name;
  };
  // An empty result means no failure, which includes a model other than 1 and 2. Any other text is
  // the message for the user.
  d.StartPhotonTimer = [](int model, const QString& target) -> QString {
    // A timer that did not start is the reason the measurement is not made, in the device's words.
    if (model == 1) {
      if (!frmPTDisplay) return QStringLiteral("The MCS 9353 photon timer is not available");
      if (!frmPTDisplay->StartPT(target))
        return QStringLiteral("The MCS 9353 photon timer did not start: ") +
               RefusalText(frmPTDisplay->sPTacq, frmPTDisplay->sLastError);
    }
    if (model == 2) {
      if (!frmPT2Display) return QStringLiteral("The TimeHarp 260 photon timer is not available");
      if (!frmPT2Display->StartPT(target)) {
        // A refused call names itself; otherwise the stream file could not be made.
        if (!frmPT2Display->sLastError.isEmpty())
          return QStringLiteral("The TimeHarp 260 photon timer did not start: ") +
                 RefusalText(frmPT2Display->sPTacq, frmPT2Display->sLastError);
        // With no call refused, the status text alone is the reason; if that is empty too, the
        // message names the target file.
        const QString why = frmPT2Display->sPTacq;
        return why.isEmpty() ? QStringLiteral("Photon records cannot be written to ") + target : why;
      }
    }
    return QString();
  };
  d.StopPhotonTimer = [](int model, const QString& target) -> QString {
    // A missing window counts as nothing to stop and gives the empty result. Model 1 is told the
    // target here.
    if (model == 1 && frmPTDisplay && !frmPTDisplay->StopPT(target))
      return QStringLiteral("Photon records not saved in ") + target;
    // Model 2 stops without a file name, so the message names the file its window holds and not
    // `target`.
    if (model == 2 && frmPT2Display && !frmPT2Display->StopPT()) {
      const QString why = frmPT2Display->sPTacq;
      return QStringLiteral("Photon records not saved in ") + frmPT2Display->sDataFileName +
             (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    return QString();
  };
  d.ClosePhotonTimer = [](int model) {
    if (model == 1 && frmPTDisplay) frmPTDisplay->ClosePT();
    if (model == 2 && frmPT2Display) frmPT2Display->ClosePT();
  };
  d.AbortEMCCD = [] {
    if (frmEMCCD && frmEMCCD->L) frmEMCCD->L->abortEMCCD();
  };
  d.CloseEMCCD = [] {
    if (frmEMCCD && frmEMCCD->L && frmEMCCD->L->Connected()) frmEMCCD->L->DisconnectEMCCD();
  };
  d.AbortSpectrometer = [] {
    if (frmSpectrometer) frmSpectrometer->Logic().Abort();
  };
  d.EditSequenceOptions = [](TpxSeqOptions& options) {
    if (!frmSeqOpt) return false;
    // The dialog works directly on the caller's object, which must live until `exec` returns. A
    // missing dialog counts as not accepted.
    frmSeqOpt->LSeqOpt = &options;
    return frmSeqOpt->exec() == QDialog::Accepted;
  };
  return d;
}
