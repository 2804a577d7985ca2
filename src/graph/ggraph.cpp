/*
 * Holds the rows of the curve display and runs its paints, while the drawing itself sits behind
 * DrawGraph. Data goes into 1-based series and rows, and each change to it drops the current fit;
 * PlotData then asks for a paint. The screen, RenderImage and TextBoxes all go through Paint with
 * a canvas of their own, so they share one drawing path. While DrawGraph and OnAfterPaint run,
 * canvas_ is set and mappings use frame_; at other times they use a frame built from the control's
 * present size. GetPoint turns a row into plot coordinates for the current graph type.
 */
#include "graph/ggraph.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "link/log.h"
#include "platform/numfmt.h"

using graph::MaxRows;
using graph::MaxSeries;

TGGraph::TGGraph(QWidget* parent) : QWidget(parent) {
  setObjectName("GGraph");
  resize(175, 100);
  QFont f("Arial");
  f.setPointSize(8);
  setFont(f);
  color_ = QColor(240, 240, 240);
  // The right button pans; the pop-up menu opens on a right release without a drag.
  setContextMenuPolicy(Qt::PreventContextMenu);
  // Neither data_ nor selected_ has an initialiser, so both must be filled here before anything
  // reads them.
  for (auto& series : data_) std::fill(std::begin(series), std::end(series), MissingValue);
  std::fill(std::begin(selected_), std::end(selected_), false);
  Gsettings.XAxis.BForceToZero = true;
  Gsettings.YAxis.BForceToZero = true;
  Gsettings.ZAxis.BForceToZero = false;
  Gsettings.ZAxis.INTicks = 3;
  frame_.FCurrWidth = width();
  frame_.FCurrHeight = height();
  for (int i = 1; i <= MaxFitParameters; ++i) BVariable[i] = true;
}

TGGraph::~TGGraph() {
  if (bAutoPopUp_) FreePopup();
}

// NPoints is public and can be set to anything; the clamp keeps every loop over rows inside the
// arrays.
int TGGraph::Rows() const { return std::clamp(NPoints, 0, MaxRows); }

void TGGraph::DataChanged() { ClearFit(); }

// The FLT_MAX test comes before the narrowing to float, which would otherwise be undefined for
// larger values. Rows may be written in any order: writing row 5 of an empty graph sets NPoints to
// 5 and leaves rows 1 to 4 missing.
void TGGraph::AddData(int Series, int Row, double Value) {
  if (!SeriesOk(Series) || Row < 1 || Row > MaxRows) return;
  if (!std::isfinite(Value) || std::fabs(Value) > FLT_MAX) return;
  float& cell = data_[Series - 1][Row - 1];
  // The first value in a cell selects the row; overwriting a value leaves the user's selection as
  // it was.
  if (cell == MissingValue) selected_[Row - 1] = true;
  cell = float(Value);
  DataChanged();
  if (Row > NPoints) NPoints = Row;
}

float TGGraph::ReadData(int Series, int Row) const {
  if (!SeriesOk(Series) || Row < 1 || Row > MaxRows) return 0;
  return data_[Series - 1][Row - 1];
}

void TGGraph::DeleteData(int Row) {
  const int n = Rows();
  if (Row < 1 || Row > n) return;
  // The rows below move up one place; the selection flags stay with their row numbers.
  for (auto& series : data_) {
    // With n = 5 and Row = 2, rows 3 to 5 move to places 2 to 4, and place 5 becomes missing.
    std::copy(series + Row, series + n, series + Row - 1);
    series[n - 1] = MissingValue;
  }
  NPoints = n - 1;
  DataChanged();
}

void TGGraph::ClearData() {
  for (auto& series : data_) std::fill(std::begin(series), std::end(series), MissingValue);
  std::fill(std::begin(selected_), std::end(selected_), false);
  NPoints = 0;
  ZOffset = 0;
  DataChanged();
  if (isVisible()) repaint();
}

