/*
 * Takes the sample photograph, stamps notes into it, and starts and stops the camera's live image
 * with the window. The camera is reached through ImagingControl(), and Check turns a refused call
 * into ESampleCameraError. TakePhoto starts the live image, waits, snaps, fetches the frame,
 * stamps the notes chosen in nNote and writes a JPEG. FormShow reports a refused camera through
 * bCameraConnected and sLastError instead of throwing, whereas TakePhoto throws to its caller.
 */
#include "attachments/sample_camera/photo_setup.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>

#include "attachments/sample_camera/imaging_control.h"
#include "attachments/sample_camera/sample_camera_error.h"
#include "link/log.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

namespace {

const QString kPhotoSetupTag = QStringLiteral("TfrmPhotoSetup");

void Check(const char* call, int result) {
  if (result != 0) throw ESampleCameraError(QString("%1: %2").arg(QLatin1String(call)).arg(result));
}

// 96 dots per inch, so that a point size gives the pixel height it has on the lab's screens.
constexpr int kDotsPerMeter96 = 3780;

// QFont does not accept a point size of 0, which a picture under 30 pixels high would give, so 1
// is the least.
QFont NoteFont(int height) {
  QFont f;
  f.setPointSize(std::max(PhotoFontSize(height), 1));
  return f;
}

}  // namespace

int PhotoFontSize(int height) { return height / 30; }

// For a 640 by 480 picture s is 16, so the notes start at y = 8, 32 or 456 (480 - 24); a text 100
// pixels wide on the right starts at x = 525, leaving 15 pixels to the edge.
QPoint NotePosition(int selector, const QSize& picture, int textWidth) {
  const int h = picture.height(), w = picture.width();
  const int s = PhotoFontSize(h);
  const int top = int(Round(s * 0.5));
  const int bottom = h - int(Round(s * 1.5));
  switch (selector) {
    case 0: return {15, top};
    case 1: return {15, s * 2};
    case 2: return {15, bottom};
    case 3: return {w - textWidth - 15, top};
    default: return {w - textWidth - 15, bottom};
  }
}

void AnnotatePhoto(QImage& picture, const std::array<int, 5>& selectors, const QStringList& texts) {
  if (picture.isNull()) return;
  // The resolution must be set before the painter and the metrics are made, because both turn the
  // point size into pixels with it.
  picture.setDotsPerMeterX(kDotsPerMeter96);
  picture.setDotsPerMeterY(kDotsPerMeter96);
  const QFont font = NoteFont(picture.height());
  QPainter p(&picture);
  p.setFont(font);
  const QFontMetrics fm(font, &picture);
  for (int i = 0; i < 5; ++i) {
    const int k = selectors[size_t(i)];
    if (k <= 0) continue;
    if (k > texts.size()) {
      LogWarn(kPhotoSetupTag + ".TakePhoto", QString("note %1 chooses text %2 of %3: left out").arg(i + 1).arg(k).arg(texts.size()));
      continue;
    }
    const QString& text = texts[k - 1];
    const int width = fm.horizontalAdvance(text);
    const QPoint at = NotePosition(i, picture.size(), width);
    p.fillRect(QRect(at.x(), at.y(), width, fm.height()), Qt::white);
    p.setPen(Qt::black);
    p.drawText(at.x(), at.y() + fm.ascent(), text);
  }
}

TPhotoSetup::~TPhotoSetup() { Shutdown(); }

void TPhotoSetup::Shutdown() noexcept {
  try {
    TImagingControl& cam = ImagingControl();
    if (cam.LiveVideoRunning()) cam.LiveStop();
  } catch (...) {
  }
}

QString TPhotoSetup::LastPhotoPath() {
  return RequireFolderPath(CSIDL_COMMON_APPDATA) + QStringLiteral("/LastPhoto.bmp");
}

void TPhotoSetup::WaitFiveSeconds() {
  for (int i = 0; i < 500; ++i) Clock().Tick(10);
}

void TPhotoSetup::FormShow() {
  TImagingControl& cam = ImagingControl();
  sLastError.clear();
  bCameraConnected = false;
  try {
    // A camera left open by an earlier showing is not opened again, so after a refused LiveStart
    // the next showing retries just that step.
    if (!cam.DeviceValid()) Check("OpenDevice", cam.OpenDevice());
    if (!cam.LiveVideoRunning()) Check("LiveStart", cam.LiveStart());
    bCameraConnected = true;
  } catch (const ESampleCameraError& e) {
    sLastError = e.Message();
    LogError(kPhotoSetupTag + ".FormShow", sLastError);
  }
}

void TPhotoSetup::FormHide() {
  TImagingControl& cam = ImagingControl();
  if (cam.LiveVideoRunning()) {
    if (int r = cam.LiveStop(); r != 0) LogError(kPhotoSetupTag + ".FormHide", QString("LiveStop: %1").arg(r));
  }
}

void TPhotoSetup::TakePhoto(const QString& FileName, const QStringList& texts) {
  LogDebug(kPhotoSetupTag + ".TakePhoto", "called with: " + FileName);
  TImagingControl& cam = ImagingControl();
  // Read before LiveStart, since afterwards the live image runs in either case; one that the
  // window was already showing is left running.
  const bool wasLive = cam.LiveVideoRunning();
  // The live image that this snapshot starts stops however it ends.
  struct TLive {
    TImagingControl& cam;
    bool bStop = false;
    void Stop() {
      if (!bStop) return;
      // Cleared first so that the destructor does not stop it a second time. A refusal is logged,
      // not thrown, because this may run during unwinding.
      bStop = false;
      if (int r = cam.LiveStop(); r != 0) LogError(kPhotoSetupTag + ".TakePhoto", QString("LiveStop: %1").arg(r));
    }
    ~TLive() { Stop(); }
  } live{cam};
  // Live image, the camera settles, one snap.
  Check("LiveStart", cam.LiveStart());
  // Set after the check, as a refused start leaves nothing to stop.
  live.bStop = !wasLive;
  WaitFiveSeconds();
  Check("MemorySnapImage", cam.MemorySnapImage());
  QImage frame;
  Check("ImageActiveBuffer", cam.ImageActiveBuffer(frame));
  if (frame.isNull()) throw ESampleCameraError("ImageActiveBuffer: no image");
  // The side copy; a failure costs only the copy.
  QString lastPhoto;
  try {
    lastPhoto = LastPhotoPath();
  } catch (const EFolderError& e) {
    LogWarn(kPhotoSetupTag + ".TakePhoto", QString::fromUtf8(e.what()));
  }
  if (!lastPhoto.isEmpty()) {
    if (int r = cam.MemorySaveImage(lastPhoto); r != 0)
      LogWarn(kPhotoSetupTag + ".TakePhoto", QString("MemorySaveImage: %1: %2 not written").arg(r).arg(lastPhoto));
  }
  live.Stop();
  // The notes, into the snapped frame.
  Picture = frame.convertToFormat(QImage::Format_RGB32);
  AnnotatePhoto(Picture, nNote, texts);
  // The photograph.
  QByteArray jpeg;
  // Encoding in memory first means that a failed encode creates no file. Picture already holds the
  // annotated image and keeps it when a later step throws.
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  if (!writer.write(Picture))
    throw ESampleCameraError("The photograph cannot be encoded: " + writer.errorString());
  const QString name = FileName + QStringLiteral(".jpg");
  QString error;
  if (!WriteFileSafely(name, jpeg, &error))
    throw ESampleCameraError("The photograph cannot be saved as " + name + ": " + error);
  LogTrace(kPhotoSetupTag + ".TakePhoto", "finished");
}
