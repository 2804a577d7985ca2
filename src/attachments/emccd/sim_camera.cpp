/*
 * Simulates an EMCCD camera behind the TPvcam interface and supplies the process-wide instance
 * behind Pvcam(). An acquisition goes through init, open, sequence init, setup and start; start
 * launches a frame thread that writes a computed pattern into the caller's buffer, counts each
 * frame and then runs the registered callback. The state shared by calls and frame thread is
 * guarded by mx, while the callback has its own mutex, mxCallback. Library calls that end an
 * acquisition check their arguments under mx, release it for StopThread, then lock it again to
 * reset the state. Test hooks choose the trigger, time scale, cooling and faults.
 */
#include "attachments/emccd/sim_camera.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock.h"

using namespace emccdlib;

namespace {

// A function-local static is built on first use, so Pvcam() works even when called during the
// start-up of other static objects.
TSimCamera& DefaultCamera() {
  static TSimCamera camera;
  return camera;
}
std::atomic<TPvcam*> gPvcam{nullptr};

// Used by CurrentTemperature in the cgNeverReaches mode: the temperature settles 3.00 degrees away
// from the set point.
constexpr int kNeverShortBy = 300;  // hundredths of a degree

}  // namespace

// The pointer is read anew on each call, so a reference kept from before a SetPvcam still refers
// to the earlier library.
TPvcam& Pvcam() {
  TPvcam* lib = gPvcam.load();
  return lib ? *lib : DefaultCamera();
}

void SetPvcam(TPvcam* lib) { gPvcam.store(lib); }

// ---- Pattern ----------------------------------------------------------------------------------

uint16_t TSimCamera::SensorValue(int f, int y, int x) {
  // A gradient that shifts by 7 with each frame, so neighbouring frames differ. For f = 0 at x = y
  // = 256 the sum is 2048, a multiple of 256, which leaves v = 100.
  int v = 100 + (3 * x + 5 * y + 7 * f) % 256;
  const int dx = x - 256, dy = y - 256;
  // A disc of radius 160 around the sensor centre fades with the frame number: the centre reads
  // 100 + 3000 = 3100 in frame 0 and 107 + 1500 = 1607 in frame 1.
  if (dx * dx + dy * dy < 160 * 160) v += 3000 / (f + 1);
  return uint16_t(std::min(v, 65535));
}

// Fills one frame row by row, each output pixel being the sum of its bin. It touches no member
// state, so the frame threads call it without holding mx; dst must have room for Width() *
// Height() values.
void TSimCamera::WriteFrame(uint16_t* dst, int frameNumber, const TRegion& region,
                            std::optional<uint16_t> flat) {
  const int w = region.Width(), h = region.Height();
  const int sb = region.nSerialBin, pb = region.nParallelBin;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      // Summed in 64 bits and clamped at the end, as a bin can exceed 16 bits: a flat value of
      // 20000 binned 2 x 2 gives 80000 and is stored as 65535.
      int64_t sum = 0;
      for (int i = 0; i < pb; ++i)
        for (int j = 0; j < sb; ++j) {
          const int y = region.nParallelFirst + r * pb + i;
          const int x = region.nSerialFirst + c * sb + j;
          sum += flat ? *flat : SensorValue(frameNumber, y, x);
        }
      dst[size_t(r) * size_t(w) + size_t(c)] = uint16_t(std::min<int64_t>(sum, 65535));
    }
  }
}

// ---- Configuration and observation --------------------------------------------------------------

TSimCamera::TSimCamera() = default;

// The thread must be joined before the members go: destroying a joinable std::thread ends the
// program.
TSimCamera::~TSimCamera() { StopThread(); }

void TSimCamera::SetCameras(const QStringList& names) {
  std::lock_guard<std::mutex> g(mx);
  lCameras = names;
}

void TSimCamera::SetTrigger(TTrigger mode, int autoDelayMs) {
  std::lock_guard<std::mutex> g(mx);
  Trigger = mode;
  nAutoDelayMs = autoDelayMs;
}

// The trigger is latched in bTriggered. One fired before the series waits is kept and lets the
// next tgHook series begin at once; that series then clears it.
void TSimCamera::FireTrigger() {
  std::lock_guard<std::mutex> g(mx);
  bTriggered = true;
  cv.notify_all();
}

