// The camera and spectrograph wrappers against the simulated spectrometer: the message of a
// refused call, the refusals before initialisation and after shut-down, the text buffers, the
// telling members and the destructors.
#include <gtest/gtest.h>

#include <functional>

#include "attachments/spectrometer/andor_camera.h"
#include "attachments/spectrometer/shamrock.h"
#include "attachments/spectrometer/spectro_text.h"
#include "spectro_fixture.h"

namespace {

// The spectrograph is declared after the camera and is therefore destroyed first. It is reached
// through the camera, so this order lets it close while the camera is still up.
class SpectroWrappers : public SpectroTest {
protected:
  // The camera has to come first; the spectrograph refuses to initialise without it.
  void InitBoth() {
    camera.Initialize();
    spectrograph.Initialize();
  }
  TAndorCamera camera;
  TShamrock spectrograph;
};

// The message of an exception, or "" when none came.
template <typename E>
QString MessageOf(const std::function<void()>& f, unsigned* code = nullptr) {
  // Only E is caught. An exception of another type leaves the function and fails the test instead
  // of passing as a message.
  try {
    f();
  } catch (const E& e) {
    // Left untouched when nothing is thrown, so the caller should give the variable a start value.
    if (code) *code = e.Code();
    return QString::fromStdString(e.what());
  }
  return QString();
}

}  // namespace

// 16777217 is 2^24 + 1, which a single cannot hold; it is rounded to 16777216 before the function
// sees it. One third needs eight digits, because with seven it would read back as a neighbouring
// single.
TEST(SpectroText, ShortestSingleReadsBackAsTheSameSingle) {
  // Expected forms from a python one-off: the fewest significant digits that read back as the
  // same single ("%.*e" then struct.pack('f')), written in the general form.
  const struct {
    float v;
    const char* english;
  } cases[] = {{0.2f, "0.2"},   {1e-5f, "1E-5"},       {26.0f, "26"},         {0.48f, "0.48"},
               {3.3333e-08f, "3.3333E-8"}, {1.0f / 3.0f, "0.33333334"}, {500.5f, "500.5"},
               {-0.0123f, "-0.0123"}, {16777217.0f, "16777216"}};
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  for (const auto& c : cases) EXPECT_EQ(spectro::ShortestSingle(c.v, english), c.english) << c.english;
  EXPECT_EQ(spectro::ShortestSingle(500.5f, QLocale(QLocale::German, QLocale::Germany)), "500,5");
}

// Only a dot after the last separator starts an extension, so the dots in "run.1" and "data.d"
// stay. Both kinds of slash count as separators.
TEST(SpectroText, ChangeFileExtReplacesOnlyTheNamesExtension) {
  EXPECT_EQ(spectro::ChangeFileExt("/data/run.1/Q_01_01_01_TL.sif", ".calib"), "/data/run.1/Q_01_01_01_TL.calib");
  EXPECT_EQ(spectro::ChangeFileExt("/data/run.1/noext", ".txt"), "/data/run.1/noext.txt");
  EXPECT_EQ(spectro::ChangeFileExt("C:\\data.d\\x", ".txt"), "C:\\data.d\\x.txt");
}

