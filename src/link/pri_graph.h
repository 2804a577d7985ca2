#pragma once
// The live run curve: one integer curve of up to 9,999 points drawn into an image as the points
// arrive, with a title, an X-axis unit, ticks and labels. The curve rescales itself when a point
// exceeds the Y range (the new top is three times the new peak), so a full redraw is rare.
//
// The run-curve window owns the image and shows it; `OnChange` (when set) is called after every
// drawing step so that the window can repaint.
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// Process-wide: the reply parser plots data lines into the current live curve while this is set.
// False at start; set by `TPriGraph::Draw` and by the sequence initialisation; never cleared.
extern bool LivePlotOn;

class TPriGraph {
public:
  static constexpr int MaxPoints = 9999;

  // Remembers `image` (not owned; may be null: the points are then kept but nothing is drawn).
  // Draws nothing. `nX` is the number of points across the X axis, `Ymx` the top of the Y scale;
  // values below 1 are taken as 1.
  TPriGraph(QImage* image, int nX, int Ymx);

  // Starts a new curve: no points, a new X size and Y top, the empty frame drawn. The stored points,
  // `Caption`, `XUnit` and the X range stay.
  void Clear(int nX, int Ymx);
  // Stores point `Index` (1..9999; otherwise std::out_of_range) and plots it (or rescales).
  void SetDPoint(int Index, int Value);
  int GetDPoint(int Index) const;
  // Top of the Y scale := 3 * Y; redraws the frame and points 1..npChn.
  void ReScale(int Y);
  // Fits the Y scale to the largest value stored (when there is one) and redraws; then sets
  // `LivePlotOn`.
  void Draw();

  int Integration() const { return lpIntegration; }
  int YMax() const { return lpYMax; }
  int XMax() const { return npXMax; }
  int YRealMax() const { return lpYRealMax; }
  int LastIndex() const { return npChn; }
  QImage* Image() const { return imgGraph; }
  void SetImage(QImage* image) { imgGraph = image; }

  QString Caption;
  QString XUnit;
  double nLow = 0;
  double nHigh = 100;
  int nIntLow = 0;
  int nIntHigh = 0;
  std::function<void()> OnChange;

  // Geometry of the current scale, in pixels (m = 3): left margin, bottom band, plot width and
  // height, and the position of point i with value v.
  struct TGeometry {
    int W = 0, H = 0, L = 0, B = 0, P = 0, Q = 0;
  };
  TGeometry Geometry() const;
  QPoint PointAt(int i, int v) const;
  // Y tick step for a Y top (50 for 200, 100 for 350, 250 for 900).
  static int64_t TickStep(int yMax);
  // The tick labels of the current scale, bottom to top and left to right.
  QStringList YTickLabels() const;
  QStringList XTickLabels() const;
  // The texts of the frame as the first point draws them, each with the box it covers: the
  // caption and the X unit in the band above the plot (the unit right-aligned to the end of the
  // X axis, so no curve runs through it; the caption moves left of the unit when both do not fit
  // side by side), the Y labels left of the Y axis, and the X labels centred under their ticks
  // but kept inside the frame and clear of the labels left of the axis.
  struct TText {
    QString Text;
    QRect Box;
  };
  std::vector<TText> Texts() const;

private:
  void DrawFrame();
  void PlotPoint(int i, int v);
  // Plots point `i` with `p` open on the image (`g`: the current geometry).
  void PlotPoint(QPainter& p, const TGeometry& g, int i, int v);
  void AddToIntegration(int i, int v);
  QPoint PointAt(const TGeometry& g, int i, int v) const;
  void Redraw();
  void Changed();

  std::vector<int32_t> lpData;
  int lpYMax = 1;
  int npXMax = 1;
  int lpYRealMax = 0;
  int npChn = 0;
  int lpIntegration = 0;
  QImage* imgGraph = nullptr;
  QPoint ptPen;
  // The geometry changes only with the image and the Y top: it is measured (font metrics of the
  // Y label) once per scale, not for every point.
  struct TGeometryKey {
    const QImage* img = nullptr;
    int w = 0, h = 0, dpm = 0, yMax = 0;
    bool operator==(const TGeometryKey&) const = default;
  };
  mutable TGeometryKey geomKey;
  mutable TGeometry geomCache;
  mutable bool bGeomValid = false;
};