void TSimCamera::SetTimeScale(double scale) {
  std::lock_guard<std::mutex> g(mx);
  // Zero, negative and NaN scales all become 0, which makes Sleep return without waiting.
  fTimeScale = scale > 0 ? scale : 0;
}

void TSimCamera::SetCooling(TCooling mode, int ratePerSecond) {
  std::lock_guard<std::mutex> g(mx);
  Cooling = mode;
  // At least one hundredth of a degree per second, so the temperature can move at all.
  nCoolRate = std::max(1, ratePerSecond);
}

void TSimCamera::SetAmbientTemperature(int hundredths) {
  std::lock_guard<std::mutex> g(mx);
  nAmbient = hundredths;
  nTemp = hundredths;
  // Makes the next reading start from the ambient value with a fresh time stamp, so time that
  // passed before is not counted as cooling.
  bTempStarted = false;
}

void TSimCamera::SetCircularBuffer(bool available) {
  std::lock_guard<std::mutex> g(mx);
  bCircBuffer = available;
}

void TSimCamera::SetFlatValue(std::optional<uint16_t> value) {
  std::lock_guard<std::mutex> g(mx);
  FlatValue = value;
}

// Arms a one-time fault counted from now: if the call was used twice already and nthUse is 1, it
// is stored for use 3, the very next one. Values of nthUse below 1 count as 1.
void TSimCamera::FailCall(const QString& call, int nthUse, int16_t code) {
  std::lock_guard<std::mutex> g(mx);
  Faults.append({call, UseCounts.value(call) + std::max(1, nthUse), code});
}

// The fault strikes before the frame with index afterFrames, so exactly that many frames arrive
// first. With afterFrames at or above the series length it is never reached and the series
// completes.
void TSimCamera::SetSeriesFault(TSeriesFault fault, int afterFrames) {
  std::lock_guard<std::mutex> g(mx);
  SeriesFault = fault;
  nFaultAfter = std::max(0, afterFrames);
}

int TSimCamera::UseCount(const QString& call) const {
  std::lock_guard<std::mutex> g(mx);
  return UseCounts.value(call);
}

QList<QPair<uint32_t, int64_t>> TSimCamera::ParamsSet() const {
  std::lock_guard<std::mutex> g(mx);
  return lParamsSet;
}

void TSimCamera::ClearParamsSet() {
  std::lock_guard<std::mutex> g(mx);
  lParamsSet.clear();
}

int64_t TSimCamera::ParamValue(uint32_t param) const {
  std::lock_guard<std::mutex> g(mx);
  return Params.value(param);
}

bool TSimCamera::Initialised() const {
  std::lock_guard<std::mutex> g(mx);
  return bInit;
}

bool TSimCamera::CameraOpen() const {
  std::lock_guard<std::mutex> g(mx);
  return nOpenIndex >= 0;
}

int TSimCamera::FramesDelivered() const {
  std::lock_guard<std::mutex> g(mx);
  return nDelivered;
}

int TSimCamera::LatestFrameNumber() const {
  std::lock_guard<std::mutex> g(mx);
  return nHeldFrame;
}

// Returns true once the frame thread is blocked (waiting for a trigger or stalled) or has ended,
// and false if realMs of real time pass first. The time scale has no effect here.
bool TSimCamera::WaitIdle(int realMs) const {
  std::unique_lock<std::mutex> lock(mx);
  // A wait on the system clock: its waiting call is one that thread checkers follow.
  return cvIdle.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(realMs),
                           [this] { return bBlocked.load() || bThreadDone.load(); });
}

// Stays true after the frame thread has run to its end, until StopThread joins it.
bool TSimCamera::ThreadAlive() const {
  std::lock_guard<std::mutex> g(mx);
  return Thread.joinable();
}

// ---- Helpers ------------------------------------------------------------------------------------

bool TSimCamera::Use(const char* call) {
  const QString name = QString::fromLatin1(call);
  const int n = ++UseCounts[name];
  for (int i = 0; i < Faults.size(); ++i)
    if (Faults[i].sCall == name && Faults[i].nAtUse == n) {
      const int16_t code = Faults[i].nCode;
      Faults.removeAt(i);
      nError = code;
      return false;
    }
  return true;
}

