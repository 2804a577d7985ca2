// Zoom and pan, the nearest point, the pop-up menu, copying the data and the picture, and
// printing, on a 245 x 180 graph (plot area (45, 40)-(200, 140), Wp 155, Hp 100).
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include "graph/ggraph.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

struct TOutputFixture : ::testing::Test {
  TScopedUserLocale locale{QLocale::c()};
  TGGraph g;
  void SetUp() override { g.resize(245, 180); }
  void TearDown() override { SetGraphPrinterSource({}); }
  void FixedRanges(float minX, float maxX, float minY, float maxY) {
    g.SetAutoScale(false);
    g.SetMinX(minX);
    g.SetMaxX(maxX);
    g.SetMinY(minY);
    g.SetMaxY(maxY);
  }
  QString ClipboardText() const { return QGuiApplication::clipboard()->text(); }
  // The values at a pixel column and row of the plot area (45, 40)-(200, 140) in the ranges now.
  double XUnder(int x) const { return g.MinX() + (x - 45) * double(g.MaxX() - g.MinX()) / 155; }
  double YUnder(int y) const { return g.MinY() + (140 - y) * double(g.MaxY() - g.MinY()) / 100; }
};

// The expected clipboard text: each line followed by CR LF.
QString Lines(std::initializer_list<const char*> lines) {
  QString s;
  for (const char* l : lines) s += QString::fromLatin1(l) + "\r\n";
  return s;
}

}  // namespace

// ---- zoom and pan

TEST_F(TOutputFixture, ZoomKeepsTheValueUnderThePressUnderTheMouse) {
  FixedRanges(0, 10, 0, 10);
  g.SetAutoScale(true);
  // Press in the bottom-right quadrant at 155 pixels right of the axis, drag to 55.
  g.MouseDown(Qt::LeftButton, Qt::NoModifier, 200, 130);
  const double x0 = XUnder(200), y0 = YUnder(130);
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 100, 130);
  EXPECT_NEAR(XUnder(100), x0, 1e-5);
  EXPECT_NEAR(YUnder(130), y0, 1e-5);
  EXPECT_FLOAT_EQ(g.MaxX(), 10.0f * 155 / 55);
  EXPECT_FLOAT_EQ(g.MinX(), 0.0f);
  EXPECT_FLOAT_EQ(g.MinY(), 0.0f);  // the mouse stayed on the pressed row
  EXPECT_FLOAT_EQ(g.MaxY(), 10.0f);
  EXPECT_TRUE(g.AutoScale());       // switched off only inside the handler
  // Moves are computed from the press, not from the previous move.
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 150, 130);
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 100, 130);
  EXPECT_FLOAT_EQ(g.MaxX(), 10.0f * 155 / 55);
  // The next paint with automatic scaling computes the ranges from the data again.
  TRecordingCanvas c;
  g.Paint(c);
  EXPECT_FLOAT_EQ(g.MaxX(), 0.11f);
}

TEST_F(TOutputFixture, ZoomInTheTopLeftQuadrantMovesMinXAndMaxY) {
  FixedRanges(0, 10, 0, 10);
  // Press 55 right of the axis and 90 above the bottom gap: StartX 100, StartY 130 upward.
  g.MouseDown(Qt::LeftButton, Qt::NoModifier, 100, 50);
  const double x0 = XUnder(100), y0 = YUnder(50);
  // To x 150, y 85 upward: MinX = 10 (1 - (200 - 100)/(200 - 150)) = -10,
  // MaxY = 10 - 10 (1 - (130 - 40)/(85 - 40)) = 20; the far ends stay.
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 150, 95);
  EXPECT_NEAR(XUnder(150), x0, 1e-5);
  EXPECT_NEAR(YUnder(95), y0, 1e-5);
  EXPECT_FLOAT_EQ(g.MinX(), -10.0f);
  EXPECT_FLOAT_EQ(g.MaxY(), 20.0f);
  EXPECT_FLOAT_EQ(g.MaxX(), 10.0f);
  EXPECT_FLOAT_EQ(g.MinY(), 0.0f);
  // On the right edge and the bottom line the divisors vanish: those ranges stay.
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 200, 140);
  EXPECT_FLOAT_EQ(g.MinX(), -10.0f);
  EXPECT_FLOAT_EQ(g.MaxY(), 20.0f);
  // The bottom-left quadrant moves MinY instead.
  FixedRanges(0, 10, 0, 10);
  g.MouseDown(Qt::LeftButton, Qt::NoModifier, 100, 130);  // StartY 50 upward
  const double y1 = YUnder(130);
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 100, 105);  // y 75: 10 (1 - 90/65)
  EXPECT_NEAR(YUnder(105), y1, 1e-5);
  EXPECT_FLOAT_EQ(g.MinY(), float(10 * (1 - 90.0 / 65)));
  EXPECT_FLOAT_EQ(g.MinX(), 0.0f);
}

