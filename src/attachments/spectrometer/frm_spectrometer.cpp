/*
 * Puts the spectrometer logic on screen and lets the window be pictured without hardware. The
 * window owns a logic object whose change callback leads to one refresh routine, which copies the
 * label texts, redraws the charts when their revision has moved on and starts or stops the status
 * timer. The timer's ticks go back into the logic. The screenshot routine drives a separate window
 * through a simulated series, in the order connect, cool, set, acquire, save and show, with
 * settings and libraries that are taken away again at the end.
 */
#include "attachments/spectrometer/frm_spectrometer.h"

#include "widgets/deferred_chart_view.h"

#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "attachments/spectrometer/andor_services.h"
#include "attachments/spectrometer/andor_settings.h"
#include "attachments/spectrometer/sim_spectrometer.h"
#include "link/log.h"
#include "platform/safe_file.h"
#include "widgets/window_shot.h"

TfrmSpectrometer* frmSpectrometer = nullptr;

// The widgets and the timer must exist before the logic's callback is set at the end, because
// `Refresh` uses them without null tests.
TfrmSpectrometer::TfrmSpectrometer(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSpectrometer");
  setWindowTitle("Spectrometer measurement");
  resize(720, 760);
  auto* layout = new QVBoxLayout(this);
  auto* labels = new QHBoxLayout;
  const auto label = [&](QLabel*& l, const char* name) {
    l = new QLabel(this);
    l->setObjectName(name);
    labels->addWidget(l);
  };
  label(lblFrames, "lblFrames");
  label(lblTargetTemperature, "lblTargetTemperature");
  label(lblCurrentTemperature, "lblCurrentTemperature");
  label(lblCoolingStatus, "lblCoolingStatus");
  labels->addStretch(1);
  layout->addLayout(labels);
  const auto chart = [&](TDeferredChartView*& v, const char* name) {
    v = new TDeferredChartView(new QChart, this);
    v->setObjectName(name);
    v->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(v, 1);
  };
  chart(Chart1, "Chart1");
  chart(Chart2, "Chart2");
  chart(Chart3, "Chart3");
  Chart3->setVisible(false);
  Status = new QTimer(this);
  Status->setObjectName("Status");
  Status->setInterval(TSpectrometerLogic::StatusIntervalMs);
  connect(Status, &QTimer::timeout, this, &TfrmSpectrometer::StatusTimer);
  logic.OnChanged = [this] { Refresh(); };
  Refresh();
}

TfrmSpectrometer::~TfrmSpectrometer() {
  // `logic` is a member and outlives this body, so the callback is cut first; a late change would
  // otherwise refresh widgets that are being torn down.
  logic.OnChanged = nullptr;
  // A window that is not the global one, such as the one made for screenshots, must leave the
  // pointer alone.
  if (frmSpectrometer == this) frmSpectrometer = nullptr;
}

// An exception must not pass through a Qt slot into the event loop. A failing tick stops the
// timer; a later `Refresh` starts it again if `bStatusOn` is still set.
void TfrmSpectrometer::StatusTimer() {
  try {
    logic.StatusTimer();
  } catch (...) {
    Status->stop();
  }
}

void TfrmSpectrometer::Refresh() {
  // If setting a label or chart makes the logic report another change, the nested call returns
  // here instead of recursing.
  if (bRefreshing) return;
  bRefreshing = true;
  try {
    lblFrames->setText(logic.lblFrames);
    lblTargetTemperature->setText(logic.lblTargetTemperature);
    lblCurrentTemperature->setText(logic.lblCurrentTemperature);
    lblCoolingStatus->setText(logic.lblCoolingStatus);
    // Redrawing is skipped for an unchanged revision and put off while the window is hidden.
    // `nChartsShown` starts at -1, so revision 0 counts as new.
    if (nChartsShown != logic.nChartsRevision && isVisible()) {
      nChartsShown = logic.nChartsRevision;
      FillSpectrometerChart(Chart1->Chart(), logic.Chart1);
      FillSpectrometerChart(Chart2->Chart(), logic.Chart2);
      FillSpectrometerChart(Chart3->Chart(), logic.Chart3);
    }
    // The activity tests matter: starting a running QTimer restarts its interval, so refreshes
    // closer together than the interval would keep the tick from coming.
    if (logic.bStatusOn && !Status->isActive()) Status->start();
    if (!logic.bStatusOn && Status->isActive()) Status->stop();
  } catch (const std::exception& e) {
    LogError("TfrmSpectrometer.Refresh", QString::fromUtf8(e.what()));
  }
  bRefreshing = false;
}

void TfrmSpectrometer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
}

TfrmSpectrometer* CreateFrmSpectrometer() {
  if (!frmSpectrometer) frmSpectrometer = new TfrmSpectrometer;
  return frmSpectrometer;
}

