/*
 * Stands in for the camera and spectrograph libraries with a model that runs on a clock, without
 * hardware or threads. A call is logged, may be made to fail by a planted fault, and is then
 * checked for initialization and arguments before it acts. Temperature and frame count are not
 * advanced in the background but worked out from elapsed time when a camera call comes in.
 * Starting a series copies the settings that shape its data, and counts are computed from those
 * copies on demand. The camera must be initialized before the spectrograph, and data can be
 * fetched once a series has ended or been aborted.
 */
#include "attachments/spectrometer/sim_spectrometer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "attachments/spectrometer/sif_file.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/safe_file.h"

namespace {

QString A(int v) { return QString::number(v); }
// Seven significant digits hide the noise of the float to double step: 0.18f is logged as "0.18".
QString A(float v) { return QString::number(double(v), 'g', 7); }
QString A(const char* v) { return v ? QString::fromLatin1(v) : QString("(null)"); }

// Joins name and arguments with blanks: `GetHSSpeed` with 0, 1, 2 gives "GetHSSpeed 0 1 2". The
// first word serves as the key for faults and for `CallCount`, so a name must not contain a blank.
template <typename... T>
QString CallText(const char* name, T... args) {
  QString s = QString::fromLatin1(name);
  ((s += QLatin1Char(' ') + A(args)), ...);
  return s;
}

bool Finite(float v) { return std::isfinite(v); }

// Copies a text into a buffer as a library does: with its terminating zero when it fits, else as
// many characters as the buffer holds and no zero.
void CopyText(const QByteArray& text, char* buffer, int length) {
  // `n` counts the zero if it fits. A text of 5 characters gets all 6 bytes in a buffer of 6, but
  // in a buffer of 5 the 5 characters fill it and no zero follows.
  const int n = std::min(int(text.size()) + 1, length);
  std::memcpy(buffer, text.constData(), size_t(std::min(n, int(text.size()))));
  if (n == int(text.size()) + 1) buffer[n - 1] = '\0';
}

}  // namespace

TSimSpectrometer::TSimSpectrometer(const TSimSpectrometerOptions& options)
    : O(options), fTemp(options.fAmbient) {
  // Sets the starting point for elapsed time; without it the first cooler update would count from
  // whatever the field held before.
  nTempUpdatedMs = NowMs();
  // The default set point is pulled into the permitted range: with a minimum of -50 it becomes
  // -50.
  nSetPoint = std::clamp(-60, O.nMinTemperature, O.nMaxTemperature);
}

// The offset shifts this simulator's time against the program's clock, so minutes of cooling can
// pass without waiting. Times kept in this class come from here and must not be mixed with plain
// clock values.
qint64 TSimSpectrometer::NowMs() const { return Clock().NowMs() + nTimeOffsetMs; }

// Refused calls count as well, because `Enter` logs before it decides anything.
int TSimSpectrometer::CallCount(const QString& name) const {
  int n = 0;
  for (const QString& c : CallLog)
    if (c.section(' ', 0, 0) == name) ++n;
  return n;
}

// Plants a refusal for the nth call from now, counted per name; values below 1 mean the next call.
// Several can wait under one name.
void TSimSpectrometer::FailCall(const QString& name, int nth, unsigned code) {
  Faults[name].push_back({std::max(nth, 1), code});
}

// Logs the call and counts down the faults waiting for its name. A fault planted with nth 3 goes
// 2, 1, 0 and strikes on the third call, then is removed. If two fall due together, the code of
// the one planted first is returned and both are used up.
unsigned TSimSpectrometer::Enter(const QString& call) {
  CallLog << call;
  auto it = Faults.find(call.section(' ', 0, 0));
  if (it == Faults.end()) return 0;
  unsigned code = 0;
  for (auto f = it->second.begin(); f != it->second.end();) {
    if (--f->nRemaining == 0) {
      if (!code) code = f->nCode;
      // `erase` returns the next element, so the loop advances by itself in the other branch
      // alone.
      f = it->second.erase(f);
    } else {
      ++f;
    }
  }
  return code;
}

// Common entry of the camera calls; a nonzero result must be returned to the caller at once. Since
// cooler and series are brought up to date here, the bodies can read `bAcquiring` and `fTemp`
// directly and can change the cooler's state without losing time already passed.
unsigned TSimSpectrometer::Camera(const QString& call) {
  if (unsigned c = Enter(call)) return c;
  if (!bCamInit) return andor::NotInitialized;
  UpdateCooler();
  UpdateAcquisition();
  return 0;
}

