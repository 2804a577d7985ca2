/*
 * Runs an EMCCD camera through the PVCAM library: connection, parameters, cooling, frame series
 * and the pictures made from them. A series is set up with one buffer for all its frames. The
 * library's callback counts frames as they arrive, and a timer turns that count and the
 * acquisition status into progress, finish or time-out flags for the caller to watch. Connect and
 * the parameter calls come before a start, and pictures must be saved or shown before the series
 * is ended, because ending it frees the buffer. Most failures are logged with the library's error
 * and thrown as EEMCCDError.
 */
#include "attachments/emccd/emccd_camera.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <new>

#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/pvcam.h"
#include "attachments/emccd/tiff_pages.h"
#include "link/log.h"
#include "platform/clock.h"
#include "platform/numfmt.h"

using namespace emccdlib;

// One parameter write. It stands outside the unnamed namespace because the class's SetParams has
// it in its signature.
struct TParamStep {
  uint32_t nParam;
  int64_t nValue;
  const char* sFailure;  // nullptr: the result is ignored
};

namespace {

const QString kDegrees = QStringLiteral(" \u00B0C");

// Temperatures are whole hundredths of a degree here and in the settings, so -7000 is shown as -70
// °C.
QString Hundredths(int64_t t) { return FloatToStr(double(t) / 100.0) + kDegrees; }

}  // namespace

TEMCCDLogic::TEMCCDLogic(QObject* parent) : QObject(parent) {
  OSLTimer.OnTimer = [this] { OSLTimerTimer(); };
  coolTimer.OnTimer = [this] { coolTimerTimer(); };
}

// Nothing here uses Raise, since an exception leaving a destructor ends the program; library
// failures are ignored. The timers stop first so that no handler meets a closed camera, and the
// series ends before the camera it runs on is closed.
TEMCCDLogic::~TEMCCDLogic() {
  OSLTimer.Stop();
  coolTimer.Stop();
  EndSeriesQuietly();
  if (bConnected) {
    Pvcam().pl_cam_close(hCam);
    bConnected = false;
  }
  if (bInitialised) Pvcam().pl_pvcam_uninit();
}

void TEMCCDLogic::Trace(const char* method, const QString& text) const {
  LogDebug(QStringLiteral("TfrmEMCCD.") + QLatin1String(method), text);
}

// Logs the library's own code and message, but throws only the given text. It never returns, and
// callers rely on that to leave their state flags unchanged when a step fails.
void TEMCCDLogic::Raise(const QString& text) {
  const int16_t code = Pvcam().pl_error_code();
  LogError(QStringLiteral("TfrmEMCCD"),
           text + QStringLiteral(" (%1: %2)").arg(code).arg(Pvcam().pl_error_message(code)));
  throw EEMCCDError(text);
}

// ---- Connection --------------------------------------------------------------------------------

void TEMCCDLogic::ConnectEMCCD() {
  Trace("ConnectEMCCD");
  if (bConnected) {
    LogInfo(QStringLiteral("TfrmEMCCD.ConnectEMCCD"), QStringLiteral("already connected to ") + sCamName);
    return;
  }
  TPvcam& lib = Pvcam();
  // Nothing is open yet if this fails, so Raise is enough. Later failures go through failInit,
  // which also closes the library.
  if (!lib.pl_pvcam_init()) Raise(QStringLiteral("Fail to initialize the EMCCD"));
  bInitialised = true;
  // A failure after the library was initialised closes it again, so the next attempt can work.
  const auto failInit = [&](const QString& text) {
    // The code is fetched before the library is closed, while it still belongs to the call that
    // failed.
    const int16_t code = lib.pl_error_code();
    LogError(QStringLiteral("TfrmEMCCD"), text + QStringLiteral(" (%1: %2)").arg(code).arg(lib.pl_error_message(code)));
    lib.pl_pvcam_uninit();
    bInitialised = false;
    throw EEMCCDError(text);
  };
  int16_t total = 0;
  if (!lib.pl_cam_get_total(total)) failInit(QStringLiteral("Fail to get the EMCCD number"));
  nCameras = total;
  if (total < 1) failInit(QStringLiteral("No EMCCD camera found"));
  QString name;
  // The last camera in the list is taken: with two cameras, index 1.
  if (!lib.pl_cam_get_name(int16_t(total - 1), name)) failInit(QStringLiteral("Fail to get the EMCCD name"));
  sCamName = name.left(kCamNameLen);
  View.EMCCDName = sCamName;
  emit Changed();
  int16_t h = -1;
  if (!lib.pl_cam_open(sCamName, h, kOpenExclusive)) failInit(QStringLiteral("Fail to open the EMCCD"));
  hCam = h;
  bConnected = true;
}