void TGGraph::Select(int Row) {
  if (Row >= 1 && Row <= Rows()) selected_[Row - 1] = true;
}

void TGGraph::DeSelect(int Row) {
  if (Row >= 1 && Row <= Rows()) selected_[Row - 1] = false;
}

bool TGGraph::Selected(int Row) const { return Row >= 1 && Row <= Rows() && selected_[Row - 1]; }

void TGGraph::PlotData() {
  if (!isEnabled() || !isVisible()) return;
  // A graph painted from another graph's paint is painted with the next paint cycle.
  if (bInPaint_) update();
  else repaint();
}

// The screen frame is rebuilt on every call, so mappings follow a resize at once. The reference
// points at a shared member that the next call overwrites.
const TGraphFrame& TGGraph::Fr() const {
  if (canvas_) return frame_;
  screen_ = TGraphFrame{};
  screen_.FCurrWidth = width();
  screen_.FCurrHeight = height();
  return screen_;
}

int TGGraph::PixelX(double GraphX) const { return graph::PixelX(Gsettings, Fr(), GraphX); }

int TGGraph::PixelY(double GraphY) const { return graph::PixelY(Gsettings, Fr(), GraphY); }

bool TGGraph::GraphCoords(int X, int Y, float& GraphX, float& GraphY) const {
  return graph::GraphCoords(Gsettings, Fr(), X, Y, GraphX, GraphY);
}

void TGGraph::SetTicks(TAxisSettings& a, int v) {
  if (v >= 2 && v <= 9) a.INTicks = v;
}

void TGGraph::SetPrecision(TAxisSettings& a, int v) {
  if (v >= 0 && v <= 4) a.IPrecision = v;
}

void TGGraph::SetSeries(int& field, int v) {
  if (v >= 0 && v <= MaxSeries) field = v;
}

// The present gaps become the minimum only on the change from off to on. By a second call with
// true, a paint may have widened 45 to 60, and storing that would lose the 45. Switching off
// leaves the last gaps in use.
void TGGraph::SetAutoGaps(bool on) {
  if (on && !bAutoGaps_) {
    minGaps_[0] = Gsettings.ILeftGap;
    minGaps_[1] = Gsettings.IRightGap;
    minGaps_[2] = Gsettings.ITopGap;
    minGaps_[3] = Gsettings.IBottomGap;
  }
  bAutoGaps_ = on;
  update();
}

void TGGraph::SetAxisLineWidth(int v) {
  if (v < 0) return;
  Gsettings.XAxis.IAxisLineWidth = v;
  Gsettings.YAxis.IAxisLineWidth = v;
  Gsettings.ZAxis.IAxisLineWidth = v;
  update();
}

bool TGGraph::ChainContains(const TGGraph* g) const {
  // The chain is free of loops by construction, so the walk ends.
  for (const TGGraph* p = this; p; p = p->child_.data())
    if (p == g) return true;
  return false;
}

// If A already has B as its child, B refuses A, because the chain from A reaches B. A null child
// removes the link.
bool TGGraph::SetChildGraph(TGGraph* child) {
  if (child == this) return false;
  if (child && child->ChainContains(this)) return false;
  child_ = child;
  return true;
}