TEST_F(TOutputFixture, PanByOnePlotWidthMovesByOneRange) {
  FixedRanges(0, 10, 0, 5);
  g.MouseDown(Qt::RightButton, Qt::NoModifier, 60, 100);
  g.MouseMove(Qt::RightButton, Qt::NoModifier, 60 + 155, 100);
  EXPECT_NEAR(g.MinX(), -10.0, 1e-5);
  EXPECT_NEAR(g.MaxX(), 0.0, 1e-5);
  EXPECT_FLOAT_EQ(g.MinY(), 0.0f);
  EXPECT_FLOAT_EQ(g.MaxY(), 5.0f);
  // One plot height up (the pixel row decreases) lowers the Y range by one range.
  g.MouseMove(Qt::RightButton, Qt::NoModifier, 60, 0);
  EXPECT_NEAR(g.MinX(), 0.0, 1e-5);
  EXPECT_NEAR(g.MinY(), -5.0, 1e-5);
  EXPECT_NEAR(g.MaxY(), 0.0, 1e-5);
}

TEST_F(TOutputFixture, OnlyOneButtonAloneStartsADrag) {
  struct {
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers mods;
  } refused[] = {
      {Qt::LeftButton, Qt::ShiftModifier},
      {Qt::RightButton, Qt::ControlModifier},
      {Qt::LeftButton | Qt::RightButton, Qt::NoModifier},
      {Qt::MiddleButton, Qt::NoModifier},
  };
  for (const auto& r : refused) {
    FixedRanges(0, 10, 0, 10);
    g.MouseDown(r.buttons, r.mods, 200, 130);
    g.MouseMove(Qt::LeftButton, Qt::NoModifier, 100, 130);
    g.MouseMove(Qt::RightButton, Qt::NoModifier, 100, 130);
    g.MouseMove(r.buttons, r.mods, 100, 130);
    EXPECT_FLOAT_EQ(g.MaxX(), 10.0f);
    EXPECT_FLOAT_EQ(g.MinX(), 0.0f);
    g.MouseUp(Qt::LeftButton, 100, 130);
  }
  // After the release the drag is over: a move with the button held but no new press is
  // nothing (the press that started it was never seen).
  FixedRanges(0, 10, 0, 10);
  g.MouseDown(Qt::LeftButton, Qt::NoModifier, 200, 130);
  g.MouseUp(Qt::LeftButton, 200, 130);
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 100, 130);
  EXPECT_FLOAT_EQ(g.MaxX(), 10.0f);
  // A move without any recorded press does nothing either.
  TGGraph fresh;
  fresh.resize(245, 180);
  fresh.SetAutoScale(false);
  fresh.SetMaxX(10);
  fresh.MouseMove(Qt::LeftButton, Qt::NoModifier, 100, 130);
  EXPECT_FLOAT_EQ(fresh.MaxX(), 10.0f);
  // A disabled control does not drag.
  FixedRanges(0, 10, 0, 10);
  g.setEnabled(false);
  g.MouseDown(Qt::LeftButton, Qt::NoModifier, 200, 130);
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 100, 130);
  EXPECT_FLOAT_EQ(g.MaxX(), 10.0f);
}