// Each flag is cleared only after its step succeeded. If a step throws, a later call takes up from
// there: with the camera closed but the library still open, only the library is closed.
void TEMCCDLogic::DisconnectEMCCD() {
  Trace("DisconnectEMCCD");
  OSLTimer.Stop();
  coolTimer.Stop();
  if (!bConnected && !bInitialised) {
    LogInfo(QStringLiteral("TfrmEMCCD.DisconnectEMCCD"), QStringLiteral("not connected"));
    return;
  }
  EndSeriesQuietly();
  TPvcam& lib = Pvcam();
  if (bConnected) {
    if (!lib.pl_cam_close(hCam)) Raise(QStringLiteral("Fail to close the EMCCD"));
    bConnected = false;
    hCam = -1;
  }
  if (!lib.pl_pvcam_uninit()) Raise(QStringLiteral("Fail to finish the EMCCD"));
  bInitialised = false;
  // Waits one second of program time in ticks of 50 ms, so a caller that reconnects at once does
  // so at least that much later.
  const qint64 start = Clock().NowMs();
  while (Clock().NowMs() - start < 1000) Clock().Tick(50);
}

// ---- Parameters --------------------------------------------------------------------------------

void TEMCCDLogic::SetParams(const TParamStep* steps, int count) {
  if (!bConnected) throw EEMCCDError(QStringLiteral("The EMCCD is not connected"));
  // The steps run in table order, and the first failure that has a text throws. The steps before
  // it stay set in the camera.
  for (int i = 0; i < count; ++i) {
    const bool ok = Pvcam().pl_set_param(hCam, steps[i].nParam, steps[i].nValue);
    if (!ok && steps[i].sFailure) Raise(QString::fromUtf8(steps[i].sFailure));
  }
}

void TEMCCDLogic::InitEMCCD() {
  Trace("InitEMCCD");
  const TEMCCDInfo& s = EMCCDSettings();
  // The order matters at the end of the table: the feature and then the parameter index select
  // what the parameter value is written to.
  const TParamStep steps[] = {
      {kParamClearMode, s.ClearingMode, "Fail to set clear mode"},
      {kParamParallelClocking, 1, "Fail to set parallel clocking mode."},
      {kParamReadoutPort, s.EMMode ? 0 : 1, "Fail to set readout port."},
      {kParamSpeedIndex, s.ReadOutSpeed, "Fail to set readout speed."},
      {kParamGainIndex, s.GainIndex, "Fail to set gain index."},
      {kParamEMGain, s.EMGain, "Fail to set EMGain."},
      {kParamPPFeature, 3, "Fail to set PP Index."},
      {kParamPPParamIndex, 30, nullptr},
      {kParamPPParamValue, s.QuantView ? 1 : 0, "Fail to set QV."},
  };
  SetParams(steps, int(std::size(steps)));
}

// A picture uses a fixed readout port and speed and writes 0 as the last value, whatever the
// settings say for a series. EM gain is not written, so it keeps its earlier value. InitEMCCD has
// to run again before a series that should follow the settings.
void TEMCCDLogic::InitCaptureEMCCD() {
  Trace("InitCaptureEMCCD");
  const TEMCCDInfo& s = EMCCDSettings();
  const TParamStep steps[] = {
      {kParamClearMode, s.ClearingMode, "Fail to set clear mode."},
      {kParamParallelClocking, 1, "Fail to set parallel clocking mode."},
      {kParamReadoutPort, 1, "Fail to set readout port."},
      {kParamSpeedIndex, 0, "Fail to set readout speed."},
      {kParamGainIndex, s.GainIndex, "Fail to set gain index."},
      {kParamPPFeature, 3, "Fail to set PP Index."},
      {kParamPPParamIndex, 30, nullptr},
      {kParamPPParamValue, 0, "Fail to set PP Param."},
  };
  SetParams(steps, int(std::size(steps)));
}

