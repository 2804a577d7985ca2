/*
 * Supplies the fallback device libraries and decides which libraries the program talks to. The
 * base class methods refuse each call with their library's own code, and one static object of each
 * class stands in whenever nothing is installed. AndorLib and ShamrockLib choose between that
 * object and an installed pointer at the moment they are called, so callers need no null test.
 * Installing a pair changes both shared pointers together, and the scoped class does this for a
 * block and then restores the earlier pair.
 */
#include "attachments/spectrometer/andor_lib.h"

// The absent libraries: every call refused.

unsigned TAndorLib::GetCapabilities(andor::TCapabilities* caps) { return andor::NoLibrary; }
// As in the other queries here, the output is left untouched. A caller must test the code before
// using the variable, which otherwise still holds whatever it held before the call.
unsigned TAndorLib::GetNumberVSSpeeds(int* number) { return andor::NoLibrary; }
unsigned TAndorLib::GetVSSpeed(int index, float* speed) { return andor::NoLibrary; }
unsigned TAndorLib::GetNumberHSSpeeds(int channel, int typ, int* number) { return andor::NoLibrary; }
unsigned TAndorLib::GetHSSpeed(int channel, int typ, int index, float* speed) { return andor::NoLibrary; }
unsigned TAndorLib::GetNumberVSAmplitudes(int* number) { return andor::NoLibrary; }
unsigned TAndorLib::SetVSSpeed(int index) { return andor::NoLibrary; }
unsigned TAndorLib::SetVSAmplitude(int index) { return andor::NoLibrary; }
unsigned TAndorLib::SetHSSpeed(int typ, int index) { return andor::NoLibrary; }
unsigned TAndorLib::SetBaselineClamp(int state) { return andor::NoLibrary; }
unsigned TAndorLib::SetPreAmpGain(int index) { return andor::NoLibrary; }
unsigned TAndorLib::SetEMCCDGain(int gain) { return andor::NoLibrary; }
unsigned TAndorLib::GetNumberPreAmpGains(int* number) { return andor::NoLibrary; }
unsigned TAndorLib::GetPreAmpGain(int index, float* gain) { return andor::NoLibrary; }
// The refusal leaves status unwritten, so it is not an answer of "not available"; only the code
// tells the two apart.
unsigned TAndorLib::IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa, int* status) { return andor::NoLibrary; }
// Nothing is put in the buffer, not even a terminating zero, so it must not be read as text after
// a refusal.
unsigned TAndorLib::GetPreAmpGainText(int index, char* name, int length) { return andor::NoLibrary; }
unsigned TAndorLib::GetEMGainRange(int* low, int* high) { return andor::NoLibrary; }
unsigned TAndorLib::SetEMAdvanced(int state) { return andor::NoLibrary; }
unsigned TAndorLib::SetEMGainMode(int mode) { return andor::NoLibrary; }
unsigned TAndorLib::ShutDown() { return andor::NoLibrary; }
unsigned TAndorLib::GetStatus(int* status) { return andor::NoLibrary; }
unsigned TAndorLib::StartAcquisition() { return andor::NoLibrary; }
unsigned TAndorLib::Initialize(const char* directory) { return andor::NoLibrary; }
unsigned TAndorLib::GetPixelSize(float* xSize, float* ySize) { return andor::NoLibrary; }
// The array is not cleared or filled, so its content after the call is the caller's own and not a
// measurement.
unsigned TAndorLib::GetAcquiredData(qint32* arr, quint32 size) { return andor::NoLibrary; }
unsigned TAndorLib::GetDetector(int* xpixels, int* ypixels) { return andor::NoLibrary; }
unsigned TAndorLib::SetExposureTime(float time) { return andor::NoLibrary; }
unsigned TAndorLib::SetNumberAccumulations(int number) { return andor::NoLibrary; }
unsigned TAndorLib::SetAccumulationCycleTime(float time) { return andor::NoLibrary; }
unsigned TAndorLib::SetNumberKinetics(int number) { return andor::NoLibrary; }
unsigned TAndorLib::SetKineticCycleTime(float time) { return andor::NoLibrary; }
unsigned TAndorLib::GetAcquisitionTimings(float* exposure, float* accumulate, float* kinetic) { return andor::NoLibrary; }
unsigned TAndorLib::SetAcquisitionMode(int mode) { return andor::NoLibrary; }
unsigned TAndorLib::SetReadMode(int mode) { return andor::NoLibrary; }
unsigned TAndorLib::SetTriggerMode(int mode) { return andor::NoLibrary; }
unsigned TAndorLib::SetFVBHBin(int bin) { return andor::NoLibrary; }
unsigned TAndorLib::SetImageFlip(int iHFlip, int iVFlip) { return andor::NoLibrary; }
unsigned TAndorLib::CoolerOFF() { return andor::NoLibrary; }
unsigned TAndorLib::CoolerON() { return andor::NoLibrary; }
unsigned TAndorLib::IsCoolerOn(int* status) { return andor::NoLibrary; }
unsigned TAndorLib::SetTemperature(int temperature) { return andor::NoLibrary; }
unsigned TAndorLib::SaveAsSif(const char* path) { return andor::NoLibrary; }
// This code normally carries a temperature state. NoLibrary (20999) differs from each of the Temp
// codes, 20034 to 20037 and 20040, so a caller can still tell a missing library from a cooler
// state.
unsigned TAndorLib::GetTemperature(int* temperature) { return andor::NoLibrary; }
unsigned TAndorLib::GetTemperatureRange(int* mintemp, int* maxtemp) { return andor::NoLibrary; }
unsigned TAndorLib::SetShutter(int typ, int mode, int closingtime, int openingtime) { return andor::NoLibrary; }
unsigned TAndorLib::SetFilterMode(int mode) { return andor::NoLibrary; }
unsigned TAndorLib::SetCountConvertMode(int mode) { return andor::NoLibrary; }
unsigned TAndorLib::SetCountConvertWavelength(float wavelength) { return andor::NoLibrary; }
unsigned TAndorLib::SetOutputAmplifier(int typ) { return andor::NoLibrary; }
unsigned TAndorLib::IsReadoutFlippedByAmplifier(int amplifier, int* flipped) { return andor::NoLibrary; }
unsigned TAndorLib::AbortAcquisition() { return andor::NoLibrary; }
unsigned TAndorLib::GetTotalNumberImagesAcquired(int* index) { return andor::NoLibrary; }
unsigned TAndorLib::GetAcquisitionProgress(int* acc, int* series) { return andor::NoLibrary; }
unsigned TAndorLib::GetMaximumBinning(int readMode, int horzVert, int* maxBinning) { return andor::NoLibrary; }
// There is no output pointer here: the result code is the whole answer, so without a library each
// mode counts as refused.
unsigned TAndorLib::IsCountConvertModeAvailable(int mode) { return andor::NoLibrary; }
unsigned TAndorLib::GetCountConvertWavelengthRange(float* minval, float* maxval) { return andor::NoLibrary; }
unsigned TAndorLib::GetReadOutTime(float* time) { return andor::NoLibrary; }
unsigned TAndorLib::GetKeepCleanTime(float* time) { return andor::NoLibrary; }
unsigned TAndorLib::GetVSAmplitudeValue(int index, int* value) { return andor::NoLibrary; }
unsigned TAndorLib::GetFastestRecommendedVSSpeed(int* index, float* speed) { return andor::NoLibrary; }
unsigned TAndorLib::GetAmpMaxSpeed(int index, float* speed) { return andor::NoLibrary; }
unsigned TAndorLib::GetAmpDesc(int index, char* name, int length) { return andor::NoLibrary; }
unsigned TAndorLib::GetNumberAmp(int* amp) { return andor::NoLibrary; }