bool TSimCamera::Fail(int16_t code) {
  nError = code;
  return false;
}

bool TSimCamera::Ok() {
  nError = ecNone;
  return true;
}

// Needs mx held. Handles come from a rising counter, so one kept from before a close and reopen no
// longer matches hOpen and is refused.
bool TSimCamera::CheckHandle(int16_t hcam) {
  if (!bInit) return Fail(ecNotInitialised);
  if (nOpenIndex < 0 || hcam != hOpen) return Fail(ecBadHandle);
  return true;
}

// Returns a pointer into a constant table that is never changed, so it stays valid; nullptr means
// an unknown parameter. Each entry holds minimum, maximum and the read-only flag; the two
// temperatures are in hundredths of a degree.
const TSimCamera::TRange* TSimCamera::RangeOf(uint32_t param) const {
  static const QHash<uint32_t, TRange> ranges = {
      {kParamClearMode, {0, 5, false}},        {kParamParallelClocking, {0, 2, false}},
      {kParamReadoutPort, {0, 1, false}},      {kParamSpeedIndex, {0, 1, false}},
      {kParamGainIndex, {1, 3, false}},        {kParamEMGain, {0, 1000, false}},
      {kParamPPFeature, {0, 4, false}},        {kParamPPParamIndex, {0, 63, false}},
      {kParamPPParamValue, {0, 1, false}},     {kParamTempSetPoint, {-8000, 2000, false}},
      {kParamTemp, {-10000, 5000, true}},      {kParamCircBuffer, {0, 1, true}},
  };
  auto it = ranges.constFind(param);
  return it == ranges.constEnd() ? nullptr : &it.value();
}

// Moves the simulated temperature on by the time since the last reading, then returns it; nothing
// runs between readings. The first reading only starts the clock. Needs mx held.
int64_t TSimCamera::CurrentTemperature() {
  const qint64 now = Clock().NowMs();
  if (!bTempStarted) {
    bTempStarted = true;
    nTempMs = now;
    return nTemp;
  }
  // Guards against a clock that was set back: the temperature then stays where it is.
  const qint64 dt = std::max<qint64>(0, now - nTempMs);
  nTempMs = now;
  const int64_t setPoint = Params.value(kParamTempSetPoint, nAmbient);
  int64_t target = setPoint;
  // Stops on the near side of the set point: cooling from 2000 towards -7000 ends at -6700.
  if (Cooling == TCooling::cgNeverReaches) target = setPoint < nTemp ? setPoint + kNeverShortBy : setPoint - kNeverShortBy;
  // Hundredths of a degree for the elapsed time: 500 ms at a rate of 200 per second gives 100. The
  // max and min below keep a long gap from overshooting the target.
  const int64_t step = int64_t(dt) * nCoolRate / 1000;
  if (nTemp > target) nTemp = std::max(target, nTemp - step);
  else if (nTemp < target) nTemp = std::min(target, nTemp + step);
  return nTemp;
}

// ---- Library calls ------------------------------------------------------------------------------

int16_t TSimCamera::pl_error_code() {
  std::lock_guard<std::mutex> g(mx);
  return nError;
}

QString TSimCamera::pl_error_message(int16_t code) {
  switch (code) {
    case ecNone: return QStringLiteral("no error");
    case ecNotInitialised: return QStringLiteral("library not initialised");
    case ecAlreadyInitialised: return QStringLiteral("library already initialised");
    case ecNoCamera: return QStringLiteral("no such camera");
    case ecCameraBusy: return QStringLiteral("camera in use");
    case ecBadHandle: return QStringLiteral("camera not open");
    case ecBadParam: return QStringLiteral("unknown parameter");
    case ecOutOfRange: return QStringLiteral("value out of range");
    case ecReadOnly: return QStringLiteral("parameter is read-only");
    case ecSequenceState: return QStringLiteral("acquisition call out of order");
    case ecBadRegion: return QStringLiteral("bad region");
    case ecBuffer: return QStringLiteral("buffer missing or too small");
    case ecFault: return QStringLiteral("simulated fault");
    case ecNotSupported: return QStringLiteral("not supported");
  }
  return QStringLiteral("error %1").arg(code);
}