void TEMCCDLogic::InitTempEMCCD() {
  Trace("InitTempEMCCD");
  const TEMCCDInfo& s = EMCCDSettings();
  const TParamStep steps[] = {{kParamTempSetPoint, s.SetTemperature, "Fail to set Temperature."}};
  SetParams(steps, 1);
  // The set point is kept for coolTimerTimer, so a later change of the settings does not move the
  // target of a cooling wait already running.
  nSetPoint = s.SetTemperature;
  CoolTimeOut = false;
  if (s.CoolControl) {
    // The count of timer calls starts again here, because the series timer advances the same
    // member.
    TimePassed = 0;
    View.SetTemperatureText = Hundredths(s.SetTemperature);
    IsTempControlled = false;
    coolTimer.Start();
  } else {
    // Without cooling control nobody waits for the sensor, so the temperature counts as reached at
    // once.
    IsTempControlled = true;
  }
  emit Changed();
}

// ---- Series ------------------------------------------------------------------------------------

void TEMCCDLogic::StartOSLEMCCD(double OSLtimeRes, int OSLChannel) {
  Trace("StartOSLEMCCD");
  Trace("StartOSLEMCCD", QStringLiteral("%1 frames of %2 s").arg(OSLChannel).arg(OSLtimeRes));
  if (OSLChannel == 0) {
    // No frames are expected: nothing starts and the later save is skipped.
    zeroDataPoints = true;
    IsOSLFinished = true;
    TLOSLTimeout = false;
    LogInfo(QStringLiteral("TfrmEMCCD.StartOSLEMCCD"), QStringLiteral("no frames requested"));
    return;
  }
  if (OSLChannel < 0 || OSLChannel > kMaxFrames)
    throw EEMCCDError(QStringLiteral("The number of EMCCD frames must lie in 1..%1, not %2.")
                          .arg(kMaxFrames)
                          .arg(OSLChannel));
  const double ms = OSLtimeRes * 1000.0;
  // NaN and infinity are refused here, before the value is rounded and cast to int, where they
  // would have no valid result.
  if (!std::isfinite(ms) || ms < 0.5 || ms > kMaxExposureMs)
    throw EEMCCDError(QStringLiteral("The EMCCD exposure time must lie in 1 ms..%1 s.").arg(kMaxExposureMs / 1000));
  // For example, 50 frames of 0.1 s give an exposure of 100 ms and a measuring time of 0.1 * 50 +
  // 1 = 6 s. That time is reported in the time-out warning.
  StartSeries(OSLChannel, int(Round(ms)), false, OSLtimeRes * OSLChannel + 1);
}

void TEMCCDLogic::StartCapture() {
  Trace("StartCapture");
  const int t = EMCCDSettings().CaptureTime;
  if (t < 1 || t > kMaxExposureMs)
    throw EEMCCDError(QStringLiteral("The EMCCD capture time must lie in 1..%1 ms, not %2.").arg(kMaxExposureMs).arg(t));
  // Three frames are taken, but showing and saving a picture use only the first one in the buffer.
  StartSeries(3, t, true, 1000);
}

