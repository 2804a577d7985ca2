// The EMCCD camera window's rules against the simulated camera: connecting, parameters, frame
// series with their TIFF files (read back with libtiff's tools), pictures, previews, cooling,
// time-outs and faults.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QElapsedTimer>
#include <cmath>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "attachments/emccd/emccd_camera.h"
#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/frm_emccd.h"
#include "attachments/emccd/sim_camera.h"
#include "attachments/emccd/tiff_tools.h"
#include "link/log.h"
#include "support/log_capture.h"
#include "support/test_support.h"

using namespace emccdlib;

namespace {

// The simulated camera's pattern, written out again here: sensor pixel (x, y) of frame f.
int Pattern(int f, int y, int x) {
  int v = 100 + (3 * x + 5 * y + 7 * f) % 256;
  if ((x - 256) * (x - 256) + (y - 256) * (y - 256) < 160 * 160) v += 3000 / (f + 1);
  return v;
}
int Binned(int f, int r, int c, int b) {
  int s = 0;
  for (int i = 0; i < b; ++i)
    for (int j = 0; j < b; ++j) s += Pattern(f, r * b + i, c * b + j);
  return std::min(s, 65535);
}

class EmccdCamera : public ::testing::Test {
protected:
  void SetUp() override {
    sim.SetTimeScale(0);
    sim.SetTrigger(TSimCamera::TTrigger::tgAuto, 0);
    ResetEMCCDSettings();
    SetEMCCDSettings(TEMCCDInfo::Defaults(machine.Maker() + "/EMCCDSETUP.INI"));
  }
  void TearDown() override { ResetEMCCDSettings(); }

  TEMCCDInfo& S() { return EMCCDSettings(); }
  QString File(const QString& name) { return machine.Path(name); }

