// The spectrometer services against the simulated spectrometer: the one instance, the order of
// initialisation and shut-down, cooling, grating and wavelength, the settings records, the
// exposure estimate, an acquisition on the test clock and the four files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include <cmath>
#include <functional>

#include "attachments/spectrometer/andor_camera.h"
#include "attachments/spectrometer/andor_settings.h"
#include "attachments/spectrometer/shamrock.h"
#include "attachments/spectrometer/sif_file.h"
#include "link/log.h"
#include "spectro_fixture.h"
#include "support/log_capture.h"

namespace {

// Drives TAndorServices against the simulator and checks it in up to three places: the returned
// records, the simulator's call log and the text of the settings file. The first get() initialises
// both devices, so simulator options that initialisation reads must be set before it. Later
// rewrites of the settings file are seen by the same instance, since its getters read the file
// again. Acquire builds on Prepare, starts the series and moves the test clock past its end; no
// real time passes. Message turns an expected exception into its text, and Lines takes a written
// text file apart.
class SpectroServices : public SpectroTest {
protected:
  // The mode and timings of the settings sent, frames of `period` seconds, `frames` of them.
  void Prepare(int frames, float period) {
    TAndorServices& s = TAndorServices::get();
    // Reading the mode and sending it straight back is not idle: the getter replaces the stored
    // modes by kinetic series and full vertical binning, and the setter passes these to the
    // camera.
    s.setModeInfo(s.getModeInfo());
    TTimingInfo t = s.getTimingInfo();
    t.accumulations = 1;
    t.kineticSeriesSize = frames;
    s.setTimingInfo(t);
    // Must follow setTimingInfo: t still carries the exposure read from the settings, and sending
    // it afterwards would undo the estimate.
    s.estimateExposureTime(period);
  }
  // A whole acquisition of `frames` frames of `period` seconds.
  void Acquire(int frames, float period) {
    Prepare(frames, period);
    TAndorServices::get().startAcquisition();
    // The 10 ms on top put the clock clearly behind the last frame in spite of rounding: 3 frames
    // of 0.5 s give 1500 + 10 = 1510 ms.
    clock.Advance(qint64(std::ceil(frames * period * 1000.0)) + 10);
    // A failed ASSERT leaves only this helper, not the test that called it; the test runs on with
    // an unfinished series.
    ASSERT_TRUE(TAndorServices::get().isIdle());
  }
  // Returns a null string when f does not throw, so comparing with an expected text also fails if
  // the exception is missing. Anything not derived from std::exception passes through to the test
  // framework.
  QString Message(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return QString::fromStdString(e.what());
    }
    return QString();
  }
  QString File(const QString& name) const { return machine.Path(name); }
  static QStringList Lines(const QString& path, bool* crlf = nullptr) {
    const QByteArray bytes = TTempMachine::ReadFile(path);
    // True only if the file ends in CR LF and no LF stands alone: "a\nb\r\n" has two LF but one CR
    // LF and gives false.
    if (crlf) *crlf = bytes.endsWith("\r\n") && bytes.count("\r\n") == bytes.count('\n');
    QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    // The end of the last line leaves one empty entry after the split. Just that one is dropped,
    // so a surplus blank line at the end of a file still shows in the count.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
};

}  // namespace

TEST_F(SpectroServices, InitialisationAndShutdownRunInTheirOrder) {
  TAndorServices& s = TAndorServices::get();
  EXPECT_EQ(&TAndorServices::get(), &s);
  EXPECT_EQ(TAndorServices::Current(), &s);
  // The whole list is compared, so an extra, missing or moved call fails. The camera is asked for
  // its detector and pixel size before the spectrograph is given the pixel number and width.
  EXPECT_EQ(sim.CallLog, QStringList({"Initialize ", "GetDetector", "SetShutter 1 1 0 0", "GetCapabilities",
                                      "SetBaselineClamp 1", "GetCapabilities", "ShamrockInitialize ",
                                      "GetPixelSize", "ShamrockSetNumberPixels 0 1024",
                                      "ShamrockSetPixelWidth 0 26"}));
  EXPECT_EQ(s.getCCDxPixels(), 1024);
  EXPECT_EQ(s.getCCDyPixels(), 255);
  // Leaves only the shut-down calls for the next comparison.
  sim.CallLog.clear();
  TAndorServices::Release();
  EXPECT_EQ(TAndorServices::Current(), nullptr);
  // Shutter closed, camera down before the spectrograph; the destructors' second attempt is
  // refused and swallowed.
  EXPECT_EQ(sim.CallLog, QStringList({"SetShutter 2 2 0 0", "ShutDown", "ShamrockClose", "ShutDown", "ShamrockClose"}));
  EXPECT_FALSE(sim.CameraInitialized());
  EXPECT_FALSE(sim.SpectrographInitialized());
  // Releasing without an instance must do nothing, as TearDown releases again after each test.
  EXPECT_NO_THROW(TAndorServices::Release());
  // A camera without a settable baseline clamp is not asked to set it.
  sim.O.ulSetFunctions = 0;
  // The call counts start again with the log; without this the first initialisation would count
  // too and "Initialize" would come to 2.
  sim.CallLog.clear();
  TAndorServices::get();
  EXPECT_EQ(sim.CallCount("SetBaselineClamp"), 0);
  EXPECT_EQ(sim.CallCount("Initialize"), 1);
}