// Common entry of the spectrograph calls that take a device. Nothing here depends on time, so no
// update is made. The device test comes after the initialization test, so a wrong device on a
// closed spectrograph reports `NotInitialized`.
unsigned TSimSpectrometer::Spectrograph(const QString& call, int device) {
  if (unsigned c = Enter(call)) return c;
  if (!bSpecInit) return shamrock::NotInitialized;
  if (device != 0) return shamrock::Arg1Invalid;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Cooler and acquisition on the clock.

void TSimSpectrometer::UpdateCooler() {
  // Moves the temperature in a straight line for the time since the last update. The whole
  // interval is charged to the state as it is now, so this must run before `bCamInit`, `bCoolerOn`
  // or the set point changes.
  const qint64 now = NowMs();
  const double dt = double(now - nTempUpdatedMs) / 1000.0;
  nTempUpdatedMs = now;
  // Two calls in the same millisecond, or a clock set back, leave the temperature alone.
  if (dt <= 0) return;
  if (bCamInit && bCoolerOn) {
    const double target = nSetPoint;
    const double dist = std::fabs(fTemp - target);
    const double step = O.fCoolRate * dt;
    // Within half a degree counts as reached. The moment is dated back, so one long jump gives the
    // same answer as many short ones: 10 degrees away at 1 degree per second, the mark falls 9.5 s
    // into a 60 s jump, which is 50.5 s before now.
    if (nReachedAtMs < 0 && dist - step <= 0.5) {
      const double toReach = std::max(0.0, (dist - 0.5) / O.fCoolRate);
      nReachedAtMs = now - qint64(std::llround((dt - toReach) * 1000.0));
    }
    // A step longer than the remaining distance lands on the target instead of overshooting it.
    fTemp = step >= dist ? target : fTemp + (target > fTemp ? step : -step);
  } else {
    // With the cooler off or the camera shut down, the temperature drifts towards ambient from
    // either side, at its own rate.
    const double dist = std::fabs(fTemp - O.fAmbient);
    const double step = O.fWarmRate * dt;
    fTemp = step >= dist ? O.fAmbient : fTemp + (O.fAmbient > fTemp ? step : -step);
  }
}

// Whole microseconds keep the frame arithmetic exact: 0.2 s becomes 200,000. The result is at
// least 1 because `FramesDone` divides by it.
qint64 TSimSpectrometer::FramePeriodUs() const {
  float exposure, accumulate, kinetic;
  RealTimings(exposure, accumulate, kinetic);
  return std::max<qint64>(1, std::llround(double(kinetic) * 1e6));
}

// Works out the timings the camera can keep from those asked for. The setters store the request
// unchanged, so the order in which they are called does not matter.
void TSimSpectrometer::RealTimings(float& exposure, float& accumulate, float& kinetic) const {
  exposure = fExposure;
  // Rounds up to a whole number of steps: 1.2 s with a step of 0.5 s becomes 1.5 s. The small
  // subtraction absorbs tiny rounding excess in the division, which could otherwise add a step.
  if (O.fExposureStepS > 0)
    exposure = float(std::ceil(double(fExposure) / double(O.fExposureStepS) - 1e-6) * double(O.fExposureStepS));
  // A cycle cannot be shorter than exposure plus readout, nor a frame shorter than its
  // accumulations. With 0.18 s exposure, 0.05 s readout and 0.2 s asked, the cycle is 0.23 s, and
  // 3 accumulations need at least 0.69 s.
  accumulate = std::max(fAccumulateCycle, exposure + O.fReadoutS);
  kinetic = std::max(fKineticCycle, float(nAccumulations) * accumulate);
}

// While a series runs, the count follows from elapsed time: 4,000 ms at 200,000 microseconds a
// frame is 20 frames. A frame in progress is not counted and the total is capped at the planned
// number. Afterwards the stored count is returned.
int TSimSpectrometer::FramesDone() {
  if (!bAcquiring) return nAcqFramesDone;
  const qint64 elapsedUs = (NowMs() - nAcqStartMs) * 1000;
  return int(std::min<qint64>(nAcqFrames, elapsedUs / nAcqPeriodUs));
}

void TSimSpectrometer::UpdateAcquisition() {
  if (!bAcquiring) return;
  // Must be read while `bAcquiring` is still set, since `FramesDone` returns the stored count once
  // it is cleared.
  const int done = FramesDone();
  nAcqFramesDone = done;
  if (done >= nAcqFrames) bAcquiring = false;
}

bool TSimSpectrometer::Acquiring() {
  UpdateAcquisition();
  return bAcquiring;
}

double TSimSpectrometer::Temperature() {
  UpdateCooler();
  return fTemp;
}

bool TSimSpectrometer::DataFlipped() const {
  const bool ampFlips = nAmp >= 0 && nAmp < 2 && O.bAmpFlipsReadout[nAmp];
  // Two flips cancel out: the data is mirrored when either the amplifier or the horizontal flip
  // reverses it, but not both.
  return ampFlips != (nHFlip != 0);
}

double TSimSpectrometer::Emission(double nm) const {
  const auto band = [](double x, double centre, double width) {
    const double u = (x - centre) / width;
    return std::exp(-0.5 * u * u);
  };
  // A strong band at 410 nm and one of 0.35 times its height at 620 nm. One width from its centre
  // a band has fallen to about 0.61 of its peak.
  return band(nm, 410.0, 30.0) + 0.35 * band(nm, 620.0, 45.0);
}

// Computes the count of one binned pixel in one frame from the values copied at the start of the
// series, so the same arguments give the same count however often the data is read.
qint32 TSimSpectrometer::Value(int frame, int bin) const {
  // Undoes the mirroring to find the place on the detector: with 256 flipped bins, bin 0 lies at
  // 255.
  const int physical = bAcqFlipped ? nAcqPixels - 1 - bin : bin;
  // Takes a detector pixel in the middle of the bin, because the coefficients are in unbinned
  // pixels: with bins of 2, bin 3 uses pixel 7.
  const int pixel = physical * nAcqBin + nAcqBin / 2;
  const double p = pixel;
  const double nm = double(fAcqCoeff[0]) + double(fAcqCoeff[1]) * p + double(fAcqCoeff[2]) * p * p +
                    double(fAcqCoeff[3]) * p * p * p;
  // Uses the middle of the frame: with 0.2 s a frame, frame 0 stands for 0.1 s.
  const double t = (frame + 0.5) * double(nAcqPeriodUs) / 1e6;
  const double u = (t - fAcqGlowTopS) / fAcqGlowWidthS;
  const double glow = std::exp(-0.5 * u * u);
  // Bias and light both grow with the number of accumulations and the bin width.
  double counts = nAcqAccumulations * nAcqBin *
                  (O.fBias + O.fPeakRate * double(fAcqExposure) * glow * Emission(nm));
  if (nAcqConvertMode == 1) counts *= O.fElectronsPerCount;
  // Caps the count at the largest 32-bit value, where a plain conversion would not keep it.
  return qint32(std::min(std::llround(counts), qint64(std::numeric_limits<qint32>::max())));
}

std::vector<qint32> TSimSpectrometer::AcquiredData() {
  UpdateAcquisition();
  // The block has the full planned size, frame after frame. Frames missing after an abort stay
  // zero, so the layout does not depend on when the series stopped.
  std::vector<qint32> data(size_t(nAcqPixels) * size_t(nAcqFrames), 0);
  if (!bHaveData) return data;
  for (int f = 0; f < nAcqFramesDone; ++f)
    for (int q = 0; q < nAcqPixels; ++q) data[size_t(f) * size_t(nAcqPixels) + size_t(q)] = Value(f, q);
  return data;
}

// ---------------------------------------------------------------------------------------------
// Calibration.

void TSimSpectrometer::Coefficients(float& a, float& b, float& c, float& d) const {
  // Keeps the grating number inside the table; an empty table falls back to 300 lines below.
  const int g = std::clamp(nGrating, 1, std::max(1, int(O.Gratings.size())));
  const double lines = O.Gratings.empty() ? 300.0 : double(O.Gratings[size_t(g - 1)].fLines);
  // Nanometres per pixel: the pixel width is taken from micrometres to nanometres and divided by
  // lines per mm times focal length in mm. 16 micrometres, 300 lines and 160 mm give 16,000 /
  // 48,000, about 0.33 nm.
  const double disp = double(fCalPixelWidth) / 1000.0 * 1e6 / (lines * O.fFocalLengthMm);
  const double q = -disp * 2e-5;
  const double r = disp * 1e-9;
  // The curve is defined by the distance from the middle pixel `h` and then multiplied out into
  // powers of the pixel number. At pixel `h` the terms cancel and the set wavelength remains,
  // apart from float rounding.
  const double h = nCalPixels / 2.0;
  const double centre = fWavelength;
  a = float(centre - disp * h + q * h * h - r * h * h * h);
  b = float(disp - 2 * q * h + 3 * r * h * h);
  c = float(q - 3 * r * h);
  d = float(r);
}

float TSimSpectrometer::PixelWavelength(int pixel) const {
  float a, b, c, d;
  Coefficients(a, b, c, d);
  const double p = pixel;
  return float(double(a) + double(b) * p + double(c) * p * p + double(d) * p * p * p);
}

// ---------------------------------------------------------------------------------------------
// The camera library.

unsigned TSimSpectrometer::Initialize(const char* directory) {
  if (unsigned c = Enter(CallText("Initialize", directory))) return c;
  // A repeated call succeeds and leaves a running series and the cooler as they are. On the first,
  // the time spent shut down is charged as warming before the flag changes.
  if (!bCamInit) {
    UpdateCooler();
    bCamInit = true;
    bCoolerOn = false;
    nReachedAtMs = -1;
    bAcquiring = false;
  }
  return andor::Success;
}

unsigned TSimSpectrometer::ShutDown() {
  if (unsigned c = Enter("ShutDown")) return c;
  if (!bCamInit) return andor::NotInitialized;
  // Needed here because this function goes through `Enter`, which does not update; it must precede
  // the flags so that time up to now still counts as cooling.
  UpdateCooler();
  bCamInit = false;
  bCoolerOn = false;
  bAcquiring = false;
  nReachedAtMs = -1;
  return andor::Success;
}

unsigned TSimSpectrometer::GetCapabilities(andor::TCapabilities* caps) {
  if (unsigned c = Camera("GetCapabilities")) return c;
  // The caller must fill in `ulSize` beforehand. The structure is then cleared, so the size has to
  // be written again.
  if (!caps || caps->ulSize != sizeof(andor::TCapabilities)) return andor::Arg1Invalid;
  *caps = andor::TCapabilities{};
  caps->ulSize = sizeof(andor::TCapabilities);
  caps->ulAcqModes = 0x1f;
  caps->ulReadModes = 0x1f;
  caps->ulTriggerModes = 0x03;
  caps->ulSetFunctions = O.ulSetFunctions;
  caps->ulFTReadModes = O.ulFTReadModes;
  return andor::Success;
}

unsigned TSimSpectrometer::GetNumberVSSpeeds(int* number) {
  if (unsigned c = Camera("GetNumberVSSpeeds")) return c;
  if (!number) return andor::Arg1Invalid;
  *number = int(O.VSSpeeds.size());
  return andor::Success;
}

unsigned TSimSpectrometer::GetVSSpeed(int index, float* speed) {
  if (unsigned c = Camera(CallText("GetVSSpeed", index))) return c;
  // Arguments are tested in order and the code names the first bad one: index -1 with a null
  // pointer gives `Arg1Invalid`.
  if (index < 0 || index >= int(O.VSSpeeds.size())) return andor::Arg1Invalid;
  if (!speed) return andor::Arg2Invalid;
  *speed = O.VSSpeeds[size_t(index)];
  return andor::Success;
}

unsigned TSimSpectrometer::GetNumberHSSpeeds(int channel, int typ, int* number) {
  if (unsigned c = Camera(CallText("GetNumberHSSpeeds", channel, typ))) return c;
  if (channel != 0) return andor::Arg1Invalid;
  // Types 0 and 1 select a speed list, and `IsPreAmpGainAvailable` uses its amplifier number for
  // the same lists.
  if (typ < 0 || typ > 1) return andor::Arg2Invalid;
  if (!number) return andor::Arg3Invalid;
  *number = int(O.HSSpeeds[typ].size());
  return andor::Success;
}

unsigned TSimSpectrometer::GetHSSpeed(int channel, int typ, int index, float* speed) {
  if (unsigned c = Camera(CallText("GetHSSpeed", channel, typ, index))) return c;
  if (channel != 0) return andor::Arg1Invalid;
  if (typ < 0 || typ > 1) return andor::Arg2Invalid;
  if (index < 0 || index >= int(O.HSSpeeds[typ].size())) return andor::Arg3Invalid;
  if (!speed) return andor::Arg4Invalid;
  *speed = O.HSSpeeds[typ][size_t(index)];
  return andor::Success;
}

unsigned TSimSpectrometer::GetNumberVSAmplitudes(int* number) {
  if (unsigned c = Camera("GetNumberVSAmplitudes")) return c;
  if (!number) return andor::Arg1Invalid;
  *number = int(O.VSAmplitudeValues.size());
  return andor::Success;
}

unsigned TSimSpectrometer::SetVSSpeed(int index) {
  if (unsigned c = Camera(CallText("SetVSSpeed", index))) return c;
  if (index < 0 || index >= int(O.VSSpeeds.size())) return andor::Arg1Invalid;
  nVSSpeed = index;
  return andor::Success;
}

unsigned TSimSpectrometer::SetVSAmplitude(int index) {
  if (unsigned c = Camera(CallText("SetVSAmplitude", index))) return c;
  if (index < 0 || index >= int(O.VSAmplitudeValues.size())) return andor::Arg1Invalid;
  nVSAmplitude = index;
  return andor::Success;
}

unsigned TSimSpectrometer::SetHSSpeed(int typ, int index) {
  if (unsigned c = Camera(CallText("SetHSSpeed", typ, index))) return c;
  if (typ < 0 || typ > 1) return andor::Arg1Invalid;
  // The index is tested against the list of the type passed in, not that of the selected
  // amplifier, and the index alone is stored.
  if (index < 0 || index >= int(O.HSSpeeds[typ].size())) return andor::Arg2Invalid;
  nHSSpeed = index;
  return andor::Success;
}

unsigned TSimSpectrometer::SetBaselineClamp(int state) {
  if (unsigned c = Camera(CallText("SetBaselineClamp", state))) return c;
  // Tested before the argument, so a camera without this function answers `NotAvailable` even for
  // a bad state.
  if (!(O.ulSetFunctions & andor::SetFunctionBaselineClamp)) return andor::NotAvailable;
  if (state != 0 && state != 1) return andor::Arg1Invalid;
  nBaselineClamp = state;
  return andor::Success;
}

unsigned TSimSpectrometer::SetPreAmpGain(int index) {
  if (unsigned c = Camera(CallText("SetPreAmpGain", index))) return c;
  if (index < 0 || index >= int(O.PreAmpGains.size())) return andor::Arg1Invalid;
  nPreAmpGain = index;
  return andor::Success;
}

unsigned TSimSpectrometer::SetEMCCDGain(int gain) {
  if (unsigned c = Camera(CallText("SetEMCCDGain", gain))) return c;
  // The permitted gain depends on the gain mode in force now. `SetEMGainMode` does not test the
  // stored gain again, so the mode should be set first.
  const int mode = std::clamp(nEMGainMode, 0, 3);
  if (gain < O.EMGainRange[mode][0] || gain > O.EMGainRange[mode][1]) return andor::Arg1Invalid;
  nEMGain = gain;
  return andor::Success;
}

unsigned TSimSpectrometer::GetNumberPreAmpGains(int* number) {
  if (unsigned c = Camera("GetNumberPreAmpGains")) return c;
  if (!number) return andor::Arg1Invalid;
  *number = int(O.PreAmpGains.size());
  return andor::Success;
}

unsigned TSimSpectrometer::GetPreAmpGain(int index, float* gain) {
  if (unsigned c = Camera(CallText("GetPreAmpGain", index))) return c;
  if (index < 0 || index >= int(O.PreAmpGains.size())) return andor::Arg1Invalid;
  if (!gain) return andor::Arg2Invalid;
  *gain = O.PreAmpGains[size_t(index)];
  return andor::Success;
}

// The answer depends on the combination of amplifier, speed index and gain; combinations listed in
// the options report 0, the others 1.
unsigned TSimSpectrometer::IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa,
                                                 int* status) {
  if (unsigned c = Camera(CallText("IsPreAmpGainAvailable", channel, amplifier, index, pa))) return c;
  if (channel != 0) return andor::Arg1Invalid;
  if (amplifier < 0 || amplifier > 1) return andor::Arg2Invalid;
  if (index < 0 || index >= int(O.HSSpeeds[amplifier].size())) return andor::Arg3Invalid;
  if (pa < 0 || pa >= int(O.PreAmpGains.size())) return andor::Arg4Invalid;
  if (!status) return andor::Arg4Invalid;
  *status = O.UnavailableGains.count({amplifier, index, pa}) ? 0 : 1;
  return andor::Success;
}

