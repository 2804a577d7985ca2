// Mouse zoom and pan, the pixel-to-data conversions, the pop-up menu, the clipboard (data as
// text, the picture as SVG and PNG) and printing.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSvgGenerator>

#include <cmath>
#include <limits>

#include "graph/ggraph.h"
#include "link/log.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

namespace {
// Built on first use and shared by the whole program, so a source set once applies to every graph
// that prints.
TGraphPrinterSource& PrinterSource() {
  static TGraphPrinterSource source;
  return source;
}

// Null means that the system names no default printer; Print turns that into a message.
std::unique_ptr<QPrinter> DefaultPrinter() {
  QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return nullptr;
  return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

// The limits for each size and offset that DrawOutput accepts. The -1 that RoundToInt gives for an
// unusable number fails here too.
bool Fits16(int v) { return v >= 0 && v <= 65535; }

// Converting a double outside the int range to int is undefined, so such values, infinities and
// NaN come back as -1. The results go into a TGraphFrame, where Fits16 turns the -1 into an error.
int RoundToInt(double v) {
  if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<int>::max())) return -1;
  return int(Round(v));
}
}  // namespace

void SetGraphPrinterSource(TGraphPrinterSource source) { PrinterSource() = std::move(source); }

// Puts back, on every way out of a print or copy, what the drawing changed: the frame, the
// gaps, the symbol size, the canvas, automatic scaling and the cursor.
class TGraphFrameGuard {
public:
  // The old values are copied here, so the guard has to be made before the first change to the
  // graph. DrawOutput declares it as its first statement for that reason.
  explicit TGraphFrameGuard(TGGraph& g)
      : g_(g),
        frame_(g.frame_),
        gaps_{g.Gsettings.ILeftGap, g.Gsettings.IRightGap, g.Gsettings.ITopGap, g.Gsettings.IBottomGap},
        symbol_(g.iSymbolSize_),
        autoScale_(g.Gsettings.BAutoScale),
        canvas_(g.canvas_) {
    // Override cursors belong to QApplication and form a stack. cursor_ records whether one was
    // pushed, so that the destructor pops exactly that one.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
      QApplication::setOverrideCursor(Qt::WaitCursor), cursor_ = true;
  }
  ~TGraphFrameGuard() {
    g_.frame_ = frame_;
    g_.Gsettings.ILeftGap = gaps_[0];
    g_.Gsettings.IRightGap = gaps_[1];
    g_.Gsettings.ITopGap = gaps_[2];
    g_.Gsettings.IBottomGap = gaps_[3];
    g_.iSymbolSize_ = symbol_;
    g_.Gsettings.BAutoScale = autoScale_;
    // During output canvas_ points to a canvas local to the caller. Putting the old pointer back
    // keeps the graph from holding one to a destroyed object.
    g_.canvas_ = canvas_;
    if (cursor_) QApplication::restoreOverrideCursor();
  }
  TGraphFrameGuard(const TGraphFrameGuard&) = delete;
  TGraphFrameGuard& operator=(const TGraphFrameGuard&) = delete;

private:
  TGGraph& g_;
  TGraphFrame frame_;
  int gaps_[4];
  int symbol_;
  bool autoScale_;
  TGraphCanvas* canvas_;
  bool cursor_ = false;
};

// ---- conversions

float TGGraph::RadialZ(int X, int Y) const {
  // In a radial plot a z value is the slope of the line from the origin, measured from the central
  // value. With gx 2, gy 1, ZMean 3 and no offset the result is 1 / 2 + 3 = 3.5. The 0 returned
  // for other graph types and for failures can also be a real result.
  if (Gsettings.gtGraphType != TGraphType::Radial && Gsettings.gtGraphType != TGraphType::LRadial)
    return 0;
  float gx = 0, gy = 0;
  // Mouse Y grows downwards, while GraphCoords is given the height above the bottom edge.
  if (!GraphCoords(X, Fr().FCurrHeight - Y + Fr().FYOffset, gx, gy)) return 0;
  const double z = double(gy) / gx + ZMean + ZOffset;
  // On the axis gx is 0 and the division gives infinity or NaN, which ends here as 0.
  if (!std::isfinite(z) || std::fabs(z) > std::numeric_limits<float>::max()) return 0;
  return float(z);
}

