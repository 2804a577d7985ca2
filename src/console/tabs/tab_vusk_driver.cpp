/*
 * Builds the calibration and board controls beside a chart, then keeps them in step with the
 * driver logic. Clicks and combo choices go straight to `TVuskDriverLogic`; nothing here changes a
 * widget in answer to them. What is displayed comes back the other way: the window logic's
 * `Changed` signal runs `Refresh`, which copies `driver.View` into the controls, the four chart
 * series and the axes. The tab therefore holds no state of its own beyond its widgets, and a new
 * display value belongs in the view first.
 */
#include "console/tabs/tab_vusk_driver.h"

#include <QChart>
#include <QChartView>

#include "widgets/deferred_chart_view.h"
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/vusk_driver_logic.h"
#include "widgets/set_shown.h"

namespace {

// The parent owns the button; the caller still has to place it in a layout.
QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}

// Read-only because these boxes only display view values: `Refresh` overwrites their text each
// time, so typed input would be lost.
QLineEdit* Box(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setMaximumWidth(90);
  return e;
}

// A board that holds no response answers with its points all at zero: nothing to show.
bool NoResponse(const std::vector<QPointF>& points) {
  // An empty vector also counts as no response, since `all_of` is true for an empty range. One
  // point with a coordinate other than 0 is enough to make it a response.
  return std::all_of(points.begin(), points.end(), [](const QPointF& p) { return p.isNull(); });
}

// Replaces the whole content of the series, so points from an earlier response cannot linger.
// Without a response the list stays empty and the series is cleared instead of drawing a dot at
// the origin.
void Fill(QXYSeries* s, const std::vector<QPointF>& points) {
  QList<QPointF> l;
  if (!NoResponse(points)) l = QList<QPointF>(points.begin(), points.end());
  s->replace(l);
}

// An axis from 0 to a round number above `max` (100 for an empty chart), labelled in whole
// numbers at round steps: the board's values are 16-bit integers.
void ScaleAxis(QAbstractAxis* axis, double max, const QString& title) {
  auto* a = qobject_cast<QValueAxis*>(axis);
  if (!a) return;
  // The 5 % headroom keeps the highest point off the chart's edge: a maximum of 1000 gives 0 to
  // 1050, which `applyNiceNumbers` then widens to round limits. It has to follow `setRange`, as it
  // works on the current range.
  a->setRange(0, max > 0 ? max * 1.05 : 100);
  a->applyNiceNumbers();
  a->setLabelFormat(QStringLiteral("%d"));
  a->setTitleText(title);
}

}  // namespace