unsigned TSimSpectrometer::GetPreAmpGainText(int index, char* name, int length) {
  if (unsigned c = Camera(CallText("GetPreAmpGainText", index, length))) return c;
  if (index < 0 || index >= int(O.PreAmpGainTexts.size())) return andor::Arg1Invalid;
  if (!name || length <= 0) return andor::Arg2Invalid;
  // A short buffer is filled without a terminating zero, so the caller has to respect `length`
  // when reading it.
  CopyText(O.PreAmpGainTexts[size_t(index)], name, length);
  return andor::Success;
}

unsigned TSimSpectrometer::GetEMGainRange(int* low, int* high) {
  if (unsigned c = Camera("GetEMGainRange")) return c;
  if (!low) return andor::Arg1Invalid;
  if (!high) return andor::Arg2Invalid;
  const int mode = std::clamp(nEMGainMode, 0, 3);
  *low = O.EMGainRange[mode][0];
  *high = O.EMGainRange[mode][1];
  return andor::Success;
}

unsigned TSimSpectrometer::SetEMAdvanced(int state) {
  if (unsigned c = Camera(CallText("SetEMAdvanced", state))) return c;
  if (state != 0 && state != 1) return andor::Arg1Invalid;
  nEMAdvanced = state;
  return andor::Success;
}

