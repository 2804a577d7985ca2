#pragma once
// The drawing surface of the curve graph: the few primitives the graph draws with (and that
// overlays drawn after a paint use), kept behind one interface so that the same drawing goes to
// the screen, a picture, a printer page, or a recording that tests read.
//
// Coordinates are pixels; every coordinate passed in is shifted by the canvas origin (the print
// and copy offsets), so drawing code and overlays never add offsets themselves. Lines end before
// their end point (the end pixel is not drawn), rectangles and ellipses fill the box from (x1, y1)
// up to but not including (x2, y2), as on the platform the graph came from.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLine>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <vector>

class QPainter;

enum class TPenStyle { psSolid, psDot };

struct TGraphFont {
  QString Name = "Arial";
  int Size = 8;             // points
  int PixelsPerInch = 96;   // of the device drawn on
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  QColor Color = Qt::black;
  // The character height in device pixels: Size points at PixelsPerInch.
  int PixelHeight() const;
};

class TGraphCanvas {
public:
  virtual ~TGraphCanvas() = default;

  // Shift of every coordinate (the frame's offsets while printing or copying).
  void SetOrigin(int dx, int dy) { origin_ = QPoint(dx, dy); }
  QPoint Origin() const { return origin_; }

  void MoveTo(int x, int y) { pen_pos_ = QPoint(x, y); }
  void LineTo(int x, int y);
  QPoint PenPos() const { return pen_pos_; }
  // Text with its top-left corner at (x, y).
  void TextOut(int x, int y, const QString& text);
  // Text turned counter-clockwise by `angle` degrees (0, 90, 180 or 270) about its top-left
  // corner at (x, y).
  void TextOutAngle(int x, int y, int angle, const QString& text);
  int TextWidth(const QString& text) { return Measure(text).width(); }
  int TextHeight(const QString& text) { return Measure(text).height(); }
  void Rectangle(int x1, int y1, int x2, int y2);
  void Ellipse(int x1, int y1, int x2, int y2);
  void FillRect(int x1, int y1, int x2, int y2);  // the brush only, no outline
  void Polygon(const QVector<QPoint>& points);    // closed, filled with the brush
  void Polyline(const QVector<QPoint>& points);   // open, not filled
  // The arc of the ellipse in the box (x1, y1)-(x2, y2), counter-clockwise from the ray through
  // (x3, y3) to the ray through (x4, y4).
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void SetPixel(int x, int y, const QColor& color);

  void SetPenWidth(int width) {
    pen_width_ = width < 1 ? 1 : width;
    ++pen_serial_;
  }
  int PenWidth() const { return pen_width_; }
  void SetPenStyle(TPenStyle style) {
    pen_style_ = style;
    ++pen_serial_;
  }
  TPenStyle PenStyle() const { return pen_style_; }
  void SetPenColor(const QColor& color) {
    pen_color_ = color;
    ++pen_serial_;
  }
  QColor PenColor() const { return pen_color_; }
  void SetBrushColor(const QColor& color) { brush_color_ = color; }
  QColor BrushColor() const { return brush_color_; }
  void SetBrushStyle(Qt::BrushStyle style) { brush_style_ = style; }
  Qt::BrushStyle BrushStyle() const { return brush_style_; }
  void SetFont(const TGraphFont& font) {
    font_ = font;
    ++font_serial_;
  }
  const TGraphFont& Font() const { return font_; }

  // Draws everything still held back (the painting canvas batches lines).
  virtual void Flush() {}

protected:
  virtual void DoLine(QPoint a, QPoint b) = 0;
  virtual void DoText(QPoint at, int angle, const QString& text) = 0;
  virtual QSize Measure(const QString& text) = 0;
  virtual void DoRectangle(QPoint a, QPoint b, bool outline) = 0;
  virtual void DoEllipse(QPoint a, QPoint b) = 0;
  virtual void DoPolygon(const QVector<QPoint>& points) = 0;
  virtual void DoPolyline(const QVector<QPoint>& points) = 0;
  virtual void DoArc(QPoint a, QPoint b, QPoint from, QPoint to) = 0;
  virtual void DoPixel(QPoint at, const QColor& color) = 0;