int TGGraph::NearestPoint(int MouseX, int MouseY) const {
  // Rows are numbered from 1, so 0 can stand for no point.
  if (Gsettings.gtGraphType != TGraphType::Scatter && Gsettings.gtGraphType != TGraphType::Radial)
    return 0;
  int best = 0;
  int64_t bestD = 0;
  // Unselected rows count; a row without a point (a missing cell, an unusable radial row) is
  // drawn nowhere and is never the nearest.
  for (int row = 1; row <= Rows(); ++row) {
    TPlotPoint p = GetPoint(row);
    if (!p.ok || (Gsettings.gtGraphType == TGraphType::Radial && !p.usable)) continue;
    // Widened before the subtraction, because the squares of distances far off the plot would
    // overflow an int.
    const int64_t dx = int64_t(MouseX) - PixelX(p.x);
    const int64_t dy = int64_t(MouseY) - PixelY(p.y);
    const int64_t d = dx * dx + dy * dy;
    // The strict comparison lets the earlier row win when two are equally near.
    if (best == 0 || d < bestD) {
      best = row;
      bestD = d;
    }
  }
  // The limit applies to the squared distance, so it is a little over 6 pixels: an offset of 6 and
  // 2 gives 40 and is a hit, 5 and 4 gives 41 and is not.
  return best != 0 && bestD <= 40 ? best : 0;
}

// ---- mouse

void TGGraph::MouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int X, int Y) {
  bDragged_ = false;
  // Comparing the whole set of buttons means that exactly one may be down.
  const bool left = buttons == Qt::LeftButton && modifiers == Qt::NoModifier;
  const bool right = buttons == Qt::RightButton && modifiers == Qt::NoModifier;
  if (!left && !right) {
    bPressed_ = false;  // a second button or a held key ends any drag
    return;
  }
  bPressed_ = true;
  pressButton_ = left ? Qt::LeftButton : Qt::RightButton;
  pressPos_ = QPoint(X, Y);
  StartX = X - Fr().FXOffset;
  StartY = (height() - Y) - Fr().FYOffset;
  // MouseMove works out each new range from these limits and not from its own last result, so
  // rounding does not build up during a long drag.
  StartMaxX = Gsettings.XAxis.FMax;
  StartMinX = Gsettings.XAxis.FMin;
  StartMaxY = Gsettings.YAxis.FMax;
  StartMinY = Gsettings.YAxis.FMin;
  StartZOffset = ZOffset;
  graph::TPlotArea a = graph::PlotArea(Gsettings, Fr());
  const bool rightHalf = X - Gsettings.ILeftGap > a.Wp / 2;
  const bool topHalf = (height() - Y) - Gsettings.IBottomGap > a.Hp / 2;
  // The quarter of the plot that was pressed decides which ends a zoom moves: top right moves both
  // maxima, bottom left both minima.
  Movement = topHalf ? (rightHalf ? amTRight : amTLeft) : (rightHalf ? amBRight : amBLeft);
}