TEST_F(SpectroServices, WithoutSettingsNoInstanceAndNoDeviceCall) {
  WriteSettings("[System]\r\nTargetTemperature=-60\r\n");
  EXPECT_EQ(Message([] { TAndorServices::get(); }), "No INI file for Spectrometer");
  EXPECT_EQ(TAndorServices::Current(), nullptr);
  // The settings are opened before either library is touched, so a missing spectrograph name
  // leaves the devices alone.
  EXPECT_TRUE(sim.CallLog.isEmpty());
}

TEST_F(SpectroServices, AFailedInitialisationForgetsTheInstanceAndShutsTheCameraDown) {
  // This is the last call of the initialisation, so both devices are already up when it fails and
  // the checks below show that both are taken down again.
  sim.FailCall("ShamrockSetPixelWidth", 1, 20201);
  try {
    TAndorServices::get();
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Failed to initialize Andor services");
    // The device's refusal is kept as the cause.
    try {
      // Does nothing when the exception carries no cause, and the FAIL below then reports it. A
      // cause of another type escapes the inner catch and fails the test as well.
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const EShamrockError& cause) {
      EXPECT_STREQ(cause.what(), "ShamrockSetPixelWidth 26: 20201");
    }
  }
  EXPECT_EQ(TAndorServices::Current(), nullptr);
  EXPECT_FALSE(sim.CameraInitialized());
  EXPECT_FALSE(sim.SpectrographInitialized());
  // The planned failure is used up, so this attempt succeeds; it shows that the failed one left
  // nothing behind that blocks a new instance.
  EXPECT_NO_THROW(TAndorServices::get());
  EXPECT_TRUE(sim.SpectrographInitialized());
}

TEST_F(SpectroServices, AFailedShutdownStillFreesTheInstanceThenReports) {
  TAndorServices::get();
  // Set only after get(), because initialisation calls SetShutter too and would take the failure
  // in place of the shut-down.
  sim.FailCall("SetShutter", 1, 20013);
  EXPECT_EQ(Message([] { TAndorServices::Release(); }), "SetShutter 2 2 0 0: 20013");
  EXPECT_EQ(TAndorServices::Current(), nullptr);
  // The wrappers' destructors shut both devices down after all.
  EXPECT_FALSE(sim.CameraInitialized());
  EXPECT_FALSE(sim.SpectrographInitialized());
}