  QPoint Shift(int x, int y) const { return QPoint(x + origin_.x(), y + origin_.y()); }
  // Change whenever the pen or the font is set (so a canvas can tell cheaply that they did not).
  unsigned PenSerial() const { return pen_serial_; }
  unsigned FontSerial() const { return font_serial_; }

private:
  unsigned pen_serial_ = 0;
  unsigned font_serial_ = 0;
  QPoint origin_;
  QPoint pen_pos_;
  int pen_width_ = 1;
  TPenStyle pen_style_ = TPenStyle::psSolid;
  QColor pen_color_ = Qt::black;
  QColor brush_color_ = Qt::white;
  Qt::BrushStyle brush_style_ = Qt::SolidPattern;
  TGraphFont font_;
};

// Draws with a QPainter on whatever device it paints (widget, image, SVG, printer page).
// Antialiasing is off, so a one-pixel line is one pixel wide. Lines drawn one after another with
// the same pen are handed to the painter in one batch.
class TPainterCanvas : public TGraphCanvas {
public:
  explicit TPainterCanvas(QPainter& painter);
  ~TPainterCanvas() override;
  void Flush() override;

protected:
  void DoLine(QPoint a, QPoint b) override;
  void DoText(QPoint at, int angle, const QString& text) override;
  QSize Measure(const QString& text) override;
  void DoRectangle(QPoint a, QPoint b, bool outline) override;
  void DoEllipse(QPoint a, QPoint b) override;
  void DoPolygon(const QVector<QPoint>& points) override;
  void DoPolyline(const QVector<QPoint>& points) override;
  void DoArc(QPoint a, QPoint b, QPoint from, QPoint to) override;
  void DoPixel(QPoint at, const QColor& color) override;

public:
  struct TBuffers;

private:
  void ApplyPen();
  void ApplyBrush(bool filled);
  void ApplyFont();
  void MakeFont();
  QPainter& p_;
  // Held-back lines and the boxes they become, and the font made from the canvas font with its
  // metrics; the storage comes from a pool that outlives the canvas, so a paint does not pay
  // for fresh memory.
  TBuffers* buffers_;
  std::vector<QLine>& lines_;
  std::vector<QRect>& rects_;
  std::vector<QLine>& others_;
  // The pen of the held-back lines.
  unsigned lines_serial_ = ~0u;
  int lines_width_ = 1;
  TPenStyle lines_style_ = TPenStyle::psSolid;
  QColor lines_color_;
  // The canvas font that the made font follows.
  bool font_made_ = false;
  unsigned made_font_serial_ = 0;
};

// Records what is drawn, with the pen, brush and font at that moment, for tests. Text metrics
// are fixed: `CharWidth` pixels per character and `LineHeight` pixels high, whatever the font;
// with `FontMetrics` set they are those of the font on the screen (for checking a layout).
class TRecordingCanvas : public TGraphCanvas {
public:
  enum TOpKind { opLine, opText, opRectangle, opFillRect, opEllipse, opPolygon, opPolyline, opArc, opPixel };
  struct TOp {
    TOpKind Kind;
    QVector<QPoint> Points;  // shifted by the origin; a line: start, end; boxes: corners
    QString Text;
    int Angle = 0;
    int PenWidth = 1;
    TPenStyle PenStyle = TPenStyle::psSolid;
    QColor PenColor;
    QColor BrushColor;
    Qt::BrushStyle BrushStyle = Qt::SolidPattern;
    TGraphFont Font;
    QRect Box;  // a text: the box it covers (its measured width and height, turned with it)
  };
  int CharWidth = 6;
  int LineHeight = 12;
  bool FontMetrics = false;
  QList<TOp> Ops;

  QList<TOp> OfKind(TOpKind kind) const;
  // The texts drawn, in order.
  QStringList Texts() const;
  // The first text op with this text, or nullptr.
  const TOp* FindText(const QString& text) const;
  // The boxes of the texts drawn, in order.
  QList<QRect> TextBoxes() const;
  void Clear() { Ops.clear(); }

protected:
  void DoLine(QPoint a, QPoint b) override;
  void DoText(QPoint at, int angle, const QString& text) override;
  QSize Measure(const QString& text) override;
  void DoRectangle(QPoint a, QPoint b, bool outline) override;
  void DoEllipse(QPoint a, QPoint b) override;
  void DoPolygon(const QVector<QPoint>& points) override;
  void DoPolyline(const QVector<QPoint>& points) override;
  void DoArc(QPoint a, QPoint b, QPoint from, QPoint to) override;
  void DoPixel(QPoint at, const QColor& color) override;

private:
  TOp Make(TOpKind kind) const;
};