TEST_F(TOutputFixture, ZoomRepaintsAtOnceWithTheNewRanges) {
  FixedRanges(0, 10, 0, 10);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  QList<float> painted;
  g.OnAfterPaint = [&](TGGraph* sender, TGraphCanvas&) { painted.append(sender->MaxX()); };
  QTest::mousePress(&g, Qt::LeftButton, Qt::NoModifier, QPoint(200, 130));
  QTest::mouseMove(&g, QPoint(100, 130));
  // (Whether the test move carries the held button depends on the Qt version; a real drag does.)
  g.MouseMove(Qt::LeftButton, Qt::NoModifier, 100, 130);
  ASSERT_FALSE(painted.isEmpty());
  EXPECT_FLOAT_EQ(painted.last(), 10.0f * 155 / 55);
  QTest::mouseRelease(&g, Qt::LeftButton, Qt::NoModifier, QPoint(100, 130));
}

TEST_F(TOutputFixture, GraphCoordsAndNearestPoint) {
  FixedRanges(0, 155, 0, 100);
  float gx = -1, gy = -1;
  ASSERT_TRUE(g.GraphCoords(45 + 31, 40 + 25, gx, gy));
  EXPECT_FLOAT_EQ(gx, 31);
  EXPECT_FLOAT_EQ(gy, 25);
  g.AddData(1, 1, 55);  // pixel (100, 90)
  g.AddData(2, 1, 50);
  g.AddData(1, 2, 57);  // pixel (102, 90), unselected: still a candidate
  g.AddData(2, 2, 50);
  g.DeSelect(2);
  g.AddData(1, 3, 55);  // missing y: never a candidate
  struct {
    int x, y, row;
  } cases[] = {
      {100, 90, 1}, {101, 90, 1},  // equal distances: the first row
      {102, 90, 2}, {108, 92, 2},  // 36 + 4 = 40
      {109, 90, 0},                // 49
      {94, 92, 1},                 // 36 + 4 from row 1
      {93, 90, 0},
  };
  for (const auto& cs : cases) EXPECT_EQ(g.NearestPoint(cs.x, cs.y), cs.row) << cs.x << "," << cs.y;
  for (TGraphType t : {TGraphType::Line, TGraphType::LRadial, TGraphType::Histogram,
                       TGraphType::WeightedHistogram}) {
    g.SetGraphType(t);
    EXPECT_EQ(g.NearestPoint(100, 90), 0);
  }
  // Distances are not cut to 32 bits: 65,536 pixels away squares to 2^32, which is not 0.
  TGGraph far;
  far.resize(245, 180);
  far.SetAutoScale(false);
  far.SetMaxX(155);
  far.SetMaxY(100);
  far.AddData(1, 1, 65536);
  far.AddData(2, 1, 50);
  EXPECT_EQ(far.NearestPoint(45, 90), 0);
  // A radial row without a usable error has no point, not one at the origin of the plot.
  far.SetGraphType(TGraphType::Radial);
  far.SetYSeries(1);
  far.SetYError(2);
  far.AddData(1, 1, 1);
  far.AddData(2, 1, 0);
  EXPECT_EQ(far.NearestPoint(45, far.PixelY(0)), 0);
  far.AddData(2, 1, 1);  // now at precision 1, standardised ln 1 = 0
  EXPECT_EQ(far.NearestPoint(far.PixelX(1), far.PixelY(0)), 1);
  // No plot area: no coordinates.
  g.resize(80, 180);
  gx = 7;
  EXPECT_FALSE(g.GraphCoords(50, 50, gx, gy));
  EXPECT_EQ(gx, 7);
}

// ---- pop-up menu

