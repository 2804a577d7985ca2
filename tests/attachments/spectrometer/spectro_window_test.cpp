// The spectrometer window against the simulated spectrometer: creation without devices, cooling
// labels, grating selection, a timed series with its Status timer on the test clock, abort,
// disconnect, the pictures for the run-curve window, and the screenshots.
#include <gtest/gtest.h>

#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineSeries>
#include <QTimer>

#include <cmath>
#include <functional>

#include "attachments/spectrometer/andor_camera.h"
#include "attachments/spectrometer/andor_settings.h"
#include "attachments/spectrometer/frm_spectrometer.h"
#include "widgets/deferred_chart_view.h"
#include "spectro_fixture.h"

namespace {

// The window is a member, so each test gets a new one, built after the SpectroTest base and
// destroyed before it.
class SpectroWindow : public SpectroTest {
protected:
  TSpectrometerLogic& L() { return w.Logic(); }
  // Returns the text of a std::exception, or a null string when nothing was thrown. Comparing the
  // result with "" therefore checks for success.
  QString Message(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return QString::fromStdString(e.what());
    }
    return QString();
  }
  // Pixels of the series' blue in a band of rows.
  static int BluePixels(const QImage& image, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // White has high red and green and black has low blue, so neither counts. Pure Qt::blue
        // does, which the InitImages test relies on.
        if (c.blue() > 180 && c.red() < 90 && c.green() < 90) ++n;
      }
    return n;
  }
  TfrmSpectrometer w;
};

}  // namespace

