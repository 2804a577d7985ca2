/*
 * Turns the graph's drawing calls into output through a base class and two back ends. The public
 * primitives add the origin to their coordinates and hand them to a Do... method, where the
 * painting canvas draws with a QPainter and the recording canvas appends an op to Ops. The
 * painting canvas holds lines back until something else is drawn, the pen really changes, or it is
 * flushed or destroyed. Its other Do... methods therefore flush first, which keeps the drawing
 * order, and set the painter's pen or brush only after that, since Flush overwrites the pen.
 */
#include "graph/graph_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <memory>
#include <optional>
#include <numbers>

#include "platform/numfmt.h"

int TGraphFont::PixelHeight() const {
  // 8 points at 96 pixels per inch give 10.67, so 11 pixels. The floor of 1 is there because
  // QFont::setPixelSize needs a value above zero.
  int64_t h = Round(double(Size) * PixelsPerInch / 72.0);
  return h < 1 ? 1 : int(h);
}

void TGraphCanvas::LineTo(int x, int y) {
  // The pen position is kept unshifted and both ends are shifted here, so an origin set between
  // MoveTo and LineTo applies to the whole line.
  DoLine(Shift(pen_pos_.x(), pen_pos_.y()), Shift(x, y));
  pen_pos_ = QPoint(x, y);
}

void TGraphCanvas::TextOut(int x, int y, const QString& text) { DoText(Shift(x, y), 0, text); }

void TGraphCanvas::TextOutAngle(int x, int y, int angle, const QString& text) {
  DoText(Shift(x, y), angle, text);
}

void TGraphCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  DoRectangle(Shift(x1, y1), Shift(x2, y2), true);
}

void TGraphCanvas::Ellipse(int x1, int y1, int x2, int y2) { DoEllipse(Shift(x1, y1), Shift(x2, y2)); }

void TGraphCanvas::FillRect(int x1, int y1, int x2, int y2) {
  DoRectangle(Shift(x1, y1), Shift(x2, y2), false);
}

void TGraphCanvas::Polygon(const QVector<QPoint>& points) {
  // Without an origin the points go through uncopied; otherwise a copy is shifted and the caller's
  // points stay as they were.
  if (origin_.isNull()) return DoPolygon(points);
  QVector<QPoint> p(points);
  for (QPoint& q : p) q = Shift(q.x(), q.y());
  DoPolygon(p);
}

void TGraphCanvas::Polyline(const QVector<QPoint>& points) {
  if (origin_.isNull()) return DoPolyline(points);
  QVector<QPoint> p(points);
  for (QPoint& q : p) q = Shift(q.x(), q.y());
  DoPolyline(p);
}

void TGraphCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  DoArc(Shift(x1, y1), Shift(x2, y2), Shift(x3, y3), Shift(x4, y4));
}

void TGraphCanvas::SetPixel(int x, int y, const QColor& color) { DoPixel(Shift(x, y), color); }

// ---- painting canvas

namespace {
// The Qt box of a box that runs from `a` up to but not including `b`.
QRect InnerBox(QPoint a, QPoint b) {
  // The corners may come in either order: (10, 20) and (4, 5) give x 4, y 5, width 6 and height
  // 15. Equal coordinates give a size of 0, which the callers skip.
  int x1 = std::min(a.x(), b.x()), x2 = std::max(a.x(), b.x());
  int y1 = std::min(a.y(), b.y()), y2 = std::max(a.y(), b.y());
  return QRect(x1, y1, x2 - x1, y2 - y1);
}
}  // namespace

// The storage a painting canvas works in. Canvases can nest (a graph painted while another is
// being painted), so each takes a set of its own from the pool and gives it back when done.
struct TPainterCanvas::TBuffers {
  std::vector<QLine> Lines;
  std::vector<QRect> Rects;
  std::vector<QLine> Others;
  std::optional<QFont> Font;
  std::optional<QFontMetrics> Metrics;
};

namespace {
std::vector<std::unique_ptr<TPainterCanvas::TBuffers>>& Pool() {
  static thread_local std::vector<std::unique_ptr<TPainterCanvas::TBuffers>> pool;
  return pool;
}
TPainterCanvas::TBuffers* TakeBuffers() {
  auto& pool = Pool();
  if (pool.empty()) return new TPainterCanvas::TBuffers;
  // Ownership passes to the canvas as a raw pointer; its destructor hands it back to a unique_ptr
  // in the pool.
  TPainterCanvas::TBuffers* b = pool.back().release();
  pool.pop_back();
  return b;
}
}  // namespace