TVuskDriverTab::TVuskDriverTab(THelmdeckLogic& logic, TVuskDriverLogic& driver, QWidget* parent)
    : QWidget(parent), logic(logic), driver(driver) {
  setObjectName("tabVuskDriver");
  auto* outer = new QHBoxLayout(this);

  auto* left = new QVBoxLayout;
  auto* grpCal = new QGroupBox("LED power calibration", this);
  grpCal->setObjectName("grpLEDCal");
  auto* g = new QGridLayout(grpCal);
  cboMLightSource = new QComboBox(grpCal);
  cboMLightSource->setObjectName("cboMLightSource");
  cboMLightSource->addItems(TVuskDriverLogic::LightSources());
  g->addWidget(new QLabel("Light source:", grpCal), 0, 0);
  g->addWidget(cboMLightSource, 0, 1);
  btnStartCal = Button("btnStartCal", "Start calibration", grpCal);
  btnStopCal = Button("btnStopCal", "Stop calibration", grpCal);
  btnStoreCal = Button("btnStoreCal", "Store calibration", grpCal);
  btnReadCal = Button("btnReadCal", "Read calibration", grpCal);
  btnReadCal->hide();
  g->addWidget(btnStartCal, 1, 0, 1, 2);
  g->addWidget(btnStopCal, 2, 0, 1, 2);
  g->addWidget(btnStoreCal, 3, 0, 1, 2);
  lblOperation = new QLabel("Operation in progress", grpCal);
  lblOperation->setObjectName("lblOperation");
  lblOperation->setStyleSheet("color: red; font-weight: bold;");
  g->addWidget(lblOperation, 4, 0, 1, 2);
  lblElapsed = new QLabel("Seconds:", grpCal);
  g->addWidget(lblElapsed, 5, 0);
  edtElapsed = Box("edtElapsed", grpCal);
  g->addWidget(edtElapsed, 5, 1);
  g->addWidget(new QLabel("Points:", grpCal), 6, 0);
  edtPoints = Box("edtPoints", grpCal);
  g->addWidget(edtPoints, 6, 1);
  lblTarget = new QLabel("Target:", grpCal);
  edtTarget = Box("edtTarget", grpCal);
  lblMeasured = new QLabel("Measured:", grpCal);
  edtMeasured = Box("edtMeasured", grpCal);
  g->addWidget(lblTarget, 7, 0);
  g->addWidget(edtTarget, 7, 1);
  g->addWidget(lblMeasured, 8, 0);
  g->addWidget(edtMeasured, 8, 1);
  left->addWidget(grpCal);

  auto* grpBoot = new QGroupBox("Boards", this);
  grpBoot->setObjectName("grpBoot");
  auto* b = new QGridLayout(grpBoot);
  btnBoot = Button("btnBoot", "Boot :", grpBoot);
  cboBootBoard = new QComboBox(grpBoot);
  cboBootBoard->setObjectName("cboBootBoard");
  cboBootBoard->addItems(TVuskDriverLogic::BootBoards());
  b->addWidget(btnBoot, 0, 0);
  b->addWidget(cboBootBoard, 0, 1);
  btnBasicSetup = Button("btnBasicSetup", "Basic VUSK driver setup", grpBoot);
  b->addWidget(btnBasicSetup, 1, 0, 1, 2);
  left->addWidget(grpBoot);
  left->addStretch(1);
  outer->addLayout(left);

  chart = new QChart;
  serMeasuredPts = new QScatterSeries;
  serMeasuredPts->setName("Measured");
  serMeasuredPts->setMarkerSize(6);
  serMeasuredLine = new QLineSeries;
  serMeasuredLine->setName("Measured");
  serStoredPts = new QScatterSeries;
  serStoredPts->setName("Stored");
  serStoredPts->setMarkerSize(8);
  serStoredPts->setColor(QColor(0, 255, 0));  // lime
  serStoredLine = new QLineSeries;
  serStoredLine->setName("Stored");
  // `addSeries` hands the series to the chart, which owns them from then on. The legend markers
  // and default axes below are made from the series the chart already holds, so this loop must
  // come before both. The casts give the list one common element type.
  for (QXYSeries* s : {static_cast<QXYSeries*>(serMeasuredPts), static_cast<QXYSeries*>(serMeasuredLine),
                       static_cast<QXYSeries*>(serStoredPts), static_cast<QXYSeries*>(serStoredLine)})
    chart->addSeries(s);
  // Each response is its points and its line in one colour, named once in the legend (by the
  // points' marker).
  serMeasuredLine->setColor(serMeasuredPts->color());
  // The measured points get their colour from the chart's theme when they are added, so copying
  // colours from points to lines has to wait until after `addSeries`.
  serStoredLine->setColor(serStoredPts->color());
  for (QLineSeries* line : {serMeasuredLine, serStoredLine})
    for (QLegendMarker* m : chart->legend()->markers(line)) m->setVisible(false);
  // Creates one horizontal and one vertical value axis shared by the four series. `Refresh` looks
  // them up by orientation and rescales them, so they must exist before its first call.
  chart->createDefaultAxes();
  chtLEDresponse = new TDeferredChartView(chart, this);
  chtLEDresponse->setObjectName("chtLEDresponse");
  chtLEDresponse->setRenderHint(QPainter::Antialiasing);
  outer->addWidget(chtLEDresponse, 1);

  // The lambdas keep this pointer, so the driver logic must outlive the tab. With `this` as
  // context the connections end when the tab is destroyed.
  TVuskDriverLogic* d = &driver;
  // `activated` fires only when the user picks an entry, not when `Refresh` sets the index, so a
  // displayed choice is not sent back to the logic as a new one.
  connect(cboMLightSource, &QComboBox::activated, this, [d](int i) { d->SelectLightSource(i); });
  connect(cboBootBoard, &QComboBox::activated, this, [d](int i) { d->SelectBootBoard(i); });
  connect(btnStartCal, &QPushButton::clicked, this, [d] { d->StartCalibrationClick(); });
  connect(btnStopCal, &QPushButton::clicked, this, [d] { d->StopCalibrationClick(); });
  connect(btnStoreCal, &QPushButton::clicked, this, [d] { d->StoreCalibrationClick(); });
  connect(btnReadCal, &QPushButton::clicked, this, [d] { d->ReadCalibrationClick(); });
  connect(btnBoot, &QPushButton::clicked, this, [d] { d->BootClick(); });
  connect(btnBasicSetup, &QPushButton::clicked, this, [d] { d->BasicSetupClick(); });
  connect(&logic, &THelmdeckLogic::Changed, this, &TVuskDriverTab::Refresh);
  // Comes last because `Refresh` uses the widgets, series and axes without null checks on most of
  // them; it shows the current view before the first `Changed` arrives.
  Refresh();
}