bool TSimCamera::pl_pvcam_init() {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_pvcam_init")) return false;
  if (bInit) return Fail(ecAlreadyInitialised);
  bInit = true;
  return Ok();
}

bool TSimCamera::pl_pvcam_uninit() {
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Use("pl_pvcam_uninit")) return false;
    if (!bInit) return Fail(ecNotInitialised);
  }
  // StopThread locks mx itself and joins a thread that needs mx to finish, so the lock must be
  // released before this call.
  StopThread();
  std::lock_guard<std::mutex> g(mx);
  nOpenIndex = -1;
  bSeqInit = false;
  Seq = TSeq::sqNone;
  bCont = false;
  bInit = false;
  return Ok();
}

bool TSimCamera::pl_cam_get_total(int16_t& total) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_cam_get_total")) return false;
  if (!bInit) return Fail(ecNotInitialised);
  total = int16_t(lCameras.size());
  return Ok();
}

bool TSimCamera::pl_cam_get_name(int16_t index, QString& name) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_cam_get_name")) return false;
  if (!bInit) return Fail(ecNotInitialised);
  if (index < 0 || index >= lCameras.size()) return Fail(ecNoCamera);
  name = lCameras[index].left(kCamNameLen);
  return Ok();
}

bool TSimCamera::pl_cam_open(const QString& name, int16_t& hcam, int16_t mode) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_cam_open")) return false;
  if (!bInit) return Fail(ecNotInitialised);
  if (mode != kOpenExclusive) return Fail(ecNotSupported);
  int index = -1;
  // Names are compared in the shortened form that pl_cam_get_name hands out, so a longer
  // configured name can still be opened. Among equal names the last one wins.
  for (int i = 0; i < lCameras.size(); ++i)
    if (lCameras[i].left(kCamNameLen) == name) index = i;
  if (index < 0) return Fail(ecNoCamera);
  if (nOpenIndex >= 0) return Fail(ecCameraBusy);
  nOpenIndex = index;
  hOpen = nNextHandle++;
  hcam = hOpen;
  return Ok();
}

bool TSimCamera::pl_cam_close(int16_t hcam) {
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Use("pl_cam_close")) return false;
    if (!CheckHandle(hcam)) return false;
  }
  // Stopped before the callback is dropped, so no frame is still being written for a camera that
  // counts as closed.
  StopThread();
  {
    std::lock_guard<std::mutex> g(mxCallback);
    Callback = nullptr;
    bCallbackSet = false;
  }
  std::lock_guard<std::mutex> g(mx);
  nOpenIndex = -1;
  Seq = TSeq::sqNone;
  bCont = false;
  return Ok();
}

bool TSimCamera::pl_set_param(int16_t hcam, uint32_t param, int64_t value) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_set_param")) return false;
  if (!CheckHandle(hcam)) return false;
  const TRange* r = RangeOf(param);
  if (!r) return Fail(ecBadParam);
  if (r->bReadOnly) return Fail(ecReadOnly);
  if (value < r->nMin || value > r->nMax) return Fail(ecOutOfRange);
  // Must come before the new value is stored, or the whole time since the last reading would be
  // reckoned towards the new set point.
  if (param == kParamTempSetPoint) CurrentTemperature();  // the temperature so far moved to the old set point
  Params[param] = value;
  // Only accepted values are recorded, in the order they were set; repeats are kept.
  lParamsSet.append({param, value});
  return Ok();
}

bool TSimCamera::pl_get_param(int16_t hcam, uint32_t param, int16_t attr, int64_t& value) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_get_param")) return false;
  if (!CheckHandle(hcam)) return false;
  const TRange* r = RangeOf(param);
  if (!r) return Fail(ecBadParam);
  switch (attr) {
    case paAvailable:
      value = param == kParamCircBuffer ? (bCircBuffer ? 1 : 0) : 1;
      return Ok();
    case paMin:
      value = r->nMin;
      return Ok();
    case paMax:
      value = r->nMax;
      return Ok();
    case paCurrent:
      if (param == kParamTemp) value = CurrentTemperature();
      else if (param == kParamCircBuffer) value = bCircBuffer ? 1 : 0;
      else value = Params.value(param, param == kParamTempSetPoint ? nAmbient : r->nMin);
      return Ok();
  }
  return Fail(ecBadParam);
}

