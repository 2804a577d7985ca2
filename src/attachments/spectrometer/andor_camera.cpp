/*
 * Wraps the Andor driver so that a refused call becomes an exception. The typical method makes one
 * driver call and hands its result code to CheckApiResult with a text: the bare name for a getter,
 * name and arguments for a setter. A code other than SuccessCode is thrown as ECameraError
 * carrying that text, so a value returned by such a getter always comes from an accepted call.
 * GetTemperature differs and hands its code to the caller. The driver holds the settings, and the
 * destructor shuts it down.
 */
#include "attachments/spectrometer/andor_camera.h"

#include "attachments/spectrometer/andor_lib.h"
#include "attachments/spectrometer/spectro_text.h"
#include "link/log.h"
#include "platform/cp1252.h"

namespace {

QString ArgText(int v) { return QString::number(v); }
QString ArgText(float v) { return spectro::ShortestSingle(v); }

// The text of a setter: its name and each argument after a blank.
template <typename... A>
QString SetterText(const char* name, A... args) {
  // The fold adds the arguments from left to right, so SetterText("SetHSSpeed", 0, 2) gives
  // "SetHSSpeed 0 2".
  QString s = QString::fromLatin1(name);
  ((s += QLatin1Char(' ') + ArgText(args)), ...);
  return s;
}

TAndorLib& Lib() { return AndorLib(); }

}  // namespace

// With the text "SetVSSpeed 3" and code 5, what() reads "SetVSSpeed 3: 5". The two parts are also
// kept apart so that a handler can test the code without parsing the message.
ECameraError::ECameraError(const QString& call, unsigned code)
    : std::runtime_error((call + ": " + QString::number(code)).toStdString()),
      sCall(call),
      nCode(code) {}

// ShutDown throws when the driver refuses, and an exception leaving a destructor ends the program,
// so it stops here with a debug line. The qualified name fixes which version runs.
TAndorCamera::~TAndorCamera() {
  try {
    TAndorCamera::ShutDown();
  } catch (...) {
    spectro::DebugOutput("Camera Shutdown() exception");
  }
}

// The driver call is an argument of this one, so it has already happened when the first line is
// logged. That line is written for refusals too; the debug output with its 30 '>' signs follows
// only after success.
void TAndorCamera::CheckApiResult(const QString& text, unsigned code) {
  LogDebug("TAndorCamera.CheckApiResult", "called for: " + text);
  if (code != SuccessCode) throw ECameraError(text, code);
  spectro::DebugOutput(QString(30, QLatin1Char('>')) + text);
}

// Asks the driver afresh each time. The word is the position of a field in the table below,
// counted from 0, and must lie in 0 to 11, as the array access is not checked. If bit is a mask of
// several bits, one of them set is enough.
bool TAndorCamera::CapabilityBit(int word, unsigned bit) {
  andor::TCapabilities caps;
  // The driver reads the structure's size from this field, so it has to be filled in before the
  // call.
  caps.ulSize = sizeof(caps);
  CheckApiResult("GetCapabilities", Lib().GetCapabilities(&caps));
  const quint32 words[12] = {caps.ulSize,        caps.ulAcqModes,   caps.ulReadModes,
                             caps.ulTriggerModes, caps.ulCameraType, caps.ulPixelMode,
                             caps.ulSetFunctions, caps.ulGetFunctions, caps.ulFeatures,
                             caps.ulPCICard,      caps.ulEMGainCapability, caps.ulFTReadModes};
  return (words[word] & bit) != 0;
}

// Word 6 is ulSetFunctions in the table of CapabilityBit; word 11, used below, is ulFTReadModes.
bool TAndorCamera::CanSetBaselineClamp() { return CapabilityBit(6, andor::SetFunctionBaselineClamp); }

bool TAndorCamera::CanUseFrameTransferWithFVBClamp() { return CapabilityBit(11, andor::FTReadModeFVB); }

// The count bounds the index for GetVSSpeed and SetVSSpeed, which runs from 0 to count - 1.
int TAndorCamera::GetNumberVSSpeeds() {
  int n = 0;
  CheckApiResult("GetNumberVSSpeeds", Lib().GetNumberVSSpeeds(&n));
  return n;
}

float TAndorCamera::GetVSSpeed(int index) {
  float v = 0;
  CheckApiResult("GetVSSpeed", Lib().GetVSSpeed(index, &v));
  return v;
}

int TAndorCamera::GetNumberHSSpeeds(int channel, int typ) {
  int n = 0;
  CheckApiResult("GetNumberHSSpeeds", Lib().GetNumberHSSpeeds(channel, typ, &n));
  return n;
}

