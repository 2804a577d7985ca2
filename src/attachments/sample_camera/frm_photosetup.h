#pragma once
// "Sample Photo Setup": the sample camera's live image, the five note selectors with a preview of
// where each note goes, "Go to position" and OK / Cancel (photo_setup.h holds the behaviour).
// Showing the window connects the camera; hiding it stops the live image. Created hidden at
// start-up; the runner shows and hides it to check the camera, and "%CAM" calls `TakePhoto`.
#include <QDialog>
#include <functional>

#include "attachments/common/device_timer.h"
#include "attachments/sample_camera/photo_setup.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TfrmPhotoSetup : public QDialog, public TPhotoSetup {
  Q_OBJECT
public:
  explicit TfrmPhotoSetup(QWidget* parent = nullptr);
  ~TfrmPhotoSetup() override;

  QLabel* imcLivePhoto = nullptr;
  std::array<QComboBox*, 5> cmbNote{};  // cmbNote1 .. cmbNote5
  QGroupBox* grpAnnotations = nullptr;
  std::array<QLabel*, 5> lblNote{};     // the preview's red labels
  QSpinBox* speGoToPosition = nullptr;
  QPushButton* btnGoToPosition = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The items of every note selector: 0 no note, then the texts "%CAM" passes, in their order.
  static QStringList NoteItems();
  // "Go to position": moves the turntable there, when the console has connected a handler.
  std::function<void(int position)> OnGoToPosition;
  void SetGoToPositionHandler(std::function<void(int)> handler);

  // The live image (every 200 ms while shown).
  TDeviceTimer tmrLive{"tmrLive", 200};
  void ShowLiveImage();
  void NoteChanged();

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  bool bFilling = false;
};

extern TfrmPhotoSetup* frmPhotoSetup;