void TGGraph::MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int X, int Y) {
  if (!isEnabled() || !bPressed_) return;
  const bool left = buttons == Qt::LeftButton && modifiers == Qt::NoModifier;
  const bool right = buttons == Qt::RightButton && modifiers == Qt::NoModifier;
  // Only the button that began the drag, held alone, continues it.
  if (!(left && pressButton_ == Qt::LeftButton) && !(right && pressButton_ == Qt::RightButton)) return;
  // Stays set even if the mouse comes back to the press position, so MouseUp does not take a drag
  // for a click.
  if (QPoint(X, Y) != pressPos_) bDragged_ = true;

  // The repaint made here shows the new ranges; the next paint with automatic scaling on
  // computes them from the data again.
  struct TAutoScaleOff {
    // The destructor puts the flag back on the early returns of the pan as well.
    bool& flag;
    bool saved;
    ~TAutoScaleOff() { flag = saved; }
  } off{Gsettings.BAutoScale, Gsettings.BAutoScale};
  Gsettings.BAutoScale = false;

  const double x = X - Fr().FXOffset;
  const double y = Fr().FCurrHeight - (Y - Fr().FYOffset);
  TAxisSettings& XA = Gsettings.XAxis;
  TAxisSettings& YA = Gsettings.YAxis;
  const double L = Gsettings.ILeftGap, B = Gsettings.IBottomGap;
  const double R = Fr().FCurrWidth - Gsettings.IRightGap, T = Fr().FCurrHeight - Gsettings.ITopGap;
  const double sMaxX = StartMaxX, sMinX = StartMinX, sMaxY = StartMaxY, sMinY = StartMinY;

  // Example for the right half: range 0 to 10, L 50, press at 250. At x 450 the factor is 1 - 200
  // / 400 = 0.5 and the maximum becomes 5; at x 150 it is 1 - 200 / 100 = -1 and the maximum
  // becomes 20. The test against the gap edge keeps the divisor above zero.
  if (left) {
    // Zoom: the value under the press follows the mouse; the far end of each axis stays.
    if ((Movement == amBRight || Movement == amTRight) && x > L)
      XA.FMax = float(sMaxX - (sMaxX - sMinX) * (1 - (StartX - L) / (x - L)));
    // The mirror image: distances are measured from the right edge, and the maximum is the end
    // that stays.
    if ((Movement == amBLeft || Movement == amTLeft) && x < R)
      XA.FMin = float(sMinX + (sMaxX - sMinX) * (1 - (R - StartX) / (R - x)));
    if ((Movement == amTLeft || Movement == amTRight) && y > B)
      YA.FMax = float(sMaxY - (sMaxY - sMinY) * (1 - (StartY - B) / (y - B)));
    if ((Movement == amBLeft || Movement == amBRight) && y < T)
      YA.FMin = float(sMinY + (sMaxY - sMinY) * (1 - (T - StartY) / (T - y)));
    // This has to paint at once. A queued update() would run after the flag is restored, and
    // automatic scaling would then replace the new range.
    repaint();
    return;
  }

  // Pan: the ranges move by the data distance from the press.
  float gx = 0, gy = 0, gx0 = 0, gy0 = 0;
  // If either position cannot be converted, the ranges stay as they are and nothing is repainted.
  if (!GraphCoords(int(x), int(y), gx, gy) || !GraphCoords(StartX, StartY, gx0, gy0)) return;
  const bool radial = Gsettings.gtGraphType == TGraphType::Radial ||
                      Gsettings.gtGraphType == TGraphType::LRadial;
  if (radial) {
    // The points move up and down with the mouse; there is no slope at or left of the axis.
    if (!(gx > 0) || !(gx0 > 0)) return;
    // Moving from slope 0.5 to slope 1 gives dz 0.5 and lowers ZOffset by 0.5. The scale is drawn
    // relative to ZMean + ZOffset, so a lower offset lifts it.
    const double dz = double(gy) / gx - double(gy0) / gx0;
    const double z = StartZOffset - dz;
    if (!std::isfinite(z)) return;
    ZOffset = float(z);
  }
  // Both ends move by the same amount, which keeps the width of the range.
  const double dx = double(gx) - gx0;
  XA.FMax = float(sMaxX - dx);
  XA.FMin = float(sMinX - dx);
  // In a radial plot the vertical movement has already gone into ZOffset, so the Y range is left
  // alone.
  if (!radial) {
    const double dy = double(gy) - gy0;
    YA.FMax = float(sMaxY - dy);
    YA.FMin = float(sMinY - dy);
  }
  repaint();
}

