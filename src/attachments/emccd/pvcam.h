#pragma once
// The camera library of the EMCCD attachment, as the program uses it: one interface with the
// calls the camera windows make, each returning true on success and leaving its reason in
// `pl_error_code`. The program reaches it through `Pvcam()`, like the clock and the prompter:
// the simulated camera of sim_camera.h unless a real driver or a test installs another.
//
// Threads: every call comes from the user-interface thread. The library runs a frame thread of
// its own during an acquisition and calls the registered end-of-frame callback on it; after
// `pl_cam_deregister_callback` returns, the callback is never called again, and
// `pl_exp_finish_seq`, `pl_exp_abort` and `pl_exp_stop_cont` return only after that thread has
// stopped writing into the caller's buffer.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace emccdlib {

// Parameter identifiers.
constexpr uint32_t kParamClearMode = 151126539;
constexpr uint32_t kParamParallelClocking = 151126540;
constexpr uint32_t kParamReadoutPort = 151126263;
constexpr uint32_t kParamSpeedIndex = 16908801;
constexpr uint32_t kParamGainIndex = 16908800;
constexpr uint32_t kParamEMGain = 100794905;
constexpr uint32_t kParamPPFeature = 16908831;
constexpr uint32_t kParamPPParamIndex = 16908833;
constexpr uint32_t kParamPPParamValue = 117572131;
constexpr uint32_t kParamTempSetPoint = 16908814;
constexpr uint32_t kParamTemp = 16908813;
constexpr uint32_t kParamCircBuffer = 184746283;

// What `pl_get_param` asks of a parameter.
enum TParamAttr : int16_t { paCurrent = 0, paAvailable = 1, paMin = 2, paMax = 3 };

// Acquisition status (`pl_exp_check_status`, `pl_exp_check_cont_status`).
enum TExpStatus : int16_t {
  esNotActive = 0,    // nothing begun yet (a trigger-first series waits for its trigger)
  esExposing = 1,
  esReading = 2,
  esComplete = 3,      // a series: every frame is in; continuous: a new frame is in
  esFailed = 4,
};

// Exposure modes.
constexpr int16_t kModeTimed = 0;
constexpr int16_t kModeTriggerFirst = 3;
// Open mode.
constexpr int16_t kOpenExclusive = 0;
// Circular buffer mode of a continuous acquisition: the oldest frame is overwritten.
constexpr int16_t kCircOverwrite = 1;
// What `pl_exp_abort` and `pl_exp_stop_cont` do to the camera afterwards.
constexpr int16_t kStateNoChange = 0;
constexpr int16_t kStateHalt = 1;
// Callback events.
constexpr int16_t kEventEndFrame = 2;

// The sensor.
constexpr int kSensorWidth = 512;
constexpr int kSensorHeight = 512;
// Longest camera name (characters, without a terminator).
constexpr int kCamNameLen = 32;

// One region of the sensor read out: first and last pixel and binning in each direction.
struct TRegion {
  uint16_t nSerialFirst = 0, nSerialLast = kSensorWidth - 1, nSerialBin = 1;
  uint16_t nParallelFirst = 0, nParallelLast = kSensorHeight - 1, nParallelBin = 1;
  // Pixels of one frame in each direction: a partial bin at the end is dropped.
  int Width() const { return nSerialBin ? (nSerialLast - nSerialFirst + 1) / nSerialBin : 0; }
  int Height() const { return nParallelBin ? (nParallelLast - nParallelFirst + 1) / nParallelBin : 0; }
};

// Error codes of this library (`pl_error_code`); 0 is no error.
enum TErrorCode : int16_t {
  ecNone = 0,
  ecNotInitialised = 1,
  ecAlreadyInitialised = 2,
  ecNoCamera = 3,        // no camera of that index or name
  ecCameraBusy = 4,      // the camera is open already (exclusive)
  ecBadHandle = 5,
  ecBadParam = 6,        // unknown parameter or attribute
  ecOutOfRange = 7,     // a value outside the parameter's range
  ecReadOnly = 8,
  ecSequenceState = 9,        // a sequence call out of order
  ecBadRegion = 10,
  ecBuffer = 11,          // no buffer or one too small
  ecFault = 12,           // a fault made on purpose (simulation)
  ecNotSupported = 13,
};