// The class must declare buffers_ before the three references, as members are initialised in
// declaration order and these bind into it.
TPainterCanvas::TPainterCanvas(QPainter& painter)
    : p_(painter),
      buffers_(TakeBuffers()),
      lines_(buffers_->Lines),
      rects_(buffers_->Rects),
      others_(buffers_->Others) {
  p_.setRenderHint(QPainter::Antialiasing, false);
  p_.setRenderHint(QPainter::TextAntialiasing, true);
}

TPainterCanvas::~TPainterCanvas() {
  // Lines may still be held back, so the painter must be alive and active when the canvas is
  // destroyed.
  Flush();
  lines_.clear();
  // Only the vectors' memory is kept for the next canvas, not the font made for this one. rects_
  // and others_ may keep old entries, because Flush clears them before filling them.
  buffers_->Font.reset();
  buffers_->Metrics.reset();
  Pool().emplace_back(buffers_);
}

void TPainterCanvas::ApplyPen() {
  QPen pen(PenColor());
  pen.setWidth(PenWidth());
  // A flat cap stops wide lines at their end points; QPen's default square cap would run half the
  // pen width beyond.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setStyle(PenStyle() == TPenStyle::psDot ? Qt::DotLine : Qt::SolidLine);
  p_.setPen(pen);
}

void TPainterCanvas::ApplyBrush(bool filled) {
  if (!filled || BrushStyle() == Qt::NoBrush) {
    p_.setBrush(Qt::NoBrush);
    return;
  }
  p_.setBrush(QBrush(BrushColor(), BrushStyle()));
}

namespace {

// The Qt font a graph font stands for, its height in pixels.
QFont ToQFont(const TGraphFont& f) {
  QFont font(f.Name);
  font.setPixelSize(f.PixelHeight());
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  return font;
}

}  // namespace

void TPainterCanvas::MakeFont() {
  // The flag is needed besides the serial: both serials start at 0, so a font never set would
  // otherwise pass as already made.
  if (font_made_ && made_font_serial_ == FontSerial()) return;
  const QFont font = ToQFont(Font());
  buffers_->Font = font;
  buffers_->Metrics.emplace(font, p_.device());
  font_made_ = true;
  made_font_serial_ = FontSerial();
}

void TPainterCanvas::ApplyFont() {
  MakeFont();
  p_.setFont(*buffers_->Font);
}

void TPainterCanvas::Flush() {
  if (lines_.empty()) return;
  // Uses the pen stored with the lines, as the canvas's own may have been set anew since.
  QPen pen(lines_color_);
  pen.setWidth(lines_width_);
  pen.setCapStyle(Qt::FlatCap);
  pen.setStyle(lines_style_ == TPenStyle::psDot ? Qt::DotLine : Qt::SolidLine);
  p_.setPen(pen);
  if (lines_width_ == 1 && lines_style_ == TPenStyle::psSolid &&
      p_.transform().type() <= QTransform::TxTranslate) {
    // Solid one-pixel lines along the axes (ticks, error bars, frames) are filled as one-pixel
    // boxes, which covers the same pixels far faster; the rest go as lines.
    rects_.clear();
    others_.clear();
    std::vector<QLine>& others = others_;
    for (const QLine& l : lines_) {
      if (l.y1() == l.y2()) {
        // Leaves out the end pixel in both directions: x from 2 to 6 fills 2 to 5, and from 6 to 2
        // fills 3 to 6, each a box of width 4.
        const int x1 = std::min(l.x1(), l.x2() + 1), x2 = std::max(l.x1() + 1, l.x2());
        rects_.emplace_back(x1, l.y1(), x2 - x1, 1);
      } else if (l.x1() == l.x2()) {
        const int y1 = std::min(l.y1(), l.y2() + 1), y2 = std::max(l.y1() + 1, l.y2());
        rects_.emplace_back(l.x1(), y1, 1, y2 - y1);
      } else {
        others.push_back(l);
      }
    }
    if (!rects_.empty()) {
      // Restoring brings back the line pen, which the slanted lines below still need.
      p_.save();
      p_.setPen(Qt::NoPen);
      p_.setBrush(lines_color_);
      p_.drawRects(rects_.data(), int(rects_.size()));
      p_.restore();
    }
    if (!others.empty()) p_.drawLines(others.data(), int(others.size()));
  } else {
    p_.drawLines(lines_.data(), int(lines_.size()));
  }
  lines_.clear();
}

