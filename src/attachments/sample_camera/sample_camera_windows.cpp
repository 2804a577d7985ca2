/*
 * Creates the photo window for start-up, and renders two sample pictures by swapping in a
 * simulated camera, shooting a window of its own and annotating a test picture with that window's
 * note choices.
 */
#include "attachments/sample_camera/sample_camera_windows.h"

#include <QComboBox>
#include <QDir>
#include <cstdio>

#include "attachments/common/screenshot.h"
#include "attachments/sample_camera/frm_photosetup.h"
#include "attachments/sample_camera/sim_sample_camera.h"

TfrmPhotoSetup* CreatePhotoSetupWindow() {
  frmPhotoSetup = new TfrmPhotoSetup;
  frmPhotoSetup->hide();
  return frmPhotoSetup;
}

bool TakeSampleCameraScreenshots(const QString& folder, int firstIndex) {
  TSimSampleCamera camera;
  TImagingControl* saved = &ImagingControl();
  SetImagingControl(&camera);
  bool ok = true;
  {
    // The inner block destroys the window before the control is restored, so its Shutdown reaches
    // the local camera while that still exists.
    TfrmPhotoSetup w;
    w.cmbNote[0]->setCurrentIndex(1);
    w.cmbNote[1]->setCurrentIndex(2);
    w.cmbNote[3]->setCurrentIndex(3);
    w.cmbNote[4]->setCurrentIndex(5);
    ok = ShootWindow(w, folder, firstIndex, "sample-photo-setup") && ok;
    // The photograph as "%CAM" annotates it.
    QImage photo = TSimSampleCamera::TestPicture(640, 480);
    // The boxes set above make nNote 1, 2, 0, 3, 5, so the bottom left stays empty and the bottom
    // right takes "Lab user".
    AnnotatePhoto(photo, w.nNote,
                  {"/data/Quartz/Quartz_030201", "Sample 1", "05.01.2026 09:00:00", "Run= 3, Set= 2", "Lab user"});
    const QString path = QDir(folder).filePath(QString("%1-sample-photo.png").arg(firstIndex + 1, 2, 10, QChar('0')));
    if (photo.save(path, "PNG")) {
      std::printf("%s\n", qPrintable(path));
    } else {
      std::fprintf(stderr, "screenshots: %s cannot be written\n", qPrintable(path));
      ok = false;
    }
  }
  SetImagingControl(saved);
  return ok;
}