void TGGraph::MouseUp(Qt::MouseButton button, int X, int Y) {
  // Read before the state is cleared, since the menu depends on whether this press became a drag.
  const bool dragged = bDragged_;
  bPressed_ = false;
  bDragged_ = false;
  if (button == Qt::RightButton && !dragged && popup_) ShowPopup(QPoint(X, Y));
}

// ---- pop-up menu

void TGGraph::SetPopupMenu(QMenu* menu) {
  // Without this test, passing the graph's own menu back in would delete it and then store the
  // dead pointer. A menu supplied by the caller is replaced but not deleted.
  if (menu == popup_.data()) return;
  if (ownPopup_) FreePopup();
  popup_ = menu;
}

void TGGraph::MakePopup() {
  QMenu* menu = new QMenu(this);
  menu->setObjectName("PopMenu");
  // Checked at each opening, so the edit item follows OnGraphEdit even if that is set after the
  // menu was made.
  connect(menu, &QMenu::aboutToShow, this, [this] { OnEditGraphPopUp(); });
  popup_ = menu;
  ownPopup_ = true;
  auto add = [&](const QString& caption, const char* name, void (TGGraph::*slot)()) {
    QAction* action = new QAction(caption, menu);
    action->setObjectName(name);
    QList<QAction*> existing = menu->actions();
    // Each new action goes in front of the first, so the menu reads in reverse order of the calls
    // below: edit image, copy data, copy image.
    menu->insertAction(existing.isEmpty() ? nullptr : existing.first(), action);
    // Exceptions must not pass through Qt's signal delivery, so they are logged here. The captured
    // name is a string literal and outlives the connection.
    connect(action, &QAction::triggered, this, [this, slot, name] {
      try {
        (this->*slot)();
      } catch (const std::exception& e) {
        LogError(QString("TGGraph.") + name, QString::fromUtf8(e.what()));
      }
    });
    return action;
  };
  item1_ = add("&Copy image to clipboard", "PopUpItem1", &TGGraph::CopyImageClick);
  item2_ = add("&Copy data to clipboard", "PopUpItem2", &TGGraph::CopyDataClick);
  item3_ = add("&Edit image", "PopUpItem3", &TGGraph::EditImageClick);
}

void TGGraph::FreePopup() {
  if (!ownPopup_) return;
  delete popup_.data();  // the items go with their menu
  popup_ = nullptr;
  // OnEditGraphPopUp tests item3_, so the pointers must not outlast the items.
  item1_ = item2_ = item3_ = nullptr;
  ownPopup_ = false;
}

void TGGraph::SetAutoPopUp(bool on) {
  bAutoPopUp_ = on;
  if (on) {
    if (!popup_) MakePopup();
  } else {
    // Removes only a menu made by MakePopup; one set by the caller stays and still opens.
    FreePopup();
  }
}

void TGGraph::OnEditGraphPopUp() {
  if (item3_) item3_->setVisible(bool(OnGraphEdit));
}

void TGGraph::ShowPopup(const QPoint& pos) {
  if (!popup_) return;
  popup_->popup(mapToGlobal(pos));
}

void TGGraph::EditImageClick() {
  if (OnGraphEdit) OnGraphEdit(this);
}

// ---- clipboard

QString TGGraph::DataText() const {
  QString text;
  // Fixes the column order: X, X error, Y, Y error. A series that is not set gives no column at
  // all, and each number is followed by a tab, including the last in the line. A missing cell is
  // written as the number that marks it.
  const int series[] = {iXSeries_, iXError_, iYSeries_, iYError_};
  for (int row = 1; row <= Rows(); ++row) {
    if (!selected_[row - 1]) continue;
    for (int s : series) {
      if (!SeriesOk(s)) continue;
      text += Format("%3.3f", {double(Cell(s, row))});
      text += '\t';
    }
    text += "\r\n";
  }
  return text;
}

void TGGraph::CopyDataClick() {
  if (SeriesOk(iXSeries_) || SeriesOk(iXError_) || SeriesOk(iYSeries_) || SeriesOk(iYError_))
    QGuiApplication::clipboard()->setText(DataText());
  if (TGGraph* child = child_.data()) child->CopyDataClick();
}