void TVuskDriverTab::Refresh() {
  const TVuskDriverView& v = driver.View;
  {
    // Setting the index from the view must not signal a change of selection. The inner scope lifts
    // the block as soon as both boxes are set.
    QSignalBlocker b1(cboMLightSource), b2(cboBootBoard);
    // The view holds an index into the same `LightSources()` list that filled the box, so the
    // order of that list must match what the logic means by it.
    cboMLightSource->setCurrentIndex(v.nLightSource);
    cboBootBoard->setCurrentIndex(v.nBootBoard);
  }
  cboMLightSource->setEnabled(v.bControlsEnabled);
  cboBootBoard->setEnabled(v.bControlsEnabled);
  btnBoot->setEnabled(v.bControlsEnabled);
  btnBasicSetup->setEnabled(v.bControlsEnabled);
  SetShown(btnStartCal, v.bStartVisible);
  btnStartCal->setEnabled(v.bStartEnabled);
  SetShown(btnStopCal, v.bStopVisible);
  SetShown(btnStoreCal, v.bStoreVisible);
  btnStoreCal->setEnabled(v.bStoreEnabled);
  // The label keeps its place while it blinks.
  lblOperation->setText(v.bOperationShown && v.bOperationVisible ? "Operation in progress" : "");
  SetShown(lblElapsed, v.bElapsedVisible);
  SetShown(edtElapsed, v.bElapsedVisible);
  // Texts are set even while their boxes are hidden, so a box that reappears shows the current
  // value at once.
  edtElapsed->setText(v.sElapsed);
  edtPoints->setText(v.sPoints);
  SetShown(lblTarget, v.bSearchBoxesVisible);
  SetShown(edtTarget, v.bSearchBoxesVisible);
  SetShown(lblMeasured, v.bSearchBoxesVisible);
  SetShown(edtMeasured, v.bSearchBoxesVisible);
  edtTarget->setText(v.sTarget);
  edtMeasured->setText(v.sMeasured);

  chart->setTitle(v.sTitle);
  serStoredPts->setName(v.sStoredLegend);
  serStoredLine->setName(v.sStoredLegend);
  Fill(serMeasuredPts, v.Measured);
  Fill(serMeasuredLine, v.Measured);
  Fill(serStoredPts, v.Stored);
  Fill(serStoredLine, v.Stored);
  // Both responses share one scale: with peaks of 800 measured and 1000 stored, `maxY` is 1000.
  // Starting from 0 means that without a response both maxima stay 0, and `ScaleAxis` falls back
  // to 0 to 100.
  double maxX = 0, maxY = 0;
  for (const auto* pts : {&v.Measured, &v.Stored}) {
    if (NoResponse(*pts)) continue;
    for (const QPointF& p : *pts) {
      maxX = std::max(maxX, p.x());
      maxY = std::max(maxY, p.y());
    }
  }
  // The search display plots against seconds; a response, feedback against LED power.
  const auto h = chart->axes(Qt::Horizontal), vert = chart->axes(Qt::Vertical);
  // `first()` needs a list that is not empty, hence the check.
  if (!h.isEmpty())
    ScaleAxis(h.first(), maxX, v.sBottomCaption.isEmpty() ? QStringLiteral("LED power") : v.sBottomCaption);
  if (!vert.isEmpty()) ScaleAxis(vert.first(), maxY, QStringLiteral("Feedback"));
}