TEST_F(SpectroServices, CoolingMovesThroughItsStates) {
  TAndorServices& s = TAndorServices::get();
  TCoolingInfo c = s.getCoolingInfo();
  EXPECT_FALSE(c.isCoolerOn);
  EXPECT_EQ(c.state, 20034u);
  EXPECT_EQ(c.currentTemperature, 20);
  EXPECT_EQ(c.targetTemperature, -60);
  EXPECT_EQ(c.minRange, -80);
  EXPECT_EQ(c.maxRange, 20);
  s.StartCooling();
  // At gives -1 for an absent call, so CoolerON has to be found before its position is used in the
  // comparison of the order.
  EXPECT_GE(At("CoolerON"), 0);
  EXPECT_LT(At("SetTemperature -60"), At("CoolerON"));
  // 80 degrees at 2 degrees a second: within half a degree after 39.75 s, stable 10 s later.
  clock.Advance(20000);
  // 20 s at 2 degrees a second take 40 degrees off the starting 20, hence -20 and still on the way
  // to the target.
  c = s.getCoolingInfo();
  EXPECT_TRUE(c.isCoolerOn);
  EXPECT_EQ(c.state, 20037u);
  EXPECT_EQ(c.currentTemperature, -20);
  clock.Advance(25000);
  // At 45 s the target has been reached but the 10 s of waiting, which end at 49.75 s, are not
  // over. The next step to 50 s passes that point.
  c = s.getCoolingInfo();
  EXPECT_EQ(c.state, 20035u);
  EXPECT_EQ(c.currentTemperature, -60);
  clock.Advance(5000);
  EXPECT_EQ(s.getCoolingInfo().state, 20036u);
  // A new target is sent first, then stored.
  s.setTargetTemperature(-70);
  EXPECT_EQ(SettingsValue("TargetTemperature"), "-70");
  EXPECT_EQ(s.getCoolingInfo().state, 20037u);
  // -90 lies below the lower limit of -80. As the camera is asked before the file is written, its
  // refusal leaves the stored -70 in place.
  EXPECT_THROW(s.setTargetTemperature(-90), ECameraError);
  EXPECT_EQ(SettingsValue("TargetTemperature"), "-70");
  s.setCooling(false);
  EXPECT_EQ(s.getCoolingInfo().state, 20034u);
}

TEST_F(SpectroServices, GratingAndWavelengthChangeTheDeviceAndTheSettings) {
  sim.O.Gratings.push_back({1200.0f, "750nm", 0, 0});
  TAndorServices& s = TAndorServices::get();
  TTurretInfo t = s.getTurretInfo();
  EXPECT_EQ(t.gratingCount, 3);
  EXPECT_EQ(t.currentGrating, 1);
  EXPECT_EQ(t.targetGrating, 1);
  EXPECT_EQ(t.gratingInfo[0].id, "300_lines/mm,_500nm_blaze");
  EXPECT_EQ(t.gratingInfo[1].id, "600_lines/mm,_500nm_blaze");
  // The settings' grating table lists only two gratings, so this third text can come only from the
  // device.
  EXPECT_EQ(t.gratingInfo[2].id, "1200_lines/mm,_750nm_blaze");
  EXPECT_EQ(t.gratingInfo[2].lines, 1200.0f);
  s.setGrating(2);
  s.setWavelength(650.5f);
  EXPECT_EQ(sim.CurrentGrating(), 2);
  EXPECT_EQ(sim.CentreWavelength(), 650.5f);
  EXPECT_EQ(SettingsValue("CurrentGrating"), "2");
  EXPECT_EQ(SettingsValue("Wavelength"), "650.5");
  const TWavelengthInfo w = s.getWavelengthInfo();
  EXPECT_EQ(w.currentWavelength, 650.5f);
  EXPECT_EQ(w.targetWavelength, 650.5f);
  // The range is the wavelengths of the first and last detector pixel at the present centre, so it
  // moves with setWavelength.
  EXPECT_EQ(w.minRange, sim.PixelWavelength(0));
  EXPECT_EQ(w.maxRange, sim.PixelWavelength(1023));
  // A refused grating is not stored.
  EXPECT_THROW(s.setGrating(4), EShamrockError);
  EXPECT_EQ(SettingsValue("CurrentGrating"), "2");
  // A turret that reports more gratings than the record holds: the record keeps three.
  sim.O.Gratings.push_back({150.0f, "1000nm", 0, 0});
  t = s.getTurretInfo();
  EXPECT_EQ(t.gratingCount, 4);
  // Three queries for each of the two getTurretInfo calls. Asking for the fourth grating as well
  // would make seven and write past the record's three places.
  EXPECT_EQ(sim.CallCount("ShamrockGetGratingInfo"), 6);
}

