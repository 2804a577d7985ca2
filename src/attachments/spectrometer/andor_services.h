#pragma once
// `TAndorServices`: the one object through which the program uses the spectrometer. It owns the
// camera and spectrograph wrappers and the settings, initialises the devices in the order the
// spectrograph needs (the camera first: the spectrograph is reached through it), exchanges groups
// of settings as records (each set sends to the devices first and then writes the settings
// file), estimates exposure times for a frame period, starts, watches and aborts acquisitions,
// and writes the files of an acquisition.
//
// One instance per process, reached through `get` (which creates and initialises it on first
// use) and given up with `Release`. Device refusals arrive as ECameraError / EShamrockError;
// the services' own refusals are std::runtime_error with fixed texts.
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class TAndorCamera;
class TShamrock;
class TAndorSettings;
struct TGratingTableEntry;

struct TCoolingInfo {
  bool isCoolerOn = false;
  unsigned state = 0;  // the camera's temperature code
  int currentTemperature = 0;
  int targetTemperature = 0;
  int minRange = 0;
  int maxRange = 0;
};

struct TGratingInfo {
  QString id;
  float lines = 0;  // lines per mm
  QString blaze;
};

struct TTurretInfo {
  static constexpr int MaxGratings = 3;  // a turret holds up to three gratings
  int currentGrating = 0;
  int targetGrating = 0;
  int gratingCount = 0;                  // as the spectrograph reports it
  std::array<TGratingInfo, MaxGratings> gratingInfo;  // gratings 1 to 3; beyond the count empty
};

struct TWavelengthInfo {
  float currentWavelength = 0;
  float targetWavelength = 0;
  float minRange = 0;
  float maxRange = 0;
};

struct TModeInfo {
  int acquisitionMode = 0;
  int readoutMode = 0;
  int triggerMode = 0;
  int horizontalBinSize = 0;
  int maxHorizontalBinSize = 0;
};

struct TVerticalShiftInfo {
  int speed = 0;
  int clockAmplitude = 0;
  std::vector<float> speeds;
  int fastestRecommendedSpeedIndex = 0;
  QStringList clockAmplitudes;
};

struct THorizontalShiftInfo {
  bool EMMode = false;
  int speedIndex = 0;
  int preampGainIndex = 0;
  bool EMAdvanced = false;
  int EMGainLevel = 0;
  int EMGainMode = 0;
  int minEMGainRange = 0;
  int maxEMGainRange = 0;
  QStringList conventionalSpeeds;
  QStringList emSpeeds;
  QStringList preampGains;
  QStringList EMGainModes;
};

struct TTimingInfo {
  float exposureTime = 0;
  int accumulations = 0;
  float accumulateCycleTime = 0;
  int kineticSeriesSize = 0;
  float kineticCycleTime = 0;
  bool cosmicRayRemoval = false;
  float realExposureTime = 0;
  float realAccumulateCycleTime = 0;
  float realKineticCycleTime = 0;
};

struct TCountConvertInfo {
  int mode = 0;
  float wavelength = 0;
};

struct TAcquisitionProgressInfo {
  int images = 0;
  int accumulations = 0;
  int kineticSeries = 0;
};

class TAndorServices {
public:
  static constexpr int CalibrationValues = 1024;  // the calibration read and written

  // The readout-speed mapping between the records and the settings' "ReadoutIndex".
  static const QStringList ConventionalSpeeds;  // "100 kHz", "1 MHz"
  static const QStringList EMSpeeds;            // "1 MHz" ... "30 MHz"
  static const QStringList HShiftTimes;         // by ReadoutIndex 0..4
  static const QStringList EMGainModeTexts;

  // The instance; created and initialised when there is none. "No INI file for Spectrometer"
  // when the settings cannot be read; "Failed to initialize Andor services" when a device
  // refused (the half-made instance is freed and forgotten first).
  static TAndorServices& get();
  // Shuts down and frees the instance, when there is one. A failed shut-down still frees and
  // forgets it (the wrappers' destructors shut the devices down once more), then raises.
  static void Release();
  // The instance, or nullptr; never creates one.
  static TAndorServices* Current();

  ~TAndorServices();
  TAndorServices(const TAndorServices&) = delete;
  TAndorServices& operator=(const TAndorServices&) = delete;

  void Init();
  void Shutdown();

  // Cooling.
  TCoolingInfo getCoolingInfo();
  void setCooling(bool state);
  void setTargetTemperature(int degrees);
  void StartCooling();

  // Spectrograph.
  TTurretInfo getTurretInfo();
  void setGrating(int index);
  TWavelengthInfo getWavelengthInfo();
  void setWavelength(float wavelength);
  // The grating table of the settings file (entry 0 is grating number 1).
  std::vector<TGratingTableEntry> getGratingTable();

  // Camera settings.
  TModeInfo getModeInfo();
  void setModeInfo(const TModeInfo& mode);
  TVerticalShiftInfo getVerticalShiftInfo();
  void setVerticalShiftInfo(const TVerticalShiftInfo& info);
  THorizontalShiftInfo getHorizontalShiftInfo();
  void setHorizontalShiftInfo(const THorizontalShiftInfo& info);
  TTimingInfo getTimingInfo();
  void setTimingInfo(const TTimingInfo& info);
  TCountConvertInfo getCountConvertInfo();
  void setCountConvertInfo(const TCountConvertInfo& info);
  // The exposure time that gives frames of `targetPeriod` seconds; "Target kinetics rate not
  // reachable" when the camera cannot (a period the overhead alone exceeds is refused before a
  // time below zero goes to the camera).
  float estimateExposureTime(float targetPeriod);

  // Acquisition.
  void startAcquisition();
  bool isIdle();
  void abortAcquisition();
  TAcquisitionProgressInfo getAcquisitionProgressInfo();
  int getCCDxPixels();
  int getCCDyPixels() const { return yPixels; }
  // Values of one acquisition: (xPixels div bin) x series size. A bin or series size below 1,
  // or a product beyond 32 bits, is refused.
  int getBufferSize();
  void getAcquisition(std::vector<qint32>& arr, int size);
  // The ".sif" file (the camera's), ".calib" (1,024 wavelengths) and ".coeff" (A, B, C, D) beside
  // it; the wavelength range of the calibration returned. "File already exists. Cannot
  // overwrite." before anything is written when `filename` exists.
  void saveAcquisition(const QString& filename, float& wlStart, float& wlEnd);
  // The glow curve (sum of each frame) and the spectrum (sum of each pixel column over the
  // frames) of the last acquisition, in 64 bits; writes the ".txt" file beside `fileName`.
  // A detector whose binned pixels reach past the 1,024 calibration values is refused.
  void getSummaryCurves(std::vector<qint64>& tl, std::vector<qint64>& spectrum,
                        const QString& imageName, const QString& fileName);

  TAndorCamera& Camera() { return *fAndorCamera; }
  TShamrock& Spectrograph() { return *fShamrock; }
  TAndorSettings& Settings() { return *fAndorSettings; }

private:
  TAndorServices();
  void Trace(const char* name);

  int xPixels = 0;
  int yPixels = 0;
  std::unique_ptr<TAndorCamera> fAndorCamera;
  std::unique_ptr<TShamrock> fShamrock;
  std::unique_ptr<TAndorSettings> fAndorSettings;
};