void TGGraph::CopyImageClick() {
  CopyToMetaFile();
  if (TGGraph* child = child_.data()) child->CopyImageClick();
}

void TGGraph::DrawOutput(TGraphCanvas& canvas, const TGraphFrame& frame, int dpi) {
  TGraphFrameGuard guard(*this);
  // Draws the ranges now in the settings, such as those left by a zoom, instead of computing them
  // from the data again.
  Gsettings.BAutoScale = false;
  // Tested before anything is drawn; CopyToMetaFile and Print catch the exception and show its
  // text.
  if (!Fits16(frame.FCurrWidth) || !Fits16(frame.FCurrHeight) || !Fits16(frame.FXOffset) ||
      !Fits16(frame.FYOffset))
    throw EGraphOutput("The graph is too large for this output.");
  const double f = frame.FScale;
  // Gaps are screen pixels and have to grow with the picture: 40 at scale 2.5 becomes 100.
  Gsettings.ILeftGap = int(Round(Gsettings.ILeftGap * f));
  Gsettings.IRightGap = int(Round(Gsettings.IRightGap * f));
  Gsettings.ITopGap = int(Round(Gsettings.ITopGap * f));
  Gsettings.IBottomGap = int(Round(Gsettings.IBottomGap * f));
  iSymbolSize_ = int(Round(iSymbolSize_ * f));
  frame_ = frame;

  // The font keeps its size relative to the graph: points at the device's resolution.
  TGraphFont screen;
  {
    const QFont& q = font();
    screen.Name = q.family();
    screen.PixelsPerInch = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // pointSizeF() is not positive for a font set in pixels. Its size is then converted: 16 pixels
    // at 96 per inch are 12 points.
    screen.Size = q.pointSizeF() > 0 ? int(Round(q.pointSizeF()))
                                     : int(Round(q.pixelSize() * 72.0 / screen.PixelsPerInch));
    screen.Bold = q.bold();
    screen.Italic = q.italic();
    screen.Underline = q.underline();
    screen.StrikeOut = q.strikeOut();
  }
  TGraphFont out = screen;
  out.PixelsPerInch = dpi > 0 ? dpi : screen.PixelsPerInch;
  // Example: 10 points at 96 per inch, scale 6, device 600 per inch. 10 * 6 / 600 * 96 = 9.6,
  // rounded to 10 points.
  out.Size = int(Round(screen.Size * (f / out.PixelsPerInch * screen.PixelsPerInch)));
  canvas.SetFont(out);
  canvas.SetPenWidth(int(Round(1 * f)));
  canvas.SetPenColor(Qt::black);
  canvas.SetPenStyle(TPenStyle::psSolid);
  canvas.SetBrushColor(Qt::white);
  canvas.SetBrushStyle(Qt::SolidPattern);
  // From here until the guard runs, the ordinary drawing methods write to this canvas instead of
  // their usual one.
  canvas_ = &canvas;
  DrawGraph();
  CallAfterPaint(true);
  canvas.Flush();
  canvas.SetOrigin(0, 0);
}