TEST_F(SpectroWrappers, ARefusedCallRaisesItsTextAndCode) {
  InitBoth();
  // The messages write numbers in the user's locale, which is why the cases expect "0,2" and
  // "1500,5". The guard must stay alive until the last case has run.
  TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
  const struct {
    const char* failing;  // the simulator's call that is made to fail, "" for a real refusal
    unsigned code;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"SetShutter", 20066, [&] { camera.SetShutter(1, 1, 0, 0); }, "SetShutter 1 1 0 0: 20066"},
      {"SetExposureTime", 20066, [&] { camera.SetExposureTime(0.2f); }, "SetExposureTime 0,2: 20066"},
      {"SetHSSpeed", 20067, [&] { camera.SetHSSpeed(0, 3); }, "SetHSSpeed 0 3: 20067"},
      {"GetNumberVSSpeeds", 20013, [&] { camera.GetNumberVSSpeeds(); }, "GetNumberVSSpeeds: 20013"},
      {"GetVSSpeed", 20066, [&] { camera.GetVSSpeed(7); }, "GetVSSpeed: 20066"},
      {"SetFilterMode", 20066, [&] { camera.SetFilterMode(true); }, "SetFilterMode: 20066"},
      {"", 0, [&] { camera.SetTriggerMode(-1); }, "SetTriggerMode -1: 20066"},
      {"", 0, [&] { camera.SetFVBHBin(0); }, "SetFVBHBin 0: 20066"},
  };
  for (const auto& c : cases) {
    // An empty name means that the simulator refuses the argument by itself, so no failure is
    // planted.
    if (*c.failing) sim.FailCall(c.failing, 1, c.code);
    // The setters repeat their arguments in the message, apart from SetFilterMode; the getters in
    // this table give only the name and the code.
    EXPECT_EQ(MessageOf<ECameraError>(c.call), c.message);
  }
  const struct {
    std::function<void()> call;
    const char* message;
  } spectrographCases[] = {
      {[&] { spectrograph.SetGrating(3); }, "ShamrockSetGrating 3: 20267"},
      {[&] { spectrograph.SetWavelength(1500.5f); }, "ShamrockSetWavelength 1500,5: 20267"},
      {[&] {
         float lines;
         QString blaze;
         spectrograph.GetGratingInfo(5, lines, blaze);
       },
       "ShamrockGetGratingInfo 5: 20267"},
  };
  // Nothing is planted for these: the turret has two gratings, so 3 and 5 are refused as they are.
  for (const auto& c : spectrographCases) EXPECT_EQ(MessageOf<EShamrockError>(c.call), c.message);
}

TEST_F(SpectroWrappers, ArgumentsReachTheLibraryInTheirOrder) {
  InitBoth();
  camera.SetShutter(1, 2, 30, 40);
  camera.SetFilterMode(true);
  camera.SetFilterMode(false);
  std::vector<qint32> data;
  // There is no data yet, so the call is refused, but it has reached the library and appears in
  // the log below with its size.
  EXPECT_EQ(MessageOf<ECameraError>([&] { camera.GetAcquiredData(data, 7); }), "GetAcquiredData 7: 20024");
  EXPECT_TRUE(camera.IsPreAmpGainAvailable(0, 1, 1, 2));
  EXPECT_FALSE(camera.IsPreAmpGainAvailable(0, 0, 3, 2));  // the simulator's table lacks it
  // The filter switch is passed on as 2 for on and 0 for off, not as 1 and 0.
  const QStringList expected{"SetShutter 1 2 30 40", "SetFilterMode 2", "SetFilterMode 0",
                             "GetAcquiredData 7", "IsPreAmpGainAvailable 0 1 1 2",
                             "IsPreAmpGainAvailable 0 0 3 2"};
  // Only the tail of the log is compared, so the calls made by InitBoth do not matter.
  EXPECT_EQ(sim.CallLog.mid(sim.CallLog.size() - expected.size()), expected);
  // A size below one never reaches the library.
  const int before = int(sim.CallLog.size());
  // A runtime_error and an unchanged log show that the wrapper itself refuses the size.
  EXPECT_THROW(camera.GetAcquiredData(data, 0), std::runtime_error);
  EXPECT_EQ(sim.CallLog.size(), before);
}

TEST_F(SpectroWrappers, CallsBeforeInitialisationAndAfterShutDownAreRefused) {
  int x = 0, y = 0;
  unsigned code = 0;
  EXPECT_EQ(MessageOf<ECameraError>([&] { camera.GetDetector(x, y); }, &code), "GetDetector: 20075");
  // The spectrograph is reached through the camera.
  EXPECT_EQ(MessageOf<EShamrockError>([&] { spectrograph.Initialize(); }), "ShamrockInitialize: 20201");
  camera.Initialize();
  camera.GetDetector(x, y);
  EXPECT_EQ(x, 1024);
  // The code differs from the one above: 20201 means the camera is not up, while 20275 means the
  // spectrograph itself has not been initialised.
  EXPECT_EQ(MessageOf<EShamrockError>([&] { spectrograph.GetGrating(); }), "ShamrockGetGrating: 20275");
  spectrograph.Initialize();
  EXPECT_EQ(spectrograph.GetGrating(), 1);
  camera.ShutDown();
  EXPECT_EQ(MessageOf<ECameraError>([&] { camera.GetDetector(x, y); }), "GetDetector: 20075");
  EXPECT_EQ(MessageOf<ECameraError>([&] { camera.ShutDown(); }), "Shutdown: 20075");
  // The camera is already shut down, yet the first Close still succeeds; only the second is
  // refused.
  spectrograph.Close();
  EXPECT_EQ(MessageOf<EShamrockError>([&] { spectrograph.Close(); }), "ShamrockClose: 20275");
  // A new start works.
  camera.Initialize();
  EXPECT_NO_THROW(camera.GetDetector(x, y));
}

