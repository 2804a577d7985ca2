#pragma once
// `TGGraph`: the program's own curve display. Up to four series of up to 6,000 rows, scaled
// automatically or to fixed ranges, drawn as a scatter plot, a line plot, a radial plot (log or
// linear), a histogram or a weighted histogram with its density curve, with axes, ticks, labels,
// captions, a title, error bars and the fitted curve. Left-drag zooms, right-drag pans; the
// optional pop-up menu copies the data as text or the picture; `Print` and `PrintOnPage` put the
// graph on a printer page.
//
// Users feed it row by row: `AddData` (no repaint), then `PlotData`; `ClearData` empties and
// repaints. `PixelX`/`PixelY` give the pixels of the last paint, `Gsettings` its ranges;
// `OnAfterPaint` hands the canvas just drawn on (screen, picture or page) so that overlays drawn
// there survive every repaint.
//
// Series and rows are 1-based. A cell that was never written holds -99999 (missing). Calls with
// a series outside 1..4, a row outside 1..6,000 (or, for deleting and selecting, 1..NPoints) or
// a value that is not a finite single-precision number change nothing. Every data change clears
// the fit (`DataFitted` false, `ChiSquared` 0), keeping `IRes` as start values for the next fit.
#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "graph/curve_fit.h"
#include "graph/graph_canvas.h"
#include "graph/graph_rules.h"
#include "graph/graph_types.h"

class QMenu;
class QAction;
class QPainter;
class QPrinter;

class TGGraph : public QWidget, public TCurveFit {
  Q_OBJECT
public:
  explicit TGGraph(QWidget* parent = nullptr);
  ~TGGraph() override;

  // ---- data
  void AddData(int Series, int Row, double Value);
  float ReadData(int Series, int Row) const;  // 0 outside the ranges
  void DeleteData(int Row);
  void ClearData();
  void Select(int Row);
  void DeSelect(int Row);
  bool Selected(int Row) const;
  // Repaints at once when the control is enabled and visible.
  void PlotData();

  // ---- mapping (under the current ranges and drawing frame)
  int PixelX(double GraphX) const;
  int PixelY(double GraphY) const;
  // X the pixel column, Y the row counted upward from the bottom edge. False, with GraphX and
  // GraphY untouched, when the plot area has no width or height.
  bool GraphCoords(int X, int Y, float& GraphX, float& GraphY) const;
  // The radial value at a pixel (Y counted downward), for radial graphs; else 0.
  float RadialZ(int X, int Y) const;
  // The row drawn nearest to a pixel (within sqrt(40) pixels), for scatter and radial graphs;
  // else 0.
  int NearestPoint(int MouseX, int MouseY) const;

  // ---- fitting: the selected rows of XSeries/YSeries/YError go to the fit.
  bool FitData() override;

  // ---- drawing
  // A full paint on `canvas` (the control's size, the child graph, the drawing, OnAfterPaint),
  // as the screen paint does it.
  void Paint(TGraphCanvas& canvas);
  // The graph as the screen shows it, in an image of the control's size.
  QImage RenderImage();
  // The boxes of the texts a paint of the control draws now (tick labels, captions, title, and
  // what OnAfterPaint writes), measured in the control's font; the paint sets the ranges and,
  // with AutoGaps, the gaps as a screen paint does.
  QList<QRect> TextBoxes();
  // The current drawing frame (the screen's, or that of the print or copy under way).
  const TGraphFrame& DrawFrame() const { return Fr(); }