namespace {

// A settings file for the simulated spectrometer: EM amplifier at 10 MHz, 50 frames, cooling to
// -60 degrees, two gratings in the table.
const char* const SampleSettings =
    "[System]\r\nCurrentSpectrograph=SR163\r\nTargetTemperature=-60\r\n"
    "[SR163]\r\nCurrentGrating=1\r\n"
    "[Spectrograph]\r\nWavelength=500\r\n"
    "[Acquisition]\r\nTriggerMode=0\r\nAcquisitionMode=3\r\nReadoutMode=0\r\nDataVShiftSpeed=1\r\n"
    "OutputAmplifier=0\r\nVertClockAmp=0\r\nDataHShiftSpeed=1e-07\r\nReadoutIndex=2\r\nPreAmpGain=1\r\n"
    "Gain=10\r\nNumberOfAccumulations=1\r\nAccumulateCycleTime=0.2\r\nNumberinKineticSeries=50\r\n"
    "KineticCycleTime=0.2\r\nExposureTime=0.18\r\nEMAdvanced=0\r\nVelmarEMGainMode=0\r\nCosmicRayRemoval=0\r\n"
    "[FVB]\r\nHorizontalBin=2\r\n"
    "[Count Convert]\r\nMode=0\r\nWavelength=500\r\n"
    "[Grating Table]\r\nLines1=300\r\nBlaze1=500\r\nLines2=600\r\nBlaze2=500\r\n";

}  // namespace

bool TakeSpectrometerScreenshots(const QString& folder, int firstIndex) {
  // The settings path below is switched for the whole process, so services already in use would
  // suddenly read the sample file.
  if (TAndorServices::Current()) {
    std::fprintf(stderr, "screenshots: the spectrometer is in use\n");
    return false;
  }
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/helmdeck-XXXXXX"));  // the program name holds a slash
  if (!dir.isValid() || !QDir().mkpath(folder)) {
    std::fprintf(stderr, "screenshots: no folder for the spectrometer pictures\n");
    return false;
  }
  const QString ini = dir.filePath(TAndorSettings::FileName);
  if (!WriteFileSafely(ini, SampleSettings)) {
    std::fprintf(stderr, "screenshots: %s cannot be written\n", qPrintable(ini));
    return false;
  }
  TAndorSettings::SetSettingsPathOverride(ini);
  // Declared before the window, so it is destroyed after it.
  TSimSpectrometer sim;
  // A window of its own: the program's window keeps what it shows.
  auto own = std::make_unique<TfrmSpectrometer>();
  TfrmSpectrometer* w = own.get();
  bool ok = true;
  {
    TScopedSpectrometerLibraries libs(&sim, &sim);
    try {
      w->Connect();
      TAndorServices::get().StartCooling();
      sim.AdvanceTime(60000);
      w->IsTargetTemperatureReached();
      w->SetSpectrometerParams(1, 500.0f);
      // 10 s over 50 frames is 0.2 s a frame, the cycle time in `SampleSettings`. The jumps of 4 s
      // and 7 s add up to 11 s, past the end of the series.
      w->StartAcquisition(10.0f, 50);
      sim.AdvanceTime(4000);
      w->StatusTimer();  // progress and cooling part way
      sim.AdvanceTime(7000);
      float wlStart = 0, wlEnd = 0;
      const QString name = "Quartz_01_01_01_TL";
      w->SaveImage(dir.filePath(name + ".sif"), wlStart, wlEnd);
      QImage runCurve(800, 600, QImage::Format_RGB32);
      w->ShowImage(runCurve, name, dir.filePath(name + ".asc"));
      w->StatusTimer();  // the final count
      w->IsTargetTemperatureReached();
      QCoreApplication::processEvents();
      // The index is padded to two digits: 7 gives "07-spectrometer", and the run curve gets "08".
      const QString base = QDir(folder).filePath(QString("%1-spectrometer").arg(firstIndex, 2, 10, QChar('0')));
      const QString curve =
          QDir(folder).filePath(QString("%1-spectrometer-run-curve").arg(firstIndex + 1, 2, 10, QChar('0')));
      if (!SaveWindowShot(*w, base + ".png")) ok = false;
      if (!runCurve.save(curve + ".png", "PNG")) {
        std::fprintf(stderr, "screenshots: %s.png cannot be written\n", qPrintable(curve));
        ok = false;
      } else {
        std::printf("%s.png\n", qPrintable(curve));
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "screenshots: spectrometer: %s\n", e.what());
      ok = false;
    }
    // Runs after a failed series too, and inside the scope of `libs`, so the simulator receives
    // the calls. A failure here is printed but leaves the result as it was.
    try {
      w->Disconnect();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "screenshots: spectrometer: %s\n", e.what());
    }
  }
  TAndorSettings::SetSettingsPathOverride(QString());
  return ok;
}
