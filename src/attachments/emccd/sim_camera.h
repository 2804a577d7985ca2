#pragma once
// The simulated EMCCD camera behind the camera library interface: a 512 x 512 sensor that
// delivers pattern frames at the exposure period from a frame thread of its own, a sensor
// temperature that moves toward its set point, a trigger for trigger-first series, and faults
// made on purpose. The program runs on it when no real driver is installed; tests drive it.
//
// Frame pattern (sensor pixel at column x, row y of frame f, counted from 0):
//   s(f, y, x) = 100 + (3x + 5y + 7f) mod 256 + (3000 div (f + 1) when (x-256)^2 + (y-256)^2 < 160^2)
// A binned pixel is the sum of its b x b sensor pixels, clipped at 65535. With a flat value set
// every sensor pixel has that value instead. A series numbers its frames 0, 1, ...; a continuous
// acquisition numbers them on from 0 at its start.
//
// Time: frames come at the exposure period in real time multiplied by the time scale (0: as fast
// as the thread runs; continuous frames then at least 1 ms apart). The trigger of a
// trigger-first series comes by `FireTrigger` (hook), by itself after a delay (auto, also scaled)
// or never. The temperature is read on the program clock: it moves by the cooling rate per
// second toward the set point, or stops 3 degrees short of it when it never reaches it.
//
// Threads: the configuration and observation calls may come from any thread; the library calls
// themselves come from one thread (the user-interface thread).
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "attachments/emccd/pvcam.h"

class TSimCamera : public emccdlib::TPvcam {
public:
  enum class TTrigger { tgHook, tgAuto, tgNever };
  enum class TCooling { cgReaches, cgNeverReaches };
  enum class TSeriesFault { sfNone, sfFailAfter, sfStallAfter };

  TSimCamera();
  ~TSimCamera() override;
  TSimCamera(const TSimCamera&) = delete;
  TSimCamera& operator=(const TSimCamera&) = delete;

  // ---- Configuration ----
  // The cameras attached (default one, "EMCCD Sim 512"); an empty list is no camera.
  void SetCameras(const QStringList& names);
  void SetTrigger(TTrigger mode, int autoDelayMs = 200);
  // The trigger input of a trigger-first series (hook mode); remembered until the series uses it.
  void FireTrigger();
  void SetTimeScale(double scale);
  // Rate in hundredths of a degree per second.
  void SetCooling(TCooling mode, int ratePerSecond = 200);
  void SetAmbientTemperature(int hundredths);
  void SetCircularBuffer(bool available);
  // Every sensor pixel `value` (std::nullopt: the pattern).
  void SetFlatValue(std::optional<uint16_t> value);
  // The call named `call` ("pl_set_param", "pl_exp_start_seq", ...) fails with `code` on its
  // `nthUse`-th use, counted from now (1 = the next use).
  void FailCall(const QString& call, int nthUse, int16_t code = emccdlib::ecFault);
  // A series fails (readout failed) or stalls (no further frame, status stays in progress) after
  // `afterFrames` frames.
  void SetSeriesFault(TSeriesFault fault, int afterFrames);

  // ---- Observation ----
  int UseCount(const QString& call) const;
  // The parameters set, in order, each with its value (refused sets are not listed).
  QList<QPair<uint32_t, int64_t>> ParamsSet() const;
  void ClearParamsSet();
  int64_t ParamValue(uint32_t param) const;
  bool Initialised() const;
  bool CameraOpen() const;
  // Frames of the present or last acquisition written into the caller's buffer.
  int FramesDelivered() const;
  // The frame number of the frame `pl_exp_get_latest_frame` last handed out (-1: none).
  int LatestFrameNumber() const;
  // True once the frame thread cannot go on by itself (waiting for a hook trigger or one that
  // never comes, stalled, or done) or there is none; waits at most `realMs` of real time.
  bool WaitIdle(int realMs = 20000) const;
  // True while a frame thread exists (started and not yet joined).
  bool ThreadAlive() const;

  // The pattern value of one sensor pixel, and of one binned pixel of frame `f`.
  static uint16_t SensorValue(int f, int y, int x);