  // ---- mouse (the widget's events come here; tests may call them directly). `buttons` and
  // `modifiers` are the state after the event.
  void MouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int X, int Y);
  void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int X, int Y);
  void MouseUp(Qt::MouseButton button, int X, int Y);

  // ---- pop-up menu, clipboard and printing
  bool AutoPopUp() const { return bAutoPopUp_; }
  void SetAutoPopUp(bool on);
  // The control's pop-up menu (the graph's own while AutoPopUp is on; a user's otherwise).
  QMenu* PopupMenu() const { return popup_; }
  void SetPopupMenu(QMenu* menu);
  QAction* PopUpItem1() const { return item1_; }  // "&Copy image to clipboard"
  QAction* PopUpItem2() const { return item2_; }  // "&Copy data to clipboard"
  QAction* PopUpItem3() const { return item3_; }  // "&Edit image"
  void OnEditGraphPopUp();
  void EditImageClick();
  void CopyDataClick();
  void CopyImageClick();
  // The selected rows as text: "%3.3f" and TAB per value of XSeries, XError, YSeries, YError
  // (those that are not 0), CR LF per row.
  QString DataText() const;
  // The picture on the clipboard: SVG and PNG of the control's size in one item.
  void CopyToMetaFile();
  // Prints on the default printer (one page); a missing printer or a refused page is a message.
  void Print();
  // Draws the graph on the current page of a job the caller runs; the caller's painter is on
  // the page. Throws EGraphOutput when the scaled frame does not fit in 16 bits (nothing drawn).
  void PrintOnPage(QPainter& page);

  // ---- properties
  TGraphType GraphType() const { return Gsettings.gtGraphType; }
  void SetGraphType(TGraphType t) { Gsettings.gtGraphType = t; }
  QString Title() const { return Gsettings.TTitle; }
  void SetTitle(const QString& t) { Gsettings.TTitle = t; }
  int LeftGap() const { return Gsettings.ILeftGap; }
  void SetLeftGap(int v) { Gsettings.ILeftGap = minGaps_[0] = v; }
  int RightGap() const { return Gsettings.IRightGap; }
  void SetRightGap(int v) { Gsettings.IRightGap = minGaps_[1] = v; }
  int TopGap() const { return Gsettings.ITopGap; }
  void SetTopGap(int v) { Gsettings.ITopGap = minGaps_[2] = v; }
  int BottomGap() const { return Gsettings.IBottomGap; }
  void SetBottomGap(int v) { Gsettings.IBottomGap = minGaps_[3] = v; }
  // Gaps that follow the texts (off at creation). When on, every paint of a scatter or line
  // graph first widens the four gaps beyond the ones set (the setters above give the minimum)
  // until the tick labels, the axis captions and the title fit beside the plot area without
  // overlapping each other or reaching past the control's edges; the gaps used stay in
  // `Gsettings` after the paint, so PixelX/PixelY and the mouse follow them.
  bool AutoGaps() const { return bAutoGaps_; }
  void SetAutoGaps(bool on);
  bool Transparent() const { return Gsettings.BTransparent; }
  void SetTransparent(bool v) { Gsettings.BTransparent = v; }
  bool AutoScale() const { return Gsettings.BAutoScale; }
  void SetAutoScale(bool v) { Gsettings.BAutoScale = v; }
  float MinX() const { return Gsettings.XAxis.FMin; }
  void SetMinX(float v) { Gsettings.XAxis.FMin = v; }
  float MaxX() const { return Gsettings.XAxis.FMax; }
  void SetMaxX(float v) { Gsettings.XAxis.FMax = v; }
  float MinY() const { return Gsettings.YAxis.FMin; }
  void SetMinY(float v) { Gsettings.YAxis.FMin = v; }
  float MaxY() const { return Gsettings.YAxis.FMax; }
  void SetMaxY(float v) { Gsettings.YAxis.FMax = v; }
  float MinZ() const { return Gsettings.ZAxis.FMin; }
  void SetMinZ(float v) { Gsettings.ZAxis.FMin = v; }
  float MaxZ() const { return Gsettings.ZAxis.FMax; }
  void SetMaxZ(float v) { Gsettings.ZAxis.FMax = v; }
  bool ForceXToZero() const { return Gsettings.XAxis.BForceToZero; }
  void SetForceXToZero(bool v) { Gsettings.XAxis.BForceToZero = v; }
  bool ForceYToZero() const { return Gsettings.YAxis.BForceToZero; }
  void SetForceYToZero(bool v) { Gsettings.YAxis.BForceToZero = v; }
  bool ForceZToZero() const { return Gsettings.ZAxis.BForceToZero; }
  void SetForceZToZero(bool v) { Gsettings.ZAxis.BForceToZero = v; }
  // Tick counts 2..9 and precisions 0..4; other values are ignored.
  int NumTicks() const { return Gsettings.XAxis.INTicks; }
  void SetNumTicks(int v) { SetTicks(Gsettings.XAxis, v); }
  int NumYTicks() const { return Gsettings.YAxis.INTicks; }
  void SetNumYTicks(int v) { SetTicks(Gsettings.YAxis, v); }
  int NumZTicks() const { return Gsettings.ZAxis.INTicks; }
  void SetNumZTicks(int v) { SetTicks(Gsettings.ZAxis, v); }
  int XLabelPrecision() const { return Gsettings.XAxis.IPrecision; }
  void SetXLabelPrecision(int v) { SetPrecision(Gsettings.XAxis, v); }
  int YLabelPrecision() const { return Gsettings.YAxis.IPrecision; }
  void SetYLabelPrecision(int v) { SetPrecision(Gsettings.YAxis, v); }
  int ZLabelPrecision() const { return Gsettings.ZAxis.IPrecision; }
  void SetZLabelPrecision(int v) { SetPrecision(Gsettings.ZAxis, v); }
  QString XLabel() const { return Gsettings.XAxis.TAxisLabel; }
  void SetXLabel(const QString& v) { Gsettings.XAxis.TAxisLabel = v; }
  QString YLabel() const { return Gsettings.YAxis.TAxisLabel; }
  void SetYLabel(const QString& v) { Gsettings.YAxis.TAxisLabel = v; }
  QString ZLabel() const { return Gsettings.ZAxis.TAxisLabel; }
  void SetZLabel(const QString& v) { Gsettings.ZAxis.TAxisLabel = v; }
  // Sets all three axes (and repaints later); a negative width is ignored. Reads the X axis's.
  int AxisLineWidth() const { return Gsettings.XAxis.IAxisLineWidth; }
  void SetAxisLineWidth(int v);
  TAxes XDrawAxisLines() const { return Gsettings.XAxis.FDrawAxisLines; }
  void SetXDrawAxisLines(TAxes v) { Gsettings.XAxis.FDrawAxisLines = v; }
  TAxes XDrawAxisTicks() const { return Gsettings.XAxis.FDrawAxisTicks; }
  void SetXDrawAxisTicks(TAxes v) { Gsettings.XAxis.FDrawAxisTicks = v; }
  TAxes XDrawAxisLabels() const { return Gsettings.XAxis.FDrawAxisLabels; }
  void SetXDrawAxisLabels(TAxes v) { Gsettings.XAxis.FDrawAxisLabels = v; }
  TAxes XDrawAxisCaption() const { return Gsettings.XAxis.FDrawAxisCaption; }
  void SetXDrawAxisCaption(TAxes v) { Gsettings.XAxis.FDrawAxisCaption = v; }
  TAxes YDrawAxisLines() const { return Gsettings.YAxis.FDrawAxisLines; }
  void SetYDrawAxisLines(TAxes v) { Gsettings.YAxis.FDrawAxisLines = v; }
  TAxes YDrawAxisTicks() const { return Gsettings.YAxis.FDrawAxisTicks; }
  void SetYDrawAxisTicks(TAxes v) { Gsettings.YAxis.FDrawAxisTicks = v; }
  TAxes YDrawAxisLabels() const { return Gsettings.YAxis.FDrawAxisLabels; }
  void SetYDrawAxisLabels(TAxes v) { Gsettings.YAxis.FDrawAxisLabels = v; }
  TAxes YDrawAxisCaption() const { return Gsettings.YAxis.FDrawAxisCaption; }
  void SetYDrawAxisCaption(TAxes v) { Gsettings.YAxis.FDrawAxisCaption = v; }
  TAxes ZDrawAxisLines() const { return Gsettings.ZAxis.FDrawAxisLines; }
  void SetZDrawAxisLines(TAxes v) { Gsettings.ZAxis.FDrawAxisLines = v; }
  TAxes ZDrawAxisTicks() const { return Gsettings.ZAxis.FDrawAxisTicks; }
  void SetZDrawAxisTicks(TAxes v) { Gsettings.ZAxis.FDrawAxisTicks = v; }
  TAxes ZDrawAxisLabels() const { return Gsettings.ZAxis.FDrawAxisLabels; }
  void SetZDrawAxisLabels(TAxes v) { Gsettings.ZAxis.FDrawAxisLabels = v; }
  TAxes ZDrawAxisCaption() const { return Gsettings.ZAxis.FDrawAxisCaption; }
  void SetZDrawAxisCaption(TAxes v) { Gsettings.ZAxis.FDrawAxisCaption = v; }
  int PlotLineWidth() const { return iPlotLineWidth_; }
  void SetPlotLineWidth(int v) { iPlotLineWidth_ = v; }
  TSymbolType SymbolType() const { return symbolType_; }
  void SetSymbolType(TSymbolType v) { symbolType_ = v; }
  int SymbolSize() const { return iSymbolSize_; }
  void SetSymbolSize(int v) { iSymbolSize_ = v; }
  Qt::BrushStyle FillStyle() const { return fillStyle_; }
  void SetFillStyle(Qt::BrushStyle v) { fillStyle_ = v; }
  // Series numbers 0 (none) to 4; other values are ignored.
  int XSeries() const { return iXSeries_; }
  void SetXSeries(int v) { SetSeries(iXSeries_, v); }
  int YSeries() const { return iYSeries_; }
  void SetYSeries(int v) { SetSeries(iYSeries_, v); }
  int XError() const { return iXError_; }
  void SetXError(int v) { SetSeries(iXError_, v); }
  int YError() const { return iYError_; }
  void SetYError(int v) { SetSeries(iYError_, v); }
  int NSeries() const { return iNSeries_; }
  void SetNSeries(int v) { iNSeries_ = v; }
  TXAxis XAxisStyle() const { return xAxisStyle_; }
  void SetXAxisStyle(TXAxis v) { xAxisStyle_ = v; }
  TYAxis YAxisStyle() const { return yAxisStyle_; }
  void SetYAxisStyle(TYAxis v) { yAxisStyle_ = v; }
  TLinkAxes LinkAxes() const { return linkAxes_; }
  void SetLinkAxes(TLinkAxes v) { linkAxes_ = v; }
  // The graph painted before this one, which takes this graph's linked ranges. The graph itself,
  // or a graph whose chain of children leads back to this one, is refused (false). The child is
  // held weakly: when it is destroyed the link is gone.
  TGGraph* ChildGraph() const { return child_.data(); }
  bool SetChildGraph(TGGraph* child);
  bool AutoPlot() const { return bAutoPlot_; }
  void SetAutoPlot(bool v) { bAutoPlot_ = v; }
  TCurveDisplay FitDisplay() const { return fitDisplay_; }
  void SetFitDisplay(TCurveDisplay v) { fitDisplay_ = v; }
  Qt::PenStyle FitLineType() const { return fitLineType_; }
  void SetFitLineType(Qt::PenStyle v) { fitLineType_ = v; }
  int PrintScalePct() const { return iPrintScalePct_; }
  void SetPrintScalePct(int v) { iPrintScalePct_ = v; }
  int PrintXOffsetPct() const { return iPrintXOffsetPct_; }
  void SetPrintXOffsetPct(int v) { iPrintXOffsetPct_ = v; }
  int PrintYOffsetPct() const { return iPrintYOffsetPct_; }
  void SetPrintYOffsetPct(int v) { iPrintYOffsetPct_ = v; }
  // Fills the background and the selected symbols; an invalid colour is "no colour" (no fill).
  QColor Color() const { return color_; }
  void SetColor(const QColor& c) { color_ = c; }

  // ---- events
  std::function<void(TGGraph* sender, TGraphCanvas& canvas)> OnAfterPaint;
  std::function<void(TGGraph* sender)> OnGraphEdit;

  // ---- public state
  TGraphSettings Gsettings;
  int NPoints = 0;     // highest row written (loops run over 1..NPoints, at most 6,000)
  float ZMean = 0;     // central value of the radial plot, computed at each paint
  float ZOffset = 0;   // the user's shift of it (right-drag); 0 after ClearData

  // Drag state of the last press.
  int StartX = 0, StartY = 0;
  float StartMaxX = 0, StartMinX = 0, StartMaxY = 0, StartMinY = 0, StartZOffset = 0;
  TMovement Movement = amBLeft;

  // Histogram bins of the last histogram paint (counters 0..6,000) and their layout.
  std::array<int, graph::MaxRows + 1> HistData{};
  graph::THistogramBins HistBins;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  friend class TGraphFrameGuard;
  // Plotted point of a row for the current graph type; false when the row has no point.
  struct TPlotPoint {
    float x = 0, y = 0;
    bool ok = false;      // the point is not missing
    bool usable = false;  // radial types: the row has a positive value and error
  };
  TPlotPoint GetPoint(int row) const;
  float Cell(int series, int row) const { return data_[series - 1][row - 1]; }
  int Rows() const;
  bool SeriesOk(int s) const { return s >= 1 && s <= graph::MaxSeries; }
  void SetTicks(TAxisSettings& a, int v);
  void SetPrecision(TAxisSettings& a, int v);
  void SetSeries(int& field, int v);
  void DataChanged();
  bool ChainContains(const TGGraph* g) const;

  // Drawing (ggraph_draw.cpp), on canvas_ with frame_.
  void DrawGraph();
  void DrawFrameLines();
  void FitGaps();
  void AutoScaleAxes();
  void DrawAxes();
  void DrawXTicks();
  void DrawYTicks();
  void DrawScatterData();
  void DrawFittedCurve();
  void DrawSymbol(int px, int py);
  void DrawErrorBars(int row, int px, int py);
  void DrawRotatedText(int x, int y, int angle, const QString& text);
  int Scaled(double v) const;       // round(v x FScale)
  void Pen(int width);              // pen width, scaled
  // Radial and histogram plots (ggraph_radial.cpp).
  bool DrawRadialFrame();           // false: no usable row, the drawing stops
  void DrawRadialLeftAxis();
  void DrawRadialZScale();
  void DrawLRadialZScale();
  void DrawRadialMarks(double zFirst, double step, bool logScale, double zLo, double zHi);
  void DrawRadialData();
  bool RadialUsable(int row) const;
  bool RadialInMean(int row) const;
  void BinHistogram();
  void DrawHistogram();
  void KernelCurve(int intervals);
  void DrawWeightedHistogram();
  void CallAfterPaint(bool swallow);
  // Output (ggraph_output.cpp).
  // Draws on another canvas with `frame` (gaps and symbol size scaled by its factor, fonts for a
  // device of `dpi`) and puts the screen frame back on every way out.
  void DrawOutput(TGraphCanvas& canvas, const TGraphFrame& frame, int dpi);
  void ShowPopup(const QPoint& pos);
  void MakePopup();
  void FreePopup();

  float data_[graph::MaxSeries][graph::MaxRows];
  bool selected_[graph::MaxRows];
  TGraphFrame frame_;           // the frame of the drawing under way
  mutable TGraphFrame screen_;  // the screen's: the control's size, no offset, factor 1
  // The frame that mappings use: that of the drawing under way, else the screen's.
  const TGraphFrame& Fr() const;
  TGraphCanvas* canvas_ = nullptr;
  std::vector<QPointF> density_;  // the weighted histogram's curve (301 points) of the last paint

  bool bAutoGaps_ = false;
  int minGaps_[4] = {45, 45, 40, 40};  // left, right, top, bottom: the gaps set
  int iPlotLineWidth_ = 1;
  TSymbolType symbolType_ = TSymbolType::Circle;
  int iSymbolSize_ = 2;
  Qt::BrushStyle fillStyle_ = Qt::SolidPattern;
  int iXSeries_ = 1, iYSeries_ = 2, iXError_ = 0, iYError_ = 0;
  int iNSeries_ = 4;
  TXAxis xAxisStyle_ = axBottom;
  TYAxis yAxisStyle_ = ayLeft;
  TLinkAxes linkAxes_ = alXYNone;
  QPointer<TGGraph> child_;
  bool bAutoPlot_ = true;
  TCurveDisplay fitDisplay_ = cdNone;
  Qt::PenStyle fitLineType_ = Qt::SolidLine;
  int iPrintScalePct_ = 100, iPrintXOffsetPct_ = 0, iPrintYOffsetPct_ = 0;
  QColor color_;

  bool bAutoPopUp_ = false;
  QPointer<QMenu> popup_;
  bool ownPopup_ = false;
  QAction* item1_ = nullptr;
  QAction* item2_ = nullptr;
  QAction* item3_ = nullptr;

  bool bPressed_ = false;  // a press was recorded; the drag belongs to it
  bool bDragged_ = false;  // the mouse moved with the button held
  Qt::MouseButton pressButton_ = Qt::NoButton;
  QPoint pressPos_;
  bool bInPaint_ = false;
};

// Output that cannot be drawn (a frame beyond 16 bits).
class EGraphOutput : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Where `Print` gets its printer: the default printer unless a test or the program installs
// another source. A source returns nullptr when there is no printer.
using TGraphPrinterSource = std::function<std::unique_ptr<QPrinter>()>;
void SetGraphPrinterSource(TGraphPrinterSource source);  // an empty function: the default printer