bool TSimCamera::pl_exp_init_seq() {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_exp_init_seq")) return false;
  if (!bInit) return Fail(ecNotInitialised);
  if (bSeqInit) return Fail(ecSequenceState);
  bSeqInit = true;
  return Ok();
}

bool TSimCamera::pl_exp_uninit_seq() {
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Use("pl_exp_uninit_seq")) return false;
    if (!bInit) return Fail(ecNotInitialised);
    if (!bSeqInit) return Fail(ecSequenceState);
  }
  StopThread();
  std::lock_guard<std::mutex> g(mx);
  bSeqInit = false;
  Seq = TSeq::sqNone;
  bCont = false;
  return Ok();
}

bool TSimCamera::pl_exp_setup_seq(int16_t hcam, uint16_t frames, const TRegion& region, int16_t expMode,
                                  uint32_t exposureMs, uint64_t& byteCount) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_exp_setup_seq")) return false;
  if (!CheckHandle(hcam)) return false;
  // A joinable thread blocks a new setup even if its series has completed: pl_exp_finish_seq or
  // pl_exp_abort has to collect it first.
  if (!bSeqInit || Seq == TSeq::sqRunning || Thread.joinable()) return Fail(ecSequenceState);
  if (frames < 1) return Fail(ecOutOfRange);
  // A width or height below 1 also catches a bin larger than its region: 4 pixels binned by 8 give
  // 0.
  if (region.nSerialBin < 1 || region.nParallelBin < 1 || region.nSerialLast >= kSensorWidth ||
      region.nParallelLast >= kSensorHeight || region.nSerialFirst > region.nSerialLast ||
      region.nParallelFirst > region.nParallelLast || region.Width() < 1 || region.Height() < 1)
    return Fail(ecBadRegion);
  if (expMode != kModeTimed && expMode != kModeTriggerFirst) return Fail(ecNotSupported);
  if (exposureMs > 3600000) return Fail(ecOutOfRange);
  Region = region;
  nExpMode = expMode;
  nExposureMs = exposureMs;
  nFrames = frames;
  // Two bytes per pixel: the full sensor takes 512 * 512 * 2 = 524288 bytes, and a series of 10
  // frames 5242880. The product is formed in 64 bits, since 65535 such frames exceed 32.
  nFrameBytes = uint64_t(region.Width()) * uint64_t(region.Height()) * 2;
  byteCount = nFrameBytes * uint64_t(frames);
  Seq = TSeq::sqSetUp;
  bCont = false;
  nStatus = esNotActive;
  nDelivered = 0;
  return Ok();
}

bool TSimCamera::pl_exp_start_seq(int16_t hcam, uint16_t* buffer, size_t bufferBytes) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_exp_start_seq")) return false;
  if (!CheckHandle(hcam)) return false;
  if (Seq != TSeq::sqSetUp || bCont || Thread.joinable()) return Fail(ecSequenceState);
  if (!buffer || bufferBytes < nFrameBytes * uint64_t(nFrames)) return Fail(ecBuffer);
  pBuffer = buffer;
  nBufferBytes = bufferBytes;
  nDelivered = 0;
  // A trigger-first series stays esNotActive until the frame thread is past its trigger.
  nStatus = nExpMode == kModeTimed ? esExposing : esNotActive;
  bStop = false;
  bBlocked = false;
  // Cleared before the thread exists, so that WaitIdle cannot return on the end of the previous
  // acquisition.
  bThreadDone = false;
  Seq = TSeq::sqRunning;
  // The new thread first locks mx, so it starts work only after this call has returned and
  // released it.
  Thread = std::thread([this] { SeriesThread(); });
  return Ok();
}

bool TSimCamera::pl_exp_check_status(int16_t hcam, int16_t& status, uint64_t& bytesArrived) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_exp_check_status")) return false;
  if (!CheckHandle(hcam)) return false;
  if (Seq == TSeq::sqNone || bCont) {
    status = esNotActive;
    bytesArrived = 0;
    return Fail(ecSequenceState);
  }
  status = nStatus;
  // Counts whole frames only; a frame being written is not included.
  bytesArrived = uint64_t(nDelivered) * nFrameBytes;
  return Ok();
}