TEST_F(SpectroServices, ReadoutIndexMapsToTheAmplifiersSpeeds) {
  TAndorServices& s = TAndorServices::get();
  // The third gain's text as its 30-byte buffer holds it.
  const QString kLong = "4x (low noise, high sensitivi";
  // With the EM amplifier the stored ReadoutIndex is one above the speed's index: 1 gives 0 and 4
  // gives 3, while 0 and 5 are out of range and fall back to 1, 10 MHz. With the conventional
  // amplifier the two are equal, and 2 falls back to 1, 1 MHz.
  const struct {
    int amplifier, readoutIndex, speedIndex;
    QStringList gains;
  } cases[] = {
      {0, 0, 1, {"1x", "2x", kLong}},  // out of range: 10 MHz
      {0, 1, 0, {"1x", "2x", kLong}},
      {0, 4, 3, {"1x", "2x"}},                                    // 30 MHz lacks the third gain
      {0, 5, 1, {"1x", "2x", kLong}},
      {1, 0, 0, {"2x", kLong}},          // 100 kHz lacks the first
      {1, 1, 1, {"1x", "2x", kLong}},
      {1, 2, 1, {"1x", "2x", kLong}},
  };
  for (const auto& c : cases) {
    WriteSettings(SpectroSettingsText({{"OutputAmplifier", QString::number(c.amplifier)},
                                       {"ReadoutIndex", QString::number(c.readoutIndex)}}));
    const THorizontalShiftInfo h = s.getHorizontalShiftInfo();
    EXPECT_EQ(h.EMMode, c.amplifier == 0);
    EXPECT_EQ(h.speedIndex, c.speedIndex) << c.amplifier << " " << c.readoutIndex;
    EXPECT_EQ(h.preampGains, c.gains) << c.amplifier << " " << c.readoutIndex;
  }
  // ReadoutIndex 0 with the EM amplifier goes back as 10 MHz.
  WriteSettings(SpectroSettingsText({{"OutputAmplifier", "0"}, {"ReadoutIndex", "0"}, {"DataHShiftSpeed", "x"}}));
  THorizontalShiftInfo h = s.getHorizontalShiftInfo();
  EXPECT_EQ(h.emSpeeds, QStringList({"1 MHz", "10 MHz", "20 MHz", "30 MHz"}));
  EXPECT_EQ(h.conventionalSpeeds, QStringList({"100 kHz", "1 MHz"}));
  EXPECT_EQ(h.EMGainModes, QStringList({"0 - 255", "0 - 4095", "Linear mode", "Real EM gain"}));
  EXPECT_EQ(h.minEMGainRange, 0);
  EXPECT_EQ(h.maxEMGainRange, 255);
  s.setHorizontalShiftInfo(h);
  EXPECT_EQ(SettingsValue("ReadoutIndex"), "2");
  // The speed is stored as seconds per shift, here 1 / 10 MHz = 1e-07; the unreadable "x" in the
  // file is replaced and did not disturb the reading, which goes by ReadoutIndex.
  EXPECT_EQ(SettingsValue("DataHShiftSpeed"), "1e-07");
  // The conventional amplifier flips the readout in the simulator: the image is flipped back.
  h.EMMode = false;
  h.speedIndex = 0;
  h.EMAdvanced = true;
  h.EMGainLevel = 20;
  sim.CallLog.clear();
  s.setHorizontalShiftInfo(h);
  EXPECT_EQ(sim.CallLog, QStringList({"SetOutputAmplifier 1", "IsReadoutFlippedByAmplifier 1", "SetImageFlip 1 0",
                                      "SetHSSpeed 1 0", "SetPreAmpGain 1", "SetEMAdvanced 1", "SetEMGainMode 0",
                                      "SetEMCCDGain 20"}));
  EXPECT_EQ(SettingsValue("OutputAmplifier"), "1");
  EXPECT_EQ(SettingsValue("ReadoutIndex"), "0");
  EXPECT_EQ(SettingsValue("DataHShiftSpeed"), "1e-05");
  EXPECT_EQ(SettingsValue("EMAdvanced"), "1");
  EXPECT_EQ(SettingsValue("Gain"), "20");
  // A speed the mapping lacks is refused before the camera hears of it.
  h.EMMode = true;
  // The EM amplifier has four speeds, so 3 is the last valid index.
  h.speedIndex = 4;
  sim.CallLog.clear();
  EXPECT_THROW(s.setHorizontalShiftInfo(h), std::runtime_error);
  EXPECT_TRUE(sim.CallLog.isEmpty());
}

