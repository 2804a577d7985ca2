#pragma once
// The sample camera's imaging control as this program calls it: open the camera, start and stop
// the live image, snap an image into the control's buffers, the newest buffer as a picture and
// saved as a bitmap file. Every call returns 0 for success, else the control's error code. A
// real driver implements `TImagingControl` and is installed with `SetImagingControl`; without one
// the simulated camera (sim_sample_camera.h) answers.
#include <QImage>
#include <QString>

class TImagingControl {
public:
  virtual ~TImagingControl() = default;
  // True while a camera is open.
  virtual bool DeviceValid() = 0;
  // Opens the first camera there is.
  virtual int OpenDevice() = 0;
  virtual int LiveStart() = 0;
  virtual int LiveStop() = 0;
  virtual bool LiveVideoRunning() = 0;
  // Snaps one image into the buffers.
  virtual int MemorySnapImage() = 0;
  // The newest buffer.
  virtual int ImageActiveBuffer(QImage& image) = 0;
  // The newest buffer as a bitmap file.
  virtual int MemorySaveImage(const QString& path) = 0;
};

// The process-wide imaging control: the installed one, else the simulated one.
TImagingControl& ImagingControl();
// Installs `control` (not owned); nullptr goes back to the simulated one.
void SetImagingControl(TImagingControl* control);
