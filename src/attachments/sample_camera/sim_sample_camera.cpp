/*
 * Simulates the sample camera in memory and holds the process-wide choice between it and an
 * installed control. A call that goes through Enter is recorded and can be made to fail before it
 * changes the camera's state. Opening comes before the live image and the live image before a
 * snap; the snap fills Buffer, which the fetch and save calls then use.
 */
#include "attachments/sample_camera/sim_sample_camera.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include "platform/clock.h"
#include "platform/safe_file.h"

TSimSampleCamera::TSimSampleCamera() : Picture(TestPicture(640, 480)) {}

// At 640 by 480 red and green climb to 159 at most (red: 40 + 639 * 120 / 640), and the cup's
// radii are 160 and 80. The row pointer cast relies on the 32-bit format.
QImage TSimSampleCamera::TestPicture(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = qRgb(40 + x * 120 / std::max(width, 1), 60 + y * 100 / std::max(height, 1), 90);
  }
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const int r = height / 3;
  p.setPen(QPen(QColor(70, 70, 75), 6));
  p.setBrush(QColor(150, 140, 120));
  p.drawEllipse(QPoint(width / 2, height / 2), r, r);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 170, 90));
  p.drawEllipse(QPoint(width / 2, height / 2), r / 2, r / 2);
  return img;
}

int TSimSampleCamera::Enter(const QString& call, const QString& args) {
  Calls << call + "(" + args + ")";
  CallTimes << Clock().NowMs();
  return failures.value(call, 0);
}

int TSimSampleCamera::OpenDevice() {
  if (int e = Enter("OpenDevice")) return e;
  if (!bCameraPresent) return kErrNoDevice;
  bOpen = true;
  return 0;
}

int TSimSampleCamera::LiveStart() {
  if (int e = Enter("LiveStart")) return e;
  if (!bOpen) return kErrNoDevice;
  bLive = true;
  return 0;
}

int TSimSampleCamera::LiveStop() {
  if (int e = Enter("LiveStop")) return e;
  bLive = false;
  return 0;
}

int TSimSampleCamera::MemorySnapImage() {
  if (int e = Enter("MemorySnapImage")) return e;
  if (!bOpen || !bLive) return kErrNoDevice;
  Buffer = Picture.copy();
  ++nSnaps;
  return 0;
}

int TSimSampleCamera::ImageActiveBuffer(QImage& image) {
  if (int e = Enter("ImageActiveBuffer")) return e;
  // Once a snap exists it is returned even while live, so a changed Picture shows up only after
  // the next snap.
  if (!Buffer.isNull()) {
    image = Buffer;
    return 0;
  }
  if (!bLive) return kErrNoImage;
  image = Picture.copy();  // the live image before any snap
  return 0;
}

int TSimSampleCamera::MemorySaveImage(const QString& path) {
  if (int e = Enter("MemorySaveImage", path)) return e;
  // Unlike ImageActiveBuffer, saving does not fall back to the live picture.
  if (Buffer.isNull()) return kErrNoImage;
  QByteArray bytes;
  QBuffer dev(&bytes);
  dev.open(QIODevice::WriteOnly);
  QImageWriter writer(&dev, "bmp");
  if (!writer.write(Buffer)) return kErrFile;
  return WriteFileSafely(path, bytes) ? 0 : kErrFile;
}

TSimSampleCamera& SimulatedSampleCamera() {
  static TSimSampleCamera sim;
  return sim;
}

namespace {
TImagingControl* gControl = nullptr;
}

TImagingControl& ImagingControl() { return gControl ? *gControl : SimulatedSampleCamera(); }
void SetImagingControl(TImagingControl* control) { gControl = control; }