void TPainterCanvas::DoLine(QPoint a, QPoint b) {
  if (a == b) return;
  // Setters raise the serial even for an unchanged value, so a new serial only leads to comparing
  // the pens. The start value ~0u differs from the canvas's 0, so the first line stores its pen.
  if (lines_serial_ != PenSerial()) {
    // The pen was set: the held-back lines go out first when it is not the same pen.
    if (!lines_.empty() &&
        (lines_width_ != PenWidth() || lines_style_ != PenStyle() || lines_color_ != PenColor()))
      Flush();
    // Must come after the Flush above, which still reads the old pen.
    lines_width_ = PenWidth();
    lines_style_ = PenStyle();
    lines_color_ = PenColor();
    lines_serial_ = PenSerial();
  }
  lines_.emplace_back(a, b);
}

void TPainterCanvas::DoText(QPoint at, int angle, const QString& text) {
  Flush();
  ApplyFont();
  p_.setPen(Font().Color);
  // drawText places the baseline, while `at` is the top-left corner, so the text goes down by the
  // ascent.
  const int ascent = buffers_->Metrics->ascent();
  if (angle == 0) {
    p_.drawText(QPoint(at.x(), at.y() + ascent), text);
    return;
  }
  p_.save();
  // Moving the origin to `at` first makes the text turn about its corner. QPainter turns clockwise
  // for positive angles, hence the minus.
  p_.translate(at);
  p_.rotate(-angle);
  p_.drawText(QPoint(0, ascent), text);
  p_.restore();
}

QSize TPainterCanvas::Measure(const QString& text) {
  MakeFont();
  const QFontMetrics& fm = *buffers_->Metrics;
  return QSize(fm.horizontalAdvance(text), fm.height());
}

void TPainterCanvas::DoRectangle(QPoint a, QPoint b, bool outline) {
  Flush();
  QRect box = InnerBox(a, b);
  if (box.width() <= 0 || box.height() <= 0) return;
  if (!outline) {
    if (BrushStyle() != Qt::NoBrush) p_.fillRect(box, QBrush(BrushColor(), BrushStyle()));
    return;
  }
  ApplyPen();
  ApplyBrush(true);
  // A one-pixel outline covers one pixel more than the rectangle's width and height, so both
  // shrink by one: x from 10 to 20 covers pixels 10 to 19.
  p_.drawRect(box.adjusted(0, 0, -1, -1));
}

void TPainterCanvas::DoEllipse(QPoint a, QPoint b) {
  Flush();
  QRect box = InnerBox(a, b);
  if (box.width() <= 0 || box.height() <= 0) return;
  ApplyPen();
  ApplyBrush(true);
  p_.drawEllipse(box.adjusted(0, 0, -1, -1));
}

void TPainterCanvas::DoPolygon(const QVector<QPoint>& points) {
  Flush();
  ApplyPen();
  ApplyBrush(true);
  p_.drawPolygon(points.data(), int(points.size()));
}

void TPainterCanvas::DoPolyline(const QVector<QPoint>& points) {
  Flush();
  ApplyPen();
  p_.drawPolyline(points.data(), int(points.size()));
}

void TPainterCanvas::DoArc(QPoint a, QPoint b, QPoint from, QPoint to) {
  Flush();
  QRect box = InnerBox(a, b);
  if (box.width() <= 0 || box.height() <= 0) return;
  QPointF c = QRectF(box).center();
  // Angles counter-clockwise from three o'clock, with y pointing down on the device.
  double a1 = std::atan2(-(from.y() - c.y()), from.x() - c.x());
  double a2 = std::atan2(-(to.y() - c.y()), to.x() - c.x());
  // In a box from (0, 0) to (100, 100), rays through (100, 50) and (50, 0) span 90 degrees;
  // swapped, -90 becomes 270. Equal rays give the whole ellipse.
  double span = a2 - a1;
  while (span <= 0) span += 2 * std::numbers::pi;
  ApplyPen();
  p_.setBrush(Qt::NoBrush);
  // QPainter takes arc angles in sixteenths of a degree, so 90 degrees become 1440.
  p_.drawArc(box.adjusted(0, 0, -1, -1), int(Round(a1 * 180 / std::numbers::pi * 16)),
             int(Round(span * 180 / std::numbers::pi * 16)));
}

