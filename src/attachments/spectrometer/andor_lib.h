#pragma once
// The two device libraries of the spectrometer, as the program sees them: the camera library and
// the spectrograph library. Each is an interface with one function per library call, a result
// code for every call and outputs through pointers, as the libraries' C functions have them.
//
// No real library exists on this platform. Until one is installed the process-wide libraries are
// the "absent" ones (the base classes), which refuse every call with `andor::NoLibrary` or
// `shamrock::NoLibrary`, so that connecting gives a clear error and never pretends data. The
// simulated spectrometer (sim_spectrometer.h) implements both interfaces; tests, the screenshots
// and a demonstration set-up install it with `SetSpectrometerLibraries`.
//
// Texts go into buffers the caller provides, with their length; a library may fill the whole
// buffer without a terminating zero, so callers terminate texts themselves.
#include <QtGlobal>

namespace andor {
// Result codes of the camera library.
constexpr unsigned Success = 20002;
constexpr unsigned ErrorAck = 20013;         // unable to communicate with the card
constexpr unsigned NoNewData = 20024;        // no acquisition to read or save
constexpr unsigned TempOff = 20034;          // cooler off
constexpr unsigned TempNotStabilized = 20035;
constexpr unsigned TempStabilized = 20036;
constexpr unsigned TempNotReached = 20037;
constexpr unsigned TempDrift = 20040;
constexpr unsigned Arg1Invalid = 20066;      // first argument out of range (and so on)
constexpr unsigned Arg2Invalid = 20067;
constexpr unsigned Arg3Invalid = 20068;
constexpr unsigned Arg4Invalid = 20069;
constexpr unsigned Acquiring = 20072;
constexpr unsigned Idle = 20073;
constexpr unsigned NotInitialized = 20075;
constexpr unsigned SaveFailed = 20090;       // the file could not be written
constexpr unsigned NotAvailable = 20992;     // feature or mode not offered by this camera
constexpr unsigned NoLibrary = 20999;        // no camera library installed

// The capability record of `GetCapabilities`: twelve 32-bit words, the first its size in bytes
// (48), which the caller sets before the call.
struct TCapabilities {
  quint32 ulSize = 0;
  quint32 ulAcqModes = 0;
  quint32 ulReadModes = 0;
  quint32 ulTriggerModes = 0;
  quint32 ulCameraType = 0;
  quint32 ulPixelMode = 0;
  quint32 ulSetFunctions = 0;      // bit 0x20: baseline clamp can be set
  quint32 ulGetFunctions = 0;
  quint32 ulFeatures = 0;
  quint32 ulPCICard = 0;
  quint32 ulEMGainCapability = 0;
  quint32 ulFTReadModes = 0;       // bit 0x08: frame transfer with full vertical binning
};
static_assert(sizeof(TCapabilities) == 48);
constexpr quint32 SetFunctionBaselineClamp = 0x20;
constexpr quint32 FTReadModeFVB = 0x08;
}  // namespace andor

namespace shamrock {
// Result codes of the spectrograph library.
constexpr unsigned Success = 20202;
constexpr unsigned CommunicationError = 20201;  // the spectrograph cannot be reached
constexpr unsigned Arg1Invalid = 20266;
constexpr unsigned Arg2Invalid = 20267;
constexpr unsigned Arg3Invalid = 20268;
constexpr unsigned NotInitialized = 20275;
constexpr unsigned NoLibrary = 20299;           // no spectrograph library installed
}  // namespace shamrock

// The camera library. Every function of the base class refuses with `andor::NoLibrary`
// (`GetTemperature` too: its code is the temperature state).
class TAndorLib {
public:
  virtual ~TAndorLib() = default;