TEST_F(SpectroWrappers, WithoutALibraryEveryCallIsRefused) {
  // This guard is local to the test body, so it is gone before the fixture's two wrappers are
  // destroyed.
  TScopedSpectrometerLibraries none(nullptr, nullptr);
  EXPECT_EQ(MessageOf<ECameraError>([&] { camera.Initialize(); }), "Initialize: 20999");
  EXPECT_EQ(MessageOf<EShamrockError>([&] { spectrograph.Initialize(); }), "ShamrockInitialize: 20299");
  int t = 0;
  // Even a missing library comes back as a code here, while the other calls throw.
  EXPECT_EQ(camera.GetTemperature(t), 20999u);
}

TEST_F(SpectroWrappers, ACallFailsOnItsNthUseOnly) {
  InitBoth();
  sim.FailCall("GetNumberGratings", 1, 1);  // a name the library does not have: no effect
  // The 2 counts uses from here on: the first works, the second fails and the third works again,
  // so a planted failure is spent once it has struck.
  sim.FailCall("ShamrockGetNumberGratings", 2, 20201);
  EXPECT_EQ(spectrograph.GetNumberGratings(), 2);
  EXPECT_EQ(MessageOf<EShamrockError>([&] { spectrograph.GetNumberGratings(); }),
            "ShamrockGetNumberGratings: 20201");
  EXPECT_EQ(spectrograph.GetNumberGratings(), 2);
}

TEST_F(SpectroWrappers, IsIdleOnlyForTheIdleStatus) {
  camera.Initialize();
  EXPECT_TRUE(camera.IsIdle());
  camera.SetAcquisitionMode(3);
  camera.SetNumberKinetics(3);
  camera.StartAcquisition();
  EXPECT_EQ(camera.GetStatus(), 20072);
  EXPECT_FALSE(camera.IsIdle());
  for (int status : {20002, 20013, 20072, 20074, 20075, 1}) {
    // A forced status overrides the real one, so the series started above does not matter.
    sim.ForceStatus(status);
    EXPECT_FALSE(camera.IsIdle()) << status;
  }
  sim.ForceStatus(20073);
  // The series was never stopped, so the answer depends on the status code alone, and 20073 is the
  // only one that means idle.
  EXPECT_TRUE(camera.IsIdle());
}

TEST_F(SpectroWrappers, TextsAreTerminatedInsideTheirBuffers) {
  InitBoth();
  // The third gain's text (32 characters) is longer than the 30-byte buffer; the library fills the
  // buffer without a terminating zero.
  EXPECT_EQ(camera.GetPreAmpGainText(0), "1x");
  // One of the 30 bytes is needed for the terminating zero, so 29 characters remain.
  EXPECT_EQ(camera.GetPreAmpGainText(2), QString("4x (low noise, high sensitivity)").left(29));
  EXPECT_EQ(camera.GetAmpDesc(0), "Electron Multiplying");
  sim.O.AmpDesc[1] = QByteArray(40, 'c');
  // 31 characters remain of a 32-byte buffer, and further down 63 of a 64-byte one. Without the
  // forced zero, the text would run on into whatever lies behind the buffer.
  EXPECT_EQ(camera.GetAmpDesc(1), QString(31, 'c'));
  sim.O.Gratings[1].sBlaze = QByteArray(100, 'b');
  float lines = 0;
  QString blaze;
  spectrograph.GetGratingInfo(1, lines, blaze);
  EXPECT_EQ(lines, 300.0f);
  EXPECT_EQ(blaze, "500nm");
  spectrograph.GetGratingInfo(2, lines, blaze);
  EXPECT_EQ(blaze, QString(63, 'b'));
  // The wrapper puts the device number 0 in front of the grating number.
  EXPECT_EQ(sim.CallLog.last(), "ShamrockGetGratingInfo 0 2");
}