unsigned TSimSpectrometer::SetEMGainMode(int mode) {
  if (unsigned c = Camera(CallText("SetEMGainMode", mode))) return c;
  if (mode < 0 || mode > 3) return andor::Arg1Invalid;
  nEMGainMode = mode;
  return andor::Success;
}

unsigned TSimSpectrometer::GetStatus(int* status) {
  if (unsigned c = Camera("GetStatus")) return c;
  // A forced status, when nonzero, hides the real state from the caller but does not change the
  // series itself.
  if (!status) return andor::Arg1Invalid;
  *status = nForcedStatus ? nForcedStatus : bAcquiring ? int(andor::Acquiring) : int(andor::Idle);
  return andor::Success;
}

// Copies the settings that shape the data, so that later changes affect the next series and not
// this one. `Camera` has already closed a series whose time is up, so a finished one does not
// block a new start.
unsigned TSimSpectrometer::StartAcquisition() {
  if (unsigned c = Camera("StartAcquisition")) return c;
  if (bAcquiring) return andor::Acquiring;
  float exposure, accumulate, kinetic;
  RealTimings(exposure, accumulate, kinetic);
  bAcquiring = true;
  bHaveData = true;
  nAcqStartMs = NowMs();
  nAcqPeriodUs = FramePeriodUs();
  // A series of frames exists in mode 3 alone; the other modes give one frame. Accumulations count
  // in modes 2 and 3.
  nAcqFrames = nAcqMode == 3 ? nKinetics : 1;
  nAcqFramesDone = 0;
  nAcqAccumulations = (nAcqMode == 2 || nAcqMode == 3) ? nAccumulations : 1;
  // Binning applies to read mode 0 alone. The division drops an incomplete last bin: 512 pixels in
  // bins of 3 make 170, leaving 2 unused.
  nAcqBin = nReadMode == 0 ? nHBin : 1;
  nAcqPixels = O.nXPixels / nAcqBin;
  bAcqFlipped = DataFlipped();
  fAcqExposure = exposure;
  nAcqConvertMode = nCountConvertMode;
  // The calibration of the binned pixels: the spectrograph's, over the detector's pixels.
  const int savedPixels = nCalPixels;
  // `Coefficients` centres the wavelength on half of `nCalPixels`, which a caller may have set to
  // a binned count. It is exchanged for the detector width during the call and put back, so the
  // spectrograph's setting survives.
  nCalPixels = O.nXPixels;
  Coefficients(fAcqCoeff[0], fAcqCoeff[1], fAcqCoeff[2], fAcqCoeff[3]);
  nCalPixels = savedPixels;
  const double planned = double(nAcqFrames) * double(nAcqPeriodUs) / 1e6;
  // The glow peaks at 45% of the planned time: 50 frames of 0.2 s last 10 s, giving a peak at 4.5
  // s and a width of 1.2 s. An abort cuts this curve off and does not squeeze it.
  fAcqGlowTopS = 0.45 * planned;
  // The lower limit keeps the divisor in `Value` from becoming vanishingly small for very short
  // series.
  fAcqGlowWidthS = std::max(0.12 * planned, 1e-6);
  return andor::Success;
}

