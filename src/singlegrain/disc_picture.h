#pragma once
// The picture of a single-grain disc: the disc with its three marker holes and its grain holes at
// their places on the stage, and the laser spot. A `TDiscPicture` keeps what was drawn (any
// window shows it) and the scale of the last drawing, which the windows use to turn a mouse
// position back into micrometres.
#include <QColor>
#include <QImage>
#include <QSize>

// What the drawing needs of the disc description.
struct TDiscGeometry {
  int NColumns = 10, NRows = 10;
  int ColumnSpacing = 600, RowSpacing = 600;
  int Pos1X = 2700, Pos1Y = 2700;
  int DiscDiameter = 9700, MarkerDistance = 4000, MarkerDiameter = 500, SampleHoleDiameter = 300;
  float GridAngle = 0;
  int MaxXMicrons = 25000, MaxYMicrons = 25000;
  int NumberOfGrains() const { return NColumns * NRows; }
};

// The geometry of the settings in `SysInfo` (the defaults when there is none).
TDiscGeometry SettingsGeometry();

class TDiscPicture {
public:
  explicit TDiscPicture(QSize size = QSize(300, 300));
  void Resize(QSize size);
  const QImage& Image() const { return image; }
  QSize Size() const { return image.size(); }
  // Micrometres per pixel of the last disc drawing (0 before the first).
  double MicronsPerPixel() const { return fMicronsPerPixel; }
  double ScaleX() const { return fScaleX; }
  double ScaleY() const { return fScaleY; }

  // The disc `disc` (0..48) of the disc table drawn with `g`. Nothing is drawn into a picture
  // smaller than one pixel or for a travel limit of 0 or less. ERangeError for a disc outside
  // 0..48 or a position that cannot be computed.
  void ShowDisc(int disc, const TDiscGeometry& g);
  // The laser spot at a stage position: a filled circle of the grain-hole diameter, red for the
  // infrared laser ('A'), green otherwise (scale of the last disc drawing).
  void ShowLaserPosn(int XMicron, int YMicron, QChar lightSource, const TDiscGeometry& g);

  // Colours used, for tests.
  static QColor ButtonFace() { return QColor(240, 240, 240); }

private:
  QImage image;
  double fMicronsPerPixel = 0, fScaleX = 0, fScaleY = 0;
};