TEST_F(SpectroWrappers, CapabilitiesAreReadWithTheRecordSizeSet) {
  camera.Initialize();
  EXPECT_TRUE(camera.CanSetBaselineClamp());
  EXPECT_TRUE(camera.CanUseFrameTransferWithFVBClamp());
  // The complement clears this one bit and sets all others, so the answer turns false only if
  // exactly this bit is tested.
  sim.O.ulSetFunctions = ~andor::SetFunctionBaselineClamp;
  sim.O.ulFTReadModes = ~andor::FTReadModeFVB;
  EXPECT_FALSE(camera.CanSetBaselineClamp());
  EXPECT_FALSE(camera.CanUseFrameTransferWithFVBClamp());
  // Two questions asked twice make four calls: the answer is read anew each time, so a change in
  // the simulator is seen at once.
  EXPECT_EQ(sim.CallCount("GetCapabilities"), 4);
}

TEST_F(SpectroWrappers, GetTemperatureNeverRaises) {
  // 99 is a value the simulator does not report, so the 20 below shows that the temperature is
  // written even when the code is not a success.
  int t = 99;
  EXPECT_EQ(camera.GetTemperature(t), 20075u);  // not initialised: a state, not a failure
  EXPECT_EQ(t, 20);
  camera.Initialize();
  EXPECT_EQ(camera.GetTemperature(t), 20034u);  // cooler off
  sim.FailCall("GetTemperature", 1, 20013);
  EXPECT_EQ(camera.GetTemperature(t), 20013u);
}

TEST_F(SpectroWrappers, CalibrationRangeReads1024ValuesWhateverThePixels) {
  InitBoth();
  // Half the detector's pixels, so a wrapper that used this number would end the range at pixel
  // 511 instead of 1023.
  spectrograph.SetNumberPixels(512);
  float lo = 0, hi = 0;
  spectrograph.GetCalibrationRange(lo, hi);
  EXPECT_EQ(sim.CallLog.last(), "ShamrockGetCalibration 0 1024");
  EXPECT_EQ(lo, sim.PixelWavelength(0));
  EXPECT_EQ(hi, sim.PixelWavelength(1023));
  EXPECT_LT(lo, 500.0f);
  EXPECT_GT(hi, 500.0f);
}

TEST_F(SpectroWrappers, APathTheCodePageCannotHoldIsRefusedBeforeTheLibrary) {
  camera.Initialize();
  // The library takes the path in an 8-bit code page that lacks this character. The message still
  // shows the path in full, since exception texts are read as UTF-8.
  const QString path = machine.Path(QString::fromUtf8("spectrum_\u4e2d.sif"));
  EXPECT_EQ(MessageOf<ECameraError>([&] { camera.SaveAsSif(path); }), "SaveAsSif " + path + ": 20066");
  // The code 20066 was thus raised by the wrapper, before any library call.
  EXPECT_EQ(sim.CallCount("SaveAsSif"), 0);
}

TEST_F(SpectroWrappers, DestructorsShutDownAndSwallowRefusals) {
  {
    TAndorCamera c;
    TShamrock s;
    c.Initialize();
    s.Initialize();
  }
  // Spectrograph closed, camera shut down (the objects went in reverse order here).
  EXPECT_FALSE(sim.CameraInitialized());
  EXPECT_FALSE(sim.SpectrographInitialized());
  sim.CallLog.clear();
  // Neither object was initialised, so both shut-down calls are refused. The destructors must
  // swallow that, because an exception leaving a destructor ends the program.
  EXPECT_NO_THROW({
    TAndorCamera c;
    TShamrock s;
  });
  // Both calls are still made, the spectrograph's first, as locals are destroyed in reverse order
  // of declaration.
  EXPECT_EQ(sim.CallLog, QStringList({"ShamrockClose", "ShutDown"}));
}