  virtual unsigned GetCapabilities(andor::TCapabilities* caps);
  virtual unsigned GetNumberVSSpeeds(int* number);
  virtual unsigned GetVSSpeed(int index, float* speed);
  virtual unsigned GetNumberHSSpeeds(int channel, int typ, int* number);
  virtual unsigned GetHSSpeed(int channel, int typ, int index, float* speed);
  virtual unsigned GetNumberVSAmplitudes(int* number);
  virtual unsigned SetVSSpeed(int index);
  virtual unsigned SetVSAmplitude(int index);
  virtual unsigned SetHSSpeed(int typ, int index);
  virtual unsigned SetBaselineClamp(int state);
  virtual unsigned SetPreAmpGain(int index);
  virtual unsigned SetEMCCDGain(int gain);
  virtual unsigned GetNumberPreAmpGains(int* number);
  virtual unsigned GetPreAmpGain(int index, float* gain);
  virtual unsigned IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa, int* status);
  virtual unsigned GetPreAmpGainText(int index, char* name, int length);
  virtual unsigned GetEMGainRange(int* low, int* high);
  virtual unsigned SetEMAdvanced(int state);
  virtual unsigned SetEMGainMode(int mode);
  virtual unsigned ShutDown();
  virtual unsigned GetStatus(int* status);
  virtual unsigned StartAcquisition();
  virtual unsigned Initialize(const char* directory);
  virtual unsigned GetPixelSize(float* xSize, float* ySize);
  virtual unsigned GetAcquiredData(qint32* arr, quint32 size);
  virtual unsigned GetDetector(int* xpixels, int* ypixels);
  virtual unsigned SetExposureTime(float time);
  virtual unsigned SetNumberAccumulations(int number);
  virtual unsigned SetAccumulationCycleTime(float time);
  virtual unsigned SetNumberKinetics(int number);
  virtual unsigned SetKineticCycleTime(float time);
  virtual unsigned GetAcquisitionTimings(float* exposure, float* accumulate, float* kinetic);
  virtual unsigned SetAcquisitionMode(int mode);
  virtual unsigned SetReadMode(int mode);
  virtual unsigned SetTriggerMode(int mode);
  virtual unsigned SetFVBHBin(int bin);
  virtual unsigned SetImageFlip(int iHFlip, int iVFlip);
  virtual unsigned CoolerOFF();
  virtual unsigned CoolerON();
  virtual unsigned IsCoolerOn(int* status);
  virtual unsigned SetTemperature(int temperature);
  // `path` in the 8-bit code page of the program's files.
  virtual unsigned SaveAsSif(const char* path);
  virtual unsigned GetTemperature(int* temperature);
  virtual unsigned GetTemperatureRange(int* mintemp, int* maxtemp);
  virtual unsigned SetShutter(int typ, int mode, int closingtime, int openingtime);
  virtual unsigned SetFilterMode(int mode);
  virtual unsigned SetCountConvertMode(int mode);
  virtual unsigned SetCountConvertWavelength(float wavelength);
  virtual unsigned SetOutputAmplifier(int typ);
  virtual unsigned IsReadoutFlippedByAmplifier(int amplifier, int* flipped);
  virtual unsigned AbortAcquisition();
  virtual unsigned GetTotalNumberImagesAcquired(int* index);
  virtual unsigned GetAcquisitionProgress(int* acc, int* series);
  virtual unsigned GetMaximumBinning(int readMode, int horzVert, int* maxBinning);
  virtual unsigned IsCountConvertModeAvailable(int mode);
  virtual unsigned GetCountConvertWavelengthRange(float* minval, float* maxval);
  virtual unsigned GetReadOutTime(float* time);
  virtual unsigned GetKeepCleanTime(float* time);
  virtual unsigned GetVSAmplitudeValue(int index, int* value);
  virtual unsigned GetFastestRecommendedVSSpeed(int* index, float* speed);
  virtual unsigned GetAmpMaxSpeed(int index, float* speed);
  virtual unsigned GetAmpDesc(int index, char* name, int length);
  virtual unsigned GetNumberAmp(int* amp);
};

// The spectrograph library (every call names its device). The base class refuses every call
// with `shamrock::NoLibrary`.
class TShamrockLib {
public:
  virtual ~TShamrockLib() = default;

  virtual unsigned ShamrockInitialize(const char* directory);
  virtual unsigned ShamrockClose();
  virtual unsigned ShamrockSetNumberPixels(int device, int numberPixels);
  virtual unsigned ShamrockSetPixelWidth(int device, float width);
  virtual unsigned ShamrockGetWavelength(int device, float* wavelength);
  virtual unsigned ShamrockSetWavelength(int device, float wavelength);
  virtual unsigned ShamrockGetNumberGratings(int device, int* number);
  virtual unsigned ShamrockGetGrating(int device, int* grating);
  virtual unsigned ShamrockSetGrating(int device, int grating);
  virtual unsigned ShamrockGetCalibration(int device, float* calibrationValues, int numberPixels);
  virtual unsigned ShamrockGetPixelCalibrationCoefficients(int device, float* a, float* b, float* c,
                                                           float* d);
  virtual unsigned ShamrockGetGratingInfo(int device, int grating, float* lines, char* blaze,
                                          int blazeLength, int* home, int* offset);
};

// The process-wide libraries: the installed ones, or the absent ones.
TAndorLib& AndorLib();
TShamrockLib& ShamrockLib();
// Installs the libraries (not owned); nullptr puts the absent library back.
void SetSpectrometerLibraries(TAndorLib* camera, TShamrockLib* spectrograph);

// Installs libraries for the life of a scope and puts the previous ones back.
class TScopedSpectrometerLibraries {
public:
  TScopedSpectrometerLibraries(TAndorLib* camera, TShamrockLib* spectrograph);
  ~TScopedSpectrometerLibraries();
  TScopedSpectrometerLibraries(const TScopedSpectrometerLibraries&) = delete;
  TScopedSpectrometerLibraries& operator=(const TScopedSpectrometerLibraries&) = delete;

private:
  TAndorLib* oldCamera;
  TShamrockLib* oldSpectrograph;
};
