#pragma once
// The rules of the EMCCD camera window ("EMCCD measurement"): connecting and cooling the camera,
// a frame series during a TL or OSL measurement (one frame per data channel) and the
// illuminated picture, their TIFF files and the 8-bit previews. The window (frm_emccd.h) only
// shows `View`; the command sender's "%EMCCD" lines, the run-time waits and the run loop call
// the operations and read the public flags.
//
// A series: InitEMCCD, StartOSLEMCCD, the measurement, the wait until IsOSLFinished or
// TLOSLTimeout, then SaveImage and EndOSLEMCCD, or abortEMCCD. A picture: ConnectEMCCD,
// InitCaptureEMCCD, StartCapture, the light with OSLTimer started, the wait, SaveCapturedImage,
// ShowCapturedImage, EndOSLEMCCD, DisconnectEMCCD. Cooling: ConnectEMCCD, InitTempEMCCD, the
// wait until IsTempControlled, DisconnectEMCCD.
//
// Every refused library call raises EEMCCDError with its fixed text. Threads: everything runs on
// the user-interface thread except `EOFcounter`, which the camera library calls on its frame
// thread and which touches nothing but the atomic frame counter (and the thread-safe log).
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "attachments/common/device_timer.h"

class EEMCCDError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  explicit EEMCCDError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class TEMCCDLogic : public QObject {
  Q_OBJECT
public:
  // Bounds checked before anything is allocated.
  static constexpr int kMaxFrames = 9999;
  static constexpr uint64_t kMaxSeriesBytes = uint64_t(4) << 30;  // 4 GiB of frames
  static constexpr int kMaxExposureMs = 3600000;
  // Series timer ticks (100 ms) without the readout having begun before the series times out.
  static constexpr int kStartTimeOutTicks = 50;
  // Ticks without a new frame, beyond one exposure, after which a started series times out.
  static constexpr int kStallTicks = 50;
  // Cooling timer ticks (1 s) after which cooling that has not reached its set point gives up.
  static constexpr int kCoolLimitTicks = 1800;

  explicit TEMCCDLogic(QObject* parent = nullptr);
  ~TEMCCDLogic() override;  // ends a running series and closes the camera, quietly

  // ---- Operations ----
  void ConnectEMCCD();
  void DisconnectEMCCD();
  void InitEMCCD();
  void InitCaptureEMCCD();
  void InitTempEMCCD();
  void StartOSLEMCCD(double OSLtimeRes, int OSLChannel);
  void StartCapture();
  void EndOSLEMCCD();
  void abortEMCCD();
  // Writes the first nCrtData frames of the series as pages ("N" a new file, "S" appended) and
  // returns the pages written: fewer when fewer frames arrived, 0 when no frames were asked for
  // (nothing is written). No frame arrived of a series that asked for some raises, and no file
  // is made or changed.
  int SaveImage(const QString& EMCCDFileName, int nCrtData, const QString& NewAppend);
  void SaveCapturedImage(const QString& EMCCDFileName);
  void ShowCapturedImage();
  // The end-of-frame callback (frame thread).
  void EOFcounter();

  // ---- Timer handlers (public so that tests tick them) ----
  // The series timer (every 100 ms) and the cooling timer (every second). Neither lets an
  // exception out: a fault is logged, stops the timer and sets the flag the waits read.
  void OSLTimerTimer();
  void coolTimerTimer();

  // Hands the preview over (an empty image when none is ready) and sets IsCopyBMP.
  QImage TakeCopyBMP();

  // ---- What the waits read ----
  bool IsTempControlled = false;
  int TimePassed = 0;
  bool IsOSLFinished = false;
  QImage CopyBMP;  // RGB888, width x height of the series
  bool IsCopyBMP = false;
  bool IsReadyCopyBMP = false;
  int PositionNum = 0;
  bool zeroDataPoints = false;
  bool TLOSLTimeout = false;
  double TLOSLMeasureTime = 0;
  // Cooling gave up after kCoolLimitTicks (IsTempControlled stays false).
  bool CoolTimeOut = false;
  // The text of the fault that stopped a timer (empty when none).
  QString sTimerError;

  // ---- Camera state ----
  bool Connected() const { return bConnected; }
  bool SeriesActive() const { return bSeries; }
  int16_t CameraHandle() const { return hCam; }
  int CameraCount() const { return nCameras; }
  QString CameraName() const { return sCamName; }
  int FramesExpected() const { return nFramesExpected; }
  int FramesCounted() const { return nFramesCounted.load(); }
  // Of the present series, fixed when it started.
  int SeriesWidth() const { return nWidth; }
  int SeriesHeight() const { return nHeight; }
  int SeriesExposureMs() const { return nExposureMs; }
  // The frames of the present series (nullptr when none); frames below FramesCounted are whole.
  const uint16_t* Frames() const { return FrameBuffer.get(); }

  // ---- What the window shows ----
  struct TView {
    QString sCaption = QStringLiteral("EMCCD measurement");
    QString EMCCDName;
    QString SetTemperatureText;
    QString CurrentTempText;
    QString coolControlText;
    QString CapturedFrames;
    int OSLProgress = 0;
    QImage EMCCDImage;  // the illuminated picture (shown 256 x 256, stretched)
  };
  TView View;
  // On the program clock.
  TDeviceTimer OSLTimer{QStringLiteral("TfrmEMCCD.OSLTimer"), 100};     // 100 ms
  TDeviceTimer coolTimer{QStringLiteral("TfrmEMCCD.coolTimer"), 1000};  // 1,000 ms

  // The preview of a frame: row mirroring and threshold as for a series preview, or as for the
  // illuminated picture. `quantView` off blacks out raw values below 450.
  static QImage GreyImage(const uint16_t* frame, int width, int height, bool mirror, bool threshold,
                          bool quantView);

  // The preview of a series' first frame: mirrored, thresholded without QuantView, with
  // "Disc: <position>  Range: <2 x mean>" in lime at (10, 10).
  static QImage SeriesPreview(const uint16_t* frame, int width, int height, bool quantView, int position);

signals:
  void Changed();

private:
  void StartSeries(int frames, int exposureMs, bool capture, double measureTime);
  void CopyOSLImage();
  void SetParams(const struct TParamStep* steps, int count);
  // Ends a series without raising (before a new one, on disconnecting, at destruction).
  void EndSeriesQuietly();
  void ReleaseBuffer();
  void Raise(const QString& text);
  void Trace(const char* method, const QString& text = QStringLiteral("called")) const;

  bool bConnected = false;
  bool bInitialised = false;
  int16_t hCam = -1;
  int nCameras = 0;
  QString sCamName;
  int nFramesExpected = 0;
  std::atomic<int> nFramesCounted{0};
  bool bSeries = false;          // a series is set up (until its end or abort)
  bool bCallback = false;        // the end-of-frame callback is registered
  std::unique_ptr<uint16_t[]> FrameBuffer;
  size_t nBufferBytes = 0;
  int nWidth = 0, nHeight = 0, nExposureMs = 0;
  bool bSeriesQuantView = true;
  int nSetPoint = 0;             // the set point cooling waits for
  // Stall watch of the series timer.
  int nLastCounted = 0;
  int nStallCount = 0;
  bool bReadoutBegun = false;
};