float TAndorCamera::GetHSSpeed(int channel, int typ, int index) {
  float v = 0;
  CheckApiResult("GetHSSpeed", Lib().GetHSSpeed(channel, typ, index, &v));
  return v;
}

int TAndorCamera::GetNumberVSAmplitudes() {
  int n = 0;
  CheckApiResult("GetNumberVSAmplitudes", Lib().GetNumberVSAmplitudes(&n));
  return n;
}

void TAndorCamera::SetVSSpeed(int index) {
  CheckApiResult(SetterText("SetVSSpeed", index), Lib().SetVSSpeed(index));
}

void TAndorCamera::SetVSAmplitude(int index) {
  CheckApiResult(SetterText("SetVSAmplitude", index), Lib().SetVSAmplitude(index));
}

void TAndorCamera::SetHSSpeed(int typ, int index) {
  CheckApiResult(SetterText("SetHSSpeed", typ, index), Lib().SetHSSpeed(typ, index));
}

void TAndorCamera::SetBaselineClamp(int state) {
  CheckApiResult(SetterText("SetBaselineClamp", state), Lib().SetBaselineClamp(state));
}

void TAndorCamera::SetPreAmpGain(int index) {
  CheckApiResult(SetterText("SetPreAmpGain", index), Lib().SetPreAmpGain(index));
}

void TAndorCamera::SetEMCCDGain(int gain) {
  CheckApiResult(SetterText("SetEMCCDGain", gain), Lib().SetEMCCDGain(gain));
}

int TAndorCamera::GetNumberPreAmpGains() {
  int n = 0;
  CheckApiResult("GetNumberPreAmpGains", Lib().GetNumberPreAmpGains(&n));
  return n;
}

float TAndorCamera::GetPreAmpGain(int index) {
  float v = 0;
  CheckApiResult("GetPreAmpGain", Lib().GetPreAmpGain(index, &v));
  return v;
}

// Two answers come back: the code says whether the question was accepted, status whether the gain
// is available. Any status but 1 counts as no.
bool TAndorCamera::IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa) {
  int status = 0;
  CheckApiResult("IsPreAmpGainAvailable",
                 Lib().IsPreAmpGainAvailable(channel, amplifier, index, pa, &status));
  return status == 1;
}

QString TAndorCamera::GetPreAmpGainText(int index) {
  // The same length goes to the driver and to TextFromBuffer, so the two agree on the size of the
  // buffer.
  char buffer[PreAmpGainTextLength] = {};
  CheckApiResult("GetPreAmpGainText", Lib().GetPreAmpGainText(index, buffer, PreAmpGainTextLength));
  return spectro::TextFromBuffer(buffer, PreAmpGainTextLength);
}

void TAndorCamera::GetEMGainRange(int& low, int& high) {
  CheckApiResult("GetEMGainRange", Lib().GetEMGainRange(&low, &high));
}

void TAndorCamera::SetEMAdvanced(int state) {
  CheckApiResult(SetterText("SetEMAdvanced", state), Lib().SetEMAdvanced(state));
}

void TAndorCamera::SetEMGainMode(int mode) {
  CheckApiResult(SetterText("SetEMGainMode", mode), Lib().SetEMGainMode(mode));
}

void TAndorCamera::ShutDown() { CheckApiResult("Shutdown", Lib().ShutDown()); }

// A refused query throws, while the state of the camera is the returned value: a camera busy
// acquiring is a normal answer here and not an error.
int TAndorCamera::GetStatus() {
  int status = 0;
  CheckApiResult("GetStatus", Lib().GetStatus(&status));
  LogDebug("TAndorCamera.GetStatus", "Status: " + QString::number(status));
  return status;
}

bool TAndorCamera::IsIdle() { return GetStatus() == IdleStatus; }

// Returns once the driver has accepted the start, not when the data is there; IsIdle or GetStatus
// tells when the acquisition has ended.
void TAndorCamera::StartAcquisition() { CheckApiResult("StartAcquisition", Lib().StartAcquisition()); }

void TAndorCamera::Initialize() { CheckApiResult("Initialize", Lib().Initialize("")); }

void TAndorCamera::GetPixelSize(float& xSize, float& ySize) {
  CheckApiResult("GetPixelSize", Lib().GetPixelSize(&xSize, &ySize));
}

