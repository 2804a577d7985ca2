#pragma once
// `TAndorCamera`: the camera library behind an object, one virtual method per library call. Every
// result is tested: a refused call raises `ECameraError` whose message is the call's text, ": "
// and the result code ("SetShutter 1 1 0 0: 20066"). The text is the function's name for calls
// without arguments and for queries, and the name followed by each argument (one blank before
// each; floats in the shortest form of the user's locale) for setters. Queries return what the
// library writes into their outputs; several outputs come back through references in the
// library's order.
//
// The object holds no state of its own. Its destructor shuts the camera down and swallows a
// refusal (the services shut it down first; a second shut-down is refused and that is fine).
#include <QString>

#include <stdexcept>
#include <vector>

class ECameraError : public std::runtime_error {
public:
  ECameraError(const QString& call, unsigned code);
  QString Call() const { return sCall; }
  unsigned Code() const { return nCode; }

private:
  QString sCall;
  unsigned nCode;
};

class TAndorCamera {
public:
  static constexpr unsigned SuccessCode = 20002;
  static constexpr int IdleStatus = 20073;
  static constexpr int PreAmpGainTextLength = 30;  // text buffers, terminating zero included
  static constexpr int AmpDescLength = 32;

  TAndorCamera() = default;
  virtual ~TAndorCamera();
  TAndorCamera(const TAndorCamera&) = delete;
  TAndorCamera& operator=(const TAndorCamera&) = delete;

  // Debug trace "called for: " + text; ECameraError unless `code` is the success code.
  static void CheckApiResult(const QString& text, unsigned code);

  virtual bool CanSetBaselineClamp();
  virtual bool CanUseFrameTransferWithFVBClamp();
  virtual int GetNumberVSSpeeds();
  virtual float GetVSSpeed(int index);
  virtual int GetNumberHSSpeeds(int channel, int typ);
  virtual float GetHSSpeed(int channel, int typ, int index);
  virtual int GetNumberVSAmplitudes();
  virtual void SetVSSpeed(int index);
  virtual void SetVSAmplitude(int index);
  virtual void SetHSSpeed(int typ, int index);
  virtual void SetBaselineClamp(int state);
  virtual void SetPreAmpGain(int index);
  virtual void SetEMCCDGain(int gain);
  virtual int GetNumberPreAmpGains();
  virtual float GetPreAmpGain(int index);
  virtual bool IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa);
  virtual QString GetPreAmpGainText(int index);
  virtual void GetEMGainRange(int& low, int& high);
  virtual void SetEMAdvanced(int state);
  virtual void SetEMGainMode(int mode);
  virtual void ShutDown();
  virtual int GetStatus();
  virtual bool IsIdle();
  virtual void StartAcquisition();
  virtual void Initialize();
  virtual void GetPixelSize(float& xSize, float& ySize);
  // `arr` is sized to `size` values and filled; a size below 1 raises before the library is called.
  virtual void GetAcquiredData(std::vector<qint32>& arr, int size);
  virtual void GetDetector(int& xpixels, int& ypixels);
  virtual void SetExposureTime(float time);
  virtual void SetNumberAccumulations(int number);
  virtual void SetAccumulationCycleTime(float time);
  virtual void SetNumberKinetics(int number);
  virtual void SetKineticCycleTime(float time);
  virtual void GetAcquisitionTimings(float& exposure, float& accumulate, float& kinetic);
  virtual void SetAcquisitionMode(int mode);
  virtual void SetReadMode(int mode);
  virtual void SetTriggerMode(int mode);
  virtual void SetFVBHBin(int bin);
  virtual void SetImageFlip(int iHFlip, int iVFlip);
  virtual void CoolerOFF();
  virtual void CoolerON();
  virtual bool IsCoolerOn();
  virtual void SetTemperature(int temperature);
  // The path goes to the library in the 8-bit code page; a path that code page cannot hold is
  // refused (ECameraError with `andor::Arg1Invalid`) instead of being saved under another name.
  virtual void SaveAsSif(const QString& path);
  // The library's code (a temperature state), never raised; the temperature in `temperature`.
  virtual unsigned GetTemperature(int& temperature);
  virtual void GetTemperatureRange(int& mintemp, int& maxtemp);
  virtual void SetShutter(int typ, int mode, int closingtime, int openingtime);
  // Passes 2 when on, else 0.
  virtual void SetFilterMode(bool onValue);
  virtual void SetCountConvertMode(int mode);
  virtual void SetCountConvertWavelength(float wavelength);
  virtual void SetOutputAmplifier(int typ);
  virtual bool IsReadoutFlippedByAmplifier(int iAmplifier);
  virtual void AbortAcquisition();
  virtual int GetTotalNumberImagesAcquired();
  virtual void GetAcquisitionProgress(int& acc, int& series);
  virtual int GetMaximumBinning(int ReadMode, int HorzVert);
  // Raises when the mode is refused.
  virtual void IsCountConvertModeAvailable(int mode);
  virtual void GetCountConvertWavelengthRange(float& minval, float& maxval);
  virtual float GetReadOutTime();
  virtual float GetKeepCleanTime();
  virtual int GetVSAmplitudeValue(int index);
  virtual void GetFastestRecommendedVSSpeed(int& index, float& speed);
  virtual float GetAmpMaxSpeed(int index);
  virtual QString GetAmpDesc(int index);
  virtual int GetNumberAmp();

private:
  bool CapabilityBit(int word, unsigned bit);
};