TEST_F(SpectroServices, VerticalShiftAndModeRecords) {
  TAndorServices& s = TAndorServices::get();
  TVerticalShiftInfo v = s.getVerticalShiftInfo();
  EXPECT_EQ(v.speed, 1);
  EXPECT_EQ(v.speeds, std::vector<float>({0.3f, 0.5f, 0.9f, 1.7f, 3.3f}));
  EXPECT_EQ(v.fastestRecommendedSpeedIndex, 1);
  EXPECT_EQ(v.clockAmplitudes, QStringList({"Normal", "+1", "+2", "+3", "+4"}));
  v.speed = 3;
  v.clockAmplitude = 2;
  s.setVerticalShiftInfo(v);
  EXPECT_EQ(SettingsValue("DataVShiftSpeed"), "3");
  EXPECT_EQ(SettingsValue("VertClockAmp"), "2");
  // Modes 1 and 4 are chosen because they differ from what the getter must return, so a value
  // merely read from the file would show.
  WriteSettings(SpectroSettingsText({{"AcquisitionMode", "1"}, {"ReadoutMode", "4"}, {"TriggerMode", "1"}}));
  const TModeInfo m = s.getModeInfo();
  EXPECT_EQ(m.acquisitionMode, 3);  // always a kinetic series
  EXPECT_EQ(m.readoutMode, 0);      // with full vertical binning
  EXPECT_EQ(m.triggerMode, 1);
  EXPECT_EQ(m.horizontalBinSize, 1);
  EXPECT_EQ(m.maxHorizontalBinSize, 64);
  s.setModeInfo(m);
  EXPECT_EQ(SettingsValue("AcquisitionMode"), "3");
  EXPECT_EQ(SettingsValue("ReadoutMode"), "0");
  // The default -1 goes to the camera as it is, which refuses it; nothing is stored.
  WriteSettings(SpectroSettingsText({{"TriggerMode", QString()}}));
  // A null value makes SpectroSettingsText leave the key out, and the missing key then reads as
  // -1.
  EXPECT_EQ(Message([&] { s.setModeInfo(s.getModeInfo()); }), "SetTriggerMode -1: 20066");
  EXPECT_EQ(SettingsValue("TriggerMode"), "");
}

TEST_F(SpectroServices, CountConvertAsksTheCameraFirst) {
  TAndorServices& s = TAndorServices::get();
  s.setCountConvertInfo({1, 550.5f});
  EXPECT_EQ(SettingsValue("Mode"), "1");
  // Read through the service and not with SettingsValue, which ignores sections and would find the
  // "Wavelength" of [Spectrograph] first.
  EXPECT_EQ(s.getCountConvertInfo().wavelength, 550.5f);
  sim.CallLog.clear();
  EXPECT_EQ(Message([&] { s.setCountConvertInfo({2, 500.0f}); }), "IsCountConvertModeAvailable: 20992");
  EXPECT_EQ(sim.CallLog, QStringList({"IsCountConvertModeAvailable 2"}));
  EXPECT_EQ(SettingsValue("Mode"), "1");
}

TEST_F(SpectroServices, ExposureForATargetPeriodTakesTheOverheadOff) {
  TAndorServices& s = TAndorServices::get();
  // 0.02 s of readout on every cycle: 0.5 s frames need 0.48 s exposures (in single precision
  // 0.5 + (0.5 - (0.5f + 0.02f)) is 0.48000001907348633, python with struct 'f').
  const float t48 = s.estimateExposureTime(0.5f);
  EXPECT_FLOAT_EQ(t48, 0.48f);
  // The exact value pins the arithmetic to single precision; the tolerant comparison above would
  // accept a calculation in double.
  EXPECT_EQ(double(t48), 0.48000001907348633);
  EXPECT_EQ(sim.ExposureTime(), t48);
  float e, a, k;
  sim.RealTimings(e, a, k);
  EXPECT_NEAR(k, 0.5f, 1e-6);
  EXPECT_EQ(SettingsValue("ExposureTime"), "0.480000019073486");  // widened
  const TTimingInfo t = s.getTimingInfo();
  EXPECT_EQ(t.exposureTime, t48);
  // The cycle time asked for is the exposure itself; the camera lengthens it by its readout to the
  // real 0.5 s.
  EXPECT_EQ(t.kineticCycleTime, t48);
  EXPECT_NEAR(t.realKineticCycleTime, 0.5f, 1e-6);
  // The overhead alone is longer than the frame: refused before a time below zero goes out.
  sim.CallLog.clear();
  // A 0.01 s exposure gives a 0.03 s cycle, and 0.01 + (0.01 - 0.03) = -0.01 is the time that must
  // not be sent.
  EXPECT_EQ(Message([&] { s.estimateExposureTime(0.01f); }), "Target kinetics rate not reachable");
  for (const QString& c : sim.CallLog) EXPECT_FALSE(c.startsWith("SetExposureTime -")) << c.toStdString();
  // NAN needs its own case, since every ordered comparison with it is false and a plain "not above
  // zero" check could let it through. The empty log shows that the refusal comes before any call.
  for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
    sim.CallLog.clear();
    EXPECT_EQ(Message([&] { s.estimateExposureTime(bad); }), "Target kinetics rate not reachable");
    EXPECT_TRUE(sim.CallLog.isEmpty());
  }
  // Exposures in steps of 0.05 s: 0.5 s frames cannot be had.
  sim.O.fExposureStepS = 0.05f;
  // With the 0.02 s overhead the nearest cycles are 0.47 s and 0.52 s, from exposures of 0.45 s
  // and 0.5 s.
  EXPECT_EQ(Message([&] { s.estimateExposureTime(0.5f); }), "Target kinetics rate not reachable");
}