// Does not wait for missing frames: a series still running is cut short. Afterwards a new setup is
// needed before the next start.
bool TSimCamera::pl_exp_finish_seq(int16_t hcam) {
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Use("pl_exp_finish_seq")) return false;
    if (!CheckHandle(hcam)) return false;
    if (Seq == TSeq::sqNone) return Fail(ecSequenceState);
  }
  StopThread();
  std::lock_guard<std::mutex> g(mx);
  Seq = TSeq::sqNone;
  bCont = false;
  pBuffer = nullptr;
  return Ok();
}

bool TSimCamera::pl_exp_abort(int16_t hcam, int16_t camState) {
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Use("pl_exp_abort")) return false;
    if (!CheckHandle(hcam)) return false;
  }
  StopThread();
  std::lock_guard<std::mutex> g(mx);
  // A series that was set up but not started keeps its setup and can still be started.
  if (Seq == TSeq::sqRunning) Seq = TSeq::sqDone;
  // A final result outlives the abort, so a later status check can still tell a completed or
  // failed series from one that was cut off.
  if (nStatus != esComplete && nStatus != esFailed) nStatus = esNotActive;
  pBuffer = nullptr;
  return Ok();
}

bool TSimCamera::pl_cam_register_callback(int16_t hcam, int16_t event, TFrameCallback callback) {
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Use("pl_cam_register_callback")) return false;
    if (!CheckHandle(hcam)) return false;
    if (event != kEventEndFrame || !callback) return Fail(ecBadParam);
    // Success is recorded here because mx is released before mxCallback is taken. The callback
    // runs under mxCallback and may call library methods that lock mx, so nesting the two the
    // other way round could deadlock.
    nError = ecNone;
  }
  std::lock_guard<std::mutex> g(mxCallback);
  Callback = std::move(callback);
  bCallbackSet = true;
  return true;
}

bool TSimCamera::pl_cam_deregister_callback(int16_t hcam, int16_t event) {
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Use("pl_cam_deregister_callback")) return false;
    if (!CheckHandle(hcam)) return false;
    if (event != kEventEndFrame) return Fail(ecBadParam);
    nError = ecNone;
  }
  // Waits for a callback that runs now; none starts afterwards.
  std::lock_guard<std::mutex> g(mxCallback);
  Callback = nullptr;
  bCallbackSet = false;
  return true;
}

bool TSimCamera::pl_exp_setup_cont(int16_t hcam, const TRegion& region, int16_t expMode, uint32_t exposureMs,
                                   uint64_t& frameBytes, int16_t bufferMode) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_exp_setup_cont")) return false;
  if (!CheckHandle(hcam)) return false;
  if (!bSeqInit || Thread.joinable()) return Fail(ecSequenceState);
  if (!bCircBuffer) return Fail(ecNotSupported);
  // A reversed region is caught by Width() or Height(): first 10 and last 5 without binning give
  // -4.
  if (region.nSerialBin < 1 || region.nParallelBin < 1 || region.nSerialLast >= kSensorWidth ||
      region.nParallelLast >= kSensorHeight || region.Width() < 1 || region.Height() < 1)
    return Fail(ecBadRegion);
  if (expMode != kModeTimed || bufferMode != kCircOverwrite) return Fail(ecNotSupported);
  if (exposureMs > 3600000) return Fail(ecOutOfRange);
  Region = region;
  nExpMode = expMode;
  nExposureMs = exposureMs;
  nFrameBytes = uint64_t(region.Width()) * uint64_t(region.Height()) * 2;
  frameBytes = nFrameBytes;
  Seq = TSeq::sqSetUp;
  bCont = true;
  nStatus = esNotActive;
  nDelivered = 0;
  return Ok();
}

