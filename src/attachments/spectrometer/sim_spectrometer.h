#pragma once
// The simulated spectrometer: a camera and a spectrograph behind the two library interfaces
// (andor_lib.h), like a demonstration driver. Everything runs on the program clock (no threads):
// an acquisition, the cooler and the stabilisation advance when the clock does, so tests run a
// 10-second series in no time.
//
// The camera:
// - refuses every call before `Initialize` and after `ShutDown` (`andor::NotInitialized`);
// - a detector of `nXPixels` x `nYPixels` with capabilities (baseline clamp, frame transfer with
//   full vertical binning), vertical and horizontal shift speeds per amplifier, pre-amplifier
//   gains with an availability table, texts longer than some buffers, EM gain ranges by mode;
// - a cooler that moves the temperature toward the set point (or back to ambient when off) at a
//   fixed rate and reports the temperature states: off, not reached, reached but not stabilised,
//   stabilised (or drifted, on request);
// - timings with an overhead: real accumulate cycle = max(set, exposure + readout time), real
//   kinetic cycle = max(set, accumulations x real accumulate cycle);
// - kinetic series on the program clock with progress counts, abort (the frames done so far stay
//   readable), and data: for each frame a full-vertical-binning spectrum of the binned pixels, a
//   bias plus an emission spectrum (two bands, 410 nm and 620 nm) scaled by a glow curve (a peak
//   at 45 % of the planned series), in counts or (count-convert mode 1) electrons;
// - `SaveAsSif` writes the container of sif_file.h through the safe writer.
// The spectrograph refuses to initialise before the camera (it is reached through the camera),
// has 1 to 3 gratings (lines per mm, blaze texts) and a cubic wavelength calibration over the
// pixels that follows the grating, the centre wavelength, the number of pixels and their width.
//
// For tests: `CallLog` holds every call in order ("SetShutter 1 1 0 0"); `FailCall` makes a call
// fail on its n-th use from now on with a chosen code; `ForceTemperatureCode` and `ForceStatus`
// make the camera report a given code.
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "attachments/spectrometer/andor_lib.h"

struct TSimGrating {
  float fLines = 300.0f;
  QByteArray sBlaze = "500nm";
  int nHome = 0;
  int nOffset = 0;
};

struct TSimSpectrometerOptions {
  // Detector.
  int nXPixels = 1024;
  int nYPixels = 255;
  float fPixelWidth = 26.0f;  // micrometres
  float fPixelHeight = 26.0f;
  quint32 ulSetFunctions = andor::SetFunctionBaselineClamp;
  quint32 ulFTReadModes = andor::FTReadModeFVB;
  int nMaxHorizontalBin = 64;
  int nMaxKinetics = 10000;
  // Cooler.
  int nMinTemperature = -80;
  int nMaxTemperature = 20;
  double fAmbient = 20.0;
  double fCoolRate = 2.0;     // degrees a second toward the set point
  double fWarmRate = 1.0;     // degrees a second back to ambient with the cooler off
  double fStableAfterS = 10.0;  // seconds within half a degree before the state is stabilised
  // Timing.
  float fReadoutS = 0.02f;    // readout overhead of every accumulation
  float fKeepCleanS = 0.005f;
  float fExposureStepS = 0.0f;  // exposures are whole multiples of this (0: any exposure)
  // Shift speeds (vertical in microseconds; horizontal in MHz per amplifier 0 = EM, 1 =
  // conventional), amplifiers and gains.
  std::vector<float> VSSpeeds{0.3f, 0.5f, 0.9f, 1.7f, 3.3f};
  int nFastestVSSpeed = 1;
  std::vector<int> VSAmplitudeValues{0, 1, 2, 3, 4};
  std::vector<float> HSSpeeds[2]{{1.0f, 10.0f, 20.0f, 30.0f}, {0.1f, 1.0f}};
  QByteArray AmpDesc[2]{"Electron Multiplying", "Conventional"};
  bool bAmpFlipsReadout[2]{false, true};
  std::vector<float> PreAmpGains{1.0f, 2.0f, 4.0f};
  std::vector<QByteArray> PreAmpGainTexts{"1x", "2x", "4x (low noise, high sensitivity)"};
  std::set<std::tuple<int, int, int>> UnavailableGains{{0, 3, 2}, {1, 0, 0}};  // amp, speed, gain
  int EMGainRange[4][2]{{0, 255}, {0, 4095}, {2, 300}, {1, 1000}};  // by EM gain mode
  // Count convert: mode 0 counts, 1 electrons; mode 2 (photons) not offered.
  double fElectronsPerCount = 3.5;
  float fConvertMinWavelength = 200.0f;
  float fConvertMaxWavelength = 1100.0f;
  // Signal.
  double fBias = 300.0;       // counts per pixel and accumulation
  double fPeakRate = 20000.0;  // counts per pixel and second at the emission peak and glow top
  // Spectrograph.
  std::vector<TSimGrating> Gratings{{300.0f, "500nm", 0, 0}, {600.0f, "500nm", 0, 0}};
  float fMaxWavelength = 1400.0f;
  double fFocalLengthMm = 193.0;
};

