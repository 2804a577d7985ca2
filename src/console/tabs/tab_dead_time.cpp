/*
 * Shows a dead time measurement as instructions, two curves and a result in ns, and passes the
 * buttons and the detection unit choice to `TDeadTimeLogic`. That object keeps the state in its
 * `View`; the tab itself remembers only how many points of each curve it has drawn. `Refresh` runs
 * at the end of construction and on each `THelmdeckLogic::Changed`, so a change in the dead time
 * view shows up with the next such signal.
 */
#include "console/tabs/tab_dead_time.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>

#include "widgets/deferred_chart_view.h"
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QValueAxis>

#include <algorithm>

#include "console/tabs/tab_support.h"
#include "console/tabs/dead_time_logic.h"
#include "console/main_window/helmdeck_logic.h"
#include "widgets/set_shown.h"

TDeadTimeTab::TDeadTimeTab(THelmdeckLogic& logic, TDeadTimeLogic& dead, QWidget* parent)
    : QWidget(parent), logic(logic), dead(dead) {
  setObjectName("tabDeadTime");
  // The lambdas below copy this pointer, so the logic object has to outlive the tab.
  TDeadTimeLogic* d = &dead;
  auto* g = new QGridLayout(this);
  lblInstructions = new QLabel(this);
  lblInstructions->setObjectName("lblInstructions");
  g->addWidget(lblInstructions, 0, 0, 1, 2);
  rgrDU = new QGroupBox("Detection unit", this);
  rgrDU->setObjectName("rgrDU");
  auto* dh = new QHBoxLayout(rgrDU);
  rbDU1 = new QRadioButton("1", rgrDU);
  rbDU2 = new QRadioButton("2", rgrDU);
  auto* du = new QButtonGroup(rgrDU);
  // The ids count from 0 while the captions count from 1: a click on "2" calls `SetDU(1)`.
  // `Refresh` reads `nDU` by the same numbering.
  du->addButton(rbDU1, 0);
  du->addButton(rbDU2, 1);
  dh->addWidget(rbDU1);
  dh->addWidget(rbDU2);
  g->addWidget(rgrDU, 0, 2);

  chart = new QChart;
  chart->setTitle("Dead time measurement");
  serRaw = new QLineSeries;
  serRaw->setName("Raw counts");
  serRaw->setPointsVisible(true);
  serCorrected = new QLineSeries;
  serCorrected->setName("Corrected counts");
  serCorrected->setColor(Qt::red);
  serCorrected->setPointsVisible(true);
  // The chart takes ownership of the series and the axes. Both must be added to it before
  // `attachAxis` can link them, hence the order of the steps below.
  chart->addSeries(serRaw);
  chart->addSeries(serCorrected);
  auto* ax = new QValueAxis;
  ax->setTitleText("LED power (%)");
  ax->setRange(0, 100);
  ax->setLabelFormat("%d");
  auto* ay = new QValueAxis;
  ay->setTitleText("Counts / 1000");
  ay->setLabelFormat("%g");
  chart->addAxis(ax, Qt::AlignBottom);
  chart->addAxis(ay, Qt::AlignLeft);
  for (QLineSeries* s : {serRaw, serCorrected}) {
    s->attachAxis(ax);
    s->attachAxis(ay);
  }
  chtCount = new TDeferredChartView(chart, this);
  chtCount->setObjectName("chtCount");
  chtCount->setRenderHint(QPainter::Antialiasing);
  g->addWidget(chtCount, 1, 0, 1, 3);
  g->setRowStretch(1, 1);

  auto* bottom = new QHBoxLayout;
  btnStart = new QPushButton("Start", this);
  btnStart->setObjectName("btnDTStart");
  btnBreak = new QPushButton("Break", this);
  btnBreak->setObjectName("btnDTBreak");
  bottom->addWidget(btnStart);
  bottom->addWidget(btnBreak);
  bottom->addWidget(new QLabel("Dead time:", this));
  edtDeadTime = new QLineEdit(this);
  edtDeadTime->setObjectName("edtDeadTime");
  edtDeadTime->setReadOnly(true);
  edtDeadTime->setFixedWidth(70);
  bottom->addWidget(edtDeadTime);
  bottom->addWidget(new QLabel("ns", this));
  btnSave = new QPushButton("Save to System Setup", this);
  btnSave->setObjectName("btnDTSave");
  bottom->addWidget(btnSave);
  lblFlash = new QLabel(DeadTimeText::FilterChange, this);
  // Keeps the label's space in the row, so nothing shifts when `Refresh` hides or shows it.
  KeepRoomWhenHidden(lblFlash);
  lblFlash->setObjectName("lblFlash3");
  lblFlash->setStyleSheet("color: red;");
  bottom->addWidget(lblFlash);
  bottom->addStretch(1);
  g->addLayout(bottom, 2, 0, 1, 3);

  // `idClicked` reports clicks only, so the `setChecked` in `Refresh` does not come back as a call
  // of `SetDU`.
  connect(du, &QButtonGroup::idClicked, this, [d](int id) { d->SetDU(id); });
  connect(btnStart, &QPushButton::clicked, this, [d] { d->StartClick(); });
  connect(btnBreak, &QPushButton::clicked, this, [d] { d->BreakClick(); });
  connect(btnSave, &QPushButton::clicked, this, [d] { d->SaveClick(); });
  connect(&logic, &THelmdeckLogic::Changed, this, &TDeadTimeTab::Refresh);
  // Must stay last, since it uses the widgets, series and axes created above.
  Refresh();
}

void TDeadTimeTab::Refresh() {
  const TDeadTimeView& v = dead.View;
  lblInstructions->setText(v.Instructions.join('\n'));
  SetShown(rgrDU, v.bDUVisible);
  (v.nDU == 0 ? rbDU1 : rbDU2)->setChecked(true);
  SetShown(chtCount, v.bChartVisible);
  // The series change only when points were added or cleared.
  const auto show = [](QLineSeries* s, const std::vector<QPointF>& pts, size_t& shown) {
    // The number of points serves as the mark of change. The counters start at `size_t(-1)`, which
    // no real size equals, so the first call passes even with an empty list.
    if (shown == pts.size()) return;
    shown = pts.size();
    s->replace(QList<QPointF>(pts.begin(), pts.end()));
  };
  show(serRaw, v.RawPoints, nRawShown);
  show(serCorrected, v.CorrectedPoints, nCorrectedShown);
  // Starting at 1 gives the axis a height above zero when there are no points or all counts are
  // zero.
  double top = 1;
  for (const auto* pts : {&v.RawPoints, &v.CorrectedPoints})
    for (const QPointF& p : *pts) top = std::max(top, p.y());
  if (auto* ay = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0)))
    if (ay->max() < top || ay->max() > top * 1.5) {
      // The axis is rescaled only when a point would not fit or the scale is over 1.5 times too
      // tall, so it does not jump with each new point. With a highest point of 200, a maximum from
      // 200 to 300 is kept; 350 is replaced by 210, which `applyNiceNumbers` then rounds to even
      // tick steps.
      ay->setRange(0, top * 1.05);
      ay->applyNiceNumbers();
    }
  edtDeadTime->setText(v.sDeadTime);
  SetShown(btnStart, v.bStartVisible);
  // The view's flag alone is not enough: starting also needs the connection to be online.
  btnStart->setEnabled(v.bStartEnabled && logic.bOnline);
  SetShown(btnBreak, v.bBreakVisible);
  btnSave->setEnabled(v.bSaveEnabled);
  SetShown(lblFlash, v.bFlashVisible);
}
