/*
 * Puts the camera, the spectrograph and the settings file behind one process-wide object. Creation
 * opens the settings first, then Init starts the camera and hands its detector size on to the
 * spectrograph. Most getters merge live device readings with the stored targets into one record,
 * and the matching setters send a record to the device before storing it. The shape of an
 * acquisition is worked out from the stored bin and series sizes, so those settings must still be
 * the ones the camera ran with when its data are read and summed.
 */
#include "attachments/spectrometer/andor_services.h"

#include <QFileInfo>

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "attachments/spectrometer/andor_camera.h"
#include "attachments/spectrometer/andor_settings.h"
#include "attachments/spectrometer/shamrock.h"
#include "attachments/spectrometer/spectro_text.h"
#include "link/log.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

namespace {

// Owning pointer kept raw: get hands the object over to it with release(), and Release takes it
// back into a unique_ptr. Its users do no locking.
TAndorServices* gInstance = nullptr;

// Converts to UTF-8 on the way into the exception, so a handler should read what() back as UTF-8.
[[noreturn]] void Refuse(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Ends each line with CR LF, the last one included, and builds the whole content in memory so that
// the file is written in a single call. A failed write raises with the path and the reason.
void WriteLines(const QString& path, const QStringList& lines) {
  QByteArray bytes;
  for (const QString& l : lines) bytes += ToAnsi(l) + "\r\n";
  QString error;
  if (!WriteFileSafely(path, bytes, &error)) Refuse("Cannot write " + path + ": " + error);
}

// The layout of one acquisition as the settings give it.
struct TLayout {
  int nBin = 0;
  int nFrames = 0;
  int nPixels = 0;  // values per frame
  int nValues = 0;
};

// Derives the shape of an acquisition and refuses one that cannot exist. With 1024 pixels, a bin
// of 3 and 10 frames it gives 341 values per frame, the odd pixel being dropped by the integer
// division, and 3410 values in all.
TLayout Layout(TAndorSettings& settings, int xPixels) {
  TLayout l;
  l.nBin = settings.HorizontalBinSize();
  l.nFrames = settings.KineticSeriesSize();
  // Must come before the division below, which a bin of 0 would break.
  if (l.nBin < 1)
    Refuse(QString("The horizontal bin size must be at least 1 (HorizontalBin=%1)").arg(l.nBin));
  // Also catches a settings file without a series size, which reads as -1.
  if (l.nFrames < 1)
    Refuse(QString("The kinetic series size must be at least 1 (NumberinKineticSeries=%1)").arg(l.nFrames));
  l.nPixels = xPixels / l.nBin;
  if (l.nPixels < 1)
    Refuse(QString("The horizontal bin size %1 is wider than the detector's %2 pixels").arg(l.nBin).arg(xPixels));
  // Multiplied in 64 bits, because the product of two valid ints can overflow an int before it
  // could be compared with the limit.
  const qint64 values = qint64(l.nPixels) * qint64(l.nFrames);
  if (values > std::numeric_limits<int>::max())
    Refuse(QString("An acquisition of %1 frames of %2 values is too large").arg(l.nFrames).arg(l.nPixels));
  l.nValues = int(values);
  return l;
}

}  // namespace

const QStringList TAndorServices::ConventionalSpeeds{"100 kHz", "1 MHz"};
const QStringList TAndorServices::EMSpeeds{"1 MHz", "10 MHz", "20 MHz", "30 MHz"};
const QStringList TAndorServices::HShiftTimes{"1e-05", "1e-06", "1e-07", "5e-08", "3.3333e-08"};
const QStringList TAndorServices::EMGainModeTexts{"0 - 255", "0 - 4095", "Linear mode", "Real EM gain"};

// ---------------------------------------------------------------------------------------------
// Lifetime.

TAndorServices::TAndorServices() {
  fAndorSettings = std::make_unique<TAndorSettings>();
  fAndorCamera = std::make_unique<TAndorCamera>();
  fShamrock = std::make_unique<TShamrock>();
}

// Left to themselves the members would go in reverse order of declaration, which destroys the
// spectrograph before the camera. The explicit resets set the order instead.
TAndorServices::~TAndorServices() {
  // The camera is shut down before the spectrograph is closed.
  fAndorCamera.reset();
  fShamrock.reset();
  fAndorSettings.reset();
}

TAndorServices& TAndorServices::get() {
  if (gInstance) return *gInstance;
  // Stands outside the try block, so a settings file that cannot be used raises its own message
  // instead of the device failure text. gInstance is still null at that point.
  std::unique_ptr<TAndorServices> instance(new TAndorServices);
  // Published before Init runs, so a call to get or Current made during initialisation finds this
  // object and does not build a second one.
  gInstance = instance.get();
  try {
    instance->Init();
  } catch (...) {
    // Cleared before the object is destroyed, so Current does not hand out a dying instance while
    // the destructors run. The next get starts from scratch.
    gInstance = nullptr;
    instance.reset();
    // The device's refusal stays reachable as the nested exception.
    std::throw_with_nested(std::runtime_error("Failed to initialize Andor services"));
  }
  instance.release();
  return *gInstance;
}

void TAndorServices::Release() {
  if (!gInstance) return;
  // The local owner deletes the object when Shutdown returns and also when it throws. With the
  // pointer already cleared, a later get builds a new instance either way.
  std::unique_ptr<TAndorServices> instance(gInstance);
  gInstance = nullptr;
  instance->Shutdown();
}

TAndorServices* TAndorServices::Current() { return gInstance; }

void TAndorServices::Trace(const char* name) {
  LogDebug(QString("TAndorServices.") + name, "called");
}

void TAndorServices::Init() {
  Trace("Init");
  fAndorCamera->Initialize();
  // Fills the members that getCCDxPixels and Layout use later; until this call they are 0, and
  // Layout would refuse any bin size.
  fAndorCamera->GetDetector(xPixels, yPixels);
  fAndorCamera->SetShutter(1, 1, 0, 0);
  if (fAndorCamera->CanSetBaselineClamp()) fAndorCamera->SetBaselineClamp(1);
  if (fAndorCamera->CanUseFrameTransferWithFVBClamp())
    spectro::DebugOutput(QString(50, QLatin1Char('>')) + " THIS CAMERA CAN USE FRAME TRANSFER WITH FVB");
  fShamrock->Initialize();
  float xSize = 0, ySize = 0;
  fAndorCamera->GetPixelSize(xSize, ySize);
  // The spectrograph works out the wavelength of each pixel from the number and width of the
  // pixels, so both must be set before a calibration is read. The pixel height is fetched only
  // because the camera reports the two together.
  fShamrock->SetNumberPixels(xPixels);
  fShamrock->SetPixelWidth(xSize);
}

void TAndorServices::Shutdown() {
  Trace("Shutdown");
  if (fAndorCamera) {
    // The shutter command has to precede ShutDown, after which the camera no longer takes
    // commands.
    fAndorCamera->SetShutter(2, 2, 0, 0);
    fAndorCamera->ShutDown();
  }
  if (fShamrock) fShamrock->Close();
}

// ---------------------------------------------------------------------------------------------
// Cooling.

TCoolingInfo TAndorServices::getCoolingInfo() {
  TCoolingInfo info;
  info.isCoolerOn = fAndorCamera->IsCoolerOn();
  info.state = fAndorCamera->GetTemperature(info.currentTemperature);
  // The target is the stored one, not a camera reading, so it is known even before a temperature
  // has been sent in this session.
  info.targetTemperature = fAndorSettings->TargetTemperature();
  fAndorCamera->GetTemperatureRange(info.minRange, info.maxRange);
  LogDebug("TAndorServices.getCoolingInfo",
           QString("On: %1, State: %2, Current: %3, Target: %4, Min: %5, Max: %6")
               .arg(info.isCoolerOn ? -1 : 0)
               .arg(info.state)
               .arg(info.currentTemperature)
               .arg(info.targetTemperature)
               .arg(info.minRange)
               .arg(info.maxRange));
  return info;
}

void TAndorServices::setCooling(bool state) {
  Trace("setCooling");
  if (state)
    fAndorCamera->CoolerON();
  else
    fAndorCamera->CoolerOFF();
}

void TAndorServices::setTargetTemperature(int degrees) {
  Trace("setTargetTemperature");
  // The device goes first here and in the other setters: if it refuses, the exception leaves the
  // method before the settings are touched, and the file keeps the last accepted value.
  fAndorCamera->SetTemperature(degrees);
  fAndorSettings->SetTargetTemperature(degrees);
}

// Sends the stored target again before switching the cooler on. With no target in the file, the
// default of -20 is sent and, through setTargetTemperature, written to the file.
void TAndorServices::StartCooling() {
  Trace("StartCooling");
  const TCoolingInfo info = getCoolingInfo();
  setTargetTemperature(info.targetTemperature);
  setCooling(true);
}

// ---------------------------------------------------------------------------------------------
// Spectrograph.

TTurretInfo TAndorServices::getTurretInfo() {
  Trace("getTurretInfo");
  TTurretInfo info;
  info.gratingCount = fShamrock->GetNumberGratings();
  info.currentGrating = fShamrock->GetGrating();
  info.targetGrating = fAndorSettings->grating();
  // Gratings count from 1 and the array from 0. A reported count of 4 fills three entries, yet
  // gratingCount stays 4, so a reader of gratingInfo must apply MaxGratings as well.
  for (int g = 1; g <= info.gratingCount && g <= TTurretInfo::MaxGratings; ++g) {
    TGratingInfo& e = info.gratingInfo[size_t(g - 1)];
    fShamrock->GetGratingInfo(g, e.lines, e.blaze);
    // For 1200 lines and a blaze text of 500 this gives "1200_lines/mm,_500_blaze".
    e.id = Format("%.0f_lines/mm,_%s_blaze", {double(e.lines), e.blaze});
  }
  return info;
}

void TAndorServices::setGrating(int index) {
  Trace("setGrating");
  fShamrock->SetGrating(index);
  fAndorSettings->Setgrating(index);
}

TWavelengthInfo TAndorServices::getWavelengthInfo() {
  Trace("getWavelengthInfo");
  TWavelengthInfo info;
  info.currentWavelength = fShamrock->GetWavelength();
  // Reads as -1 when no wavelength has been stored yet, which a caller should not take for a real
  // position.
  info.targetWavelength = fAndorSettings->Wavelength();
  fShamrock->GetCalibrationRange(info.minRange, info.maxRange);
  return info;
}

void TAndorServices::setWavelength(float wavelength) {
  Trace("setWavelength");
  fShamrock->SetWavelength(wavelength);
  fAndorSettings->SetWavelength(wavelength);
}

std::vector<TGratingTableEntry> TAndorServices::getGratingTable() {
  Trace("getGratingTable");
  return fAndorSettings->GratingTable();
}

// ---------------------------------------------------------------------------------------------
// Camera settings.

TModeInfo TAndorServices::getModeInfo() {
  Trace("getModeInfo");
  TModeInfo mode;
  // These two modes are fixed here and not read back, although setModeInfo stores them. Passing
  // this record on to setModeInfo therefore selects kinetic series with full vertical binning
  // whatever the file holds.
  mode.acquisitionMode = 3;  // kinetic series
  mode.readoutMode = 0;      // full vertical binning
  mode.triggerMode = fAndorSettings->TriggerMode();
  mode.horizontalBinSize = fAndorSettings->HorizontalBinSize();
  mode.maxHorizontalBinSize = fAndorCamera->GetMaximumBinning(0, 0);
  return mode;
}

void TAndorServices::setModeInfo(const TModeInfo& mode) {
  Trace("setModeInfo");
  fAndorCamera->SetAcquisitionMode(mode.acquisitionMode);
  fAndorCamera->SetReadMode(mode.readoutMode);
  fAndorCamera->SetTriggerMode(mode.triggerMode);
  fAndorCamera->SetFVBHBin(mode.horizontalBinSize);
  fAndorSettings->SetAcquisitionMode(mode.acquisitionMode);
  fAndorSettings->SetReadoutMode(mode.readoutMode);
  fAndorSettings->SetTriggerMode(mode.triggerMode);
  fAndorSettings->SetHorizontalBinSize(mode.horizontalBinSize);
}

TVerticalShiftInfo TAndorServices::getVerticalShiftInfo() {
  Trace("getVerticalShiftInfo");
  TVerticalShiftInfo info;
  info.speed = fAndorSettings->DataVShiftSpeed();
  info.clockAmplitude = fAndorSettings->VertClockAmp();
  const int speeds = fAndorCamera->GetNumberVSSpeeds();
  // Kept in the camera's index order, since the speed field is an index that is sent back to
  // SetVSSpeed.
  for (int i = 0; i < speeds; ++i) info.speeds.push_back(fAndorCamera->GetVSSpeed(i));
  // Needed as an output argument; the record keeps just the index, which can be looked up in
  // speeds.
  float fastest = 0;
  fAndorCamera->GetFastestRecommendedVSSpeed(info.fastestRecommendedSpeedIndex, fastest);
  const int amplitudes = fAndorCamera->GetNumberVSAmplitudes();
  // The position in the list is the amplitude index: three amplitudes give "Normal", "+1" and
  // "+2".
  for (int i = 0; i < amplitudes; ++i)
    info.clockAmplitudes << (i == 0 ? QString("Normal") : Format("+%d", {i}));
  return info;
}

void TAndorServices::setVerticalShiftInfo(const TVerticalShiftInfo& info) {
  Trace("setVerticalShiftInfo");
  fAndorCamera->SetVSSpeed(info.speed);
  fAndorCamera->SetVSAmplitude(info.clockAmplitude);
  fAndorSettings->SetDataVShiftSpeed(info.speed);
  fAndorSettings->SetVertClockAmp(info.clockAmplitude);
}

THorizontalShiftInfo TAndorServices::getHorizontalShiftInfo() {
  Trace("getHorizontalShiftInfo");
  THorizontalShiftInfo info;
  const int amplifier = fAndorSettings->OutputAmplifier();
  const int readout = fAndorSettings->ReadoutIndex();
  // A missing amplifier setting reads as -1 and so counts as conventional.
  info.EMMode = amplifier == 0;
  info.conventionalSpeeds = ConventionalSpeeds;
  info.emSpeeds = EMSpeeds;
  // ReadoutIndex numbers both amplifiers' speeds in one table. Electron-multiplying speeds start
  // at 1 there, so a stored 3 becomes index 2, "20 MHz"; conventional speeds use 0 and 1
  // unchanged. A value outside the amplifier's range, such as an unset -1, falls back to index 1,
  // which is "10 MHz" or "1 MHz".
  if (info.EMMode && readout >= 1 && readout <= 4)
    info.speedIndex = readout - 1;
  else if (!info.EMMode && readout >= 0 && readout <= 1)
    info.speedIndex = readout;
  else
    info.speedIndex = 1;
  info.preampGainIndex = fAndorSettings->PreAmpGain();
  const int gains = fAndorCamera->GetNumberPreAmpGains();
  // Availability is asked for one amplifier and speed, so speedIndex has to be settled before this
  // loop.
  for (int i = 0; i < gains; ++i)
    if (fAndorCamera->IsPreAmpGainAvailable(0, amplifier, info.speedIndex, i))
      info.preampGains << fAndorCamera->GetPreAmpGainText(i);
  info.EMAdvanced = fAndorSettings->EMAdvanced() == 1;
  info.EMGainLevel = fAndorSettings->EMGainLevel();
  info.EMGainModes = EMGainModeTexts;
  info.EMGainMode = fAndorSettings->EMGainMode();
  fAndorCamera->GetEMGainRange(info.minEMGainRange, info.maxEMGainRange);
  return info;
}

void TAndorServices::setHorizontalShiftInfo(const THorizontalShiftInfo& info) {
  Trace("setHorizontalShiftInfo");
  const int amplifier = info.EMMode ? 0 : 1;
  // The inverse of the mapping in getHorizontalShiftInfo: electron-multiplying index 2 is stored
  // as 3, whose shift time is "5e-08".
  const int readout = info.EMMode ? info.speedIndex + 1 : info.speedIndex;
  // Checked before the first device call, because the readout indexes HShiftTimes further down. An
  // electron-multiplying index of 4 gives 5, past the end of the table, and is refused with camera
  // and settings unchanged.
  if (readout < 0 || readout >= HShiftTimes.size())
    Refuse(QString("Readout speed %1 of the %2 amplifier is not offered")
               .arg(info.speedIndex)
               .arg(info.EMMode ? "electron-multiplying" : "conventional"));
  fAndorCamera->SetOutputAmplifier(amplifier);
  // An amplifier at the other end of the register delivers each row mirrored, and the horizontal
  // flip undoes this. The other branch matters too: it clears a flip left over from the previous
  // amplifier.
  if (fAndorCamera->IsReadoutFlippedByAmplifier(amplifier))
    fAndorCamera->SetImageFlip(1, 0);
  else
    fAndorCamera->SetImageFlip(0, 0);
  fAndorCamera->SetHSSpeed(amplifier, info.speedIndex);
  fAndorCamera->SetPreAmpGain(info.preampGainIndex);
  // The gain level goes last because the range the camera accepts depends on the gain mode and on
  // the advanced setting.
  fAndorCamera->SetEMAdvanced(info.EMAdvanced ? 1 : 0);
  fAndorCamera->SetEMGainMode(info.EMGainMode);
  fAndorCamera->SetEMCCDGain(info.EMGainLevel);
  fAndorSettings->SetOutputAmplifier(amplifier);
  fAndorSettings->SetReadoutIndex(readout);
  fAndorSettings->SetDataHShiftSpeed(HShiftTimes[readout]);
  fAndorSettings->SetPreAmpGain(info.preampGainIndex);
  fAndorSettings->SetEMAdvanced(info.EMAdvanced ? 1 : 0);
  fAndorSettings->SetEMGainLevel(info.EMGainLevel);
  fAndorSettings->SetEMGainMode(info.EMGainMode);
}

TTimingInfo TAndorServices::getTimingInfo() {
  Trace("getTimingInfo");
  TTimingInfo info;
  info.exposureTime = fAndorSettings->ExposureTime();
  info.accumulations = fAndorSettings->NumberOfAccumulations();
  info.accumulateCycleTime = fAndorSettings->AccumulateCycleTime();
  info.kineticSeriesSize = fAndorSettings->KineticSeriesSize();
  info.kineticCycleTime = fAndorSettings->KineticCycleTime();
  info.cosmicRayRemoval = fAndorSettings->CosmicRayRemoval();
  // The real times are what the camera will use for the values last sent to it; they can differ
  // from the requested ones above, which come from the settings.
  fAndorCamera->GetAcquisitionTimings(info.realExposureTime, info.realAccumulateCycleTime,
                                      info.realKineticCycleTime);
  return info;
}

void TAndorServices::setTimingInfo(const TTimingInfo& info) {
  Trace("setTimingInfo");
  fAndorCamera->SetExposureTime(info.exposureTime);
  fAndorCamera->SetNumberAccumulations(info.accumulations);
  fAndorCamera->SetAccumulationCycleTime(info.accumulateCycleTime);
  fAndorCamera->SetNumberKinetics(info.kineticSeriesSize);
  fAndorCamera->SetKineticCycleTime(info.kineticCycleTime);
  fAndorCamera->SetFilterMode(info.cosmicRayRemoval);
  fAndorSettings->SetNumberOfAccumulations(info.accumulations);
  fAndorSettings->SetAccumulateCycleTime(info.accumulateCycleTime);
  fAndorSettings->SetKineticSeriesSize(info.kineticSeriesSize);
  fAndorSettings->SetKineticCycleTime(info.kineticCycleTime);
  fAndorSettings->SetExposureTime(info.exposureTime);
  fAndorSettings->SetCosmicRayRemoval(info.cosmicRayRemoval);
}

TCountConvertInfo TAndorServices::getCountConvertInfo() {
  Trace("getCountConvertInfo");
  TCountConvertInfo info;
  info.mode = fAndorSettings->CountConvertMode();
  info.wavelength = fAndorSettings->CountConvertWavelength();
  return info;
}

void TAndorServices::setCountConvertInfo(const TCountConvertInfo& info) {
  Trace("setCountConvertInfo");
  fAndorCamera->IsCountConvertModeAvailable(info.mode);
  fAndorCamera->SetCountConvertMode(info.mode);
  fAndorCamera->SetCountConvertWavelength(info.wavelength);
  fAndorSettings->SetCountConvertMode(info.mode);
  fAndorSettings->SetCountConvertWavelength(info.wavelength);
}

// Finds the exposure in two trials. For a target of 0.1 s the first trial may report a cycle of
// 0.102 s; the excess of 0.002 s is taken off, 0.098 s is tried, and it is accepted if the
// reported cycle is now 0.1 s. The trials go through setTimingInfo, so the last times tried stay
// in the camera and the settings.
float TAndorServices::estimateExposureTime(float targetPeriod) {
  Trace("estimateExposureTime");
  const QString unreachable = "Target kinetics rate not reachable";
  if (!std::isfinite(targetPeriod) || targetPeriod <= 0) Refuse(unreachable);
  // Starts from the current record so that accumulations, series size and cosmic ray removal
  // survive the trial. The timings are read again after sending, since only the camera knows the
  // cycle it will really run.
  const auto send = [this](float t) {
    TTimingInfo timing = getTimingInfo();
    timing.exposureTime = t;
    timing.accumulateCycleTime = t;
    timing.kineticCycleTime = t;
    setTimingInfo(timing);
    return getTimingInfo().realKineticCycleTime;
  };
  const float k1 = send(targetPeriod);
  // The camera adds its overhead to every cycle: take it off the exposure.
  const float t = float(double(targetPeriod) + (double(targetPeriod) - double(k1)));
  // A target of 0.001 s with a reported cycle of 0.003 s gives -0.001 s and ends here.
  if (!std::isfinite(t) || t <= 0) Refuse(unreachable);
  const float k2 = send(t);
  // The tolerance is 0.1 ms. It catches a camera whose overhead changes with the exposure or that
  // rounds its times too coarsely.
  if (std::fabs(double(targetPeriod) - double(k2)) > 0.0001) Refuse(unreachable);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Acquisition.

void TAndorServices::startAcquisition() {
  Trace("startAcquisition");
  if (!fAndorCamera->IsIdle()) Refuse("Camera not idle");
  fAndorCamera->StartAcquisition();
}

bool TAndorServices::isIdle() {
  Trace("isIdle");
  return fAndorCamera->IsIdle();
}

void TAndorServices::abortAcquisition() {
  Trace("abortAcquisition");
  fAndorCamera->AbortAcquisition();
}

TAcquisitionProgressInfo TAndorServices::getAcquisitionProgressInfo() {
  Trace("getAcquisitionProgressInfo");
  TAcquisitionProgressInfo info;
  info.images = fAndorCamera->GetTotalNumberImagesAcquired();
  fAndorCamera->GetAcquisitionProgress(info.accumulations, info.kineticSeries);
  return info;
}

int TAndorServices::getCCDxPixels() {
  Trace("getCCDxPixels");
  return xPixels;
}

int TAndorServices::getBufferSize() {
  Trace("getBufferSize");
  // The result is the size to pass to getAcquisition; getSummaryCurves uses the same layout for
  // its own read.
  return Layout(*fAndorSettings, xPixels).nValues;
}

void TAndorServices::getAcquisition(std::vector<qint32>& arr, int size) {
  Trace("getAcquisition");
  fAndorCamera->GetAcquiredData(arr, size);
}

void TAndorServices::saveAcquisition(const QString& filename, float& wlStart, float& wlEnd) {
  Trace("saveAcquisition");
  if (QFileInfo::exists(filename)) Refuse("File already exists. Cannot overwrite.");
  fAndorCamera->SaveAsSif(filename);
  std::vector<float> calibration;
  fShamrock->GetCalibration(calibration, CalibrationValues);
  // Taking the first and last entries relies on the calibration read having filled the vector.
  wlStart = calibration.front();
  wlEnd = calibration.back();
  float a = 0, b = 0, c = 0, d = 0;
  fShamrock->GetPixelCalibrationCoefficients(a, b, c, d);
  QStringList lines;
  for (float w : calibration) lines << Format("%.4f", {double(w)});
  WriteLines(spectro::ChangeFileExt(filename, ".calib"), lines);
  WriteLines(spectro::ChangeFileExt(filename, ".coeff"),
             {spectro::ShortestSingle(a), spectro::ShortestSingle(b), spectro::ShortestSingle(c),
              spectro::ShortestSingle(d)});
}

void TAndorServices::getSummaryCurves(std::vector<qint64>& tl, std::vector<qint64>& spectrum,
                                      const QString& imageName, const QString& fileName) {
  Trace("getSummaryCurves");
  const TLayout l = Layout(*fAndorSettings, xPixels);
  // The highest calibration index the table below will use, the middle of the last bin. With 1024
  // pixels and a bin of 4 it is 255 * 4 + 2 = 1022, which fits. Checking it here refuses the
  // request before data are fetched or a file is written.
  const qint64 lastIndex = qint64(l.nPixels - 1) * l.nBin + l.nBin / 2;
  if (lastIndex >= CalibrationValues)
    Refuse(QString("The detector's %1 pixels reach past the %2 calibration wavelengths")
               .arg(xPixels)
               .arg(CalibrationValues));
  std::vector<qint32> data;
  getAcquisition(data, l.nValues);
  std::vector<float> calibration;
  fShamrock->GetCalibration(calibration, CalibrationValues);
  tl.assign(size_t(l.nFrames), 0);
  spectrum.assign(size_t(l.nPixels), 0);
  // The data hold the frames one after another. With 256 values per frame, value 300 belongs to
  // frame 1 and pixel 44, and is added to both sums.
  for (size_t i = 0; i < data.size(); ++i) {
    tl[i / size_t(l.nPixels)] += data[i];
    spectrum[i % size_t(l.nPixels)] += data[i];
  }
  QStringList lines;
  // Writes one row per binned pixel: its wavelength, then its count in each frame, separated by
  // tabs. The wavelength is that of the bin's middle detector pixel, so pixel 44 with a bin of 4
  // uses calibration entry 178.
  for (int p = 0; p < l.nPixels; ++p) {
    QString line = Format("%.4f", {double(calibration[size_t(p * l.nBin + l.nBin / 2)])});
    for (int f = 0; f < l.nFrames; ++f)
      line += '\t' + QString::number(data[size_t(f) * size_t(l.nPixels) + size_t(p)]);
    lines << line;
  }
  WriteLines(spectro::ChangeFileExt(fileName, ".txt"), lines);
}