bool TSimCamera::pl_exp_start_cont(int16_t hcam, uint16_t* buffer, size_t bufferBytes) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_exp_start_cont")) return false;
  if (!CheckHandle(hcam)) return false;
  if (Seq != TSeq::sqSetUp || !bCont || Thread.joinable()) return Fail(ecSequenceState);
  // Three frames at least: one being written, the newest, and the one handed out.
  if (!buffer || nFrameBytes == 0 || bufferBytes / nFrameBytes < 3) return Fail(ecBuffer);
  pBuffer = buffer;
  nBufferBytes = bufferBytes;
  // Whole frames only; bytes left over at the end of the buffer stay unused.
  nSlots = int(bufferBytes / nFrameBytes);
  SlotFrame.assign(size_t(nSlots), -1);
  nLatestSlot = nLatestFrame = nHeldSlot = nHeldFrame = -1;
  nDelivered = 0;
  nStatus = esExposing;
  bStop = false;
  bBlocked = false;
  bThreadDone = false;
  Seq = TSeq::sqRunning;
  Thread = std::thread([this] { ContThread(); });
  return Ok();
}

// Reports at most one frame in bytesArrived, while bufferCount is the number of frames delivered
// since the start. A caller that polls tells a new frame by the change of that count.
bool TSimCamera::pl_exp_check_cont_status(int16_t hcam, int16_t& status, uint64_t& bytesArrived,
                                          uint32_t& bufferCount) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_exp_check_cont_status")) return false;
  if (!CheckHandle(hcam)) return false;
  if (!bCont || Seq == TSeq::sqNone) return Fail(ecSequenceState);
  status = nStatus;
  bytesArrived = nLatestSlot >= 0 ? nFrameBytes : 0;
  bufferCount = uint32_t(nDelivered);
  return Ok();
}

// Marks the slot as held, so the frame thread leaves it alone. The pointer's contents stay
// unchanged until the next call of this method releases the slot or the acquisition stops.
bool TSimCamera::pl_exp_get_latest_frame(int16_t hcam, const uint16_t*& frame) {
  std::lock_guard<std::mutex> g(mx);
  if (!Use("pl_exp_get_latest_frame")) return false;
  if (!CheckHandle(hcam)) return false;
  if (!bCont || Seq == TSeq::sqNone || !pBuffer || nLatestSlot < 0) return Fail(ecSequenceState);
  nHeldSlot = nLatestSlot;
  nHeldFrame = nLatestFrame;
  // nFrameBytes is halved because pBuffer counts 16-bit pixels, not bytes.
  frame = pBuffer + size_t(nHeldSlot) * size_t(nFrameBytes / 2);
  return Ok();
}

bool TSimCamera::pl_exp_stop_cont(int16_t hcam, int16_t camState) {
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Use("pl_exp_stop_cont")) return false;
    if (!CheckHandle(hcam)) return false;
    if (!bCont) return Fail(ecSequenceState);
  }
  StopThread();
  std::lock_guard<std::mutex> g(mx);
  Seq = TSeq::sqDone;
  nStatus = esNotActive;
  // Only the slot is released; nHeldFrame stays, so LatestFrameNumber still answers after the
  // stop.
  nHeldSlot = -1;
  pBuffer = nullptr;
  return Ok();
}

// ---- The frame thread ---------------------------------------------------------------------------

void TSimCamera::StopThread() {
  std::thread t;
  {
    std::lock_guard<std::mutex> g(mx);
    if (!Thread.joinable()) return;
    // Called from within a frame callback: a thread cannot join itself, so only the stop is
    // requested. The handle stays joinable for a later call from another thread to collect.
    if (Thread.get_id() == std::this_thread::get_id()) {
      bStop = true;
      cv.notify_all();
      return;
    }
    bStop = true;
    cv.notify_all();
    // Moving the handle out under mx lets the join happen unlocked; the frame thread needs mx to
    // notice bStop and leave.
    t = std::move(Thread);
  }
  t.join();
  std::lock_guard<std::mutex> g(mx);
  bThreadDone = true;
  bBlocked = false;
  cvIdle.notify_all();
}

// Waits ms of camera time, scaled to real time: 200 ms at a scale of 0.1 take 20 ms. Returns false
// if a stop was requested. The lock is released during the wait, so other calls get through, and a
// stop ends it early.
bool TSimCamera::Sleep(std::unique_lock<std::mutex>& lock, double ms) {
  const double real = ms * fTimeScale;
  if (real <= 0) return !bStop;
  cv.wait_for(lock, std::chrono::microseconds(int64_t(real * 1000.0)), [this] { return bStop.load(); });
  return !bStop;
}

void TSimCamera::SetBlocked(bool blocked) {
  bBlocked = blocked;
  cvIdle.notify_all();
}