unsigned TSimSpectrometer::GetPixelSize(float* xSize, float* ySize) {
  if (unsigned c = Camera("GetPixelSize")) return c;
  if (!xSize) return andor::Arg1Invalid;
  if (!ySize) return andor::Arg2Invalid;
  *xSize = O.fPixelWidth;
  *ySize = O.fPixelHeight;
  return andor::Success;
}

unsigned TSimSpectrometer::GetAcquiredData(qint32* arr, quint32 size) {
  if (unsigned c = Camera(CallText("GetAcquiredData", int(size)))) return c;
  // State comes before arguments: a running series is reported even if the pointer or the size is
  // wrong.
  if (bAcquiring) return andor::Acquiring;
  if (!bHaveData) return andor::NoNewData;
  if (!arr) return andor::Arg1Invalid;
  const quint64 needed = quint64(nAcqPixels) * quint64(nAcqFrames);
  // The size must match exactly: 256 pixels by 50 frames need 12,800 values, and a larger array is
  // refused too. After an abort the planned size still applies.
  if (size != needed) return andor::Arg2Invalid;
  const std::vector<qint32> data = AcquiredData();
  std::copy(data.begin(), data.end(), arr);
  return andor::Success;
}

unsigned TSimSpectrometer::GetDetector(int* xpixels, int* ypixels) {
  if (unsigned c = Camera("GetDetector")) return c;
  if (!xpixels) return andor::Arg1Invalid;
  if (!ypixels) return andor::Arg2Invalid;
  *xpixels = O.nXPixels;
  *ypixels = O.nYPixels;
  return andor::Success;
}

unsigned TSimSpectrometer::SetExposureTime(float time) {
  if (unsigned c = Camera(CallText("SetExposureTime", time))) return c;
  // The separate test is needed because a NaN is not below 0 and would slip past the comparison.
  if (!Finite(time) || time < 0) return andor::Arg1Invalid;
  fExposure = time;
  return andor::Success;
}

unsigned TSimSpectrometer::SetNumberAccumulations(int number) {
  if (unsigned c = Camera(CallText("SetNumberAccumulations", number))) return c;
  if (number < 1) return andor::Arg1Invalid;
  nAccumulations = number;
  return andor::Success;
}

unsigned TSimSpectrometer::SetAccumulationCycleTime(float time) {
  if (unsigned c = Camera(CallText("SetAccumulationCycleTime", time))) return c;
  if (!Finite(time) || time < 0) return andor::Arg1Invalid;
  fAccumulateCycle = time;
  return andor::Success;
}

unsigned TSimSpectrometer::SetNumberKinetics(int number) {
  if (unsigned c = Camera(CallText("SetNumberKinetics", number))) return c;
  if (number < 1 || number > O.nMaxKinetics) return andor::Arg1Invalid;
  nKinetics = number;
  return andor::Success;
}

unsigned TSimSpectrometer::SetKineticCycleTime(float time) {
  if (unsigned c = Camera(CallText("SetKineticCycleTime", time))) return c;
  if (!Finite(time) || time < 0) return andor::Arg1Invalid;
  fKineticCycle = time;
  return andor::Success;
}

unsigned TSimSpectrometer::GetAcquisitionTimings(float* exposure, float* accumulate, float* kinetic) {
  if (unsigned c = Camera("GetAcquisitionTimings")) return c;
  if (!exposure) return andor::Arg1Invalid;
  if (!accumulate) return andor::Arg2Invalid;
  if (!kinetic) return andor::Arg3Invalid;
  // Answers for the settings as they stand now, which may differ from those of a series already
  // running.
  RealTimings(*exposure, *accumulate, *kinetic);
  return andor::Success;
}

unsigned TSimSpectrometer::SetAcquisitionMode(int mode) {
  if (unsigned c = Camera(CallText("SetAcquisitionMode", mode))) return c;
  if (mode < 1 || mode > 5) return andor::Arg1Invalid;
  nAcqMode = mode;
  return andor::Success;
}

unsigned TSimSpectrometer::SetReadMode(int mode) {
  if (unsigned c = Camera(CallText("SetReadMode", mode))) return c;
  if (mode < 0 || mode > 4) return andor::Arg1Invalid;
  nReadMode = mode;
  return andor::Success;
}

unsigned TSimSpectrometer::SetTriggerMode(int mode) {
  if (unsigned c = Camera(CallText("SetTriggerMode", mode))) return c;
  if (mode != 0 && mode != 1 && mode != 6 && mode != 7 && mode != 10) return andor::Arg1Invalid;
  nTriggerMode = mode;
  return andor::Success;
}

unsigned TSimSpectrometer::SetFVBHBin(int bin) {
  if (unsigned c = Camera(CallText("SetFVBHBin", bin))) return c;
  if (bin < 1 || bin > O.nMaxHorizontalBin) return andor::Arg1Invalid;
  nHBin = bin;
  return andor::Success;
}

unsigned TSimSpectrometer::SetImageFlip(int iHFlip, int iVFlip) {
  if (unsigned c = Camera(CallText("SetImageFlip", iHFlip, iVFlip))) return c;
  if (iHFlip != 0 && iHFlip != 1) return andor::Arg1Invalid;
  if (iVFlip != 0 && iVFlip != 1) return andor::Arg2Invalid;
  // Takes effect at the next start. Of the two, `DataFlipped` reads the horizontal flip alone.
  nHFlip = iHFlip;
  nVFlip = iVFlip;
  return andor::Success;
}