// Common start of series and pictures. All range checks come before any state changes, so a
// refused request leaves a running series and its frames untouched.
void TEMCCDLogic::StartSeries(int frames, int exposureMs, bool capture, double measureTime) {
  if (!bConnected) throw EEMCCDError(QStringLiteral("The EMCCD is not connected"));
  const TEMCCDInfo& s = EMCCDSettings();
  if (s.Binning < 1 || s.Binning > 4)
    throw EEMCCDError(QStringLiteral("The EMCCD binning must lie in 1..4, not %1.").arg(s.Binning));
  TRegion region;
  // The limits are clamped before the cast to 16 bits; a negative setting would otherwise wrap to
  // a large pixel number.
  region.nSerialFirst = uint16_t(std::clamp(s.PixelsXmin, 0, kSensorWidth - 1));
  region.nSerialLast = uint16_t(std::clamp(s.PixelsXmax, 0, kSensorWidth - 1));
  region.nParallelFirst = uint16_t(std::clamp(s.PixelsYmin, 0, kSensorHeight - 1));
  region.nParallelLast = uint16_t(std::clamp(s.PixelsYmax, 0, kSensorHeight - 1));
  region.nSerialBin = region.nParallelBin = uint16_t(s.Binning);
  // The size comes from the unclamped upper limits and must fit into the clamped region, so limits
  // beyond the sensor are refused below. For example, PixelsXmax 511 with binning 2 gives 512 / 2
  // = 256 pixels.
  const int w = int(Trunc(double(s.PixelsXmax + 1) / s.Binning));
  const int h = int(Trunc(double(s.PixelsYmax + 1) / s.Binning));
  if (w < 1 || h < 1 || w > region.Width() || h > region.Height())
    throw EEMCCDError(QStringLiteral("The EMCCD region is not on the sensor."));
  // Two bytes per pixel, calculated in 64 bits so that the product cannot overflow an int. Ten
  // frames of 256 x 256 need 1310720 bytes.
  const uint64_t bytes = uint64_t(frames) * uint64_t(w) * uint64_t(h) * 2;
  if (bytes > kMaxSeriesBytes)
    throw EEMCCDError(QStringLiteral("%1 EMCCD frames of %2 x %3 pixels need %4 MB, more than the %5 MB allowed.")
                          .arg(frames)
                          .arg(w)
                          .arg(h)
                          .arg(bytes >> 20)
                          .arg(kMaxSeriesBytes >> 20));
  if (bSeries) {
    LogWarn(QStringLiteral("TfrmEMCCD.StartOSLEMCCD"), QStringLiteral("the previous series had not ended; it is ended now"));
    EndSeriesQuietly();
  }
  TPvcam& lib = Pvcam();
  // Counters and flags.
  OSLTimer.Stop();
  // Reset before the callback is registered, so no frame of the new series is lost from the count.
  nFramesCounted.store(0);
  IsOSLFinished = false;
  TimePassed = 0;
  TLOSLTimeout = false;
  IsReadyCopyBMP = false;
  IsCopyBMP = capture;
  zeroDataPoints = false;
  sTimerError.clear();
  CopyBMP = QImage();
  View.OSLProgress = 0;
  nLastCounted = 0;
  nStallCount = 0;
  bReadoutBegun = false;
  // The region, the frames and the exposure, fixed for this series.
  nFramesExpected = frames;
  nWidth = w;
  nHeight = h;
  nExposureMs = exposureMs;
  // The settings may change while frames arrive; the preview uses the value from the start of the
  // series.
  bSeriesQuantView = s.QuantView;
  TLOSLMeasureTime = measureTime;
  // The series set up, its frame buffer and its end-of-frame callback, and started.
  int16_t status = 0;
  uint64_t arrived = 0;
  lib.pl_exp_check_status(hCam, status, arrived);
  if (!lib.pl_exp_init_seq()) Raise(QStringLiteral("Fail to init seq"));
  // Set right after the sequence is initialised, because EndSeriesQuietly does nothing while this
  // is false.
  bSeries = true;
  // A failure from here on ends the sequence again, so that the next start can work.
  const auto fail = [&](const QString& text) {
    // The code is read before the clean-up, whose own library calls could replace it.
    const int16_t code = lib.pl_error_code();
    LogError(QStringLiteral("TfrmEMCCD"), text + QStringLiteral(" (%1)").arg(lib.pl_error_message(code)));
    EndSeriesQuietly();
    throw EEMCCDError(text);
  };
  uint64_t byteCount = 0;
  if (!lib.pl_exp_setup_seq(hCam, uint16_t(frames), region, kModeTriggerFirst, uint32_t(exposureMs), byteCount))
    fail(QStringLiteral("Fail to setup seq"));
  arrived = 0;
  lib.pl_exp_check_status(hCam, status, arrived);
  // The library may ask for more than the plain pixel size, so the larger figure counts. The limit
  // below leaves it 1 MB on top of the allowed series size.
  const uint64_t need = std::max(byteCount, bytes);
  if (need > kMaxSeriesBytes + (uint64_t(1) << 20)) fail(QStringLiteral("Fail to setup seq"));
  // The division rounds up, so an odd byte count still fits: 5 bytes take 3 elements. The memory
  // is not cleared, which is why readers check the frame count before they use it. With nothrow, a
  // lack of memory gives null and the failure path below still ends the sequence.
  FrameBuffer.reset(new (std::nothrow) uint16_t[size_t((need + 1) / 2)]);
  if (!FrameBuffer) fail(QStringLiteral("Not enough memory for the EMCCD frames"));
  nBufferBytes = size_t(need);
  // Registered before the start, so that the first frame is counted too.
  if (!lib.pl_cam_register_callback(hCam, kEventEndFrame, [this] { EOFcounter(); }))
    fail(QStringLiteral("Fail to register callback %1").arg(lib.pl_error_code()));
  bCallback = true;
  if (!lib.pl_exp_start_seq(hCam, FrameBuffer.get(), nBufferBytes))
    fail(QStringLiteral("Fail to start seq %1").arg(lib.pl_error_code()));
  // A series watches itself; a picture's timer starts with its light.
  if (!capture) OSLTimer.Start();
  emit Changed();
}