TEST_F(SpectroServices, AnAcquisitionRunsOnTheProgramClock) {
  TAndorServices& s = TAndorServices::get();
  Prepare(50, 0.2f);
  EXPECT_EQ(sim.NumberKinetics(), 50);
  EXPECT_NEAR(sim.ExposureTime(), 0.18f, 1e-6);
  s.startAcquisition();
  EXPECT_EQ(Message([&] { s.startAcquisition(); }), "Camera not idle");
  clock.Advance(5000);
  EXPECT_FALSE(s.isIdle());
  TAcquisitionProgressInfo p = s.getAcquisitionProgressInfo();
  // 5000 ms of 200 ms frames make 25. With one accumulation per frame, the three counters agree.
  EXPECT_EQ(p.kineticSeries, 25);
  EXPECT_EQ(p.images, 25);
  EXPECT_EQ(p.accumulations, 25);
  // Stops at 9999 ms, one short of the end of frame 50: only finished frames count, and the camera
  // stays busy until the last millisecond.
  clock.Advance(4999);
  EXPECT_EQ(s.getAcquisitionProgressInfo().kineticSeries, 49);
  EXPECT_FALSE(s.isIdle());
  clock.Advance(1);
  EXPECT_TRUE(s.isIdle());
  EXPECT_EQ(s.getAcquisitionProgressInfo().kineticSeries, 50);
  // Abort stops a series part way; the frames so far stay; a new series starts.
  s.startAcquisition();
  clock.Advance(2100);
  s.abortAcquisition();
  EXPECT_TRUE(s.isIdle());
  // 2100 ms hold ten whole frames and half of the eleventh, which is dropped.
  EXPECT_EQ(s.getAcquisitionProgressInfo().kineticSeries, 10);
  clock.Advance(5000);
  EXPECT_EQ(s.getAcquisitionProgressInfo().kineticSeries, 10);
  EXPECT_THROW(s.abortAcquisition(), ECameraError);  // nothing to abort
  s.startAcquisition();
  clock.Advance(10000);
  EXPECT_TRUE(s.isIdle());
  EXPECT_EQ(s.getAcquisitionProgressInfo().kineticSeries, 50);
}

