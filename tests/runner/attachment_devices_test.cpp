// The EMCCD, sample-camera and spectrometer lines of a command file, sent through the link's
// command sender to the attachments' own logic on their simulated devices. The controller is
// played by the test (status byte 3 answered at once); the run-curve images are those of the
// four live curves, as a run sets them up.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "attachments/emccd/emccd_camera.h"
#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/sim_camera.h"
#include "attachments/emccd/tiff_tools.h"
#include "attachments/sample_camera/imaging_control.h"
#include "attachments/sample_camera/photo_setup.h"
#include "attachments/sample_camera/sim_sample_camera.h"
#include "attachments/spectrometer/andor_services.h"
#include "attachments/spectrometer/sim_spectrometer.h"
#include "attachments/spectrometer/spectro_fixture.h"
#include "attachments/spectrometer/spectrometer_logic.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/pri_graph.h"
#include "link/scripted_controller.h"
#include "model/sequence/user_info.h"
#include "platform/numfmt.h"
#include "runner/attachment_commands.h"
#include "runner/run_state.h"
#include "support/test_support.h"

namespace {

class AttachmentDevices : public testing::Test {
public:
  AttachmentDevices() : ctl(ctr), scoped(&ctl) {
    Config = TConfigRecord{};
    ctr.bConnected = true;  // the controller played here answers
    ctl.Answer = [](const QString& line) {
      return line == QStringLiteral("RS 3") ? std::vector<QByteArray>{"0\r\n"} : std::vector<QByteArray>{};
    };
    vars.DataDir = machine.Path("data") + "/";
    QDir().mkpath(vars.DataDir);
    vars.StrippedName = "sar";
    vars.coRun = 3;
    vars.coSet = 12;
    ctr.Position.coPosition = 7;
    ctr.Measurement.nCrtData = 5;
    camSim.SetTimeScale(0);
    camSim.SetTrigger(TSimCamera::TTrigger::tgAuto, 0);
    ResetEMCCDSettings();
    SetEMCCDSettings(TEMCCDInfo::Defaults(machine.Maker() + "/EMCCDSETUP.INI"));
    for (int i = 1; i <= 4; ++i) {
      images[i] = QImage(200, 150, QImage::Format_RGB32);
      images[i].fill(Qt::black);
      graphs.emplace_back(std::make_unique<TPriGraph>(&images[i], 250, 200));
      ctr.Curves.Graph[size_t(i)] = graphs.back().get();
    }
    ctr.Curves.nn = 1;
    att.Emccd = &cam;
    att.Register(ctr);
  }
  ~AttachmentDevices() override {
    att.Unregister(ctr);
    ctr.bConnected = false;
    for (int i = 1; i <= 4; ++i) ctr.Curves.Graph[size_t(i)] = nullptr;
    ResetEMCCDSettings();
  }

  // Sends `line`; for a series start, lets the camera's frame thread finish first, so that the
  // program clock never runs ahead of it.
  void Send(const QString& line) {
    ctr.Send(line);
    ASSERT_TRUE(camSim.WaitIdle());
  }
  QString File(const QString& name) const { return vars.DataDir + name; }
  int Pages(const QString& name) const { return int(ReadTiff(File(name), false).size()); }
  // Pixels of image k that are neither the black it started with nor white.
  int Drawn(int k) const {
    int n = 0;
    for (int y = 0; y < images[k].height(); ++y)
      for (int x = 0; x < images[k].width(); ++x) {
        const QRgb p = images[k].pixel(x, y);
        if (p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255)) ++n;
      }
    return n;
  }
  bool Logged(const QString& text) const { return ctl.Log.Has(text); }

  TTempMachine machine;
  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TScriptedController ctl;
  TScopedClock scoped;
  TScopedUserLocale locale{QLocale::c()};
  QImage images[5];
  std::vector<std::unique_ptr<TPriGraph>> graphs;
  TSimCamera camSim;
  TScopedPvcam camLib{&camSim};
  TEMCCDLogic cam;
  TRunVariables vars;
  TRunContext ctx{vars};
  TAttachmentCommands att{ctx};
};