TEST_F(TOutputFixture, PopupMenuItemsOrderAndEditHook) {
  EXPECT_EQ(g.PopupMenu(), nullptr);
  g.SetAutoPopUp(true);
  ASSERT_NE(g.PopupMenu(), nullptr);
  QStringList captions;
  for (QAction* a : g.PopupMenu()->actions()) captions << a->text();
  EXPECT_EQ(captions, (QStringList{"&Edit image", "&Copy data to clipboard", "&Copy image to clipboard"}));
  EXPECT_EQ(g.PopUpItem1()->text(), "&Copy image to clipboard");
  g.OnEditGraphPopUp();
  EXPECT_FALSE(g.PopUpItem3()->isVisible());
  int edits = 0;
  g.OnGraphEdit = [&](TGGraph* sender) {
    EXPECT_EQ(sender, &g);
    ++edits;
  };
  emit g.PopupMenu()->aboutToShow();
  EXPECT_TRUE(g.PopUpItem3()->isVisible());
  g.PopUpItem3()->trigger();
  EXPECT_EQ(edits, 1);
  // Off: the graph's menu and items go.
  g.SetAutoPopUp(false);
  EXPECT_EQ(g.PopupMenu(), nullptr);
  EXPECT_EQ(g.PopUpItem1(), nullptr);
  // On while the control has a menu of its own: nothing changes.
  QMenu mine;
  g.SetPopupMenu(&mine);
  g.SetAutoPopUp(true);
  EXPECT_EQ(g.PopupMenu(), &mine);
  EXPECT_EQ(g.PopUpItem1(), nullptr);
  g.SetAutoPopUp(false);
  EXPECT_EQ(g.PopupMenu(), &mine);
}

