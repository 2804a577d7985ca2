/*
 * Paints a disc, its marker holes, grain holes and the laser spot into an in-memory image,
 * converting stage micrometres to pixels. SettingsGeometry copies the dimensions out of the global
 * settings, and the drawing methods take them as an argument, while the disc's centre and angle
 * come from the disc table. ShowDisc sets the scale and repaints everything; ShowLaserPosn then
 * adds a spot on top using that same scale. Spots accumulate until the next ShowDisc or Resize
 * wipes the image.
 */
#include "singlegrain/disc_picture.h"

#include <QPainter>
#include <cmath>

#include "platform/numfmt.h"
#include "singlegrain/geometry.h"
#include "singlegrain/sysinfo.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int R(double v) { return int(std::nearbyint(v)); }

void Circle(QPainter& p, QPoint centre, double diameter) {
  const double r = diameter / 2;
  p.drawEllipse(QPointF(centre), r, r);
}
}  // namespace

TDiscGeometry SettingsGeometry() {
  TDiscGeometry g;
  if (!SysInfo) return g;
  g.NColumns = SysInfo->NColumns;
  g.NRows = SysInfo->NRows;
  g.ColumnSpacing = SysInfo->ColumnSpacing;
  g.RowSpacing = SysInfo->RowSpacing;
  g.Pos1X = SysInfo->Pos1X;
  g.Pos1Y = SysInfo->Pos1Y;
  g.DiscDiameter = SysInfo->DiscDiameter;
  g.MarkerDistance = SysInfo->MarkerDistance;
  g.MarkerDiameter = SysInfo->MarkerDiameter;
  g.SampleHoleDiameter = SysInfo->SampleHoleDiameter;
  g.GridAngle = SysInfo->GridAngle;
  g.MaxXMicrons = SysInfo->MaxXMicrons;
  g.MaxYMicrons = SysInfo->MaxYMicrons;
  return g;
}

TDiscPicture::TDiscPicture(QSize size) { Resize(size); }

void TDiscPicture::Resize(QSize size) {
  // Negative sides are clamped to 0; a size with a zero side gives a null image, which the drawing
  // methods refuse by their size check.
  image = QImage(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
  if (!image.isNull()) image.fill(ButtonFace());
}

void TDiscPicture::ShowDisc(int disc, const TDiscGeometry& g) {
  const int w = image.width(), h = image.height();
  // Validate the disc before anything is drawn (a range error leaves the picture as it was).
  const int xc = GetDiscXCentreDistance(disc), yc = GetDiscYCentreDistance(disc);
  const float angle = GetDiscScannerAngle(disc);
  if (w < 1 || h < 1 || g.MaxXMicrons <= 0 || g.MaxYMicrons <= 0) return;
  // The scale.
  const int s = std::min(w, h);
  // The shorter image side spans the full travel on both axes: 300 pixels over 25000 um give 0.012
  // pixels per um, about 83.3 um per pixel.
  fScaleX = double(s) / g.MaxXMicrons;
  fScaleY = double(s) / g.MaxYMicrons;
  fMicronsPerPixel = 1.0 / fScaleX;
  // The grain positions first: a position that cannot be computed draws nothing.
  std::vector<QPoint> grains;
  // A negative product counts as no grains, and the cap bounds the loop and the allocation.
  const int n = std::max(0, std::min(g.NumberOfGrains(), 32767));
  grains.reserve(size_t(n));
  for (int k = 1; k <= n; ++k) {
    double ox = 0, oy = 0;
    GrainOffset(k, g.NColumns, g.ColumnSpacing, g.RowSpacing, g.Pos1X, g.Pos1Y, ox, oy);
    int sx = 0, sy = 0;
    RotateToDisc(R(ox), R(oy), disc, g.GridAngle, sx, sy);
    grains.emplace_back(R(sx * fScaleX), h - R(sy * fScaleY));
  }
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The background.
  p.setPen(Qt::black);
  p.setBrush(ButtonFace());
  p.fillRect(image.rect(), ButtonFace());
  // The disc; pixel Y grows downwards, stage Y upwards.
  const QPoint centre(R(xc * fScaleX), h - R(yc * fScaleY));
  p.setBrush(Qt::white);
  Circle(p, centre, g.DiscDiameter * fScaleX);
  // The marker holes at -90, +90 and 0 degrees from the disc's angle.
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  const double offsets[3] = {-90, 90, 0};
  for (int k = 0; k < 3; ++k) {
    // At disc angle 0 and 0.012 pixels per um, a marker distance of 4000 puts hole 1 48 pixels
    // below the centre, hole 2 48 above and hole 3 48 to the right.
    const double a = (double(angle) + offsets[k]) / 180.0 * kPi;
    const QPoint hole = centre + QPoint(R(std::cos(a) * g.MarkerDistance * fScaleX),
                                        -R(std::sin(a) * g.MarkerDistance * fScaleX));
    p.setPen(Qt::white);
    p.drawText(hole + QPoint(2, -8), QString::number(k + 1));
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    Circle(p, hole, g.MarkerDiameter * fScaleX);
  }
  // The grain holes; the two ends of the first row carry their numbers.
  p.setBrush(Qt::white);
  for (int k = 1; k <= int(grains.size()); ++k) {
    const QPoint at = grains[size_t(k - 1)];
    if (k == 1 || k == g.NColumns) p.drawText(at + QPoint(-10, -8), QString::number(k));
    Circle(p, at, g.SampleHoleDiameter * fScaleX);
  }
}

void TDiscPicture::ShowLaserPosn(int XMicron, int YMicron, QChar lightSource, const TDiscGeometry& g) {
  const int w = image.width(), h = image.height();
  if (w < 1 || h < 1 || g.MaxXMicrons <= 0 || g.MaxYMicrons <= 0) return;
  // Only needed when no ShowDisc has set a scale yet.
  if (fScaleX <= 0) {
    const int s = std::min(w, h);
    fScaleX = double(s) / g.MaxXMicrons;
    fScaleY = double(s) / g.MaxYMicrons;
    fMicronsPerPixel = 1.0 / fScaleX;
  }
  const int x = R(XMicron * fScaleX), y = h - R(YMicron * fScaleY);
  const int radius = R(g.SampleHoleDiameter * fScaleX) / 2;
  const QColor c = lightSource == QChar('A') ? QColor(Qt::red) : QColor(Qt::green);
  QPainter p(&image);
  p.setPen(c);
  p.setBrush(c);
  p.drawEllipse(QPoint(x, y), radius, radius);
}