// Called on the library's frame thread at the end of each frame.
using TFrameCallback = std::function<void()>;

class TPvcam {
public:
  virtual ~TPvcam() = default;

  // The code of the last refused call (0 after a successful one) and a text for a code.
  virtual int16_t pl_error_code() = 0;
  virtual QString pl_error_message(int16_t code) = 0;

  virtual bool pl_pvcam_init() = 0;
  virtual bool pl_pvcam_uninit() = 0;
  virtual bool pl_cam_get_total(int16_t& total) = 0;
  // The name of camera `index` (0 .. total-1), at most kCamNameLen characters.
  virtual bool pl_cam_get_name(int16_t index, QString& name) = 0;
  virtual bool pl_cam_open(const QString& name, int16_t& hcam, int16_t mode) = 0;
  virtual bool pl_cam_close(int16_t hcam) = 0;

  // Parameters: every value is checked against the parameter's range.
  virtual bool pl_set_param(int16_t hcam, uint32_t param, int64_t value) = 0;
  virtual bool pl_get_param(int16_t hcam, uint32_t param, int16_t attr, int64_t& value) = 0;

  // A series of frames into one caller's buffer.
  virtual bool pl_exp_init_seq() = 0;
  virtual bool pl_exp_uninit_seq() = 0;
  // `frames` frames of `region`; `byteCount` receives the bytes the whole series takes.
  virtual bool pl_exp_setup_seq(int16_t hcam, uint16_t frames, const TRegion& region, int16_t expMode,
                                uint32_t exposureMs, uint64_t& byteCount) = 0;
  // The buffer must hold `byteCount` bytes; it stays the caller's and must live until the
  // series is finished or aborted.
  virtual bool pl_exp_start_seq(int16_t hcam, uint16_t* buffer, size_t bufferBytes) = 0;
  virtual bool pl_exp_check_status(int16_t hcam, int16_t& status, uint64_t& bytesArrived) = 0;
  virtual bool pl_exp_finish_seq(int16_t hcam) = 0;
  virtual bool pl_exp_abort(int16_t hcam, int16_t camState) = 0;

  virtual bool pl_cam_register_callback(int16_t hcam, int16_t event, TFrameCallback callback) = 0;
  virtual bool pl_cam_deregister_callback(int16_t hcam, int16_t event) = 0;

  // Continuous acquisition into a circular buffer of whole frames.
  virtual bool pl_exp_setup_cont(int16_t hcam, const TRegion& region, int16_t expMode, uint32_t exposureMs,
                                 uint64_t& frameBytes, int16_t bufferMode) = 0;
  virtual bool pl_exp_start_cont(int16_t hcam, uint16_t* buffer, size_t bufferBytes) = 0;
  virtual bool pl_exp_check_cont_status(int16_t hcam, int16_t& status, uint64_t& bytesArrived,
                                        uint32_t& bufferCount) = 0;
  // The newest complete frame in the circular buffer.
  virtual bool pl_exp_get_latest_frame(int16_t hcam, const uint16_t*& frame) = 0;
  virtual bool pl_exp_stop_cont(int16_t hcam, int16_t camState) = 0;
};

}  // namespace emccdlib

// The process-wide camera library: the simulated camera unless another is installed.
emccdlib::TPvcam& Pvcam();
// Installs `lib` (not owned) as the process-wide library; nullptr restores the simulated one.
void SetPvcam(emccdlib::TPvcam* lib);

// Installs a library for the life of a scope (tests).
class TScopedPvcam {
public:
  explicit TScopedPvcam(emccdlib::TPvcam* lib) { SetPvcam(lib); }
  ~TScopedPvcam() { SetPvcam(nullptr); }
  TScopedPvcam(const TScopedPvcam&) = delete;
  TScopedPvcam& operator=(const TScopedPvcam&) = delete;
};