TEST_F(SpectroServices, TheFourFilesOfAnAcquisition) {
  TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
  WriteSettings(SpectroSettingsText({{"NumberinKineticSeries", "3"}, {"AccumulateCycleTime", "0,2"},
                                     {"KineticCycleTime", "0,2"}, {"ExposureTime", "0,18"}})
                    .replace("HorizontalBin=1", "HorizontalBin=4"));
  TAndorServices& s = TAndorServices::get();
  Acquire(3, 0.5f);
  const std::vector<qint32> data = sim.AcquiredData();
  // Four pixels are binned into one value, so a frame has 1024 / 4 = 256 values.
  ASSERT_EQ(data.size(), 256u * 3u);
  EXPECT_EQ(s.getBufferSize(), 768);

  float wlStart = 0, wlEnd = 0;
  const QString sif = File("Quartz_01_02_03_TL.sif");
  s.saveAcquisition(sif, wlStart, wlEnd);
  EXPECT_EQ(wlStart, sim.PixelWavelength(0));
  EXPECT_EQ(wlEnd, sim.PixelWavelength(1023));
  TSifContents contents;
  QString error;
  ASSERT_TRUE(DecodeSif(TTempMachine::ReadFile(sif), contents, &error)) << error.toStdString();
  EXPECT_EQ(contents.nPixelsPerFrame, 256u);
  EXPECT_EQ(contents.nFrames, 3u);
  EXPECT_EQ(contents.Data, data);

  bool crlf = false;
  const QStringList calib = Lines(File("Quartz_01_02_03_TL.calib"), &crlf);
  EXPECT_TRUE(crlf);
  // One line for each detector pixel, whatever the binning; the 256 binned values do not shorten
  // this file.
  ASSERT_EQ(calib.size(), 1024);
  for (int i : {0, 1, 511, 1023}) {
    QString expected = QString::number(double(sim.PixelWavelength(i)), 'f', 4);
    EXPECT_EQ(calib[i], expected.replace('.', ',')) << i;
  }
  const QStringList coeff = Lines(File("Quartz_01_02_03_TL.coeff"), &crlf);
  EXPECT_TRUE(crlf);
  ASSERT_EQ(coeff.size(), 4);
  float a, b, c, d;
  sim.Coefficients(a, b, c, d);
  const float coefficients[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    // Exact equality means the text must carry enough digits to give back the same float, and must
    // use the decimal comma.
    EXPECT_EQ(QLocale(QLocale::German, QLocale::Germany).toFloat(coeff[i], &ok), coefficients[i]) << coeff[i].toStdString();
    EXPECT_TRUE(ok);
  }

  std::vector<qint64> tl, spectrum;
  s.getSummaryCurves(tl, spectrum, "unused", File("Quartz_01_02_03_TL.asc"));
  // The .asc name only supplies the base name; the table goes to the .txt beside it.
  EXPECT_FALSE(QFileInfo::exists(File("Quartz_01_02_03_TL.asc")));
  const QStringList txt = Lines(File("Quartz_01_02_03_TL.txt"), &crlf);
  EXPECT_TRUE(crlf);
  ASSERT_EQ(txt.size(), 256);
  for (int p : {0, 1, 100, 255}) {
    const QStringList fields = txt[p].split('\t');
    ASSERT_EQ(fields.size(), 4);
    // A binned value gets the wavelength of its third pixel: value 100 covers pixels 400 to 403
    // and takes 402. The last, 255, takes 1022 and stays inside the calibration.
    QString wl = QString::number(double(sim.PixelWavelength(4 * p + 2)), 'f', 4);
    EXPECT_EQ(fields[0], wl.replace('.', ','));
    // The data lie frame after frame, so value 100 of the third frame is at 2 * 256 + 100 = 612.
    for (int f = 0; f < 3; ++f) EXPECT_EQ(fields[f + 1].toLongLong(), data[size_t(f * 256 + p)]);
  }
  ASSERT_EQ(tl.size(), 3u);
  ASSERT_EQ(spectrum.size(), 256u);
  for (int f = 0; f < 3; ++f) {
    qint64 sum = 0;
    for (int p = 0; p < 256; ++p) sum += data[size_t(f * 256 + p)];
    EXPECT_EQ(tl[size_t(f)], sum);
  }
  for (int p : {0, 128, 255})
    EXPECT_EQ(spectrum[size_t(p)], qint64(data[size_t(p)]) + data[size_t(256 + p)] + data[size_t(512 + p)]);
  // The glow curve peaks in the middle frame.
  EXPECT_GT(tl[1], tl[0]);
  EXPECT_GT(tl[1], tl[2]);
}

TEST_F(SpectroServices, SavingToAnExistingNameWritesNothing) {
  TAndorServices& s = TAndorServices::get();
  Acquire(50, 0.2f);
  const QString sif = File("old.sif");
  TTempMachine::WriteFile(sif, "an earlier run");
  float lo = 0, hi = 0;
  EXPECT_EQ(Message([&] { s.saveAcquisition(sif, lo, hi); }), "File already exists. Cannot overwrite.");
  EXPECT_EQ(TTempMachine::ReadFile(sif), "an earlier run");
  // The name is checked before the camera is asked to save, and the two companion files must not
  // appear either.
  EXPECT_EQ(sim.CallCount("SaveAsSif"), 0);
  EXPECT_FALSE(QFileInfo::exists(File("old.calib")));
  EXPECT_FALSE(QFileInfo::exists(File("old.coeff")));
}