TEST_F(TOutputFixture, PopupOpensOnARightReleaseWithoutADrag) {
  FixedRanges(0, 10, 0, 10);
  g.SetAutoPopUp(true);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  EXPECT_EQ(g.contextMenuPolicy(), Qt::PreventContextMenu);
  // A right drag pans and opens nothing.
  g.MouseDown(Qt::RightButton, Qt::NoModifier, 100, 100);
  g.MouseMove(Qt::RightButton, Qt::NoModifier, 120, 100);
  g.MouseUp(Qt::RightButton, 120, 100);
  EXPECT_FALSE(g.PopupMenu()->isVisible());
  EXPECT_LT(g.MaxX(), 10.0f);
  // A right click opens the menu.
  QTest::mousePress(&g, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
  QTest::mouseRelease(&g, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
  EXPECT_TRUE(g.PopupMenu()->isVisible());
  g.PopupMenu()->hide();
}

// ---- copy data

TEST_F(TOutputFixture, CopyDataTextByteForByte) {
  g.AddData(1, 1, 1);
  g.AddData(2, 1, 2.5);
  g.AddData(1, 2, 10);
  g.AddData(2, 2, -0.0626);
  g.AddData(1, 3, 3);  // row 3: unselected, left out
  g.AddData(2, 3, 4);
  g.DeSelect(3);
  g.AddData(1, 4, 12345.5);  // row 4: y missing
  g.CopyDataClick();
  EXPECT_EQ(ClipboardText(), Lines({"1.000\t2.500\t", "10.000\t-0.063\t", "12345.500\t-99999.000\t"}));
  // Error series come after their value series: X, XError, Y, YError.
  g.SetXError(3);
  g.SetYError(4);
  g.AddData(3, 1, 0.5);
  g.AddData(4, 1, 0.25);
  g.DeSelect(2);
  g.DeSelect(4);
  g.CopyDataClick();
  EXPECT_EQ(ClipboardText(), Lines({"1.000\t0.500\t2.500\t0.250\t"}));
  // The user's decimal separator, no group separators.
  TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
  g.SetXError(0);
  g.SetYError(0);
  g.Select(4);
  g.CopyDataClick();
  EXPECT_EQ(ClipboardText(), Lines({"1,000\t2,500\t", "12345,500\t-99999,000\t"}));
}

TEST_F(TOutputFixture, CopyDataOfAChildIsWhatTheClipboardKeeps) {
  TGGraph child;
  g.SetChildGraph(&child);
  g.AddData(1, 1, 1);
  g.AddData(2, 1, 2);
  child.AddData(1, 1, 7);
  child.AddData(2, 1, 8);
  g.CopyDataClick();
  EXPECT_EQ(ClipboardText(), Lines({"7.000\t8.000\t"}));
  // A graph without any series copies nothing: the clipboard keeps what it held.
  g.SetChildGraph(nullptr);
  QGuiApplication::clipboard()->setText("kept");
  for (auto set : {&TGGraph::SetXSeries, &TGGraph::SetYSeries}) (g.*set)(0);
  g.CopyDataClick();
  EXPECT_EQ(ClipboardText(), "kept");
}

// ---- copy picture

TEST_F(TOutputFixture, CopyPictureGivesSvgAndPngOfTheControlsSize) {
  g.SetTitle("Glow curve");
  g.AddData(1, 1, 1);
  g.AddData(2, 1, 1);
  g.SetPrintXOffsetPct(10);  // 245/100 x 10 = 24.5 -> 24
  g.SetPrintYOffsetPct(5);   // 180/100 x 5 = 9
  TGraphFrame seen;
  QPoint origin;
  g.OnAfterPaint = [&](TGGraph* sender, TGraphCanvas& canvas) {
    seen = sender->DrawFrame();
    origin = canvas.Origin();
    EXPECT_FALSE(sender->AutoScale());
    throw std::runtime_error("overlay failed");  // swallowed
  };
  g.CopyImageClick();
  EXPECT_EQ(seen.FXOffset, 24);
  EXPECT_EQ(seen.FYOffset, 9);
  EXPECT_EQ(origin, QPoint(24, 9));
  EXPECT_EQ(seen.FCurrWidth, 245);
  EXPECT_DOUBLE_EQ(seen.FScale, 1.0);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  ASSERT_TRUE(mime->hasFormat("image/svg+xml"));
  const QString svg = QString::fromUtf8(mime->data("image/svg+xml"));
  EXPECT_TRUE(svg.contains("<title>Graph</title>"));
  EXPECT_TRUE(svg.contains("Quarnel"));
  EXPECT_TRUE(svg.contains("Glow curve"));
  EXPECT_TRUE(svg.contains("viewBox=\"0 0 245 180\""));
  ASSERT_TRUE(mime->hasImage());
  QImage image = qvariant_cast<QImage>(mime->imageData());
  EXPECT_EQ(image.size(), QSize(245, 180));
  QImage png = QImage::fromData(mime->data("image/png"), "PNG");
  EXPECT_EQ(png.size(), QSize(245, 180));
  // The left axis moved with the offset: column 45 + 24 from row 40 + 9.
  EXPECT_EQ(QColor(png.pixel(69, 100)), QColor(Qt::black));
  EXPECT_NE(QColor(png.pixel(45, 100)), QColor(Qt::black));
  // The screen frame is back, and the overlay's failure did not stop the copy.
  EXPECT_EQ(g.DrawFrame().FXOffset, 0);
  EXPECT_EQ(g.DrawFrame().FCurrWidth, 245);
  EXPECT_TRUE(g.AutoScale());
}

TEST_F(TOutputFixture, CopyPictureOfAChildReplacesTheParents) {
  TGGraph child;
  child.resize(100, 60);
  g.SetChildGraph(&child);
  g.CopyImageClick();
  QImage image = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
  EXPECT_EQ(image.size(), QSize(100, 60));
}

// ---- printing

TEST_F(TOutputFixture, PrintOnPageScalesToTheTighterDirection) {
  g.SetSymbolSize(3);
  struct {
    int scalePct, xPct, yPct;
    double scale;
    int xOffset, yOffset;
  } cases[] = {
      {100, 0, 0, 2.0, 0, 0},     // page 2 x as wide and 3 x as high
      {50, 10, 20, 1.0, 49, 108},  // 490/100 x 10, 540/100 x 20
  };
  for (const auto& cs : cases) {
    g.SetPrintScalePct(cs.scalePct);
    g.SetPrintXOffsetPct(cs.xPct);
    g.SetPrintYOffsetPct(cs.yPct);
    QImage page(490, 540, QImage::Format_RGB32);
    page.fill(Qt::white);
    TGraphFrame seen;
    int gap = 0, symbol = 0;
    g.OnAfterPaint = [&](TGGraph* sender, TGraphCanvas&) {
      seen = sender->DrawFrame();
      gap = sender->LeftGap();
      symbol = sender->SymbolSize();
    };
    QPainter p(&page);
    g.PrintOnPage(p);
    p.end();
    EXPECT_DOUBLE_EQ(seen.FScale, cs.scale);
    EXPECT_EQ(seen.FXOffset, cs.xOffset);
    EXPECT_EQ(seen.FYOffset, cs.yOffset);
    EXPECT_EQ(seen.FCurrWidth, int(Round(245 * cs.scale)));
    EXPECT_EQ(gap, int(Round(45 * cs.scale)));
    EXPECT_EQ(symbol, int(Round(3 * cs.scale)));
    // Restored afterwards.
    EXPECT_EQ(g.LeftGap(), 45);
    EXPECT_EQ(g.SymbolSize(), 3);
    EXPECT_EQ(g.DrawFrame().FScale, 1.0);
    if (cs.scale == 2.0) {
      // The left axis at column 90 from row 80 to 280, two pixels wide.
      EXPECT_EQ(QColor(page.pixel(90, 200)), QColor(Qt::black));
      EXPECT_EQ(QColor(page.pixel(95, 200)), QColor(Qt::white));
    }
  }
}

TEST_F(TOutputFixture, TwoGraphsOnOnePdfPage) {
  const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  if (pdftotext.isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  QTemporaryDir dir;
  const QString path = dir.filePath("graphs.pdf");
  TGGraph second;
  second.resize(245, 180);
  g.SetTitle("Dose response");
  g.SetXLabel("Dose");
  second.SetTitle("Glow curve");
  second.SetPrintYOffsetPct(50);
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QPainter p;
    ASSERT_TRUE(p.begin(&printer));
    g.PrintOnPage(p);
    second.PrintOnPage(p);
    p.end();
  }
  QProcess run;
  run.start(pdftotext, {path, "-"});
  ASSERT_TRUE(run.waitForFinished(60000));
  const QString text = QString::fromUtf8(run.readAllStandardOutput());
  EXPECT_TRUE(text.contains("Dose response")) << text.toStdString();
  EXPECT_TRUE(text.contains("Glow curve")) << text.toStdString();
  EXPECT_TRUE(text.contains("Dose")) << text.toStdString();
  EXPECT_LT(text.indexOf("Dose response"), text.indexOf("Glow curve"));
  EXPECT_EQ(text.count("\f"), 1);  // one page
}

TEST_F(TOutputFixture, PrintReportsAMissingPrinterAndARefusedPage) {
  TScriptedPrompter prompter;
  QTemporaryDir dir;
  SetGraphPrinterSource([] { return std::unique_ptr<QPrinter>(); });
  g.Print();
  EXPECT_EQ(prompter.Texts(), QStringList{"No printer is installed."});
  // A page the printer cannot take (its output cannot be opened).
  prompter.Shown.clear();
  SetGraphPrinterSource([&] {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(dir.filePath("missing/folder/out.pdf"));
    return printer;
  });
  g.Print();
  EXPECT_EQ(prompter.Texts(), QStringList{"The printer did not accept the page."});
  // A page that works: no message, a PDF written.
  prompter.Shown.clear();
  SetGraphPrinterSource([&] {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(dir.filePath("out.pdf"));
    return printer;
  });
  g.Print();
  EXPECT_TRUE(prompter.Shown.isEmpty());
  EXPECT_GT(QFile(dir.filePath("out.pdf")).size(), 0);
}

TEST_F(TOutputFixture, AFrameBeyondSixteenBitsIsRefusedBeforeDrawing) {
  TScriptedPrompter prompter;
  QTemporaryDir dir;
  const QString path = dir.filePath("big.pdf");
  g.SetPrintScalePct(2000);  // an A4 page at 1200 dpi is about 9,900 pixels wide: x 20
  SetGraphPrinterSource([&] {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    return printer;
  });
  int drawn = 0;
  g.OnAfterPaint = [&](TGGraph*, TGraphCanvas&) { ++drawn; };
  g.Print();
  EXPECT_EQ(drawn, 0);
  EXPECT_EQ(prompter.Texts(), QStringList{"The graph is too large for this output."});
  EXPECT_EQ(g.LeftGap(), 45);
  EXPECT_EQ(g.DrawFrame().FScale, 1.0);
  EXPECT_TRUE(g.AutoScale());
  // A caller's own page gets the refusal as an exception.
  QImage page(490, 540, QImage::Format_RGB32);
  QPainter p(&page);
  g.SetPrintScalePct(60000);
  EXPECT_THROW(g.PrintOnPage(p), EGraphOutput);
}