// Called by the library for each finished frame, possibly on its own thread. It therefore changes
// only the atomic counter and leaves the view to the timer. fetch_add returns the old value, hence
// the + 1 for the log.
void TEMCCDLogic::EOFcounter() {
  const int n = nFramesCounted.fetch_add(1) + 1;
  LogTrace(QStringLiteral("TfrmEMCCD.EOFcounter"), QStringLiteral("called. EOFcount: %1").arg(n));
}

// Ends a series and reports every failing step. The flags are cleared as each step succeeds, so a
// second call does not deregister the callback twice. The buffer is freed last, once the library
// has finished with it; SaveImage finds no frames after this.
void TEMCCDLogic::EndOSLEMCCD() {
  Trace("EndOSLEMCCD");
  OSLTimer.Stop();
  if (!bSeries) {
    LogInfo(QStringLiteral("TfrmEMCCD.EndOSLEMCCD"), QStringLiteral("no series to end"));
  } else {
    TPvcam& lib = Pvcam();
    if (bCallback) {
      if (!lib.pl_cam_deregister_callback(hCam, kEventEndFrame)) Raise(QStringLiteral("Fail to _pl_cam_deregister_callback"));
      bCallback = false;
    }
    if (!lib.pl_exp_finish_seq(hCam)) Raise(QStringLiteral("Fail to _pl_exp_finish_seq"));
    if (!lib.pl_exp_uninit_seq()) Raise(QStringLiteral("Fail to _pl_exp_uninit_seq"));
    bSeries = false;
    ReleaseBuffer();
  }
  View.OSLProgress = 0;
  View.CapturedFrames.clear();
  emit Changed();
}

// Stops everything, including the connection: ConnectEMCCD must run again before the next series.
// Only a failed abort of the exposure, close or uninit is thrown.
void TEMCCDLogic::abortEMCCD() {
  Trace("abortEMCCD");
  OSLTimer.Stop();
  if (!bConnected) {
    LogInfo(QStringLiteral("TfrmEMCCD.abortEMCCD"), QStringLiteral("not connected"));
    View.OSLProgress = 0;
    View.CapturedFrames.clear();
    emit Changed();
    return;
  }
  TPvcam& lib = Pvcam();
  if (bSeries) {
    if (!lib.pl_exp_abort(hCam, kStateNoChange)) Raise(QStringLiteral("Fail to _pl_exp_abort"));
    // The frame thread has stopped: no callback comes any more.
    if (bCallback) lib.pl_cam_deregister_callback(hCam, kEventEndFrame);
    bCallback = false;
    lib.pl_exp_uninit_seq();
    bSeries = false;
  }
  ReleaseBuffer();
  View.OSLProgress = 0;
  View.CapturedFrames.clear();
  emit Changed();
  if (!lib.pl_cam_close(hCam)) Raise(QStringLiteral("Fail to close the EMCCD"));
  bConnected = false;
  hCam = -1;
  if (!lib.pl_pvcam_uninit()) Raise(QStringLiteral("Fail to finish the EMCCD"));
  bInitialised = false;
}

// Ends a series without ever throwing, for the destructor, for disconnecting and for a failed or
// repeated start. Calling it with no series does nothing.
void TEMCCDLogic::EndSeriesQuietly() {
  if (!bSeries) return;
  TPvcam& lib = Pvcam();
  int16_t status = 0;
  uint64_t arrived = 0;
  // An exposure that is still running, or whose status cannot be read, is aborted first, so that
  // the library no longer writes into the buffer when it is freed.
  if (!lib.pl_exp_check_status(hCam, status, arrived) || (status != esComplete && status != esFailed))
    lib.pl_exp_abort(hCam, kStateNoChange);
  if (bCallback) lib.pl_cam_deregister_callback(hCam, kEventEndFrame);
  bCallback = false;
  lib.pl_exp_finish_seq(hCam);
  lib.pl_exp_uninit_seq();
  bSeries = false;
  ReleaseBuffer();
}

void TEMCCDLogic::ReleaseBuffer() {
  FrameBuffer.reset();
  nBufferBytes = 0;
}

// ---- Timers ------------------------------------------------------------------------------------