unsigned TSimSpectrometer::CoolerOFF() {
  if (unsigned c = Camera("CoolerOFF")) return c;
  bCoolerOn = false;
  // Forgets when the target was reached, so the settling wait starts over after the cooler is
  // switched on again.
  nReachedAtMs = -1;
  return andor::Success;
}

unsigned TSimSpectrometer::CoolerON() {
  if (unsigned c = Camera("CoolerON")) return c;
  // Switching on a cooler that already runs keeps the mark, so a repeated call does not make a
  // stable temperature look unsettled.
  if (!bCoolerOn) nReachedAtMs = -1;
  bCoolerOn = true;
  return andor::Success;
}

unsigned TSimSpectrometer::IsCoolerOn(int* status) {
  if (unsigned c = Camera("IsCoolerOn")) return c;
  if (!status) return andor::Arg1Invalid;
  *status = bCoolerOn ? 1 : 0;
  return andor::Success;
}

unsigned TSimSpectrometer::SetTemperature(int temperature) {
  if (unsigned c = Camera(CallText("SetTemperature", temperature))) return c;
  if (temperature < O.nMinTemperature || temperature > O.nMaxTemperature) return andor::Arg1Invalid;
  // Sending the same set point again keeps the settling time already earned; a new one has to be
  // reached and held afresh.
  if (temperature != nSetPoint) nReachedAtMs = -1;
  nSetPoint = temperature;
  return andor::Success;
}

unsigned TSimSpectrometer::SaveAsSif(const char* path) {
  if (unsigned c = Camera(CallText("SaveAsSif", path))) return c;
  if (!path || !*path) return andor::Arg1Invalid;
  if (bAcquiring) return andor::Acquiring;
  if (!bHaveData) return andor::NoNewData;
  TSifContents sif;
  sif.nPixelsPerFrame = quint32(nAcqPixels);
  sif.nFrames = quint32(nAcqFrames);
  sif.nFramesAcquired = quint32(nAcqFramesDone);
  sif.nHorizontalBin = quint32(nAcqBin);
  sif.nDetectorWidth = quint32(O.nXPixels);
  float exposure, accumulate, kinetic;
  RealTimings(exposure, accumulate, kinetic);
  sif.fExposure = fAcqExposure;
  // The cycle calculated just above, while exposure and frame period come from the series itself.
  sif.fAccumulateCycle = accumulate;
  sif.fKineticCycle = float(double(nAcqPeriodUs) / 1e6);
  sif.nAccumulations = nAcqAccumulations;
  sif.nCountConvertMode = nAcqConvertMode;
  sif.nTemperature = int(std::lround(fTemp));
  sif.nReadMode = nReadMode;
  sif.nAcquisitionMode = nAcqMode;
  for (int i = 0; i < 4; ++i) sif.fCoefficients[i] = fAcqCoeff[i];
  sif.Data = AcquiredData();
  // The library interface takes the path as ANSI bytes; it is turned into a QString before the
  // file is written.
  const QString file = FromAnsi(QByteArray(path));
  if (!WriteFileSafely(file, EncodeSif(sif))) return andor::SaveFailed;
  return andor::Success;
}

unsigned TSimSpectrometer::GetTemperature(int* temperature) {
  // Goes through `Enter` and not `Camera`, so that the temperature and a forced code are delivered
  // even when the camera is not initialized. Both updates therefore have to be made here.
  if (unsigned c = Enter("GetTemperature")) return c;
  UpdateCooler();
  UpdateAcquisition();
  // Written before the state is judged, so the caller gets the value with codes such as
  // `TempNotReached` as well. A planted fault returns earlier and leaves it unwritten.
  if (temperature) *temperature = int(std::lround(fTemp));
  if (nForcedTemperatureCode) return nForcedTemperatureCode;
  if (!bCamInit) return andor::NotInitialized;
  // A running series hides the cooler's state. After that the answers follow the course of
  // cooling: off, not reached, reached but not yet stable, then stable or drifting.
  if (bAcquiring) return andor::Acquiring;
  if (!bCoolerOn) return andor::TempOff;
  if (nReachedAtMs < 0) return andor::TempNotReached;
  // The wait counts from the moment the target was reached: with 30 s to settle and the mark at 10
  // s, stability is reported from 40 s on.
  if (double(NowMs() - nReachedAtMs) < O.fStableAfterS * 1000.0) return andor::TempNotStabilized;
  return bDrift ? andor::TempDrift : andor::TempStabilized;
}

unsigned TSimSpectrometer::GetTemperatureRange(int* mintemp, int* maxtemp) {
  if (unsigned c = Camera("GetTemperatureRange")) return c;
  if (!mintemp) return andor::Arg1Invalid;
  if (!maxtemp) return andor::Arg2Invalid;
  *mintemp = O.nMinTemperature;
  *maxtemp = O.nMaxTemperature;
  return andor::Success;
}

unsigned TSimSpectrometer::SetShutter(int typ, int mode, int closingtime, int openingtime) {
  if (unsigned c = Camera(CallText("SetShutter", typ, mode, closingtime, openingtime))) return c;
  if (typ < 0 || typ > 2) return andor::Arg1Invalid;
  if (mode < 0 || mode > 2) return andor::Arg2Invalid;
  if (closingtime < 0) return andor::Arg3Invalid;
  if (openingtime < 0) return andor::Arg4Invalid;
  nShutterMode = mode;
  return andor::Success;
}

unsigned TSimSpectrometer::SetFilterMode(int mode) {
  if (unsigned c = Camera(CallText("SetFilterMode", mode))) return c;
  if (mode != 0 && mode != 2) return andor::Arg1Invalid;
  nFilterMode = mode;
  return andor::Success;
}

unsigned TSimSpectrometer::SetCountConvertMode(int mode) {
  if (unsigned c = Camera(CallText("SetCountConvertMode", mode))) return c;
  if (mode < 0 || mode > 2) return andor::Arg1Invalid;
  // Mode 2 is a valid number that this camera does not offer, so it gets a different code from one
  // out of range.
  if (mode == 2) return andor::NotAvailable;
  nCountConvertMode = mode;
  return andor::Success;
}