// The size counts values, not bytes: 5 spectra of 1024 pixels need 5120. A size below 1 is refused
// before the driver is asked, with a plain runtime_error that a handler for ECameraError does not
// catch. Otherwise the old contents of arr are replaced by zeros first, so they are lost even when
// the driver refuses.
void TAndorCamera::GetAcquiredData(std::vector<qint32>& arr, int size) {
  const QString text = SetterText("GetAcquiredData", size);
  if (size < 1) throw std::runtime_error((text + ": no values asked for").toStdString());
  arr.assign(size_t(size), 0);
  CheckApiResult(text, Lib().GetAcquiredData(arr.data(), quint32(size)));
}

void TAndorCamera::GetDetector(int& xpixels, int& ypixels) {
  CheckApiResult("GetDetector", Lib().GetDetector(&xpixels, &ypixels));
}

void TAndorCamera::SetExposureTime(float time) {
  CheckApiResult(SetterText("SetExposureTime", time), Lib().SetExposureTime(time));
}

void TAndorCamera::SetNumberAccumulations(int number) {
  CheckApiResult(SetterText("SetNumberAccumulations", number), Lib().SetNumberAccumulations(number));
}

void TAndorCamera::SetAccumulationCycleTime(float time) {
  CheckApiResult(SetterText("SetAccumulationCycleTime", time), Lib().SetAccumulationCycleTime(time));
}

void TAndorCamera::SetNumberKinetics(int number) {
  CheckApiResult(SetterText("SetNumberKinetics", number), Lib().SetNumberKinetics(number));
}

void TAndorCamera::SetKineticCycleTime(float time) {
  CheckApiResult(SetterText("SetKineticCycleTime", time), Lib().SetKineticCycleTime(time));
}

void TAndorCamera::GetAcquisitionTimings(float& exposure, float& accumulate, float& kinetic) {
  CheckApiResult("GetAcquisitionTimings", Lib().GetAcquisitionTimings(&exposure, &accumulate, &kinetic));
}

void TAndorCamera::SetAcquisitionMode(int mode) {
  CheckApiResult(SetterText("SetAcquisitionMode", mode), Lib().SetAcquisitionMode(mode));
}

void TAndorCamera::SetReadMode(int mode) {
  CheckApiResult(SetterText("SetReadMode", mode), Lib().SetReadMode(mode));
}

void TAndorCamera::SetTriggerMode(int mode) {
  CheckApiResult(SetterText("SetTriggerMode", mode), Lib().SetTriggerMode(mode));
}

void TAndorCamera::SetFVBHBin(int bin) {
  CheckApiResult(SetterText("SetFVBHBin", bin), Lib().SetFVBHBin(bin));
}

void TAndorCamera::SetImageFlip(int iHFlip, int iVFlip) {
  CheckApiResult(SetterText("SetImageFlip", iHFlip, iVFlip), Lib().SetImageFlip(iHFlip, iVFlip));
}

void TAndorCamera::CoolerOFF() { CheckApiResult("CoolerOFF", Lib().CoolerOFF()); }

void TAndorCamera::CoolerON() { CheckApiResult("CoolerON", Lib().CoolerON()); }

bool TAndorCamera::IsCoolerOn() {
  int status = 0;
  CheckApiResult("IsCoolerOn", Lib().IsCoolerOn(&status));
  return status == 1;
}

void TAndorCamera::SetTemperature(int temperature) {
  CheckApiResult(SetterText("SetTemperature", temperature), Lib().SetTemperature(temperature));
}

void TAndorCamera::SaveAsSif(const QString& path) {
  const QString text = "SaveAsSif " + path;
  // The driver takes a char string that ends at the first zero byte, so a path holding one would
  // be cut short. Converting back and comparing finds characters the code page cannot hold, such
  // as a Greek omega; either case raises ECameraError with Arg1Invalid, and the driver is not
  // called.
  const QByteArray ansi = ToAnsi(path);
  // A character the code page lacks would become '?' and the file would go elsewhere.
  if (FromAnsi(ansi) != path || ansi.contains('\0')) CheckApiResult(text, andor::Arg1Invalid);
  CheckApiResult(text, Lib().SaveAsSif(ansi.constData()));
}

// Returned unchecked because the driver reports the cooling state through this code, such as a
// temperature not yet stable; CheckApiResult would throw on those ordinary answers. The caller has
// to look at the code itself.
unsigned TAndorCamera::GetTemperature(int& temperature) { return Lib().GetTemperature(&temperature); }

void TAndorCamera::GetTemperatureRange(int& mintemp, int& maxtemp) {
  CheckApiResult("GetTemperatureRange", Lib().GetTemperatureRange(&mintemp, &maxtemp));
}

void TAndorCamera::SetShutter(int typ, int mode, int closingtime, int openingtime) {
  CheckApiResult(SetterText("SetShutter", typ, mode, closingtime, openingtime),
                 Lib().SetShutter(typ, mode, closingtime, openingtime));
}