void TEMCCDLogic::OSLTimerTimer() {
  // Exceptions are caught here rather than left to the timer, which would merely log them. The
  // handlers set sTimerError and the time-out flag, so whoever waits for the series sees that it
  // ended.
  try {
    ++TimePassed;
    LogTrace(QStringLiteral("TfrmEMCCD.OSLTimerTimer"), QStringLiteral("called. TimePassed: %1").arg(TimePassed));
    int16_t status = esNotActive;
    uint64_t arrived = 0;
    if (!bSeries || !Pvcam().pl_exp_check_status(hCam, status, arrived)) {
      LogError(QStringLiteral("TfrmEMCCD.OSLTimerTimer"),
               QStringLiteral("the acquisition status cannot be read (%1)").arg(Pvcam().pl_error_code()));
      // An unreadable status is treated as a failed readout. The series then counts as finished,
      // not as timed out.
      status = esFailed;
    }
    // This time-out covers a series that never began. Once a readout has been seen, the stall
    // check further down takes over.
    if (status == esNotActive && TimePassed >= kStartTimeOutTicks && !bReadoutBegun) {
      LogWarn(QStringLiteral("TfrmEMCCD.OSLTimerTimer"),
              QStringLiteral("timeout, TLOSLMeasureTime: %1, TimePassed/10: %2")
                  .arg(FloatToStr(TLOSLMeasureTime))
                  .arg(FloatToStr(TimePassed / 10.0)));
      TLOSLTimeout = true;
      OSLTimer.Stop();
      emit Changed();
      return;
    }
    // Read once, so that progress, text and stall check agree even if a frame arrives meanwhile.
    // With 25 of 50 frames the progress is 50.
    const int counted = nFramesCounted.load();
    View.OSLProgress = nFramesExpected > 0 ? int(Round(double(counted) / nFramesExpected * 100.0)) : 0;
    View.CapturedFrames = QString::number(counted);
    if (status == esComplete || status == esFailed) {
      OSLTimer.Stop();
      IsOSLFinished = true;
      if (status == esComplete) LogInfo(QStringLiteral("TfrmEMCCD.OSLTimerTimer"), QStringLiteral("Readout complete"));
      else LogError(QStringLiteral("TfrmEMCCD.OSLTimerTimer"), QStringLiteral("Readout failed"));
    } else if (status != esNotActive || counted > 0) {
      // A started series that stops delivering frames ends by a time-out too.
      if (!bReadoutBegun || counted != nLastCounted) {
        bReadoutBegun = true;
        nLastCounted = counted;
        nStallCount = 0;
      } else if (++nStallCount > nExposureMs / 100 + kStallTicks) {
        LogWarn(QStringLiteral("TfrmEMCCD.OSLTimerTimer"),
                QStringLiteral("timeout, no frame for %1 s after frame %2 of %3")
                    .arg(FloatToStr(nStallCount / 10.0))
                    .arg(counted)
                    .arg(nFramesExpected));
        TLOSLTimeout = true;
        OSLTimer.Stop();
      }
    }
    // The preview is made once per series, after the second frame has been counted. Pictures make
    // none, because StartSeries sets IsCopyBMP for them.
    if (counted > 1 && !IsReadyCopyBMP && !IsCopyBMP) {
      CopyOSLImage();
      IsReadyCopyBMP = true;
    }
    emit Changed();
  } catch (const std::exception& e) {
    OSLTimer.Stop();
    sTimerError = QString::fromUtf8(e.what());
    LogError(QStringLiteral("TfrmEMCCD.OSLTimerTimer"), sTimerError);
    TLOSLTimeout = true;
  } catch (...) {
    OSLTimer.Stop();
    sTimerError = QStringLiteral("unknown error");
    LogError(QStringLiteral("TfrmEMCCD.OSLTimerTimer"), sTimerError);
    TLOSLTimeout = true;
  }
}

void TEMCCDLogic::coolTimerTimer() {
  try {
    ++TimePassed;
    LogTrace(QStringLiteral("TfrmEMCCD.coolTimerTimer"), QStringLiteral("called. TimePassed: %1").arg(TimePassed));
    int64_t t = 0;
    // Raise throws into the handler below, so a lost connection or failed reading stops the timer
    // and ends the wait as a cooling time-out.
    if (!bConnected || !Pvcam().pl_get_param(hCam, kParamTemp, paCurrent, t)) Raise(QStringLiteral("Fail to get Temperature."));
    View.CurrentTempText = Hundredths(t);
    View.coolControlText = QStringLiteral("Waiting for cooling");
    // The limit is 100 hundredths, or 1 °C, to either side. For a set point of -7000, a reading of
    // -6901 is accepted and -6900 is not. This is tested before the time limit, so reaching the
    // band on the last tick still succeeds.
    if (std::llabs(t - nSetPoint) < 100) {
      View.CurrentTempText.clear();
      View.coolControlText = QStringLiteral("Temperature error is below 1 \u00B0C");
      coolTimer.Stop();
      IsTempControlled = true;
    } else if (TimePassed >= kCoolLimitTicks) {
      LogError(QStringLiteral("TfrmEMCCD.coolTimerTimer"),
               QStringLiteral("the sensor did not reach %1 within %2 minutes").arg(Hundredths(nSetPoint)).arg(kCoolLimitTicks / 60));
      View.coolControlText = QStringLiteral("Cooling did not reach the set point");
      coolTimer.Stop();
      CoolTimeOut = true;
    }
    emit Changed();
  } catch (const std::exception& e) {
    coolTimer.Stop();
    sTimerError = QString::fromUtf8(e.what());
    LogError(QStringLiteral("TfrmEMCCD.coolTimerTimer"), sTimerError);
    CoolTimeOut = true;
    emit Changed();
  } catch (...) {
    coolTimer.Stop();
    sTimerError = QStringLiteral("unknown error");
    LogError(QStringLiteral("TfrmEMCCD.coolTimerTimer"), sTimerError);
    CoolTimeOut = true;
  }
}

