/*
 * Builds the EMCCD windows hidden, stores them in their global pointers, and can later fill them
 * with sample data and write pictures of them. CreateEMCCDWindows has to run first, because
 * TakeEMCCDScreenshots does nothing when one of the pointers is null. Simulated pixels come from
 * SampleFrame and go through the logic objects, so the windows draw them by their normal path. One
 * running index numbers the pictures, so the order of the shots decides the file names. The camera
 * window gets its earlier view back at the end.
 */
#include "attachments/emccd/emccd_windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/frm_emccd.h"
#include "attachments/emccd/frm_emccd_control.h"
#include "attachments/emccd/frm_emccd_setup.h"
#include "attachments/emccd/sim_camera.h"
#include "link/config_record.h"
#include "widgets/window_shot.h"

TEMCCDWindows CreateEMCCDWindows() {
  TEMCCDWindows w;
  frmEMCCDsetup = new TfrmEMCCDsetup;
  frmEMCCDsetup->hide();
  frmEMCCDControl = new TfrmEMCCDControl;
  frmEMCCDControl->hide();
  frmEMCCD = new TfrmEMCCD;
  frmEMCCD->hide();
  // The link is a plain pointer that the set-up logic does not own, so the live window has to
  // outlive its use there.
  frmEMCCDsetup->L->Live = frmEMCCDControl->L;
  // The live window is the context object of this connection, so Qt drops the connection when that
  // window is destroyed.
  QObject::connect(frmEMCCDsetup->L, &TEMCCDSetupLogic::ShowLiveView, frmEMCCDControl, [] {
    if (frmEMCCDControl) frmEMCCDControl->show();
  });
  w.pSetup = frmEMCCDsetup;
  w.pControl = frmEMCCDControl;
  w.pCamera = frmEMCCD;
  return w;
}

namespace {

// A frame of the simulated camera's pattern.
std::vector<uint16_t> SampleFrame(int f, int bin) {
  // Binning adds up bin x bin sensor pixels for each output pixel. With bin 2 the frame is 256 x
  // 256, and output row 3, column 5 sums sensor rows 6 and 7 at columns 10 and 11.
  const int w = 512 / bin, h = 512 / bin;
  std::vector<uint16_t> frame(size_t(w) * size_t(h));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      int sum = 0;
      for (int i = 0; i < bin; ++i)
        for (int j = 0; j < bin; ++j) sum += TSimCamera::SensorValue(f, r * bin + i, c * bin + j);
      // Summed pixels can exceed 16 bits. A sum of 70000 is stored as 65535, where a bare cast
      // would wrap it to 4464.
      frame[size_t(r) * size_t(w) + size_t(c)] = uint16_t(std::min(sum, 65535));
    }
  return frame;
}

}  // namespace