  // A series of `frames` frames, run to its end (the frame thread first, then the timer).
  void RunSeries(TEMCCDLogic& cam, int frames, double seconds = 0.01) {
    cam.InitEMCCD();
    cam.StartOSLEMCCD(seconds, frames);
    ASSERT_TRUE(sim.WaitIdle());
    cam.OSLTimerTimer();
  }
  QString ExpectThrow(const std::function<void()>& f) {
    try {
      f();
    } catch (const EEMCCDError& e) {
      return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<nothing raised>");
  }

  TTempMachine machine;
  TScriptedPrompter prompter;
  TTestClock clock;
  TScopedClock scopedClock{&clock};
  TSimCamera sim;
  TScopedPvcam scopedLib{&sim};
};

TEST_F(EmccdCamera, NoCameraIsAClearErrorAndLeavesTheLibraryFree) {
  sim.SetCameras({});
  TEMCCDLogic cam;
  EXPECT_EQ(ExpectThrow([&] { cam.ConnectEMCCD(); }), "No EMCCD camera found");
  EXPECT_EQ(sim.UseCount("pl_cam_get_name"), 0);  // never a name of camera -1
  EXPECT_FALSE(sim.Initialised());
  // With a camera attached the next attempt works.
  sim.SetCameras({"A", "B"});
  cam.ConnectEMCCD();
  EXPECT_TRUE(sim.CameraOpen());
  EXPECT_EQ(cam.CameraName(), "B");  // the last camera
  EXPECT_EQ(cam.View.EMCCDName, "B");
}

TEST_F(EmccdCamera, EachConnectionStepNamesItsFailure) {
  struct TCase {
    const char* call;
    const char* text;
  } cases[] = {{"pl_pvcam_init", "Fail to initialize the EMCCD"},
               {"pl_cam_get_total", "Fail to get the EMCCD number"},
               {"pl_cam_get_name", "Fail to get the EMCCD name"},
               {"pl_cam_open", "Fail to open the EMCCD"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    TEMCCDLogic cam;
    sim.FailCall(c.call, 1);
    EXPECT_EQ(ExpectThrow([&] { cam.ConnectEMCCD(); }), c.text);
    EXPECT_FALSE(sim.Initialised());
    cam.ConnectEMCCD();  // the next attempt works
    EXPECT_TRUE(cam.Connected());
    cam.DisconnectEMCCD();
    EXPECT_FALSE(sim.Initialised());
  }
  // Disconnecting waits one second on the program clock.
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  const qint64 t0 = clock.NowMs();
  cam.DisconnectEMCCD();
  EXPECT_GE(clock.NowMs() - t0, 1000);
}

TEST_F(EmccdCamera, ParametersGoInTheirOrderAndTheFirstRefusalStops) {
  S().ClearingMode = 4;
  S().EMMode = false;
  S().ReadOutSpeed = 1;
  S().GainIndex = 2;
  S().EMGain = 300;
  S().QuantView = false;
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  cam.InitEMCCD();
  const QList<QPair<uint32_t, int64_t>> series = {{151126539, 4}, {151126540, 1}, {151126263, 1},
                                                  {16908801, 1},  {16908800, 2},  {100794905, 300},
                                                  {16908831, 3},  {16908833, 30}, {117572131, 0}};
  EXPECT_EQ(sim.ParamsSet(), series);
  sim.ClearParamsSet();
  cam.InitCaptureEMCCD();
  const QList<QPair<uint32_t, int64_t>> picture = {{151126539, 4}, {151126540, 1}, {151126263, 1},
                                                   {16908801, 0},  {16908800, 2},  {16908831, 3},
                                                   {16908833, 30}, {117572131, 0}};
  EXPECT_EQ(sim.ParamsSet(), picture);

  // The camera refuses the clearing mode MAX_CLEAR_MODE (outside its range); a refused readout
  // port stops before the speed is set; the parameter index's refusal is ignored.
  struct TCase {
    int nthSet;
    const char* text;
    int setBefore;
  } cases[] = {{3, "Fail to set readout port.", 2}, {6, "Fail to set EMGain.", 5}, {9, "Fail to set QV.", 8}};
  for (const TCase& c : cases) {
    sim.ClearParamsSet();
    sim.FailCall("pl_set_param", c.nthSet);
    EXPECT_EQ(ExpectThrow([&] { cam.InitEMCCD(); }), c.text);
    EXPECT_EQ(sim.ParamsSet().size(), c.setBefore);
  }
  sim.ClearParamsSet();
  sim.FailCall("pl_set_param", 8);
  cam.InitEMCCD();
  EXPECT_EQ(sim.ParamsSet().size(), 8);
  S().ClearingMode = 6;
  EXPECT_EQ(ExpectThrow([&] { cam.InitEMCCD(); }), "Fail to set clear mode");
  EXPECT_EQ(ExpectThrow([&] { cam.InitCaptureEMCCD(); }), "Fail to set clear mode.");
}

TEST_F(EmccdCamera, SeriesPagesAreMirroredLzwWithTheirPageNumbersAfterNewThenAppend) {
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  RunSeries(cam, 5);
  EXPECT_TRUE(cam.IsOSLFinished);
  EXPECT_FALSE(cam.TLOSLTimeout);
  EXPECT_EQ(cam.View.OSLProgress, 100);
  EXPECT_EQ(cam.View.CapturedFrames, "5");
  const QString path = File("run_01_01_03.tif");
  cam.SaveImage(path, 5, "N");
  cam.EndOSLEMCCD();
  EXPECT_EQ(cam.Frames(), nullptr);
  RunSeries(cam, 5);
  cam.SaveImage(path, 5, "S");
  cam.EndOSLEMCCD();

  const QVector<TTiffDirectory> dirs = ReadTiff(path);
  ASSERT_EQ(dirs.size(), 10) << "tiffdump/tiffinfo missing? scripts/deps installs libtiff-tools";
  for (int p = 0; p < 10; ++p) {
    SCOPED_TRACE(p);
    const TTiffDirectory& d = dirs[p];
    EXPECT_EQ(d.Tag(256), 512);
    EXPECT_EQ(d.Tag(257), 512);
    EXPECT_EQ(d.Tag(277), 1);
    EXPECT_EQ(d.Tag(258), 16);
    EXPECT_EQ(d.Tag(259), 5);
    EXPECT_EQ(d.Tag(274), 1);
    EXPECT_EQ(d.Tag(284), 1);
    EXPECT_EQ(d.Tag(262), 1);
    EXPECT_EQ(d.Tag(278), 16);
    EXPECT_EQ(d.Tag(254), 2);
    EXPECT_EQ(d.Tag(297, 0), p);
    EXPECT_EQ(d.Tag(297, 1), p < 5 ? 5 : 10);
  }
  // Every pixel of pages 0 and 6 (frames 0 and 1) against the pattern, each row mirrored.
  for (int p : {0, 6}) {
    const int f = p % 5;
    int wrong = 0;
    ASSERT_EQ(dirs[p].Data.size(), 512 * 512 * 2);
    for (int r = 0; r < 512; ++r)
      for (int c = 0; c < 512; ++c)
        if (dirs[p].Pixel(512, r, c) != Pattern(f, r, 511 - c)) ++wrong;
    EXPECT_EQ(wrong, 0) << "page " << p;
  }
}

// On entry every operation writes "called" under "TfrmEMCCD." and its name, at debug level.
TEST_F(EmccdCamera, EveryOperationTracesCalledOnEntry) {
  TLogCapture log("%l %v");
  {
    TEMCCDLogic cam;
    cam.ConnectEMCCD();
    RunSeries(cam, 2);
    cam.SaveImage(File("trace.tif"), 2, "N");
    cam.SaveCapturedImage(File("trace_Img.tif"));
    cam.EndOSLEMCCD();
    cam.DisconnectEMCCD();
  }
  log.Stop();
  const QStringList lines = QString::fromStdString(log.Text()).split('\n');
  for (const char* method : {"ConnectEMCCD", "InitEMCCD", "StartOSLEMCCD", "SaveImage", "SaveCapturedImage",
                             "EndOSLEMCCD", "DisconnectEMCCD"}) {
    const QString tag = QString("[TfrmEMCCD.%1] ").arg(method);
    QStringList entries;
    for (const QString& l : lines)
      if (l.contains(tag)) entries << l;
    ASSERT_FALSE(entries.isEmpty()) << method;
    EXPECT_EQ(entries.first(), "debug " + tag + "called") << method;
    EXPECT_TRUE(entries.filter("called with").isEmpty()) << method;
  }
}

TEST_F(EmccdCamera, BinningSetsThePageSize) {
  // 512 / binning, truncated.
  for (int bin : {2, 3, 4}) {
    SCOPED_TRACE(bin);
    S().Binning = bin;
    TEMCCDLogic cam;
    cam.ConnectEMCCD();
    RunSeries(cam, 2);
    const int w = 512 / bin;
    EXPECT_EQ(cam.SeriesWidth(), w);
    const QString path = File(QString("bin%1.tif").arg(bin));
    cam.SaveImage(path, 2, "N");
    cam.EndOSLEMCCD();
    const QVector<TTiffDirectory> dirs = ReadTiff(path, bin == 3);
    ASSERT_EQ(dirs.size(), 2);
    EXPECT_EQ(dirs[1].Tag(256), w);
    EXPECT_EQ(dirs[1].Tag(257), w);
    if (bin == 3) {
      EXPECT_EQ(w, 170);
      for (auto [r, c] : {std::pair{0, 0}, {0, 169}, {85, 85}, {169, 3}})
        EXPECT_EQ(dirs[1].Pixel(w, r, c), Binned(1, r, w - 1 - c, 3)) << r << "," << c;
    }
  }
}

TEST_F(EmccdCamera, SavingChecksItsMethodAndNeverLosesAnEarlierFile) {
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  RunSeries(cam, 3);
  const QString path = File("keep.tif");
  EXPECT_EQ(ExpectThrow([&] { cam.SaveImage(path, 3, "A"); }), "Saving method is wrong. it should be N or S.");
  EXPECT_FALSE(QFileInfo::exists(path));
  cam.SaveImage(path, 2, "N");
  const QByteArray first = TTempMachine::ReadFile(path);
  // A second "N" keeps the first file under a new name.
  cam.SaveImage(path, 3, "N");
  EXPECT_EQ(TTempMachine::ReadFile(File("keep_prev1.tif")), first);
  EXPECT_EQ(ReadTiff(path, false).size(), 3);
  // Asked for more than arrived: the frames there are.
  cam.SaveImage(File("more.tif"), 8, "N");
  EXPECT_EQ(ReadTiff(File("more.tif"), false).size(), 3);
  // Appending to a file that is not a TIFF fails and leaves it whole.
  TTempMachine::WriteFile(File("text.tif"), "not a picture");
  EXPECT_NE(ExpectThrow([&] { cam.SaveImage(File("text.tif"), 3, "S"); }), "<nothing raised>");
  EXPECT_EQ(TTempMachine::ReadFile(File("text.tif")), QByteArray("not a picture"));
  cam.EndOSLEMCCD();
  // No frames asked: the save is skipped.
  cam.StartOSLEMCCD(0.1, 0);
  EXPECT_TRUE(cam.zeroDataPoints);
  cam.SaveImage(File("zero.tif"), 5, "N");
  EXPECT_FALSE(QFileInfo::exists(File("zero.tif")));
}

TEST_F(EmccdCamera, FramesAreBoundedBeforeAnythingIsAllocated) {
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  EXPECT_EQ(ExpectThrow([&] { cam.StartOSLEMCCD(0.1, 10000); }), "The number of EMCCD frames must lie in 1..9999, not 10000.");
  EXPECT_EQ(ExpectThrow([&] { cam.StartOSLEMCCD(0.1, -1); }), "The number of EMCCD frames must lie in 1..9999, not -1.");
  // 9,999 full frames are 5,242 MB, beyond the 4,096 MB allowed.
  EXPECT_EQ(ExpectThrow([&] { cam.StartOSLEMCCD(0.1, 9999); }),
            "9999 EMCCD frames of 512 x 512 pixels need 4999 MB, more than the 4096 MB allowed.");
  EXPECT_NE(ExpectThrow([&] { cam.StartOSLEMCCD(std::nan(""), 5); }), "<nothing raised>");
  EXPECT_EQ(sim.UseCount("pl_exp_init_seq"), 0);
  EXPECT_EQ(cam.Frames(), nullptr);
  // Without a connection nothing is called with a bad handle.
  TEMCCDLogic other;
  EXPECT_EQ(ExpectThrow([&] { other.StartOSLEMCCD(0.1, 5); }), "The EMCCD is not connected");
}

TEST_F(EmccdCamera, ASeriesThatNeverStartsOrStallsEndsByATimeOut) {
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  // No trigger: the readout has not begun after 50 ticks (5 s).
  sim.SetTrigger(TSimCamera::TTrigger::tgNever);
  cam.InitEMCCD();
  cam.StartOSLEMCCD(0.5, 4);
  ASSERT_TRUE(sim.WaitIdle());
  for (int i = 0; i < 49; ++i) cam.OSLTimerTimer();
  EXPECT_FALSE(cam.TLOSLTimeout);
  cam.OSLTimerTimer();
  EXPECT_TRUE(cam.TLOSLTimeout);
  EXPECT_FALSE(cam.OSLTimer.Enabled());
  cam.abortEMCCD();
  EXPECT_FALSE(sim.ThreadAlive());
  EXPECT_FALSE(sim.Initialised());

  // Stalled after 2 of 6 frames of 0.5 s: a time-out after 5 + 5 s without a frame.
  cam.ConnectEMCCD();
  sim.SetTrigger(TSimCamera::TTrigger::tgAuto, 0);
  sim.SetSeriesFault(TSimCamera::TSeriesFault::sfStallAfter, 2);
  cam.InitEMCCD();
  cam.StartOSLEMCCD(0.5, 6);
  ASSERT_TRUE(sim.WaitIdle());
  int ticks = 0;
  while (!cam.TLOSLTimeout && ticks < 1000) {
    cam.OSLTimerTimer();
    ++ticks;
  }
  EXPECT_TRUE(cam.TLOSLTimeout);
  EXPECT_FALSE(cam.IsOSLFinished);
  EXPECT_EQ(ticks, 1 + 5 + 50 + 1);  // the first tick sees the frames, then 5 + 50 quiet ticks
  EXPECT_EQ(cam.FramesCounted(), 2);
  cam.SaveImage(File("stalled.tif"), 6, "N");
  EXPECT_EQ(ReadTiff(File("stalled.tif"), false).size(), 2);
  cam.abortEMCCD();

  // A readout that fails after 3 frames ends the series like a finished one.
  cam.ConnectEMCCD();
  sim.SetSeriesFault(TSimCamera::TSeriesFault::sfFailAfter, 3);
  RunSeries(cam, 5);
  EXPECT_TRUE(cam.IsOSLFinished);
  EXPECT_EQ(cam.FramesCounted(), 3);
  EXPECT_EQ(cam.View.OSLProgress, 60);
  cam.EndOSLEMCCD();
  cam.DisconnectEMCCD();
}

TEST_F(EmccdCamera, AFailedStartLeavesTheCameraReadyForTheNext) {
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  cam.InitEMCCD();
  sim.FailCall("pl_exp_start_seq", 1, ecFault);
  EXPECT_EQ(ExpectThrow([&] { cam.StartOSLEMCCD(0.01, 3); }), QString("Fail to start seq %1").arg(ecFault));
  EXPECT_FALSE(cam.SeriesActive());
  sim.FailCall("pl_cam_register_callback", 1, ecFault);
  EXPECT_EQ(ExpectThrow([&] { cam.StartOSLEMCCD(0.01, 3); }), QString("Fail to register callback %1").arg(ecFault));
  RunSeries(cam, 3);
  EXPECT_TRUE(cam.IsOSLFinished);
  EXPECT_EQ(cam.FramesCounted(), 3);
  // A failed end keeps the frames.
  sim.FailCall("pl_exp_finish_seq", 1);
  EXPECT_EQ(ExpectThrow([&] { cam.EndOSLEMCCD(); }), "Fail to _pl_exp_finish_seq");
  ASSERT_NE(cam.Frames(), nullptr);
  EXPECT_EQ(cam.Frames()[0], Pattern(0, 0, 0));
}

TEST_F(EmccdCamera, ThePreviewIsMirroredScaledToTwiceTheMeanAndThresholdedWithoutQuantView) {
  // Frame 0 of the pattern: the preview's pixel (r, c) shows frame pixel (r, 511 - c).
  S().QuantView = true;
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  cam.PositionNum = 7;
  RunSeries(cam, 3);
  ASSERT_TRUE(cam.IsReadyCopyBMP);
  const QImage img = cam.TakeCopyBMP();
  EXPECT_TRUE(cam.IsCopyBMP);
  ASSERT_EQ(img.size(), QSize(512, 512));
  double sum = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) sum += Pattern(0, y, x);
  const double m = sum / (512.0 * 512.0);
  for (auto [r, c] : {std::pair{300, 300}, {500, 20}, {511, 511}, {256, 100}}) {
    const double v = Pattern(0, r, 511 - c) / (2 * m) * 256;
    const int level = v > 255 ? 255 : int(std::nearbyint(v));
    EXPECT_EQ(qRed(img.pixel(c, r)), level) << r << "," << c;
  }

  // Flat frames: 400 is below the threshold of 450 without QuantView; zeros are black.
  struct TCase {
    uint16_t value;
    bool quantView;
    int level;
  } cases[] = {{400, false, 0}, {400, true, 128}, {500, false, 128}, {0, true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    sim.SetFlatValue(c.value);
    S().QuantView = c.quantView;
    RunSeries(cam, 2);
    ASSERT_TRUE(cam.IsReadyCopyBMP);
    EXPECT_EQ(qGreen(cam.CopyBMP.pixel(500, 500)), c.level);
    cam.EndOSLEMCCD();
  }
}

TEST_F(EmccdCamera, TheIlluminatedPictureIsOneUnmirroredUncompressedPage) {
  S().CaptureTime = 20;
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  cam.InitCaptureEMCCD();
  cam.StartCapture();
  EXPECT_TRUE(cam.IsCopyBMP);  // no preview of a picture
  EXPECT_FALSE(cam.OSLTimer.Enabled());
  EXPECT_EQ(cam.SeriesExposureMs(), 20);
  cam.OSLTimer.Start();  // as the light command does
  ASSERT_TRUE(sim.WaitIdle());
  cam.OSLTimerTimer();
  EXPECT_TRUE(cam.IsOSLFinished);
  EXPECT_FALSE(cam.IsReadyCopyBMP);
  const QString path = File("run_01_01_02_Img.tif");
  cam.SaveCapturedImage(path);
  cam.ShowCapturedImage();
  cam.EndOSLEMCCD();
  cam.DisconnectEMCCD();
  const QVector<TTiffDirectory> dirs = ReadTiff(path);
  ASSERT_EQ(dirs.size(), 1);
  EXPECT_EQ(dirs[0].Tag(259), 1);
  EXPECT_EQ(dirs[0].Tag(297, 0), 0);
  EXPECT_EQ(dirs[0].Tag(297, 1), 1);
  EXPECT_EQ(dirs[0].Tag(254), 2);
  for (auto [r, c] : {std::pair{0, 0}, {0, 511}, {256, 256}, {400, 17}})
    EXPECT_EQ(dirs[0].Pixel(512, r, c), Pattern(0, r, c)) << r << "," << c;
  EXPECT_EQ(cam.View.EMCCDImage.size(), QSize(512, 512));
}

TEST_F(EmccdCamera, CoolingWaitsOnTheProgramClockUntilWithinOneDegree) {
  S().SetTemperature = -6500;
  sim.SetAmbientTemperature(2000);
  sim.SetCooling(TSimCamera::TCooling::cgReaches, 500);  // 5 degrees a second
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  cam.InitTempEMCCD();
  EXPECT_EQ(cam.View.SetTemperatureText, "-65 \u00B0C");
  EXPECT_FALSE(cam.IsTempControlled);
  EXPECT_TRUE(cam.coolTimer.Enabled());
  EXPECT_EQ(sim.ParamValue(kParamTempSetPoint), -6500);
  // From +20 to -65 at 5 degrees a second: -64.xx after 17 s, within one degree.
  int ticks = 0;
  while (!cam.IsTempControlled && ticks < 100) {
    clock.Advance(1000);
    cam.coolTimerTimer();
    ++ticks;
    if (ticks == 3) {
      EXPECT_EQ(cam.View.CurrentTempText, "5 \u00B0C");
      EXPECT_EQ(cam.View.coolControlText, "Waiting for cooling");
    }
  }
  EXPECT_EQ(ticks, 17);
  EXPECT_EQ(cam.View.coolControlText, "Temperature error is below 1 \u00B0C");
  EXPECT_TRUE(cam.View.CurrentTempText.isEmpty());
  EXPECT_FALSE(cam.coolTimer.Enabled());

  // A sensor that never gets there: the cooling gives up after 30 minutes.
  sim.SetCooling(TSimCamera::TCooling::cgNeverReaches, 500);
  S().SetTemperature = -8000;
  cam.InitTempEMCCD();
  for (int i = 0; i < TEMCCDLogic::kCoolLimitTicks && cam.coolTimer.Enabled(); ++i) {
    clock.Advance(1000);
    cam.coolTimerTimer();
  }
  EXPECT_FALSE(cam.IsTempControlled);
  EXPECT_TRUE(cam.CoolTimeOut);
  EXPECT_FALSE(cam.coolTimer.Enabled());

  // A temperature that cannot be read stops the timer; nothing leaves the handler.
  S().CoolControl = true;
  cam.InitTempEMCCD();
  sim.FailCall("pl_get_param", 1);
  cam.coolTimerTimer();
  EXPECT_FALSE(cam.coolTimer.Enabled());
  EXPECT_TRUE(cam.CoolTimeOut);
  EXPECT_EQ(cam.sTimerError, "Fail to get Temperature.");
  // Without cooling control the temperature counts as controlled at once.
  S().CoolControl = false;
  cam.InitTempEMCCD();
  EXPECT_TRUE(cam.IsTempControlled);
}

TEST_F(EmccdCamera, NoCallbackReachesAWindowThatEndedItsSeries) {
  // Real frames, 2 ms apart: the window goes while its series runs.
  sim.SetTimeScale(1);
  S().Binning = 4;
  auto cam = std::make_unique<TEMCCDLogic>();
  cam->ConnectEMCCD();
  cam->InitEMCCD();
  cam->StartOSLEMCCD(0.002, 500);
  ASSERT_TRUE(WaitFor([&] { return sim.FramesDelivered() >= 3; }));
  cam.reset();  // aborts, deregisters and closes
  // The frame thread ended with the series: nothing is left that could deliver a frame.
  EXPECT_FALSE(sim.ThreadAlive());
  EXPECT_FALSE(sim.CameraOpen());

  // Deregistered in the middle of a series: the count stands still while frames go on.
  TEMCCDLogic other;
  other.ConnectEMCCD();
  other.InitEMCCD();
  other.StartOSLEMCCD(0.002, 500);
  ASSERT_TRUE(WaitFor([&] { return other.FramesCounted() >= 3; }));
  ASSERT_TRUE(sim.pl_cam_deregister_callback(other.CameraHandle(), kEventEndFrame));
  const int counted = other.FramesCounted();
  const int before = sim.FramesDelivered();
  ASSERT_TRUE(WaitFor([&] { return sim.FramesDelivered() >= before + 3; }));
  EXPECT_EQ(other.FramesCounted(), counted);
  other.abortEMCCD();
}

TEST(EmccdCameraWindow, TheWindowShowsItsLogic) {
  TfrmEMCCD w;
  EXPECT_EQ(w.windowTitle(), "EMCCD measurement");
  w.L->View.CapturedFrames = "12";
  w.L->View.OSLProgress = 40;
  emit w.L->Changed();
  EXPECT_EQ(w.findChild<QLabel*>("CapturedFrames")->text(), "12");
  EXPECT_EQ(w.findChild<QProgressBar*>("OSLProgress")->value(), 40);
}

}  // namespace