TEST_F(SpectroServices, SizesThatCannotBeReadAreRefused) {
  TAndorServices& s = TAndorServices::get();
  const struct {
    const char* bin;
    const char* series;
  } cases[] = {{"0", "50"}, {"-2", "50"}, {"1", "0"}, {"1", "-1"}, {"2048", "50"}};
  // A bin of 0 cannot divide the detector's width, and 2048 leaves 1024 / 2048 = 0 values per
  // frame. Both the buffer size and the curves must refuse, as both depend on these sizes.
  for (const auto& c : cases) {
    WriteSettings(SpectroSettingsText({{"NumberinKineticSeries", c.series}}).replace("HorizontalBin=1",
                                                                                      QByteArray("HorizontalBin=") + c.bin));
    EXPECT_THROW(s.getBufferSize(), std::runtime_error) << c.bin << " " << c.series;
    std::vector<qint64> tl, spectrum;
    EXPECT_THROW(s.getSummaryCurves(tl, spectrum, "", File("x.asc")), std::runtime_error);
  }
  WriteSettings(SpectroSettingsText({{"NumberinKineticSeries", "3000000"}}));
  // 3000000 * 1024 = 3072000000 is above the 32-bit limit of 2147483647; a product taken in int
  // would overflow before it could be checked.
  EXPECT_EQ(Message([&] { s.getBufferSize(); }), "An acquisition of 3000000 frames of 1024 values is too large");
}

TEST_F(SpectroServices, ADetectorWiderThanTheCalibrationIsRefused) {
  sim.O.nXPixels = 2048;
  // Binned by two, a frame has 1024 values, as many as there are calibration wavelengths. The
  // refusal must therefore go by detector pixels, not by values.
  WriteSettings(SpectroSettingsText({{"NumberinKineticSeries", "2"}}).replace("HorizontalBin=1", "HorizontalBin=2"));
  TAndorServices& s = TAndorServices::get();
  Acquire(2, 0.5f);
  std::vector<qint64> tl, spectrum;
  EXPECT_EQ(Message([&] { s.getSummaryCurves(tl, spectrum, "", File("wide.asc")); }),
            "The detector's 2048 pixels reach past the 1024 calibration wavelengths");
  EXPECT_FALSE(QFileInfo::exists(File("wide.txt")));
}

TEST_F(SpectroServices, SumsOfCountsGoBeyond32Bits) {
  // Every value 2,000,000,000 (bias 5e8 over four binned pixels, no signal).
  sim.O.fBias = 5e8;
  sim.O.fPeakRate = 0;
  // Four pixels of 5e8 make 2e9, which still fits a 32-bit count (limit 2147483647), while the sum
  // of just two such values does not.
  WriteSettings(SpectroSettingsText({{"NumberinKineticSeries", "3"}}).replace("HorizontalBin=1", "HorizontalBin=4"));
  TAndorServices& s = TAndorServices::get();
  Acquire(3, 0.5f);
  std::vector<qint64> tl, spectrum;
  s.getSummaryCurves(tl, spectrum, "", File("big.asc"));
  ASSERT_EQ(tl.size(), 3u);
  EXPECT_EQ(tl[0], 512000000000LL);     // 256 x 2e9
  EXPECT_EQ(spectrum[17], 6000000000LL);  // 3 x 2e9
}

TEST_F(SpectroServices, CallsAndStatesGoToTheTrace) {
  // Capturing starts before get(), or the lines of the initialisation would be lost. The pattern
  // puts the level before the text, so the level of each line is checked too.
  TLogCapture log("%l %v");
  TAndorServices& s = TAndorServices::get();
  s.getCoolingInfo();
  s.isIdle();
  log.Stop();
  const QString text = QString::fromStdString(log.Text());
  for (const QString& line :
       {QString("debug [TAndorServices.Init] called"),
        QString("debug [TAndorCamera.CheckApiResult] called for: SetShutter 1 1 0 0"),
        QString("trace [DebugOutput] ") + QString(30, '>') + "SetShutter 1 1 0 0",
        QString("debug [TShamrock.CheckApiResult] called for: ShamrockSetPixelWidth 26"),
        QString("trace [DebugOutput] ") + QString(50, '>') + " THIS CAMERA CAN USE FRAME TRANSFER WITH FVB",
        QString("debug [TAndorServices.getCoolingInfo] On: 0, State: 20034, Current: 20, Target: -60, Min: -80, Max: 20"),
        QString("debug [TAndorServices.isIdle] called"), QString("debug [TAndorCamera.GetStatus] Status: 20073")})
    EXPECT_TRUE(text.contains(line + "\n")) << line.toStdString();
}