void TGGraph::CopyToMetaFile() {
  const int w = width(), h = height();
  const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  TGraphFrame frame;
  frame.FScale = 1.0;
  frame.FXOffset = RoundToInt(w / 100.0 * iPrintXOffsetPct_);
  frame.FYOffset = RoundToInt(h / 100.0 * iPrintYOffsetPct_);
  frame.FCurrWidth = RoundToInt(w * frame.FScale);
  frame.FCurrHeight = RoundToInt(h * frame.FScale);
  // The clipboard is touched only after both pictures are complete, so a failure leaves its old
  // contents in place.
  try {
    QByteArray svg;
    {
      // Declared before the generator and the painter, so it is destroyed after them and outlives
      // all writing.
      QBuffer buffer(&svg);
      buffer.open(QIODevice::WriteOnly);
      QSvgGenerator generator;
      generator.setOutputDevice(&buffer);
      generator.setSize(QSize(w, h));
      generator.setViewBox(QRect(0, 0, w, h));
      generator.setResolution(dpi);
      generator.setTitle("Graph");
      generator.setDescription("Created by Quarnel");
      QPainter p;
      if (!p.begin(&generator)) throw EGraphOutput("The picture could not be made.");
      {
        TPainterCanvas canvas(p);
        DrawOutput(canvas, frame, dpi);
      }
      // Ending the painter completes the SVG text. The canvas draws through p, so its block closes
      // first.
      p.end();
    }
    // A QImage with a zero side is null and cannot be painted on, hence at least 1 by 1.
    QImage image(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Dots per inch become dots per metre: 96 / 0.0254 rounds to 3780.
    image.setDotsPerMeterX(int(Round(dpi / 0.0254)));
    image.setDotsPerMeterY(int(Round(dpi / 0.0254)));
    {
      QPainter p(&image);
      {
        TPainterCanvas canvas(p);
        DrawOutput(canvas, frame, dpi);
      }
      p.end();
    }
    auto* mime = new QMimeData;
    // The same picture is offered in several forms, and the program that pastes takes the one it
    // understands.
    mime->setData("image/svg+xml", svg);
    mime->setImageData(image);
    QByteArray png;
    {
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
    }
    mime->setData("image/png", png);
    // The clipboard takes ownership of the object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

// ---- printing

void TGGraph::PrintOnPage(QPainter& page) {
  QPaintDevice* device = page.device();
  if (!device) throw EGraphOutput("There is no page to print on.");
  const int cw = width(), ch = height();
  // The size is a divisor below, so zero has to be refused first.
  if (cw <= 0 || ch <= 0) throw EGraphOutput("The graph has no size to print.");
  const double pw = device->width(), ph = device->height();
  const double sx = pw / cw, sy = ph / ch;
  TGraphFrame frame;
  // The smaller ratio makes the graph fit with its proportions kept. A graph of 800 by 600 on a
  // page of 4800 by 6600 gives 6 and 11; at 50 percent the scale is 3 and the frame 2400 by 1800.
  frame.FScale = sx < sy ? iPrintScalePct_ / 100.0 * sx : iPrintScalePct_ * sy / 100;
  frame.FXOffset = RoundToInt(pw / 100 * iPrintXOffsetPct_);
  frame.FYOffset = RoundToInt(ph / 100 * iPrintYOffsetPct_);
  frame.FCurrWidth = RoundToInt(cw * frame.FScale);
  frame.FCurrHeight = RoundToInt(ch * frame.FScale);
  page.save();
  // Gives the caller its painter state back even if DrawOutput throws. It is declared before the
  // canvas and so runs after the canvas is gone.
  struct TRestore {
    QPainter& p;
    ~TRestore() { p.restore(); }
  } restore{page};
  TPainterCanvas canvas(page);
  DrawOutput(canvas, frame, device->logicalDpiY());
}

void TGGraph::Print() {
  // A source that is set replaces the default printer completely: if it returns null, the default
  // is not tried.
  std::unique_ptr<QPrinter> printer = PrinterSource() ? PrinterSource()() : DefaultPrinter();
  if (!printer) {
    ShowError("No printer is installed.");
    return;
  }
  // Declared after the printer so that it is destroyed first; a painter must not outlive its
  // device.
  QPainter page;
  if (!page.begin(printer.get())) {
    ShowError("The printer did not accept the page.");
    return;
  }
  try {
    PrintOnPage(page);
  } catch (const std::exception& e) {
    // Aborted before end(), which would otherwise finish the job with a half-drawn page.
    printer->abort();
    page.end();
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  // Some failures show only when the job is closed, so both the result and the printer state are
  // tested.
  const bool ended = page.end();
  if (!ended || printer->printerState() == QPrinter::Error)
    ShowError("The printer did not accept the page.");
}