  // ---- The library ----
  int16_t pl_error_code() override;
  QString pl_error_message(int16_t code) override;
  bool pl_pvcam_init() override;
  bool pl_pvcam_uninit() override;
  bool pl_cam_get_total(int16_t& total) override;
  bool pl_cam_get_name(int16_t index, QString& name) override;
  bool pl_cam_open(const QString& name, int16_t& hcam, int16_t mode) override;
  bool pl_cam_close(int16_t hcam) override;
  bool pl_set_param(int16_t hcam, uint32_t param, int64_t value) override;
  bool pl_get_param(int16_t hcam, uint32_t param, int16_t attr, int64_t& value) override;
  bool pl_exp_init_seq() override;
  bool pl_exp_uninit_seq() override;
  bool pl_exp_setup_seq(int16_t hcam, uint16_t frames, const emccdlib::TRegion& region, int16_t expMode,
                        uint32_t exposureMs, uint64_t& byteCount) override;
  bool pl_exp_start_seq(int16_t hcam, uint16_t* buffer, size_t bufferBytes) override;
  bool pl_exp_check_status(int16_t hcam, int16_t& status, uint64_t& bytesArrived) override;
  bool pl_exp_finish_seq(int16_t hcam) override;
  bool pl_exp_abort(int16_t hcam, int16_t camState) override;
  bool pl_cam_register_callback(int16_t hcam, int16_t event, emccdlib::TFrameCallback callback) override;
  bool pl_cam_deregister_callback(int16_t hcam, int16_t event) override;
  bool pl_exp_setup_cont(int16_t hcam, const emccdlib::TRegion& region, int16_t expMode, uint32_t exposureMs,
                         uint64_t& frameBytes, int16_t bufferMode) override;
  bool pl_exp_start_cont(int16_t hcam, uint16_t* buffer, size_t bufferBytes) override;
  bool pl_exp_check_cont_status(int16_t hcam, int16_t& status, uint64_t& bytesArrived,
                                uint32_t& bufferCount) override;
  bool pl_exp_get_latest_frame(int16_t hcam, const uint16_t*& frame) override;
  bool pl_exp_stop_cont(int16_t hcam, int16_t camState) override;

private:
  struct TRange {
    int64_t nMin, nMax;
    bool bReadOnly;
  };
  enum class TSeq { sqNone, sqSetUp, sqRunning, sqDone };

  // Counts the use of `call`; false (with the planned code as the error) when a fault is due.
  bool Use(const char* call);
  bool Fail(int16_t code);
  bool Ok();
  bool CheckHandle(int16_t hcam);
  const TRange* RangeOf(uint32_t param) const;
  int64_t CurrentTemperature();
  static void WriteFrame(uint16_t* dst, int frameNumber, const emccdlib::TRegion& region,
                         std::optional<uint16_t> flat);
  // Stops and joins the frame thread (not from the frame thread itself).
  void StopThread();
  void SeriesThread();
  void ContThread();
  // Waits on the frame thread for `ms` real milliseconds (scaled) or a stop; false on a stop.
  bool Sleep(std::unique_lock<std::mutex>& lock, double ms);
  void SetBlocked(bool blocked);
  void CallBack();

  mutable std::mutex mx;
  mutable std::condition_variable cv;       // the frame thread's waits
  mutable std::condition_variable cvIdle;   // changes of the idle state
  std::mutex mxCallback;                    // held while the callback runs
  emccdlib::TFrameCallback Callback;
  bool bCallbackSet = false;

  // Configuration
  QStringList lCameras{QStringLiteral("EMCCD Sim 512")};
  TTrigger Trigger = TTrigger::tgAuto;
  int nAutoDelayMs = 200;
  double fTimeScale = 1.0;
  TCooling Cooling = TCooling::cgReaches;
  int nCoolRate = 200;
  int nAmbient = 2000;
  bool bCircBuffer = true;
  std::optional<uint16_t> FlatValue;
  struct TPlannedFault {
    QString sCall;
    int nAtUse;
    int16_t nCode;
  };
  QList<TPlannedFault> Faults;
  QHash<QString, int> UseCounts;
  TSeriesFault SeriesFault = TSeriesFault::sfNone;
  int nFaultAfter = 0;

  // Library state
  int16_t nError = 0;
  bool bInit = false;
  bool bSeqInit = false;
  int nOpenIndex = -1;   // the camera open, or -1
  int16_t hOpen = 0;
  int16_t nNextHandle = 1;
  QHash<uint32_t, int64_t> Params;
  QList<QPair<uint32_t, int64_t>> lParamsSet;
  qint64 nTempMs = 0;    // program-clock time of the temperature last computed
  int64_t nTemp = 2000;
  bool bTempStarted = false;

  // Acquisition
  TSeq Seq = TSeq::sqNone;
  bool bCont = false;
  emccdlib::TRegion Region;
  int16_t nExpMode = 0;
  uint32_t nExposureMs = 0;
  int nFrames = 0;
  uint64_t nFrameBytes = 0;
  uint16_t* pBuffer = nullptr;
  size_t nBufferBytes = 0;
  int nSlots = 0;
  int16_t nStatus = emccdlib::esNotActive;
  int nDelivered = 0;
  // Changed under `mx`; atomic as well, so that thread checkers see them as shared flags.
  std::atomic<bool> bTriggered{false};
  std::atomic<bool> bStop{false};
  std::atomic<bool> bBlocked{false};     // the frame thread cannot go on by itself
  std::atomic<bool> bThreadDone{true};
  std::thread Thread;
  // Continuous: the slot of the newest complete frame and the slot handed out (kept from writing).
  int nLatestSlot = -1;
  int nLatestFrame = -1;
  int nHeldSlot = -1;
  int nHeldFrame = -1;
  std::vector<int> SlotFrame;
};