// The driver takes a number, so true goes out as 2 and false as 0. The text names just the call,
// so the log line does not show which.
void TAndorCamera::SetFilterMode(bool onValue) {
  CheckApiResult("SetFilterMode", Lib().SetFilterMode(onValue ? 2 : 0));
}

void TAndorCamera::SetCountConvertMode(int mode) {
  CheckApiResult(SetterText("SetCountConvertMode", mode), Lib().SetCountConvertMode(mode));
}

void TAndorCamera::SetCountConvertWavelength(float wavelength) {
  CheckApiResult(SetterText("SetCountConvertWavelength", wavelength),
                 Lib().SetCountConvertWavelength(wavelength));
}

void TAndorCamera::SetOutputAmplifier(int typ) {
  CheckApiResult(SetterText("SetOutputAmplifier", typ), Lib().SetOutputAmplifier(typ));
}

bool TAndorCamera::IsReadoutFlippedByAmplifier(int iAmplifier) {
  int flipped = 0;
  CheckApiResult("IsReadoutFlippedByAmplifier", Lib().IsReadoutFlippedByAmplifier(iAmplifier, &flipped));
  return flipped == 1;
}

void TAndorCamera::AbortAcquisition() { CheckApiResult("AbortAcquisition", Lib().AbortAcquisition()); }

int TAndorCamera::GetTotalNumberImagesAcquired() {
  int n = 0;
  CheckApiResult("GetTotalNumberImagesAcquired", Lib().GetTotalNumberImagesAcquired(&n));
  LogDebug("TAndorCamera.GetTotalNumberImagesAcquired", "Images acquired: " + QString::number(n));
  return n;
}

void TAndorCamera::GetAcquisitionProgress(int& acc, int& series) {
  CheckApiResult("GetAcquisitionProgress", Lib().GetAcquisitionProgress(&acc, &series));
  LogDebug("TAndorCamera.GetAcquisitionProgress",
           "acc: " + QString::number(acc) + ", series: " + QString::number(series));
}

int TAndorCamera::GetMaximumBinning(int ReadMode, int HorzVert) {
  int n = 0;
  CheckApiResult("GetMaximumBinning", Lib().GetMaximumBinning(ReadMode, HorzVert, &n));
  return n;
}

// The answer is whether it throws: a normal return means the mode is available, and any code but
// success arrives as ECameraError.
void TAndorCamera::IsCountConvertModeAvailable(int mode) {
  CheckApiResult("IsCountConvertModeAvailable", Lib().IsCountConvertModeAvailable(mode));
}

void TAndorCamera::GetCountConvertWavelengthRange(float& minval, float& maxval) {
  CheckApiResult("GetCountConvertWavelengthRange", Lib().GetCountConvertWavelengthRange(&minval, &maxval));
}

float TAndorCamera::GetReadOutTime() {
  float t = 0;
  CheckApiResult("GetReadOutTime", Lib().GetReadOutTime(&t));
  return t;
}

float TAndorCamera::GetKeepCleanTime() {
  float t = 0;
  CheckApiResult("GetKeepCleanTime", Lib().GetKeepCleanTime(&t));
  return t;
}

int TAndorCamera::GetVSAmplitudeValue(int index) {
  int v = 0;
  CheckApiResult("GetVSAmplitudeValue", Lib().GetVSAmplitudeValue(index, &v));
  return v;
}

// Gives both the index, ready for SetVSSpeed, and the speed it stands for.
void TAndorCamera::GetFastestRecommendedVSSpeed(int& index, float& speed) {
  CheckApiResult("GetFastestRecommendedVSSpeed", Lib().GetFastestRecommendedVSSpeed(&index, &speed));
}

float TAndorCamera::GetAmpMaxSpeed(int index) {
  float v = 0;
  CheckApiResult("GetAmpMaxSpeed", Lib().GetAmpMaxSpeed(index, &v));
  return v;
}

QString TAndorCamera::GetAmpDesc(int index) {
  char buffer[AmpDescLength] = {};
  CheckApiResult("GetAmpDesc", Lib().GetAmpDesc(index, buffer, AmpDescLength));
  return spectro::TextFromBuffer(buffer, AmpDescLength);
}

// The count bounds the index for GetAmpDesc and GetAmpMaxSpeed, which starts at 0.
int TAndorCamera::GetNumberAmp() {
  int n = 0;
  CheckApiResult("GetNumberAmp", Lib().GetNumberAmp(&n));
  return n;
}