// ---- Pictures ----------------------------------------------------------------------------------

QImage TEMCCDLogic::GreyImage(const uint16_t* frame, int width, int height, bool mirror, bool threshold,
                              bool quantView) {
  QImage img(width, height, QImage::Format_RGB888);
  if (img.isNull()) return img;
  const size_t n = size_t(width) * size_t(height);
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += frame[i];
  double m = n ? double(sum) / double(n) : 0.0;
  // An entirely dark frame has a mean of 0 and would divide by zero below.
  if (m == 0) m = 1;
  // The mean lands on mid-grey and twice the mean on white. With a mean of 1000 the scale is
  // 0.128: a pixel of 500 becomes 64, 1000 becomes 128, and 2000 gives 256, which is cut to 255.
  const double scale = 256.0 / (2.0 * m);
  // The floor of 450 counts is scaled like the pixels. With a mean of 1000 it is 57.6, so a pixel
  // of 400, scaled to 51.2, turns black.
  const double lower = threshold && !quantView ? 450.0 * scale : 0.0;
  for (int r = 0; r < height; ++r) {
    // Each row is addressed through scanLine because QImage pads rows to a multiple of four bytes.
    uchar* line = img.scanLine(r);
    const uint16_t* src = frame + size_t(r) * size_t(width);
    for (int c = 0; c < width; ++c) {
      // Mirroring reads the row from its far end: in a row of 4 pixels, column 0 takes source
      // pixel 3.
      const double v = src[mirror ? width - 1 - c : c] * scale;
      const int level = v > 255 ? 255 : (v < lower ? 0 : int(Round(v)));
      line[3 * c] = line[3 * c + 1] = line[3 * c + 2] = uchar(level);
    }
  }
  return img;
}

QImage TEMCCDLogic::SeriesPreview(const uint16_t* frame, int width, int height, bool quantView, int position) {
  QImage img = GreyImage(frame, width, height, true, true, quantView);
  const size_t n = size_t(width) * size_t(height);
  // The mean is worked out as in GreyImage, so the range in the caption is the raw count shown as
  // white: a mean of 1000 gives "Range: 2000".
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += frame[i];
  double m = n ? double(sum) / double(n) : 0.0;
  if (m == 0) m = 1;
  // Drawing text needs a QGuiApplication. Without one the picture is returned without its caption.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && !img.isNull()) {
    QPainter p(&img);
    QFont f = p.font();
    f.setPointSize(20);
    p.setFont(f);
    p.setPen(QColor(0, 255, 0));
    const QString text = QStringLiteral("Disc: %1  Range: %2").arg(position).arg(Format(QStringLiteral("%.0f"), {2 * m}));
    p.drawText(QRect(10, 10, std::max(1, width - 10), std::max(1, height - 10)), Qt::AlignLeft | Qt::AlignTop, text);
  }
  return img;
}

void TEMCCDLogic::CopyOSLImage() {
  LogDebug(QStringLiteral("TfrmEMCCD.CopyOSLImage"), QStringLiteral("called"));
  if (!FrameBuffer || nWidth < 1 || nHeight < 1) return;
  // The start of the buffer is passed, so the preview shows the first frame of the series.
  CopyBMP = SeriesPreview(FrameBuffer.get(), nWidth, nHeight, bSeriesQuantView, PositionNum);
}

// Hands the preview over and leaves an empty image, so a second call returns a null one. Setting
// IsCopyBMP keeps the timer from making another until the next start.
QImage TEMCCDLogic::TakeCopyBMP() {
  QImage img = std::move(CopyBMP);
  CopyBMP = QImage();
  IsCopyBMP = true;
  return img;
}