TEST_F(SpectroWindow, CreationTouchesNoDeviceAndNoFile) {
  // Without the file, a constructor that needed the settings would fail here. It is also why
  // Connect is refused at the end of this test.
  QFile::remove(SettingsPath());
  TfrmSpectrometer fresh;
  EXPECT_TRUE(sim.CallLog.isEmpty());
  EXPECT_EQ(TAndorServices::Current(), nullptr);
  EXPECT_FALSE(fresh.isVisible());
  EXPECT_EQ(fresh.windowTitle(), "Spectrometer measurement");
  const struct {
    const char* name;
    const char* text;
  } labels[] = {{"lblFrames", "Frames acquired: -/-"},
                {"lblTargetTemperature", "Target temperature: -"},
                {"lblCurrentTemperature", "Current temperature: -"},
                {"lblCoolingStatus", "Cooling status: -"}};
  for (const auto& l : labels) {
    auto* label = fresh.findChild<QLabel*>(l.name);
    ASSERT_NE(label, nullptr) << l.name;
    EXPECT_EQ(label->text(), l.text);
  }
  for (const char* chart : {"Chart1", "Chart2", "Chart3"}) EXPECT_NE(fresh.findChild<QChartView*>(chart), nullptr);
  auto* status = fresh.findChild<QTimer*>("Status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->interval(), 1000);
  EXPECT_FALSE(status->isActive());
  // The charts are filled when the window first shows, not while nobody sees it.
  ASSERT_TRUE(fresh.Chart1->Chart()->axes(Qt::Horizontal).isEmpty());
  fresh.show();
  // An ASSERT, because first() on an empty list is undefined.
  ASSERT_FALSE(fresh.Chart1->Chart()->axes(Qt::Horizontal).isEmpty());
  EXPECT_EQ(fresh.Chart1->Chart()->axes(Qt::Horizontal).first()->titleText(), "Time (sec)");
  EXPECT_EQ(fresh.Chart2->Chart()->axes(Qt::Vertical).first()->titleText(), "Electron count");
  // Connecting needs the settings file.
  EXPECT_EQ(Message([&] { fresh.Connect(); }), "No INI file for Spectrometer");
}

// Three codes count as reached: stabilized, reached but not yet stabilized, and drifted after
// having stabilized. Codes without a text of their own show as Unknown and count as not reached.
TEST_F(SpectroWindow, CoolingStatusByTemperatureCode) {
  w.Connect();
  const struct {
    unsigned code;
    const char* text;
    bool reached;
  } cases[] = {
      {20013, "Cooling status: Unable to communicate with card", false},
      {20034, "Cooling status: Temperature is OFF", false},
      {20035, "Cooling status: Temperature reached but not stabilized", true},
      {20036, "Cooling status: Temperature has stabilized at set point", true},
      {20037, "Cooling status: Temperature has not reached set point", false},
      {20040, "Cooling status: Temperature had stabilized but has since drifted", true},
      {20072, "Cooling status: Acquisition in progress", false},
      {20075, "Cooling status: System not initialized", false},
      {20002, "Cooling status: Unknown", false},
      {20041, "Cooling status: Unknown", false},
  };
  for (const auto& c : cases) {
    sim.ForceTemperatureCode(c.code);
    // The query also refreshes the labels, so it must come before the label is read; no timer tick
    // happens in between.
    EXPECT_EQ(w.IsTargetTemperatureReached(), c.reached) << c.code;
    EXPECT_EQ(w.lblCoolingStatus->text(), c.text);
  }
  // The target comes from the settings, while the current value is still 20 because cooling has
  // not been started.
  EXPECT_EQ(w.lblTargetTemperature->text(), QString::fromUtf8("Target temperature: -60 \u00B0C"));
  EXPECT_EQ(w.lblCurrentTemperature->text(), QString::fromUtf8("Current temperature: 20 \u00B0C"));
  // The simulated cooler, started as the runner does, reaches its target.
  sim.ForceTemperatureCode(0);
  TAndorServices::get().StartCooling();
  EXPECT_FALSE(w.IsTargetTemperatureReached());
  // Forty seconds on the test clock are enough for the simulated cooler to go the 80 degrees from
  // 20 to -60.
  clock.Advance(40000);
  EXPECT_TRUE(w.IsTargetTemperatureReached());
  EXPECT_EQ(w.lblCurrentTemperature->text(), QString::fromUtf8("Current temperature: -60 \u00B0C"));
}

// A turret grating matches when its line count is close to the configured one (599.6 passes for
// 600, 601 does not) and its blaze text is a plain number equal to the configured one. Blanks
// around the text and a closing "nm" are accepted; other trailing text, hexadecimal and an empty
// text are not.
TEST_F(SpectroWindow, AConfiguredGratingSelectsTheMatchingTurretGrating) {
  const struct {
    float lines;
    const char* blaze;
    bool matches;
  } turret[] = {{600.0f, "500nm", true},  {600.0f, " 500 nm ", true}, {599.6f, "500nm", true},
                {600.0f, "500", true},     {600.0f, "500nm-IR", false}, {600.0f, "blazed", false},
                {600.0f, "0x1F4nm", false}, {601.0f, "500nm", false},   {600.0f, "550nm", false},
                {600.0f, "", false}};
  for (const auto& t : turret) {
    // The first slot never matches, so the candidate sits in turret position 2 while its settings
    // entry is number 3. That keeps the two numberings apart in the checks below.
    sim.O.Gratings = {{150.0f, "800nm", 0, 0}, {t.lines, t.blaze, 0, 0}};
    WriteSettings(SpectroSettingsText({}, "Lines3=600\r\nBlaze3=500\r\n"));
    w.Connect();
    // Drops the calls made while connecting, so the counts below belong to SetSpectrometerParams
    // alone.
    sim.CallLog.clear();
    const QString message = Message([&] { w.SetSpectrometerParams(3, 550.0f); });
    if (t.matches) {
      EXPECT_EQ(message, "") << t.blaze;
      EXPECT_EQ(sim.CurrentGrating(), 2) << t.blaze;
      EXPECT_EQ(sim.CentreWavelength(), 550.0f);
      // The stored number is the turret position, 2, not the table entry 3 that was asked for.
      EXPECT_EQ(SettingsValue("CurrentGrating"), "2");
    } else {
      EXPECT_EQ(message, "The selected grating is not installed in the device") << t.blaze;
      // The match is decided before anything moves: a refused grating leaves the wavelength alone
      // too.
      EXPECT_EQ(sim.CallCount("ShamrockSetGrating"), 0) << t.blaze;
      EXPECT_EQ(sim.CallCount("ShamrockSetWavelength"), 0) << t.blaze;
    }
    // Each case changes both the turret and the settings, so the next pass has to connect afresh.
    w.Disconnect();
  }
}

TEST_F(SpectroWindow, GratingNumbersOutsideTheTableAndKeepingTheGrating) {
  sim.O.Gratings.push_back({1200.0f, "750nm", 0, 0});
  WriteSettings(SpectroSettingsText({}, "Lines3=1200\r\nBlaze3=750\r\n"));
  w.Connect();
  // -1 keeps the grating and sets the wavelength.
  w.SetSpectrometerParams(-1, 620.5f);
  // The log was not cleared after Connect, so this also shows that connecting did not set a
  // grating.
  EXPECT_EQ(sim.CallCount("ShamrockSetGrating"), 0);
  EXPECT_EQ(sim.CentreWavelength(), 620.5f);
  // A third grating on the turret is found too.
  w.SetSpectrometerParams(3, 700.0f);
  EXPECT_EQ(sim.CurrentGrating(), 3);
  // 0 and 4 lie just outside the table's entries 1 to 3, and -2 shows that -1 is the only negative
  // number with a meaning.
  for (int g : {0, 4, -2}) {
    EXPECT_EQ(Message([&] { w.SetSpectrometerParams(g, 400.0f); }),
              QString("Grating %1 is not in the grating table of SPECTROMETERSETUP.INI").arg(g));
  }
  // The wavelength from the last accepted call is still set; none of the refused calls got as far
  // as 400.
  EXPECT_EQ(sim.CentreWavelength(), 700.0f);
  w.SetSpectrometerParams(1, 450.0f);
  EXPECT_EQ(sim.CurrentGrating(), 1);
}

// There is no Connect here: StartAcquisition sets up the services by itself when none exist.
TEST_F(SpectroWindow, ASeriesOf50FramesOver10Seconds) {
  w.StartAcquisition(10.0f, 50);
  // Frames of 0.2 s: 0.18 s of exposure and the 0.02 s readout.
  float e, a, k;
  sim.RealTimings(e, a, k);
  // 10 s over 50 frames is 0.2 s per frame. The readout takes 0.02 s of that, so the exposure
  // asked for is 0.18 s. Asking for the full 0.2 s would stretch the series beyond its 10 s.
  EXPECT_NEAR(k, 0.2f, 1e-6);
  EXPECT_NEAR(sim.ExposureTime(), 0.18f, 1e-6);
  EXPECT_EQ(sim.NumberKinetics(), 50);
  EXPECT_EQ(SettingsValue("NumberinKineticSeries"), "50");
  EXPECT_EQ(SettingsValue("NumberOfAccumulations"), "1");
  // The stored settings reach the camera in their groups, then the series starts.
  const int mode = At("SetAcquisitionMode 3"), vertical = At("SetVSSpeed 1"),
            horizontal = At("SetOutputAmplifier 0"), timing = At("SetExposureTime 0.18"),
            convert = At("SetCountConvertMode 0"), start = At("StartAcquisition");
  // With the first position at least 0 and each later one larger, the chain also proves that every
  // one of these calls was found in the log.
  EXPECT_GE(mode, 0);
  EXPECT_LT(mode, vertical);
  EXPECT_LT(vertical, horizontal);
  EXPECT_LT(horizontal, timing);
  EXPECT_LT(timing, convert);
  EXPECT_LT(convert, start);
  // Nothing may follow the start, so its entry has to be the last in the log.
  EXPECT_EQ(start, sim.CallLog.size() - 1);
  EXPECT_TRUE(L().bStatusOn);
  EXPECT_TRUE(w.Status->isActive());
  EXPECT_FALSE(w.IsAcquisitionFinished());

  clock.Advance(5000);
  // The tick is called directly, since the test runs no event loop that would fire the QTimer.
  // 5000 ms at 200 ms a frame give 25 frames.
  w.StatusTimer();
  EXPECT_EQ(w.lblFrames->text(), "Frames acquired: 25/50");
  EXPECT_EQ(w.lblCoolingStatus->text(), "Cooling status: Acquisition in progress");
  EXPECT_TRUE(w.Status->isActive());
  clock.Advance(5000);
  EXPECT_TRUE(w.IsAcquisitionFinished());
  // The tick that finds the series finished still writes the final count before it stops the timer
  // and clears bStatusOn.
  w.StatusTimer();
  EXPECT_EQ(w.lblFrames->text(), "Frames acquired: 50/50");
  EXPECT_FALSE(L().bStatusOn);
  EXPECT_FALSE(w.Status->isActive());
}

TEST_F(SpectroWindow, FramesAndTimesThatMakeNoSeriesAreRefusedBeforeTheCamera) {
  const struct {
    float time;
    int frames;
  } cases[] = {{10.0f, 0}, {10.0f, -5}, {0.0f, 50}, {-1.0f, 50}, {NAN, 50}, {INFINITY, 50}};
  // The frame time is the time divided by the frame count, so zero frames would divide by zero.
  // NAN fails every ordinary comparison and INFINITY passes a test for positive, so both need a
  // check of their own.
  for (const auto& c : cases) {
    EXPECT_THROW(w.StartAcquisition(c.time, c.frames), std::runtime_error) << c.time << " " << c.frames;
    EXPECT_TRUE(sim.CallLog.isEmpty());
    // The refusal comes even before the connection: no services object was created.
    EXPECT_EQ(TAndorServices::Current(), nullptr);
  }
  EXPECT_FALSE(w.Status->isActive());
}

TEST_F(SpectroWindow, AbortStopsTheCameraAndShowsTheRealCount) {
  w.StartAcquisition(10.0f, 50);
  clock.Advance(3000);
  w.StatusTimer();
  EXPECT_EQ(w.lblFrames->text(), "Frames acquired: 15/50");
  // One more second completes five more frames that no tick has shown yet. The label can only
  // reach 20 if Abort reads the count again.
  clock.Advance(1000);
  w.Abort();
  EXPECT_FALSE(w.Status->isActive());
  EXPECT_FALSE(sim.Acquiring());
  EXPECT_EQ(w.lblFrames->text(), "Frames acquired: 20/50");
  EXPECT_EQ(sim.CallCount("AbortAcquisition"), 1);
  // Aborting an idle camera asks nothing of it; a new series runs.
  w.Abort();
  EXPECT_EQ(sim.CallCount("AbortAcquisition"), 1);
  w.StartAcquisition(5.0f, 25);
  EXPECT_TRUE(w.Status->isActive());
  // Again 0.2 s per frame, so 5 s complete the 25 frames; a count left over from the aborted
  // series would show here.
  clock.Advance(5000);
  w.StatusTimer();
  EXPECT_EQ(w.lblFrames->text(), "Frames acquired: 25/25");
  EXPECT_EQ(TAndorServices::get().getAcquisitionProgressInfo().kineticSeries, 25);
  // Without services Abort touches nothing.
  w.Disconnect();
  // Disconnect itself makes calls, so the log is emptied to leave only what Abort would add.
  sim.CallLog.clear();
  EXPECT_NO_THROW(w.Abort());
  EXPECT_TRUE(sim.CallLog.isEmpty());
}

TEST_F(SpectroWindow, DisconnectStopsTheTimerAndTheDevices) {
  w.StartAcquisition(10.0f, 50);
  w.Disconnect();
  EXPECT_FALSE(w.Status->isActive());
  EXPECT_EQ(TAndorServices::Current(), nullptr);
  EXPECT_FALSE(sim.CameraInitialized());
  // A tick that arrives after Disconnect finds no services; it must neither throw nor start the
  // timer again.
  EXPECT_NO_THROW(w.StatusTimer());
  EXPECT_FALSE(w.Status->isActive());
  // The next connection works.
  w.Connect();
  EXPECT_TRUE(sim.CameraInitialized());
}

TEST_F(SpectroWindow, AFailureInTheStatusTimerStopsItAndStaysInside) {
  w.StartAcquisition(10.0f, 50);
  // The count of 1 makes the next GetStatus fail, which is the one inside the tick below.
  sim.FailCall("GetStatus", 1, 20013);
  // Qt does not support exceptions that pass through its event loop, so the tick has to catch the
  // error itself. It keeps the text in sStatusError and stops the timer, so the failure does not
  // repeat every second.
  EXPECT_NO_THROW(w.StatusTimer());
  EXPECT_FALSE(w.Status->isActive());
  EXPECT_EQ(L().sStatusError, "GetStatus: 20013");
  // The console stays usable: the camera still acquires, Abort stops it, a new series runs.
  EXPECT_EQ(Message([&] { w.StartAcquisition(10.0f, 50); }), "Camera not idle");
  w.Abort();
  w.StartAcquisition(10.0f, 50);
  EXPECT_TRUE(w.Status->isActive());
  // A successful start clears the error of the earlier series.
  EXPECT_EQ(L().sStatusError, "");
}

TEST_F(SpectroWindow, ShowImageDrawsTheGlowCurveAndTheSpectrum) {
  // Bins of two halve the 1024 detector pixels to 512 per frame, the size all the sums below use.
  WriteSettings(SpectroSettingsText({}).replace("HorizontalBin=1", "HorizontalBin=2"));
  w.StartAcquisition(10.0f, 50);
  clock.Advance(10000);
  ASSERT_TRUE(w.IsAcquisitionFinished());
  w.StatusTimer();
  float wlStart = 0, wlEnd = 0;
  w.SaveImage(machine.Path("Q_01_01_01_TL.sif"), wlStart, wlEnd);
  // The range is that of the detector's outer pixels, 0 and 1023, whatever the binning.
  EXPECT_EQ(wlStart, sim.PixelWavelength(0));
  EXPECT_EQ(wlEnd, sim.PixelWavelength(1023));
  EXPECT_TRUE(QFileInfo::exists(machine.Path("Q_01_01_01_TL.calib")));
  EXPECT_TRUE(QFileInfo::exists(machine.Path("Q_01_01_01_TL.coeff")));

  QImage image(400, 301, QImage::Format_RGB32);
  // The black ground makes the white corner pixel checked below proof that ShowImage painted over
  // the whole picture.
  image.fill(Qt::black);
  w.ShowImage(image, "Q_01_01_01_TL", machine.Path("Q_01_01_01_TL.asc"));
  EXPECT_TRUE(QFileInfo::exists(machine.Path("Q_01_01_01_TL.txt")));
  EXPECT_EQ(image.size(), QSize(400, 301));
  // The glow curve is in the upper half and the spectrum in the lower, so each band must hold blue
  // of its own.
  EXPECT_GT(BluePixels(image, 0, 150), 50);
  EXPECT_GT(BluePixels(image, 150, 300), 50);
  EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));

  // The glow curve: frame sums at 0.2 s steps; the spectrum over the calibration range.
  const std::vector<qint32> data = sim.AcquiredData();
  ASSERT_EQ(data.size(), 512u * 50u);
  const TSpectrometerChart& glow = L().Chart1;
  ASSERT_EQ(glow.Points.size(), 50u);
  // The first, the last and one inner frame. The data is stored frame after frame, so frame f
  // starts at f * 512; frame 22 lies at 22 * 0.2 = 4.4 s.
  for (int f : {0, 22, 49}) {
    double sum = 0;
    for (int p = 0; p < 512; ++p) sum += data[size_t(f * 512 + p)];
    EXPECT_DOUBLE_EQ(glow.Points[size_t(f)].x(), f * (10.0 / 50));
    EXPECT_DOUBLE_EQ(glow.Points[size_t(f)].y(), sum);
  }
  EXPECT_EQ(glow.sSubtitle, "Q_01_01_01_TL");
  EXPECT_EQ(glow.sLeftTitle, "Counts");
  const TSpectrometerChart& spectrum = L().Chart2;
  ASSERT_EQ(spectrum.Points.size(), 512u);
  const double lo = sim.PixelWavelength(0), hi = sim.PixelWavelength(1023);
  for (int p : {0, 300, 511}) {
    double sum = 0;
    for (int f = 0; f < 50; ++f) sum += data[size_t(f * 512 + p)];
    // The step is the range divided by 512, not 511, so the last point stays one step short of hi.
    EXPECT_DOUBLE_EQ(spectrum.Points[size_t(p)].x(), lo + p * (hi - lo) / 512.0);
    EXPECT_DOUBLE_EQ(spectrum.Points[size_t(p)].y(), sum);
  }
  EXPECT_EQ(spectrum.sLeftTitle, "Counts");
  // The labels start over; the window's chart shows the same curve.
  EXPECT_EQ(w.lblFrames->text(), "Frames acquired: -/-");
  w.show();
  // The ASSERT protects first() below. The window was not visible until now, so its charts take
  // the stored points when it shows.
  ASSERT_EQ(w.Chart1->Chart()->series().size(), 1);
  EXPECT_EQ(qobject_cast<QLineSeries*>(w.Chart1->Chart()->series().first())->count(), 50);
  EXPECT_EQ(qobject_cast<QLineSeries*>(w.Chart2->Chart()->series().first())->count(), 512);

  // Counted as electrons, both left axes say so; a null image gets a picture of its own.
  TAndorServices::get().setCountConvertInfo({1, 500.0f});
  // A null image has no size to keep, so ShowImage gives it 640 by 480.
  QImage none;
  w.ShowImage(none, "Q_01_01_02_TL", machine.Path("Q_01_01_02_TL.asc"));
  EXPECT_EQ(none.size(), QSize(640, 480));
  EXPECT_EQ(L().Chart1.sLeftTitle, "Electrons");
  EXPECT_EQ(L().Chart2.sLeftTitle, "Electrons");
}