// Must run without mx, so that the callback can call the library. Holding mxCallback throughout is
// what makes deregistering wait for a running callback; for the same reason the callback itself
// must not register, deregister or close the camera.
void TSimCamera::CallBack() {
  std::lock_guard<std::mutex> g(mxCallback);
  if (bCallbackSet && Callback) Callback();
}

void TSimCamera::SeriesThread() {
  std::unique_lock<std::mutex> lock(mx);
  // Copies for the whole run: WriteFrame reads them while mx is released, and a flat value set
  // later applies from the next acquisition.
  const TRegion region = Region;
  const std::optional<uint16_t> flat = FlatValue;
  const auto finish = [this] {
    bThreadDone = true;
    cvIdle.notify_all();
  };
  if (nExpMode == kModeTriggerFirst) {
    if (Trigger == TTrigger::tgAuto) {
      if (!Sleep(lock, nAutoDelayMs)) return finish();
    } else {
      SetBlocked(true);
      // A trigger latched earlier satisfies the condition at once. In the remaining mode only a
      // stop ends the wait.
      if (Trigger == TTrigger::tgHook) cv.wait(lock, [this] { return bStop.load() || bTriggered.load(); });
      else cv.wait(lock, [this] { return bStop.load(); });
      SetBlocked(false);
      if (bStop) return finish();
      bTriggered = false;
    }
  }
  for (int f = 0; f < nFrames; ++f) {
    nStatus = esExposing;
    if (SeriesFault == TSeriesFault::sfFailAfter && f == nFaultAfter) {
      nStatus = esFailed;
      return finish();
    }
    // A stall leaves the status at esExposing and produces no more frames; being marked as blocked
    // releases WaitIdle.
    if (SeriesFault == TSeriesFault::sfStallAfter && f == nFaultAfter) {
      SetBlocked(true);
      cv.wait(lock, [this] { return bStop.load(); });
      return finish();
    }
    if (!Sleep(lock, nExposureMs)) return finish();
    nStatus = esReading;
    uint16_t* dst = pBuffer + size_t(f) * size_t(nFrameBytes / 2);
    // Released while the frame is written, so status calls are not held up. The buffer stays valid
    // because StopThread joins this thread before the caller gets it back.
    lock.unlock();
    WriteFrame(dst, f, region, flat);
    lock.lock();
    // A frame finished after a stop request is neither counted nor reported.
    if (bStop) return finish();
    // Counted before the callback, so a status check made inside it already includes this frame.
    ++nDelivered;
    lock.unlock();
    CallBack();
    lock.lock();
  }
  // Set only after the last callback has returned; during that callback the status is still
  // esReading.
  nStatus = esComplete;
  finish();
}

void TSimCamera::ContThread() {
  std::unique_lock<std::mutex> lock(mx);
  const TRegion region = Region;
  const std::optional<uint16_t> flat = FlatValue;
  for (int f = 0;; ++f) {
    if (!Sleep(lock, nExposureMs)) break;
    // With no exposure wait the loop would run flat out; the pause of 1 ms limits its rate and
    // lets other threads take mx.
    if (fTimeScale <= 0 || nExposureMs == 0)
      cv.wait_for(lock, std::chrono::milliseconds(1), [this] { return bStop.load(); });
    if (bStop) break;
    // The slot to write: neither the newest frame nor the one handed out.
    int slot = 0;
    while (slot == nLatestSlot || slot == nHeldSlot) ++slot;
    uint16_t* dst = pBuffer + size_t(slot) * size_t(nFrameBytes / 2);
    lock.unlock();
    WriteFrame(dst, f, region, flat);
    lock.lock();
    if (bStop) break;
    SlotFrame[size_t(slot)] = f;
    // Published only once the frame is complete, so pl_exp_get_latest_frame never hands out a slot
    // that is being written.
    nLatestSlot = slot;
    nLatestFrame = f;
    ++nDelivered;
    // Remains esComplete from the first frame until the stop; it does not return to esExposing
    // between frames.
    nStatus = esComplete;
    lock.unlock();
    CallBack();
    lock.lock();
  }
  // Reached after a stop request only, as the loop has no other way out.
  bThreadDone = true;
  cvIdle.notify_all();
}