class TSimSpectrometer : public TAndorLib, public TShamrockLib {
public:
  explicit TSimSpectrometer(const TSimSpectrometerOptions& options = {});

  TSimSpectrometerOptions O;

  // Every call in order: the function's name, then its input arguments after blanks.
  QStringList CallLog;
  // The entries of `CallLog` whose name (first word) is `name`.
  int CallCount(const QString& name) const;
  // Makes call `name` return `code` on its `nth` use from now on (1 = the next one), once.
  void FailCall(const QString& name, int nth, unsigned code);
  // GetTemperature returns `code` from now on (0: normal states again).
  void ForceTemperatureCode(unsigned code) { nForcedTemperatureCode = code; }
  // GetStatus reports `status` from now on (0: the real state again).
  void ForceStatus(int status) { nForcedStatus = status; }
  // The cooler reports a drift once stabilised.
  void SetDrift(bool drift) { bDrift = drift; }
  // Moves the simulator's own time forward (on top of the program clock).
  void AdvanceTime(qint64 ms) { nTimeOffsetMs += ms; }

  // State for tests (no call logged).
  bool CameraInitialized() const { return bCamInit; }
  bool SpectrographInitialized() const { return bSpecInit; }
  bool Acquiring();
  double Temperature();
  int CurrentGrating() const { return nGrating; }
  float CentreWavelength() const { return fWavelength; }
  float ExposureTime() const { return fExposure; }
  float KineticCycleTime() const { return fKineticCycle; }
  int NumberKinetics() const { return nKinetics; }
  int HorizontalBin() const { return nHBin; }
  int OutputAmplifier() const { return nAmp; }
  int HFlip() const { return nHFlip; }
  // The real cycle times the camera runs with the present settings.
  void RealTimings(float& exposure, float& accumulate, float& kinetic) const;
  // The data of the last acquisition as `GetAcquiredData` gives it (frames not acquired are 0).
  std::vector<qint32> AcquiredData();
  // The spectrograph's calibration coefficients and the wavelength of pixel i.
  void Coefficients(float& a, float& b, float& c, float& d) const;
  float PixelWavelength(int pixel) const;

  // The camera library.
  unsigned GetCapabilities(andor::TCapabilities* caps) override;
  unsigned GetNumberVSSpeeds(int* number) override;
  unsigned GetVSSpeed(int index, float* speed) override;
  unsigned GetNumberHSSpeeds(int channel, int typ, int* number) override;
  unsigned GetHSSpeed(int channel, int typ, int index, float* speed) override;
  unsigned GetNumberVSAmplitudes(int* number) override;
  unsigned SetVSSpeed(int index) override;
  unsigned SetVSAmplitude(int index) override;
  unsigned SetHSSpeed(int typ, int index) override;
  unsigned SetBaselineClamp(int state) override;
  unsigned SetPreAmpGain(int index) override;
  unsigned SetEMCCDGain(int gain) override;
  unsigned GetNumberPreAmpGains(int* number) override;
  unsigned GetPreAmpGain(int index, float* gain) override;
  unsigned IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa, int* status) override;
  unsigned GetPreAmpGainText(int index, char* name, int length) override;
  unsigned GetEMGainRange(int* low, int* high) override;
  unsigned SetEMAdvanced(int state) override;
  unsigned SetEMGainMode(int mode) override;
  unsigned ShutDown() override;
  unsigned GetStatus(int* status) override;
  unsigned StartAcquisition() override;
  unsigned Initialize(const char* directory) override;
  unsigned GetPixelSize(float* xSize, float* ySize) override;
  unsigned GetAcquiredData(qint32* arr, quint32 size) override;
  unsigned GetDetector(int* xpixels, int* ypixels) override;
  unsigned SetExposureTime(float time) override;
  unsigned SetNumberAccumulations(int number) override;
  unsigned SetAccumulationCycleTime(float time) override;
  unsigned SetNumberKinetics(int number) override;
  unsigned SetKineticCycleTime(float time) override;
  unsigned GetAcquisitionTimings(float* exposure, float* accumulate, float* kinetic) override;
  unsigned SetAcquisitionMode(int mode) override;
  unsigned SetReadMode(int mode) override;
  unsigned SetTriggerMode(int mode) override;
  unsigned SetFVBHBin(int bin) override;
  unsigned SetImageFlip(int iHFlip, int iVFlip) override;
  unsigned CoolerOFF() override;
  unsigned CoolerON() override;
  unsigned IsCoolerOn(int* status) override;
  unsigned SetTemperature(int temperature) override;
  unsigned SaveAsSif(const char* path) override;
  unsigned GetTemperature(int* temperature) override;
  unsigned GetTemperatureRange(int* mintemp, int* maxtemp) override;
  unsigned SetShutter(int typ, int mode, int closingtime, int openingtime) override;
  unsigned SetFilterMode(int mode) override;
  unsigned SetCountConvertMode(int mode) override;
  unsigned SetCountConvertWavelength(float wavelength) override;
  unsigned SetOutputAmplifier(int typ) override;
  unsigned IsReadoutFlippedByAmplifier(int amplifier, int* flipped) override;
  unsigned AbortAcquisition() override;
  unsigned GetTotalNumberImagesAcquired(int* index) override;
  unsigned GetAcquisitionProgress(int* acc, int* series) override;
  unsigned GetMaximumBinning(int readMode, int horzVert, int* maxBinning) override;
  unsigned IsCountConvertModeAvailable(int mode) override;
  unsigned GetCountConvertWavelengthRange(float* minval, float* maxval) override;
  unsigned GetReadOutTime(float* time) override;
  unsigned GetKeepCleanTime(float* time) override;
  unsigned GetVSAmplitudeValue(int index, int* value) override;
  unsigned GetFastestRecommendedVSSpeed(int* index, float* speed) override;
  unsigned GetAmpMaxSpeed(int index, float* speed) override;
  unsigned GetAmpDesc(int index, char* name, int length) override;
  unsigned GetNumberAmp(int* amp) override;

  // The spectrograph library.
  unsigned ShamrockInitialize(const char* directory) override;
  unsigned ShamrockClose() override;
  unsigned ShamrockSetNumberPixels(int device, int numberPixels) override;
  unsigned ShamrockSetPixelWidth(int device, float width) override;
  unsigned ShamrockGetWavelength(int device, float* wavelength) override;
  unsigned ShamrockSetWavelength(int device, float wavelength) override;
  unsigned ShamrockGetNumberGratings(int device, int* number) override;
  unsigned ShamrockGetGrating(int device, int* grating) override;
  unsigned ShamrockSetGrating(int device, int grating) override;
  unsigned ShamrockGetCalibration(int device, float* calibrationValues, int numberPixels) override;
  unsigned ShamrockGetPixelCalibrationCoefficients(int device, float* a, float* b, float* c,
                                                   float* d) override;
  unsigned ShamrockGetGratingInfo(int device, int grating, float* lines, char* blaze,
                                  int blazeLength, int* home, int* offset) override;