// The result starts as a missing point at (0, 0), so a series number of 0 simply yields no point.
// The weighted histogram carries the X error in y.
TGGraph::TPlotPoint TGGraph::GetPoint(int row) const {
  TPlotPoint p;
  const float missing = MissingValue;
  switch (Gsettings.gtGraphType) {
    case TGraphType::Scatter:
    case TGraphType::Line:
      if (!SeriesOk(iXSeries_) || !SeriesOk(iYSeries_)) return p;
      p.x = Cell(iXSeries_, row);
      p.y = Cell(iYSeries_, row);
      p.ok = p.x != missing && p.y != missing;
      return p;
    case TGraphType::Radial:
    case TGraphType::LRadial: {
      // A row without a positive value and error plots at (0, 0): it is never drawn, but it is
      // a point for the automatic ranges.
      p.ok = true;
      if (!RadialUsable(row)) return p;
      double v = Cell(iYSeries_, row), e = Cell(iYError_, row);
      double z0 = double(ZMean) + double(ZOffset);
      double x, y;
      // With v = 10 and e = 2, the log form gives x = 5, and y = 0 when z0 is ln 10. The linear
      // form with z0 = 6 gives x = 0.5 and y = 2.
      if (Gsettings.gtGraphType == TGraphType::Radial) {
        // Log scale: precision v/e (the inverse relative error) and standardised ln v.
        x = v / e;
        y = (std::log(v) - z0) * v / e;
      } else {
        // Linear scale: precision 1/e and standardised value (v - z0)/e.
        x = 1 / e;
        y = (v - z0) / e;
      }
      // A tiny error can pass the float range: e = 1e-40 makes 1/e about 1e40. Such a row stays at
      // (0, 0) and is not usable.
      if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > FLT_MAX || std::fabs(y) > FLT_MAX)
        return p;
      p.x = float(x);
      p.y = float(y);
      p.usable = true;
      return p;
    }
    case TGraphType::Histogram:
      if (!SeriesOk(iXSeries_)) return p;
      p.x = Cell(iXSeries_, row);
      p.ok = p.x != missing;
      return p;
    case TGraphType::WeightedHistogram:
      if (!SeriesOk(iXSeries_) || !SeriesOk(iXError_)) return p;
      p.x = Cell(iXSeries_, row);
      p.y = Cell(iXError_, row);
      p.ok = p.x != missing && p.y != missing;
      return p;
  }
  return p;
}

// Every row is handed over with its selection flag instead of being filtered here, so index r - 1
// always belongs to row r. An unset series leaves the field at its default.
bool TGGraph::FitData() {
  std::vector<TFitRow> rows(static_cast<size_t>(Rows()));
  for (int r = 1; r <= Rows(); ++r) {
    TFitRow& row = rows[size_t(r - 1)];
    if (SeriesOk(iXSeries_)) row.X = Cell(iXSeries_, r);
    if (SeriesOk(iYSeries_)) row.Y = Cell(iYSeries_, r);
    if (SeriesOk(iYError_)) row.Error = Cell(iYError_, r);
    row.Selected = selected_[r - 1];
  }
  return FitRows(iXSeries_, iYSeries_, iYError_, rows);
}

// ---- painting

namespace {
TGraphFont FontOf(const QWidget& w) {
  const QFont& q = w.font();
  TGraphFont f;
  f.Name = q.family();
  f.PixelsPerInch = w.logicalDpiY() > 0 ? w.logicalDpiY() : 96;
  // Qt reports a point size of -1 for a font set in pixels, which is then converted: 16 pixels at
  // 96 dpi are 12 points.
  if (q.pointSizeF() > 0) f.Size = int(Round(q.pointSizeF()));
  else f.Size = int(Round(q.pixelSize() * 72.0 / f.PixelsPerInch));
  f.Bold = q.bold();
  f.Italic = q.italic();
  f.Underline = q.underline();
  f.StrikeOut = q.strikeOut();
  f.Color = Qt::black;
  return f;
}
}  // namespace