void TEMCCDLogic::ShowCapturedImage() {
  Trace("ShowCapturedImage");
  if (!FrameBuffer || nFramesCounted.load() < 1) {
    LogWarn(QStringLiteral("TfrmEMCCD.ShowCapturedImage"), QStringLiteral("no frame to show"));
    return;
  }
  // Neither mirrored nor thresholded; with the threshold off, the last argument has no effect.
  View.EMCCDImage = GreyImage(FrameBuffer.get(), nWidth, nHeight, false, false, true);
  emit Changed();
}

// ---- Files -------------------------------------------------------------------------------------

int TEMCCDLogic::SaveImage(const QString& EMCCDFileName, int nCrtData, const QString& NewAppend) {
  Trace("SaveImage");
  Trace("SaveImage", QStringLiteral("file: %1, frames: %2, method: %3").arg(EMCCDFileName).arg(nCrtData).arg(NewAppend));
  if (NewAppend != QLatin1String("N") && NewAppend != QLatin1String("S"))
    throw EEMCCDError(QStringLiteral("Saving method is wrong. it should be N or S."));
  if (zeroDataPoints) {
    LogInfo(QStringLiteral("TfrmEMCCD.SaveImage"), QStringLiteral("no frames were requested; nothing saved"));
    return 0;
  }
  // Limited to the expected number, so that a surplus callback can never lead to reading past the
  // frames in the buffer.
  const int arrived = FrameBuffer ? std::min(nFramesCounted.load(), nFramesExpected) : 0;
  const int n = std::max(0, std::min(nCrtData, arrived));
  // Wanting frames and having none is an error, while a request for none returns 0 without
  // touching the file.
  if (n == 0 && nCrtData > 0)
    throw EEMCCDError(QStringLiteral("No EMCCD frame arrived: 0 pages written, %1 not saved").arg(EMCCDFileName));
  if (n < nCrtData)
    LogWarn(QStringLiteral("TfrmEMCCD.SaveImage"),
            QStringLiteral("%1 of %2 frames arrived; %1 pages saved to %3").arg(n).arg(nCrtData).arg(EMCCDFileName));
  if (n == 0) return 0;
  TTiffPages pages;
  pages.pFrames = FrameBuffer.get();
  pages.nCount = n;
  pages.nWidth = nWidth;
  pages.nHeight = nHeight;
  pages.bLZW = true;
  pages.bMirror = true;
  pages.bAppend = NewAppend == QLatin1String("S");
  pages.bKeepOld = NewAppend == QLatin1String("N");
  const TTiffResult r = WriteTiffPages(EMCCDFileName, pages);
  if (!r.bOk) throw EEMCCDError(QStringLiteral("Fail to save the EMCCD images to %1: %2").arg(EMCCDFileName, r.sError));
  if (!r.sKeptAs.isEmpty())
    LogWarn(QStringLiteral("TfrmEMCCD.SaveImage"),
            QStringLiteral("%1 existed; the earlier file is kept as %2").arg(EMCCDFileName, r.sKeptAs));
  return n;
}

void TEMCCDLogic::SaveCapturedImage(const QString& EMCCDFileName) {
  Trace("SaveCapturedImage");
  Trace("SaveCapturedImage", QStringLiteral("file: ") + EMCCDFileName);
  if (!FrameBuffer || nFramesCounted.load() < 1)
    throw EEMCCDError(QStringLiteral("No EMCCD picture to save to %1").arg(EMCCDFileName));
  TTiffPages pages;
  pages.pFrames = FrameBuffer.get();
  // Only the first frame is written, as a single page, and an existing file is kept under another
  // name. It must run before the series is ended.
  pages.nCount = 1;
  pages.nWidth = nWidth;
  pages.nHeight = nHeight;
  pages.bKeepOld = true;
  pages.bFixedPageNumber = true;
  pages.nPage = 0;
  pages.nPages = 1;
  const TTiffResult r = WriteTiffPages(EMCCDFileName, pages);
  if (!r.bOk) throw EEMCCDError(QStringLiteral("Fail to save the EMCCD picture to %1: %2").arg(EMCCDFileName, r.sError));
  if (!r.sKeptAs.isEmpty())
    LogWarn(QStringLiteral("TfrmEMCCD.SaveCapturedImage"),
            QStringLiteral("%1 existed; the earlier file is kept as %2").arg(EMCCDFileName, r.sKeptAs));
}