private:
  struct TFault {
    int nRemaining;
    unsigned nCode;
  };
  qint64 NowMs() const;
  // Logs the call and returns a planned failure's code (0 when none).
  unsigned Enter(const QString& call);
  // Enter, then the camera's initialisation check.
  unsigned Camera(const QString& call);
  unsigned Spectrograph(const QString& call, int device);
  void UpdateCooler();
  void UpdateAcquisition();
  qint64 FramePeriodUs() const;
  int FramesDone();
  int PixelsPerFrame() const { return nHBin > 0 ? O.nXPixels / nHBin : 0; }
  bool DataFlipped() const;
  double Emission(double nm) const;
  qint32 Value(int frame, int bin) const;

  std::map<QString, std::vector<TFault>> Faults;
  unsigned nForcedTemperatureCode = 0;
  int nForcedStatus = 0;
  bool bDrift = false;
  qint64 nTimeOffsetMs = 0;

  // Camera.
  bool bCamInit = false;
  bool bCoolerOn = false;
  int nSetPoint = 0;
  double fTemp;
  qint64 nTempUpdatedMs = 0;
  qint64 nReachedAtMs = -1;
  int nAcqMode = 1;
  int nReadMode = 0;
  int nTriggerMode = 0;
  int nHBin = 1;
  int nHFlip = 0;
  int nVFlip = 0;
  float fExposure = 0.01f;
  int nAccumulations = 1;
  float fAccumulateCycle = 0.0f;
  int nKinetics = 1;
  float fKineticCycle = 0.0f;
  int nVSSpeed = 0;
  int nVSAmplitude = 0;
  int nAmp = 0;
  int nHSSpeed = 0;
  int nPreAmpGain = 0;
  int nEMGain = 0;
  int nEMGainMode = 0;
  int nEMAdvanced = 0;
  int nBaselineClamp = 0;
  int nFilterMode = 0;
  int nCountConvertMode = 0;
  float fCountConvertWavelength = 500.0f;
  int nShutterMode = 0;
  // The running or last acquisition (its settings fixed at its start).
  bool bAcquiring = false;
  bool bHaveData = false;
  qint64 nAcqStartMs = 0;
  qint64 nAcqPeriodUs = 1;
  int nAcqFrames = 0;
  int nAcqFramesDone = 0;
  int nAcqAccumulations = 1;
  int nAcqPixels = 0;
  int nAcqBin = 1;
  bool bAcqFlipped = false;
  float fAcqExposure = 0.0f;
  int nAcqConvertMode = 0;
  float fAcqCoeff[4] = {0, 0, 0, 0};
  double fAcqGlowTopS = 1.0;   // time of the glow peak and its width, from the planned series
  double fAcqGlowWidthS = 1.0;

  // Spectrograph.
  bool bSpecInit = false;
  int nGrating = 1;
  float fWavelength = 500.0f;
  int nCalPixels = 1024;
  float fCalPixelWidth = 26.0f;
};