// The spectrograph has its own numbering: success is 20202 and a missing library 20299, against
// 20002 and 20999 for the camera. Codes must therefore be compared with constants from the
// shamrock namespace.
unsigned TShamrockLib::ShamrockInitialize(const char* directory) { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockClose() { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockSetNumberPixels(int device, int numberPixels) { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockSetPixelWidth(int device, float width) { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockGetWavelength(int device, float* wavelength) { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockSetWavelength(int device, float wavelength) { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockGetNumberGratings(int device, int* number) { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockGetGrating(int device, int* grating) { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockSetGrating(int device, int grating) { return shamrock::NoLibrary; }
// No calibration values are written, so the array must not be taken as a wavelength axis after a
// refusal.
unsigned TShamrockLib::ShamrockGetCalibration(int device, float* calibrationValues, int numberPixels) { return shamrock::NoLibrary; }
unsigned TShamrockLib::ShamrockGetPixelCalibrationCoefficients(int device, float* a, float* b, float* c, float* d) { return shamrock::NoLibrary; }
// None of the five outputs is written, and blaze gets no terminating zero.
unsigned TShamrockLib::ShamrockGetGratingInfo(int device, int grating, float* lines, char* blaze, int blazeLength, int* home, int* offset) { return shamrock::NoLibrary; }

namespace {
// These live for the whole program and hold no data, so handing out references to them needs no
// set-up.
TAndorLib gAbsentCamera;
TShamrockLib gAbsentSpectrograph;
// Null means that nothing is installed. The pointers are not owned and have no lock, so they must
// not be changed while another thread uses the libraries.
TAndorLib* gCamera = nullptr;
TShamrockLib* gSpectrograph = nullptr;
}  // namespace

// The choice is made on each call. A reference kept across a later installation still names the
// earlier library, so fetch it again after a change.
TAndorLib& AndorLib() { return gCamera ? *gCamera : gAbsentCamera; }
TShamrockLib& ShamrockLib() { return gSpectrograph ? *gSpectrograph : gAbsentSpectrograph; }

// Both pointers are overwritten, so passing nullptr for one removes that library instead of
// leaving it as it was. An installed object must outlive its installation, because nothing here
// deletes it or notices its end.
void SetSpectrometerLibraries(TAndorLib* camera, TShamrockLib* spectrograph) {
  gCamera = camera;
  gSpectrograph = spectrograph;
}

// The old pointers are saved in the initialiser list, before the body replaces them; saved later,
// they would be the new ones and nothing could be restored.
TScopedSpectrometerLibraries::TScopedSpectrometerLibraries(TAndorLib* camera,
                                                           TShamrockLib* spectrograph)
    : oldCamera(gCamera), oldSpectrograph(gSpectrograph) {
  SetSpectrometerLibraries(camera, spectrograph);
}

// Scopes must end in the reverse order of their start. With A installed and then B inside it, the
// end of B brings back A, and the end of A brings back what was there before, which may be null
// and so the absent library.
TScopedSpectrometerLibraries::~TScopedSpectrometerLibraries() {
  SetSpectrometerLibraries(oldCamera, oldSpectrograph);
}