TEST_F(SpectroWindow, InitImagesPutsTheBlankChartIntoEveryImage) {
  QImage a(300, 200, QImage::Format_RGB32), b(10, 10, QImage::Format_RGB32), c;
  // Blue is the colour BluePixels counts, so any part of the old picture left standing would be
  // found.
  for (QImage* i : {&a, &b}) i->fill(Qt::blue);
  // The small image and the null one both end up at the first image's 300 by 200, and the null
  // pointer in the list is skipped.
  w.InitImages(&a, &b, nullptr, &c);
  for (QImage* i : {&a, &b, &c}) {
    EXPECT_EQ(i->size(), QSize(300, 200));
    EXPECT_EQ(BluePixels(*i, 0, i->height()), 0);
  }
  EXPECT_TRUE(sim.CallLog.isEmpty());
}

TEST_F(SpectroWindow, ScreenshotsWriteTheWindowAndTheRunCurvePicture) {
  const QString folder = machine.Path("shots");
  // Kept to compare byte for byte at the end, since the screenshot run must leave the settings
  // file as it was.
  const QByteArray settings = Settings();
  // The number names the first picture and the next one follows it, which gives 60 and 61.
  ASSERT_TRUE(TakeSpectrometerScreenshots(folder, 60));
  QImage window(folder + "/60-spectrometer.png"), curve(folder + "/61-spectrometer-run-curve.png");
  ASSERT_FALSE(window.isNull());
  ASSERT_FALSE(curve.isNull());
  EXPECT_EQ(curve.size(), QSize(800, 600));
  EXPECT_GT(BluePixels(curve, 0, 300), 50);
  EXPECT_GT(BluePixels(curve, 300, 600), 50);
  // Nothing of the run stays: no services, the fixture's libraries and settings file.
  EXPECT_EQ(TAndorServices::Current(), nullptr);
  // Compares addresses: the library in use must be the fixture's own object again, not merely one
  // of the same kind.
  EXPECT_EQ(&AndorLib(), static_cast<TAndorLib*>(&sim));
  EXPECT_EQ(Settings(), settings);
  EXPECT_EQ(TAndorSettings::DefaultPath(), SettingsPath());
  EXPECT_TRUE(sim.CallLog.isEmpty());
}
