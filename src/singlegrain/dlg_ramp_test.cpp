/*
 * Shows a laser ramp as a curve of power against control voltage while a TRampTestLogic object
 * runs it. Menu actions call the logic, which reports changes through OnChanged; Refresh then sets
 * the menu states and adds to the graph the rows that have arrived since the last call. nPlotted
 * counts the rows already in the graph and has to return to zero whenever the graph is cleared.
 */
#include "singlegrain/dlg_ramp_test.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "graph/ggraph.h"
#include "singlegrain/sg_guard.h"

TdlgRampTest* dlgRampTest = nullptr;

TdlgRampTest::TdlgRampTest(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgRampTest"));
  setWindowTitle(QStringLiteral("Check Laser Power "));
  auto* top = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  top->setMenuBar(menu);
  // The dialog owns the action and the target widget merely lists it, so the same helper serves
  // the menu bar and the laser submenu.
  auto add = [&](QWidget* on, const char* name, const QString& text) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    on->addAction(a);
    return a;
  };
  btnStart = add(menu, "btnStart", QStringLiteral("&Start Ramp test"));
  btnStop = add(menu, "btnStop", QStringLiteral("Sto&p Ramp test"));
  btnSaveData = add(menu, "btnSaveData", QStringLiteral("Sa&ve data"));
  QMenu* select = menu->addMenu(QStringLiteral("Select laser"));
  select->setObjectName(QStringLiteral("mnuSelectLaser"));
  mnuGreen = add(select, "mnuGreen", QStringLiteral("&Green laser"));
  mnuIR = add(select, "mnuIR", QStringLiteral("IR laser"));
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  for (QAction* a : {mnuGreen, mnuIR}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  mnuGreen->setChecked(true);
  mnuExit = add(menu, "mnuExit", QStringLiteral("E&xit"));

  auto text = [&](const QString& t) {
    auto* l = new QLabel(t, this);
    l->setWordWrap(true);
    top->addWidget(l);
  };
  text(QStringLiteral("Select 'Start ramp test' from the menu to measure the output from the green or IR "
                      "laser on the single grain system. Note that the beam may enter the sample chamber, "
                      "so ensure that no unexposed samples are in the reader."));
  text(QStringLiteral("The laser output power is measured using the sensor within the single grain device "
                      "itself, and is expressed in milliwatts using the calibration value specified in the "
                      "'Single Grain System' setup menu."));
  grfRamp = new TGGraph(this);
  grfRamp->setObjectName(QStringLiteral("grfRamp"));
  grfRamp->SetGraphType(TGraphType::Line);
  grfRamp->SetXSeries(1);
  grfRamp->SetYSeries(2);
  grfRamp->SetXLabel(QStringLiteral("Control Voltage (%)"));
  grfRamp->SetYLabel(QStringLiteral("Laser Power (mW)"));
  grfRamp->setMinimumSize(480, 320);
  top->addWidget(grfRamp, 1);

  logic.OnChanged = [this] { Refresh(); };
  connect(btnStart, &QAction::triggered, this, [this] { SGGuard([&] { logic.Start(); }); });
  connect(btnStop, &QAction::triggered, this, [this] { SGGuard([&] { logic.Stop(); }); });
  connect(btnSaveData, &QAction::triggered, this, [this] { SGGuard([&] { logic.SaveData(); }); });
  // The laser items use triggered, which setChecked does not emit, so Refresh can tick them
  // without calling the logic back.
  connect(mnuGreen, &QAction::triggered, this, [this] { logic.ChangeLaserToGreen(); });
  connect(mnuIR, &QAction::triggered, this, [this] { logic.ChangeLaserToIR(); });
  connect(mnuExit, &QAction::triggered, this, [this] {
    if (logic.Exit()) accept();
  });
  resize(640, 520);
  Refresh();
}

TdlgRampTest::~TdlgRampTest() {
  if (dlgRampTest == this) dlgRampTest = nullptr;
}

void TdlgRampTest::Refresh() {
  btnStart->setEnabled(logic.StartEnabled());
  btnSaveData->setEnabled(logic.SaveEnabled());
  btnStop->setEnabled(logic.StopEnabled());
  mnuGreen->setChecked(logic.GreenSelected);
  mnuIR->setChecked(!logic.GreenSelected);
  const size_t n = logic.Rows.size();
  // Worked out before nPlotted changes below; afterwards the two counts would always agree and new
  // rows would never cause a replot.
  const bool replot = n != nPlotted || grfRamp->Title() != logic.Title;
  // Fewer rows than plotted means that the list was started again, so the old curve goes and
  // plotting restarts at the first row.
  if (n < nPlotted || n == 0) {
    grfRamp->ClearData();
    nPlotted = 0;
  }
  // With 10 rows plotted and 12 in the logic, only indexes 10 and 11 are added, as graph rows 11
  // and 12, since the graph rows passed here count from 1. A row altered in place is not plotted
  // again.
  for (size_t i = nPlotted; i < n; ++i) {
    grfRamp->AddData(1, int(i) + 1, logic.Rows[i].Control);
    grfRamp->AddData(2, int(i) + 1, logic.Rows[i].Power);
  }
  nPlotted = n;
  grfRamp->SetTitle(logic.Title);
  if (replot) grfRamp->PlotData();
}

void TdlgRampTest::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // In quiet mode the curve and the logic stay as they are.
  if (bQuiet) return;
  // Clearing and the reset of nPlotted belong together and come before logic.Show(), so that a
  // Refresh it sets off plots the rows from the first one onto an empty graph.
  grfRamp->ClearData();
  nPlotted = 0;
  grfRamp->SetMinX(0);
  grfRamp->SetMaxX(100);
  grfRamp->SetMinY(0);
  grfRamp->SetMaxY(100);
  SGGuard([&] { logic.Show(); });
}

void TdlgRampTest::done(int r) {
  // The frame's close during a ramp is Stop: the ramp ends and the laser goes off.
  SGGuard([&] { logic.FormClose(); });
  QDialog::done(r);
}

// No parent is given, so Qt does not delete the window for the caller; its destructor resets
// dlgRampTest.
TdlgRampTest* CreateRampTestWindow() {
  auto* w = new TdlgRampTest;
  w->hide();
  dlgRampTest = w;
  return w;
}
