#pragma once
// The simulated sample camera: a demo device behind the imaging control of imaging_control.h.
// Its picture is a known test picture (a gradient with a sample cup, no pure white anywhere) or
// one set by a test; a snap copies the picture into the buffers, so a picture changed after the
// snap is not what the buffer holds. Every call recorded (with the program time) and refusable;
// "no camera" makes the open fail.
#include <QHash>
#include <QImage>
#include <QStringList>

#include "attachments/sample_camera/imaging_control.h"

class TSimSampleCamera : public TImagingControl {
public:
  TSimSampleCamera();

  // The known test picture of a size.
  static QImage TestPicture(int width, int height);

  // ---- settings -----------------------------------------------------------------------------
  bool bCameraPresent = true;
  QImage Picture;  // what the camera sees (the test picture, 640 x 480)
  void Fail(const QString& call, int code) { failures.insert(call, code); }
  void Heal(const QString& call) { failures.remove(call); }

  // ---- what happened ------------------------------------------------------------------------
  QStringList Calls;
  QList<qint64> CallTimes;
  int nSnaps = 0;

  bool DeviceValid() override { return bOpen; }
  int OpenDevice() override;
  int LiveStart() override;
  int LiveStop() override;
  bool LiveVideoRunning() override { return bLive; }
  int MemorySnapImage() override;
  int ImageActiveBuffer(QImage& image) override;
  int MemorySaveImage(const QString& path) override;

  static constexpr int kErrNoDevice = -1;
  static constexpr int kErrNoImage = -2;
  static constexpr int kErrFile = -3;

private:
  int Enter(const QString& call, const QString& args = QString());
  QHash<QString, int> failures;
  bool bOpen = false;
  bool bLive = false;
  QImage Buffer;
};

TSimSampleCamera& SimulatedSampleCamera();
