#pragma once
// `TAndorSettings`: typed access to the spectrometer's settings file "SPECTROMETERSETUP.INI" in
// the maker folder. Nothing is cached: every property read reads the file and every write
// rewrites it at once (andor_ini_file.h). The file is prepared outside the program; the
// spectrometer services write back what they send to the devices.
//
// Beside the keys of the devices the file may hold the grating table that the "%SPECT Set" line
// indexes, in section "Grating Table": "Lines1"/"Blaze1" (lines per mm, blaze wavelength in nm,
// integers) for grating number 1, "Lines2"/"Blaze2" and so on; the table ends at the first number
// without "Lines".
#include <QString>

#include <memory>
#include <vector>

#include "attachments/spectrometer/andor_ini_file.h"

struct TGratingTableEntry {
  int nLines = 0;  // lines per mm
  int nBlaze = 0;  // blaze wavelength, nm
};

class TAndorSettings {
public:
  static constexpr const char* FileName = "SPECTROMETERSETUP.INI";
  static constexpr int MaxGratingTable = 99;

  // The settings file of the maker folder (or the path set by `SetSettingsPathOverride`). Raises
  // "No INI file for Spectrometer" when [System] "CurrentSpectrograph" is missing or empty
  // (which includes a missing file).
  TAndorSettings();
  explicit TAndorSettings(const QString& path);

  // The settings file's path: "<maker folder>/SPECTROMETERSETUP.INI" unless overridden.
  static QString DefaultPath();
  // A settings file somewhere else for the whole process (an empty path: the maker folder's
  // again); the screenshots use one of their own.
  static void SetSettingsPathOverride(const QString& path);

  QString Path() const { return IniFile->FileName(); }

  QString Spectrograph() const;
  int grating() const;
  void Setgrating(int value);
  float Wavelength() const;
  void SetWavelength(float value);
  int TriggerMode() const;
  void SetTriggerMode(int value);
  int HorizontalBinSize() const;
  void SetHorizontalBinSize(int value);
  int AcquisitionMode() const;
  void SetAcquisitionMode(int value);
  int ReadoutMode() const;
  void SetReadoutMode(int value);
  int DataVShiftSpeed() const;
  void SetDataVShiftSpeed(int value);
  int OutputAmplifier() const;
  void SetOutputAmplifier(int value);
  int VertClockAmp() const;
  void SetVertClockAmp(int value);
  QString DataHShiftSpeed() const;
  void SetDataHShiftSpeed(const QString& value);
  int ReadoutIndex() const;
  void SetReadoutIndex(int value);
  int PreAmpGain() const;
  void SetPreAmpGain(int value);
  int EMGainLevel() const;
  void SetEMGainLevel(int value);
  int NumberOfAccumulations() const;
  void SetNumberOfAccumulations(int value);
  float AccumulateCycleTime() const;
  void SetAccumulateCycleTime(float value);
  int KineticSeriesSize() const;
  void SetKineticSeriesSize(int value);
  float KineticCycleTime() const;
  void SetKineticCycleTime(float value);
  float ExposureTime() const;
  void SetExposureTime(float value);
  int TargetTemperature() const;
  void SetTargetTemperature(int value);
  int EMAdvanced() const;
  void SetEMAdvanced(int value);
  int EMGainMode() const;
  void SetEMGainMode(int value);
  bool CosmicRayRemoval() const;
  void SetCosmicRayRemoval(bool value);
  int CountConvertMode() const;
  void SetCountConvertMode(int value);
  float CountConvertWavelength() const;
  void SetCountConvertWavelength(float value);

  // The grating table (entry 0 is grating number 1); an entry whose numbers do not read as
  // integers is kept with 0, which matches no grating.
  std::vector<TGratingTableEntry> GratingTable() const;

private:
  void Open(const QString& path);
  std::unique_ptr<TAndorIniFile> IniFile;
};