void TGGraph::Paint(TGraphCanvas& canvas) {
  // What the control's own canvas holds when a paint starts: its font and colour.
  canvas.SetFont(FontOf(*this));
  canvas.SetBrushColor(color_.isValid() ? color_ : QColor(Qt::white));
  canvas.SetBrushStyle(Qt::SolidPattern);
  canvas.SetPenColor(Qt::black);
  canvas.SetPenWidth(1);
  canvas.SetPenStyle(TPenStyle::psSolid);
  frame_ = TGraphFrame{};
  frame_.FCurrWidth = width();
  frame_.FCurrHeight = height();
  if (TGGraph* child = child_.data()) {
    if (linkAxes_ == alXAxis || linkAxes_ == alBothAxes) {
      child->Gsettings.XAxis.FMin = Gsettings.XAxis.FMin;
      child->Gsettings.XAxis.FMax = Gsettings.XAxis.FMax;
    }
    if (linkAxes_ == alYAxis || linkAxes_ == alBothAxes) {
      child->Gsettings.YAxis.FMin = Gsettings.YAxis.FMin;
      child->Gsettings.YAxis.FMax = Gsettings.YAxis.FMax;
    }
    // The child takes over the flag so that its PlotData queues an update instead of repainting
    // inside this paint; it is cleared again so that later calls repaint directly.
    child->bInPaint_ = bInPaint_;
    child->PlotData();
    child->bInPaint_ = false;
  }
  canvas_ = &canvas;
  // Clears canvas_ even when the drawing throws. The canvas belongs to the caller, and a pointer
  // left behind would also keep Fr on the old drawing frame.
  struct TReset {
    TGraphCanvas*& c;
    ~TReset() { c = nullptr; }
  } reset{canvas_};
  DrawGraph();
  CallAfterPaint(false);
  canvas.Flush();
}

// Needs canvas_ set. Without swallow an exception from the handler leaves Paint, and paintEvent
// logs it.
void TGGraph::CallAfterPaint(bool swallow) {
  if (!OnAfterPaint) return;
  if (!swallow) {
    OnAfterPaint(this, *canvas_);
    return;
  }
  try {
    OnAfterPaint(this, *canvas_);
  } catch (...) {
  }
}

QImage TGGraph::RenderImage() {
  // At least 1 by 1, since QPainter cannot paint on an empty image.
  QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  // Qt wants dots per metre: 96 / 0.0254 rounds to 3780.
  image.setDotsPerMeterX(int(Round(dpi / 0.0254)));
  image.setDotsPerMeterY(int(Round(dpi / 0.0254)));
  QPainter p(&image);
  {
    // The inner block ends the canvas's life before the painter is ended.
    TPainterCanvas canvas(p);
    Paint(canvas);
  }
  p.end();
  return image;
}

// This is a full paint on a recording canvas, so the child graph and OnAfterPaint run too.
QList<QRect> TGGraph::TextBoxes() {
  TRecordingCanvas canvas;
  canvas.FontMetrics = true;
  Paint(canvas);
  return canvas.TextBoxes();
}

// Exceptions must not travel through Qt's event loop, so they end here as log entries, and
// bInPaint_ is reset after either handler.
void TGGraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  TPainterCanvas canvas(p);
  bInPaint_ = true;
  try {
    Paint(canvas);
  } catch (const std::exception& e) {
    LogError("TGGraph.Paint", QString::fromUtf8(e.what()));
  } catch (...) {
    LogError("TGGraph.Paint", "unknown exception");
  }
  bInPaint_ = false;
}

// ---- mouse events

void TGGraph::mousePressEvent(QMouseEvent* event) {
  event->accept();
  try {
    QPoint p = event->position().toPoint();
    MouseDown(event->buttons(), event->modifiers(), p.x(), p.y());
  } catch (const std::exception& e) {
    LogError("TGGraph.MouseDown", QString::fromUtf8(e.what()));
  }
}

void TGGraph::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  try {
    QPoint p = event->position().toPoint();
    MouseMove(event->buttons(), event->modifiers(), p.x(), p.y());
  } catch (const std::exception& e) {
    LogError("TGGraph.MouseMove", QString::fromUtf8(e.what()));
  }
}

void TGGraph::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  try {
    QPoint p = event->position().toPoint();
    // The released button is no longer part of buttons(), so button() is passed here, unlike in
    // the other two handlers.
    MouseUp(event->button(), p.x(), p.y());
  } catch (const std::exception& e) {
    LogError("TGGraph.MouseUp", QString::fromUtf8(e.what()));
  }
}