unsigned TSimSpectrometer::SetCountConvertWavelength(float wavelength) {
  if (unsigned c = Camera(CallText("SetCountConvertWavelength", wavelength))) return c;
  // Written as a negated range so that a NaN, which fails both comparisons, is refused.
  if (!(wavelength >= O.fConvertMinWavelength && wavelength <= O.fConvertMaxWavelength))
    return andor::Arg1Invalid;
  fCountConvertWavelength = wavelength;
  return andor::Success;
}

unsigned TSimSpectrometer::SetOutputAmplifier(int typ) {
  if (unsigned c = Camera(CallText("SetOutputAmplifier", typ))) return c;
  if (typ != 0 && typ != 1) return andor::Arg1Invalid;
  // Decides the mirroring of the next series; the current one keeps the direction noted at its
  // start.
  nAmp = typ;
  return andor::Success;
}

unsigned TSimSpectrometer::IsReadoutFlippedByAmplifier(int amplifier, int* flipped) {
  if (unsigned c = Camera(CallText("IsReadoutFlippedByAmplifier", amplifier))) return c;
  if (amplifier != 0 && amplifier != 1) return andor::Arg1Invalid;
  if (!flipped) return andor::Arg2Invalid;
  *flipped = O.bAmpFlipsReadout[amplifier] ? 1 : 0;
  return andor::Success;
}

unsigned TSimSpectrometer::AbortAcquisition() {
  if (unsigned c = Camera("AbortAcquisition")) return c;
  // A series whose time has just run out was closed by `Camera`, so aborting it answers `Idle`.
  if (!bAcquiring) return andor::Idle;
  // The count has to be taken before the flag is cleared. The frames that arrived stay readable
  // afterwards.
  nAcqFramesDone = FramesDone();
  bAcquiring = false;
  return andor::Success;
}

unsigned TSimSpectrometer::GetTotalNumberImagesAcquired(int* index) {
  if (unsigned c = Camera("GetTotalNumberImagesAcquired")) return c;
  if (!index) return andor::Arg1Invalid;
  *index = bHaveData ? nAcqFramesDone : 0;
  return andor::Success;
}

// Reports finished frames and the accumulations so far. With 4 accumulations in 0.8 s, after 2 s
// there are 2 frames and 0.4 s of the third, giving 2 * 4 + 2 = 10.
unsigned TSimSpectrometer::GetAcquisitionProgress(int* acc, int* series) {
  if (unsigned c = Camera("GetAcquisitionProgress")) return c;
  if (!acc) return andor::Arg1Invalid;
  if (!series) return andor::Arg2Invalid;
  const int done = bHaveData ? nAcqFramesDone : 0;
  *series = done;
  int partial = 0;
  if (bAcquiring && nAcqAccumulations > 1) {
    const qint64 inFrameUs = (NowMs() - nAcqStartMs) * 1000 - qint64(done) * nAcqPeriodUs;
    // Capped one short of a full frame, because the clock may have moved on since `done` was taken
    // and the frame must not be counted as complete before the series count says so.
    partial = int(std::min<qint64>(nAcqAccumulations - 1,
                                   inFrameUs * nAcqAccumulations / std::max<qint64>(1, nAcqPeriodUs)));
  }
  *acc = done * nAcqAccumulations + partial;
  return andor::Success;
}

unsigned TSimSpectrometer::GetMaximumBinning(int readMode, int horzVert, int* maxBinning) {
  if (unsigned c = Camera(CallText("GetMaximumBinning", readMode, horzVert))) return c;
  if (readMode < 0 || readMode > 4) return andor::Arg1Invalid;
  // 0 asks for the horizontal limit and 1 for the vertical one, which is the detector's height.
  // The read mode is tested but does not change the answer.
  if (horzVert != 0 && horzVert != 1) return andor::Arg2Invalid;
  if (!maxBinning) return andor::Arg3Invalid;
  *maxBinning = horzVert == 0 ? O.nMaxHorizontalBin : O.nYPixels;
  return andor::Success;
}

unsigned TSimSpectrometer::IsCountConvertModeAvailable(int mode) {
  if (unsigned c = Camera(CallText("IsCountConvertModeAvailable", mode))) return c;
  if (mode < 0 || mode > 2) return andor::Arg1Invalid;
  // There is no output argument; the result code itself is the answer.
  return mode == 2 ? andor::NotAvailable : andor::Success;
}

unsigned TSimSpectrometer::GetCountConvertWavelengthRange(float* minval, float* maxval) {
  if (unsigned c = Camera("GetCountConvertWavelengthRange")) return c;
  if (!minval) return andor::Arg1Invalid;
  if (!maxval) return andor::Arg2Invalid;
  *minval = O.fConvertMinWavelength;
  *maxval = O.fConvertMaxWavelength;
  return andor::Success;
}

unsigned TSimSpectrometer::GetReadOutTime(float* time) {
  if (unsigned c = Camera("GetReadOutTime")) return c;
  if (!time) return andor::Arg1Invalid;
  *time = O.fReadoutS;
  return andor::Success;
}

unsigned TSimSpectrometer::GetKeepCleanTime(float* time) {
  if (unsigned c = Camera("GetKeepCleanTime")) return c;
  if (!time) return andor::Arg1Invalid;
  *time = O.fKeepCleanS;
  return andor::Success;
}

unsigned TSimSpectrometer::GetVSAmplitudeValue(int index, int* value) {
  if (unsigned c = Camera(CallText("GetVSAmplitudeValue", index))) return c;
  if (index < 0 || index >= int(O.VSAmplitudeValues.size())) return andor::Arg1Invalid;
  if (!value) return andor::Arg2Invalid;
  *value = O.VSAmplitudeValues[size_t(index)];
  return andor::Success;
}

unsigned TSimSpectrometer::GetFastestRecommendedVSSpeed(int* index, float* speed) {
  if (unsigned c = Camera("GetFastestRecommendedVSSpeed")) return c;
  if (!index) return andor::Arg1Invalid;
  if (!speed) return andor::Arg2Invalid;
  // The recommended index comes from the options and may lie outside the speed list; then there is
  // no recommendation, and the list is not indexed.
  if (O.nFastestVSSpeed < 0 || O.nFastestVSSpeed >= int(O.VSSpeeds.size())) return andor::NotAvailable;
  *index = O.nFastestVSSpeed;
  *speed = O.VSSpeeds[size_t(O.nFastestVSSpeed)];
  return andor::Success;
}