bool TakeEMCCDScreenshots(const QString& folder, int firstIndex) {
  if (!frmEMCCDsetup || !frmEMCCDControl || !frmEMCCD) return true;
  bool ok = true;
  int index = firstIndex;
  // Each call uses up one number, even if the picture then fails, so later files keep their names.
  // With firstIndex 7 the first file is "07-emccd-setup.png".
  const auto path = [&](const char* name) {
    return QDir(folder).filePath(QString("%1-%2.png").arg(index++, 2, 10, QChar('0')).arg(QLatin1String(name)));
  };
  // A failed write is remembered in ok and the remaining pictures are still tried.
  const auto save = [&](const QImage& img, const QString& file) {
    if (!img.save(file, "PNG")) {
      std::fprintf(stderr, "screenshots: %s cannot be written\n", qPrintable(file));
      ok = false;
    } else {
      std::printf("%s\n", qPrintable(file));
    }
  };
  // A hidden window is shown with WA_DontShowOnScreen, so it is laid out and can be drawn without
  // appearing to the user. The attribute has to be set before show(), and is taken back after
  // hide() so that a later show() is a real one.
  const auto shoot = [&](QWidget& w, const char* name) {
    const bool wasVisible = w.isVisible();
    w.setAttribute(Qt::WA_DontShowOnScreen, !wasVisible);
    if (!wasVisible) w.show();
    QCoreApplication::processEvents();
    if (!SaveWindowShot(w, path(name))) ok = false;
    if (!wasVisible) {
      w.hide();
      w.setAttribute(Qt::WA_DontShowOnScreen, false);
    }
  };

  // The set-up window with a sample focus table; the controls are filled directly, so showing
  // does not read the settings file.
  auto sample = TEMCCDInfo::Defaults(QString());
  sample->SetTemperature = -7500;
  sample->FocTableHeight = 3;
  sample->FocTable[0] = {300, 5000, 7000};
  sample->FocTable[1] = {420, 5600, 8200};
  sample->FocTable[2] = {500, 6000, 9000};
  sample->IllumFltComb = {0, 1, 2};
  sample->IllumLS = 4;
  sample->IllumPower = 40.0f;
  sample->CaptureTime = 50;
  {
    TfrmEMCCDsetup& s = *frmEMCCDsetup;
    s.setAttribute(Qt::WA_DontShowOnScreen, true);
    // showEvent runs inside show(), so the switch has to be off just across that call.
    s.bFillOnShow = false;
    s.show();
    s.bFillOnShow = true;
    s.L->FillFrom(*sample);
    // Filter names of a head when the configuration record holds none.
    const QStringList lower = {"Hoya U-340", "Schott BG-39", "Semrock 414/46", "Empty"};
    const QStringList upper = {"Empty", "Chroma D410/30", "Schott GG-400", "Neutral 1%"};
    // value(i) gives an empty string past the end of a list, but the assignment needs entry i to
    // exist, so both lists must hold four entries by now.
    for (int i = 0; i < 4; ++i) {
      if (s.L->C.Flt1Items.value(i).isEmpty()) s.L->C.Flt1Items[i] = lower[i];
      if (s.L->C.Flt2Items.value(i).isEmpty()) s.L->C.Flt2Items[i] = upper[i];
    }
    // Writing into L->C directly emits no Changed signal, so the widgets are updated by hand.
    s.Refresh();
    QCoreApplication::processEvents();
    if (!SaveWindowShot(s, path("emccd-setup"))) ok = false;
    // The same window with the groups that stay hidden in use: camera control, controller and
    // sample, focus test.
    for (QGroupBox* g : {s.grpCamera, s.grpController, s.grpFocusTest}) g->show();
    // The window grows to fit the groups just shown; the second adjustSize shrinks it again once
    // they are hidden.
    s.adjustSize();
    QCoreApplication::processEvents();
    if (!SaveWindowShot(s, path("emccd-setup-groups"))) ok = false;
    for (QGroupBox* g : {s.grpCamera, s.grpController, s.grpFocusTest}) g->hide();
    s.adjustSize();
    s.hide();
    s.setAttribute(Qt::WA_DontShowOnScreen, false);
  }

  // The live view with a simulated frame.
  {
    TfrmEMCCDControl& c = *frmEMCCDControl;
    const std::vector<uint16_t> frame = SampleFrame(2, 1);
    // ShowCapturedImage takes no arguments, so the frame and the mode are put into the logic
    // before the call.
    c.L->Frame = frame;
    c.L->bEM = true;
    c.L->ShowCapturedImage();
    shoot(c, "emccd-live");
  }

  // The camera window during a run: cooled, 40 of 100 frames, the illuminated picture.
  {
    TfrmEMCCD& m = *frmEMCCD;
    TEMCCDLogic::TView& v = m.L->View;
    // v refers to the logic's own view, so a full copy is kept here and written back after the
    // pictures.
    const TEMCCDLogic::TView saved = v;
    v.EMCCDName = QStringLiteral("EMCCD Sim 512");
    v.SetTemperatureText = QStringLiteral("-75 \u00B0C");
    v.CurrentTempText.clear();
    v.coolControlText = QStringLiteral("Temperature error is below 1 \u00B0C");
    v.CapturedFrames = QStringLiteral("40");
    v.OSLProgress = 40;
    // Binning 2 gives 256 x 256 pixels, which has to agree with the size passed to GreyImage.
    const std::vector<uint16_t> picture = SampleFrame(0, 2);
    v.EMCCDImage = TEMCCDLogic::GreyImage(picture.data(), 256, 256, false, false, true);
    m.Refresh();
    shoot(m, "emccd-camera");
    // The preview a series hands to the run-curve window.
    const std::vector<uint16_t> first = SampleFrame(0, 1);
    // The preview is a plain image and not a window, so it is written by save instead of shoot.
    save(TEMCCDLogic::SeriesPreview(first.data(), 512, 512, false, 7), path("emccd-preview"));
    v = saved;
    m.Refresh();
  }
  return ok;
}
