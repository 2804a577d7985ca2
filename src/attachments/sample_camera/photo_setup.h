#pragma once
// The sample camera without widgets: showing the window connects the camera, and `TakePhoto`
// photographs the sample and stamps up to five notes into the picture's corners.
//
// The picture is annotated in memory from the frame the camera snapped; "LastPhoto.bmp" in the
// machine-wide application-data folder is a side copy of that frame, never the source, so a
// failed save cannot stamp an earlier photograph with this sample's notes. The live image that
// the snapshot started stops on every path. The photograph is written to a temporary name and
// renamed.
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class TPhotoSetup {
public:
  TPhotoSetup() = default;
  virtual ~TPhotoSetup();
  TPhotoSetup(const TPhotoSetup&) = delete;
  TPhotoSetup& operator=(const TPhotoSetup&) = delete;

  // The note selectors cmbNote1 .. cmbNote5: 0 (or below, unfilled) no note, k the k-th text.
  std::array<int, 5> nNote{0, 0, 0, 0, 0};
  bool bCameraConnected = false;
  QImage Picture;  // the last photograph, kept for the caller to show
  QString sLastError;

  // Showing the window: opens the camera and starts its live image; the connected flag tells
  // whether that worked.
  void FormShow();
  // Hiding it stops the live image.
  void FormHide();
  // Photographs the sample into FileName + ".jpg" with the notes the selectors choose from
  // `texts`. Throws ESampleCameraError when the camera or the file fails.
  void TakePhoto(const QString& FileName, const QStringList& texts);
  // The pause before the snapshot: 500 times 10 ms of program time, processing messages.
  static void WaitFiveSeconds();

  // "LastPhoto.bmp" in the machine-wide application-data folder.
  static QString LastPhotoPath();

protected:
  void Shutdown() noexcept;
};

// The font size in points of the notes of a picture `height` pixels high (height div 30).
int PhotoFontSize(int height);
// Where a note goes (the top left of its text) for selector 0 .. 4 in a picture of that size.
QPoint NotePosition(int selector, const QSize& picture, int textWidth);
// Stamps the chosen notes into the picture (black text on its white background, the font
// PhotoFontSize points at 96 dots per inch). Selectors at 0 or below, and those beyond the
// texts given, write nothing.
void AnnotatePhoto(QImage& picture, const std::array<int, 5>& selectors, const QStringList& texts);