unsigned TSimSpectrometer::GetAmpMaxSpeed(int index, float* speed) {
  // Searches the amplifier's horizontal speeds. An empty list gives 0, as there would be no
  // largest element to dereference.
  if (unsigned c = Camera(CallText("GetAmpMaxSpeed", index))) return c;
  if (index < 0 || index > 1) return andor::Arg1Invalid;
  if (!speed) return andor::Arg2Invalid;
  *speed = O.HSSpeeds[index].empty() ? 0.0f
                                     : *std::max_element(O.HSSpeeds[index].begin(), O.HSSpeeds[index].end());
  return andor::Success;
}

unsigned TSimSpectrometer::GetAmpDesc(int index, char* name, int length) {
  if (unsigned c = Camera(CallText("GetAmpDesc", index, length))) return c;
  if (index < 0 || index > 1) return andor::Arg1Invalid;
  if (!name || length <= 0) return andor::Arg2Invalid;
  CopyText(O.AmpDesc[index], name, length);
  return andor::Success;
}

unsigned TSimSpectrometer::GetNumberAmp(int* amp) {
  if (unsigned c = Camera("GetNumberAmp")) return c;
  if (!amp) return andor::Arg1Invalid;
  *amp = 2;
  return andor::Success;
}

// ---------------------------------------------------------------------------------------------
// The spectrograph library.

unsigned TSimSpectrometer::ShamrockInitialize(const char* directory) {
  if (unsigned c = Enter(CallText("ShamrockInitialize", directory))) return c;
  // The spectrograph is reached through the camera.
  if (!bCamInit) return shamrock::CommunicationError;
  // Initializing again succeeds without resetting wavelength, grating or calibration size.
  bSpecInit = true;
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockClose() {
  if (unsigned c = Enter("ShamrockClose")) return c;
  // A second close is refused with `NotInitialized`, unlike a second initialization.
  if (!bSpecInit) return shamrock::NotInitialized;
  bSpecInit = false;
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockSetNumberPixels(int device, int numberPixels) {
  if (unsigned c = Spectrograph(CallText("ShamrockSetNumberPixels", device, numberPixels), device)) return c;
  if (numberPixels < 1) return shamrock::Arg2Invalid;
  // Moves the middle of the calibration, where the set wavelength lies, so it must be set before
  // calibration values are read.
  nCalPixels = numberPixels;
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockSetPixelWidth(int device, float width) {
  if (unsigned c = Spectrograph(CallText("ShamrockSetPixelWidth", device, width), device)) return c;
  // The first test refuses zero, negative values and NaN; the second refuses infinity. The width
  // scales the dispersion directly.
  if (!(width > 0) || !Finite(width)) return shamrock::Arg2Invalid;
  fCalPixelWidth = width;
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockGetWavelength(int device, float* wavelength) {
  if (unsigned c = Spectrograph(CallText("ShamrockGetWavelength", device), device)) return c;
  if (!wavelength) return shamrock::Arg2Invalid;
  *wavelength = fWavelength;
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockSetWavelength(int device, float wavelength) {
  if (unsigned c = Spectrograph(CallText("ShamrockSetWavelength", device, wavelength), device)) return c;
  if (!(wavelength >= 0 && wavelength <= O.fMaxWavelength)) return shamrock::Arg2Invalid;
  // Shifts later calibrations and the next series; a series already started keeps its copied
  // coefficients.
  fWavelength = wavelength;
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockGetNumberGratings(int device, int* number) {
  if (unsigned c = Spectrograph(CallText("ShamrockGetNumberGratings", device), device)) return c;
  if (!number) return shamrock::Arg2Invalid;
  *number = int(O.Gratings.size());
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockGetGrating(int device, int* grating) {
  if (unsigned c = Spectrograph(CallText("ShamrockGetGrating", device), device)) return c;
  if (!grating) return shamrock::Arg2Invalid;
  *grating = nGrating;
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockSetGrating(int device, int grating) {
  if (unsigned c = Spectrograph(CallText("ShamrockSetGrating", device, grating), device)) return c;
  // Numbers start at 1, so the table entry is found at the number minus 1.
  if (grating < 1 || grating > int(O.Gratings.size())) return shamrock::Arg2Invalid;
  nGrating = grating;
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockGetCalibration(int device, float* calibrationValues, int numberPixels) {
  if (unsigned c = Spectrograph(CallText("ShamrockGetCalibration", device, numberPixels), device)) return c;
  if (!calibrationValues) return shamrock::Arg2Invalid;
  if (numberPixels < 1) return shamrock::Arg3Invalid;
  // The count asked for may exceed the number of calibration pixels; the polynomial is simply
  // continued beyond them and the centre does not move.
  for (int i = 0; i < numberPixels; ++i) calibrationValues[i] = PixelWavelength(i);
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockGetPixelCalibrationCoefficients(int device, float* a, float* b,
                                                                   float* c, float* d) {
  // The result is called `r` because `c` is already an output parameter here.
  if (unsigned r = Spectrograph(CallText("ShamrockGetPixelCalibrationCoefficients", device), device))
    return r;
  if (!a || !b || !c || !d) return shamrock::Arg2Invalid;
  Coefficients(*a, *b, *c, *d);
  return shamrock::Success;
}

unsigned TSimSpectrometer::ShamrockGetGratingInfo(int device, int grating, float* lines, char* blaze,
                                                  int blazeLength, int* home, int* offset) {
  if (unsigned c = Spectrograph(CallText("ShamrockGetGratingInfo", device, grating), device)) return c;
  if (grating < 1 || grating > int(O.Gratings.size())) return shamrock::Arg2Invalid;
  // One code stands for any unusable output argument, and nothing has been written when it is
  // returned.
  if (!lines || !blaze || blazeLength <= 0 || !home || !offset) return shamrock::Arg3Invalid;
  const TSimGrating& g = O.Gratings[size_t(grating - 1)];
  *lines = g.fLines;
  CopyText(g.sBlaze, blaze, blazeLength);
  *home = g.nHome;
  *offset = g.nOffset;
  return shamrock::Success;
}