void TPainterCanvas::DoPixel(QPoint at, const QColor& color) {
  Flush();
  p_.save();
  p_.setPen(QPen(color, 1));
  p_.drawPoint(at);
  p_.restore();
}

// ---- recording canvas

TRecordingCanvas::TOp TRecordingCanvas::Make(TOpKind kind) const {
  TOp op;
  op.Kind = kind;
  op.PenWidth = PenWidth();
  op.PenStyle = PenStyle();
  op.PenColor = PenColor();
  op.BrushColor = BrushColor();
  op.BrushStyle = BrushStyle();
  op.Font = Font();
  return op;
}

QList<TRecordingCanvas::TOp> TRecordingCanvas::OfKind(TOpKind kind) const {
  QList<TOp> r;
  for (const TOp& op : Ops)
    if (op.Kind == kind) r.append(op);
  return r;
}

QStringList TRecordingCanvas::Texts() const {
  QStringList r;
  for (const TOp& op : Ops)
    if (op.Kind == opText) r.append(op.Text);
  return r;
}

// The pointer refers into Ops and must not be used after Ops is changed or cleared.
const TRecordingCanvas::TOp* TRecordingCanvas::FindText(const QString& text) const {
  for (const TOp& op : Ops)
    if (op.Kind == opText && op.Text == text) return &op;
  return nullptr;
}

void TRecordingCanvas::DoLine(QPoint a, QPoint b) {
  TOp op = Make(opLine);
  op.Points = {a, b};
  Ops.append(op);
}

QList<QRect> TRecordingCanvas::TextBoxes() const {
  QList<QRect> r;
  for (const TOp& op : Ops)
    if (op.Kind == opText) r.append(op.Box);
  return r;
}

void TRecordingCanvas::DoText(QPoint at, int angle, const QString& text) {
  TOp op = Make(opText);
  op.Points = {at};
  op.Angle = angle;
  op.Text = text;
  // The text's top-left corner is at `at`; turned counter-clockwise about it.
  const QSize s = Measure(text);
  const int w = s.width(), h = s.height();
  // Brings the angle into 0 to 359, so -90 counts as 270. At 90 degrees a text of 30 by 12 at
  // (100, 100) gets a box at (100, 70), 12 wide and 30 high. Angles other than quarter turns get
  // the unturned box.
  switch (((angle % 360) + 360) % 360) {
    case 90: op.Box = QRect(at.x(), at.y() - w, h, w); break;
    case 180: op.Box = QRect(at.x() - w, at.y() - h, w, h); break;
    case 270: op.Box = QRect(at.x() - h, at.y(), h, w); break;
    default: op.Box = QRect(at.x(), at.y(), w, h); break;
  }
  Ops.append(op);
}

QSize TRecordingCanvas::Measure(const QString& text) {
  if (!FontMetrics) return QSize(int(text.size()) * CharWidth, LineHeight);
  const QFontMetrics fm(ToQFont(Font()));
  return QSize(fm.horizontalAdvance(text), fm.height());
}

void TRecordingCanvas::DoRectangle(QPoint a, QPoint b, bool outline) {
  TOp op = Make(outline ? opRectangle : opFillRect);
  op.Points = {a, b};
  Ops.append(op);
}

void TRecordingCanvas::DoEllipse(QPoint a, QPoint b) {
  TOp op = Make(opEllipse);
  op.Points = {a, b};
  Ops.append(op);
}

void TRecordingCanvas::DoPolygon(const QVector<QPoint>& points) {
  TOp op = Make(opPolygon);
  op.Points = points;
  Ops.append(op);
}

void TRecordingCanvas::DoPolyline(const QVector<QPoint>& points) {
  TOp op = Make(opPolyline);
  op.Points = points;
  Ops.append(op);
}

void TRecordingCanvas::DoArc(QPoint a, QPoint b, QPoint from, QPoint to) {
  TOp op = Make(opArc);
  op.Points = {a, b, from, to};
  Ops.append(op);
}

void TRecordingCanvas::DoPixel(QPoint at, const QColor& color) {
  TOp op = Make(opPixel);
  op.Points = {at};
  // Replaces the pen color that Make filled in, as the pixel brings its own.
  op.PenColor = color;
  Ops.append(op);
}