// ---- "%EMCCD" ----------------------------------------------------------------------------------

TEST_F(AttachmentDevices, EMCCDSubCommands) {
  struct TCase {
    const char* name;
    std::function<void(AttachmentDevices&)> prepare;
    QStringList lines;
    bool open;             // the camera is open afterwards
    bool ongoing;          // EMCCD_Capture_Ongoing afterwards
    const char* file;      // a file written (nullptr: none of the run's names)
    int pages;             // its pages
  };
  const auto none = [](AttachmentDevices&) {};
  const std::vector<TCase> cases = {
      {"O opens", none, {"%EMCCD O"}, true, false, nullptr, 0},
      {"X closes", none, {"%EMCCD O", "%EMCCD X"}, false, false, nullptr, 0},
      {"A starts a series", none, {"%EMCCD O", "%EMCCD A 5 0.01"}, true, true, nullptr, 0},
      {"N saves the frames as a new file", none, {"%EMCCD O", "%EMCCD A 5 0.01", "%EMCCD N"}, true, false,
       "sar_03_12_07.tif", 5},
      {"S appends them", none,
       {"%EMCCD O", "%EMCCD A 5 0.01", "%EMCCD N", "%EMCCD A 5 0.01", "%EMCCD S"}, true, false,
       "sar_03_12_07.tif", 10},
      {"A with no frames: N saves nothing", none, {"%EMCCD O", "%EMCCD A 0 0.01", "%EMCCD N"}, true, false,
       nullptr, 0},
      {"P then I: the illuminated picture", none, {"%EMCCD P", "OSLTIMER", "%EMCCD I"}, false, false,
       "sar_03_12_07_Img.tif", 1},
      {"C cools and closes", [](AttachmentDevices& t) {
         EMCCDSettings().SetTemperature = -6500;
         t.camSim.SetAmbientTemperature(-6000);
         t.camSim.SetCooling(TSimCamera::TCooling::cgReaches, 500);
       },
       {"%EMCCD C"}, false, false, nullptr, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctr.Stop.ClearFatal();
    vars.EMCCD_Capture_Ongoing = false;
    QDir(vars.DataDir).removeRecursively();
    QDir().mkpath(vars.DataDir);
    c.prepare(*this);
    for (const QString& line : c.lines) {
      // The light of an illuminated picture starts the camera's timer ("#ILLUM_IMAGE").
      if (line == "OSLTIMER") {
        cam.OSLTimer.Start();
        continue;
      }
      Send(line);
      ASSERT_FALSE(ctr.bFatalError) << line.toStdString() << ": " << ctr.FatalErrorString.toStdString();
    }
    EXPECT_EQ(camSim.CameraOpen(), c.open);
    EXPECT_EQ(vars.EMCCD_Capture_Ongoing, c.ongoing);
    if (c.file) {
      EXPECT_EQ(Pages(c.file), c.pages);
    } else {
      EXPECT_TRUE(QDir(vars.DataDir).entryList(QDir::Files).isEmpty());
    }
    if (c.name == std::string("A starts a series")) {
      EXPECT_TRUE(cam.SeriesActive());
      EXPECT_EQ(cam.PositionNum, 7);
    }
    if (c.name == std::string("C cools and closes")) {
      EXPECT_TRUE(cam.IsTempControlled);
    }
    cam.DisconnectEMCCD();
  }
}

TEST_F(AttachmentDevices, AnEMCCDSeriesShowsItsPreviewInTheNextRunImage) {
  ctr.Curves.nn = 4;
  Send("%EMCCD O");
  Send("%EMCCD A 5 0.01");
  Send("%EMCCD N");
  ASSERT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  EXPECT_TRUE(Logged("Capturing EMCCD Measurement images..."));
  // The preview of 512 x 512 pixels fills the middle 150 x 150 of image 4; after 4 comes 1.
  EXPECT_GT(Drawn(4), 150 * 150 / 2);
  EXPECT_EQ(Drawn(3), 0);
  EXPECT_EQ(ctr.Curves.nn, 1);
  EXPECT_TRUE(cam.IsCopyBMP);
  // The display says how many pages went into which file.
  EXPECT_TRUE(Logged("EMCCD images: 5 page(s) written to " + File("sar_03_12_07.tif")));
}

// Every way out of a series ends it; the flag stays set only while the camera could not be
// stopped, for the end of the run to try again.
TEST_F(AttachmentDevices, EveryWayOutOfAnEMCCDSeriesEndsIt) {
  struct TCase {
    const char* name;
    std::function<void(AttachmentDevices&)> fault;
    bool ongoing;
  };
  const std::vector<TCase> cases = {
      {"the save fails", [](AttachmentDevices& t) { t.vars.DataDir = t.machine.Path("no/such/folder") + "/"; },
       false},
      {"the end fails", [](AttachmentDevices& t) { t.camSim.FailCall("pl_exp_finish_seq", 1); }, false},
      {"the end and the abort fail",
       [](AttachmentDevices& t) {
         t.camSim.FailCall("pl_exp_finish_seq", 1);
         t.camSim.FailCall("pl_exp_abort", 1);
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctr.Stop.ClearFatal();
    vars.DataDir = machine.Path("data") + "/";
    Send("%EMCCD O");
    Send("%EMCCD A 5 0.01");
    ASSERT_TRUE(vars.EMCCD_Capture_Ongoing);
    c.fault(*this);
    Send("%EMCCD N");
    EXPECT_TRUE(ctr.bFatalError);
    EXPECT_EQ(vars.EMCCD_Capture_Ongoing, c.ongoing);
    if (!c.ongoing) {
      EXPECT_FALSE(cam.SeriesActive());
      EXPECT_FALSE(camSim.CameraOpen());
    }
    try {
      cam.abortEMCCD();
    } catch (...) {
    }
  }
}

TEST_F(AttachmentDevices, AnEMCCDCoolingThatGivesUpClosesTheCameraAndStopsTheRun) {
  EMCCDSettings().CoolControl = true;
  camSim.FailCall("pl_get_param", 1);  // the first temperature reading fails: cooling gives up
  Send("%EMCCD C");
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_FALSE(camSim.CameraOpen());
  EXPECT_FALSE(camSim.Initialised());
  EXPECT_FALSE(cam.coolTimer.Enabled());
}

TEST_F(AttachmentDevices, FramesMissingAtTheSaveAreAFatalErrorThatCountsThePages) {
  struct TCase {
    const char* name;
    int arrive;          // frames the camera delivers of 5
    int pages;           // pages in the file (0: no file)
  };
  for (const TCase& c : {TCase{"no frame", 0, 0}, TCase{"three of five", 3, 3}}) {
    SCOPED_TRACE(c.name);
    ctr.Stop.ClearFatal();
    camSim.SetSeriesFault(TSimCamera::TSeriesFault::sfFailAfter, c.arrive);
    Send("%EMCCD O");
    Send("%EMCCD A 5 0.01");
    Send("%EMCCD N");
    EXPECT_TRUE(ctr.bFatalError);
    EXPECT_TRUE(ctr.FatalErrorString.contains(QString("%1 page").arg(c.pages)))
        << ctr.FatalErrorString.toStdString();
    if (c.pages == 0)
      EXPECT_FALSE(QFileInfo::exists(File("sar_03_12_07.tif")));
    else
      EXPECT_EQ(Pages("sar_03_12_07.tif"), c.pages);
    EXPECT_FALSE(vars.EMCCD_Capture_Ongoing);
    EXPECT_FALSE(cam.SeriesActive());
    QFile::remove(File("sar_03_12_07.tif"));
    cam.DisconnectEMCCD();
  }
}

// A series of 10 frames over a preheat of 4 channels and a glow of 6: the last data line counted
// 6 channels, and all 10 frames reach the file. Frames that did not arrive are named.
TEST_F(AttachmentDevices, EveryFrameOfTheSeriesIsSavedWhateverTheLastDataLineCounted) {
  struct TCase {
    const char* name;
    int arrive;  // frames the camera delivers (-1: all)
    int pages;
    const char* missing;  // in the fatal error (nullptr: none)
  };
  for (const TCase& c : {TCase{"all frames", -1, 10, nullptr}, TCase{"seven of ten", 7, 7, "frames 8 to 10 not saved"}}) {
    SCOPED_TRACE(c.name);
    ctr.Stop.ClearFatal();
    QFile::remove(File("sar_03_12_07.tif"));
    camSim.SetSeriesFault(c.arrive < 0 ? TSimCamera::TSeriesFault::sfNone : TSimCamera::TSeriesFault::sfFailAfter,
                          std::max(c.arrive, 0));
    Send("%EMCCD O");
    Send("%EMCCD A 10 0.01");
    ctr.Measurement.nCrtData = 6;  // "TL 100 5 4", then "TL 200 5 6"
    Send("%EMCCD N");
    EXPECT_EQ(ctr.bFatalError, c.missing != nullptr) << ctr.FatalErrorString.toStdString();
    if (c.missing) {
      EXPECT_TRUE(ctr.FatalErrorString.contains(c.missing)) << ctr.FatalErrorString.toStdString();
    }
    const QVector<TTiffDirectory> pages = ReadTiff(File("sar_03_12_07.tif"), false);
    ASSERT_EQ(pages.size(), c.pages);
    // Page numbers count the series' frames: (i, frames saved).
    EXPECT_EQ(pages.last().Tag(297, 0), c.pages - 1);
    EXPECT_EQ(pages.last().Tag(297, 1), c.pages);
    cam.DisconnectEMCCD();
  }
}

// ---- "%CAM" -------------------------------------------------------------------------------------

TEST_F(AttachmentDevices, SamplePhotograph) {
  TSimSampleCamera photoSim;
  SetImagingControl(&photoSim);
  TPhotoSetup photo;
  photo.FormShow();
  ASSERT_TRUE(photo.bCameraConnected);
  att.Photo = &photo;
  struct TCase {
    const char* name;
    std::function<void()> prepare;
    bool fatal;
  };
  const std::vector<TCase> cases = {
      {"taken and shown", [] {}, false},
      {"no data folder", [&] { vars.DataDir.clear(); }, true},
      {"the camera refuses", [&] { photoSim.Fail("MemorySnapImage", TSimSampleCamera::kErrNoImage); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctr.Stop.ClearFatal();
    vars.DataDir = machine.Path("data") + "/";
    ctr.Curves.nn = 4;
    images[4].fill(Qt::black);
    c.prepare();
    ctr.Send("%CAM");
    EXPECT_EQ(ctr.bFatalError, c.fatal) << ctr.FatalErrorString.toStdString();
    if (!c.fatal) {
      // Run 3, set 12, position 7 without separators between the numbers.
      EXPECT_TRUE(QFileInfo::exists(File("sar_031207.jpg")));
      EXPECT_GT(Drawn(4), 1000);
      EXPECT_EQ(ctr.Curves.nn, 1);
    }
    photoSim.Heal("MemorySnapImage");
  }
  photo.FormHide();
  SetImagingControl(nullptr);
}

// ---- "%SPECT" -----------------------------------------------------------------------------------

class SpectrometerLines : public AttachmentDevices {
protected:
  SpectrometerLines() {
    TTempMachine::WriteFile(machine.Maker() + "/SPECTROMETERSETUP.INI", SpectroSettingsText());
    att.Spectro = &spec;
  }
  ~SpectrometerLines() override {
    try {
      TAndorServices::Release();
    } catch (...) {
    }
  }
  TSimSpectrometer spectroSim;
  TScopedSpectrometerLibraries spectroLibs{&spectroSim, &spectroSim};
  TSpectrometerLogic spec;
};

TEST_F(SpectrometerLines, ArmLinesStartTheirSeries) {
  struct TCase {
    const char* line;
    float seconds;
    int frames;
  };
  // The time of each: the seconds, span / rate, (end - start) / rate.
  for (const TCase& c : {TCase{"%SPECT ArmOSL 10 50", 10, 50}, TCase{"%SPECT ArmOSL 2.5 10", 2.5f, 10},
                         TCase{"%SPECT ArmTL 100 200 5 40", 20, 40},
                         TCase{"%SPECT ArmPhRamp 150 5 30", 30, 30},
                         TCase{"%SPECT ArmPhPause 8 20", 8, 20}}) {
    SCOPED_TRACE(c.line);
    ctr.Stop.ClearFatal();
    ctr.Send(c.line);
    ASSERT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
    EXPECT_TRUE(spectroSim.Acquiring());
    EXPECT_EQ(spectroSim.NumberKinetics(), c.frames);
    EXPECT_EQ(spec.fFrames, c.frames);
    EXPECT_FLOAT_EQ(spec.fTime, c.seconds);
    float e = 0, a = 0, k = 0;
    spectroSim.RealTimings(e, a, k);
    EXPECT_NEAR(k, c.seconds / c.frames, 1e-4);
    spec.Abort();
  }
}

TEST_F(SpectrometerLines, SetSelectsTheGratingAndTheWavelength) {
  // Grating table entry 2: 600 lines, blaze 500; the turret carries it as its grating 2.
  spectroSim.O.Gratings = {{300.0f, "800nm", 0, 0}, {600.0f, "500nm", 0, 0}};
  ctr.Send("%SPECT Set 2 612.5");
  ASSERT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  EXPECT_EQ(spectroSim.CurrentGrating(), 2);
  EXPECT_FLOAT_EQ(spectroSim.CentreWavelength(), 612.5f);
}

TEST_F(SpectrometerLines, SaveWaitsSavesAndShowsTheResultInTheNextRunImage) {
  ctr.Send("%SPECT ArmOSL 4 20");
  ASSERT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  ctr.Curves.nn = 2;
  ctr.Send("%SPECT Save OSL");
  ASSERT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  EXPECT_TRUE(Logged("Capturing Spectrometer Measurement spectra..."));
  EXPECT_TRUE(QFileInfo::exists(File("sar_03_12_07_OSL.sif")));
  EXPECT_TRUE(QFileInfo::exists(File("sar_03_12_07_OSL.txt")));
  EXPECT_FLOAT_EQ(vars.fExtrStart, spectroSim.PixelWavelength(0));
  EXPECT_FLOAT_EQ(vars.fExtrEnd, spectroSim.PixelWavelength(1023));
  EXPECT_GT(Drawn(2), 1000);
  EXPECT_EQ(Drawn(1), 0);
  EXPECT_EQ(ctr.Curves.nn, 3);
}

TEST_F(SpectrometerLines, CoolEndsWhenReachedOrWhenTheSKeyIsHeld) {
  struct TCase {
    const char* name;
    unsigned code;  // the camera's temperature code
    int heldFrom;   // tick from which S is held (-1: never)
  };
  for (const TCase& c : {TCase{"stabilised", 20036, -1}, TCase{"drifted", 20040, -1},
                         TCase{"not reached, S held", 20037, 60}}) {
    SCOPED_TRACE(c.name);
    spectroSim.ForceTemperatureCode(c.code);
    const qint64 start = ctl.TickCount();
    bool held = false;
    ctl.OnTick = [&](qint64 tick) {
      if (c.heldFrom >= 0 && tick - start >= c.heldFrom) held = true;
    };
    att.SkipKeyHeld = [&] { return held; };
    ctr.Send("%SPECT Cool");
    ctl.OnTick = nullptr;
    EXPECT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
    EXPECT_TRUE(Logged("Waiting for Spectrometer Cooling... (press S to skip)"));
    if (c.heldFrom < 0) {
      EXPECT_LE(ctl.TickCount() - start, 1);
    } else {
      // Within a second of the key.
      EXPECT_GE(ctl.TickCount() - start, c.heldFrom);
      EXPECT_LE(ctl.TickCount() - start, c.heldFrom + 21);
    }
  }
}

}  // namespace
