#pragma once
// `TEMCCDInfo`: the settings of the EMCCD camera attachment (temperature, readout and gain, the
// focus table, the illuminated picture), backed by "EMCCDSETUP.INI" in the maker folder, and the
// one shared instance `EMCCDSettings`.
//
// The shared instance is loaded on its first use (never when a window is created) and replaced,
// not edited, when the file is loaded again. A load that fails (a focus table of more than ten
// rows, a filter or light-source value above 255) raises EEMCCDSettingsError naming the file
// and the key, and the instance in use stays as it was.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

class EEMCCDSettingsError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The focus table's size and the allowed lowest focus position.
constexpr int kFocTableRows = 10;
constexpr int kMinFocPos = 100;

class TEMCCDInfo {
public:
  // Opens the settings file at `path` and loads every field (defaults for what is missing).
  explicit TEMCCDInfo(const QString& path);
  // The defaults, for `path`, without reading anything.
  static std::unique_ptr<TEMCCDInfo> Defaults(const QString& path);

  // Writes every field back in one pass and one rename; other keys of the file, rows beyond
  // the table's height among them, stay as they are. EEMCCDSettingsError when the file could not
  // be read or written (the old file then stays whole).
  void Save() const;

  const QString& FileName() const { return InfoFile; }
  // Warnings of the load (a value that took its default).
  const QStringList& LoadWarnings() const { return lWarnings; }

  // "EMCCD Setup"
  int SetTemperature = -8000;  // hundredths of a degree Celsius
  int ReadOutSpeed = 0;        // 0 = "10 Mhz", 1 = "5 Mhz"
  int GainIndex = 3;           // 1..3
  int EMGain = 250;            // 0..1000
  int Binning = 1;             // 1..4
  int ClearingMode = 2;        // index into the clearing-mode list
  int CaptureTime = 10;        // ms
  int PixelsXmin = 0, PixelsXmax = 511, PixelsYmin = 0, PixelsYmax = 511;  // never stored
  bool EMMode = true;
  bool CoolControl = true;
  bool QuantView = true;
  // "Focus"
  int MaxFocPos = 20000;
  float MinSheight = 0.3f;  // mm
  float MaxSheight = 2.5f;  // mm
  int FocTableHeight = 2;   // rows in use, 0..10
  // Per row: wavelength (nm), focus at the minimum height, focus at the maximum height.
  std::array<std::array<int, 3>, kFocTableRows> FocTable{};
  // "IllumImg": [1] lower, [2] upper filter-changer position (1..4, 0 not set); [0] unused.
  std::array<uint8_t, 3> IllumFltComb{};
  uint8_t IllumLS = 0;
  float IllumPower = 1.0f;

private:
  TEMCCDInfo() = default;
  void Load();

  QString InfoFile;
  QStringList lWarnings;
};

// The full path of the settings file: <maker folder>/EMCCDSETUP.INI (EFolderError when the
// application-data folder is not known).
QString EMCCDSetupPath();

// The shared instance, loaded from EMCCDSetupPath() on its first use. EEMCCDSettingsError when
// that first load fails (the next use tries again).
TEMCCDInfo& EMCCDSettings();
// True once a shared instance exists.
bool EMCCDSettingsLoaded();
// Replaces the shared instance by one loaded from `path` (the settings file when empty). On
// EEMCCDSettingsError the present instance stays.
void ReloadEMCCDSettings(const QString& path = QString());
// Makes `info` the shared instance (the set-up window's OK when none could be loaded; tests).
void SetEMCCDSettings(std::unique_ptr<TEMCCDInfo> info);
// Forgets the shared instance (tests).
void ResetEMCCDSettings();

// The focus position for wavelength `WL` (nm) and sample height `Height` (mm) from the table of
// `info`, in FocPos. True (a warning) when the position had to be clamped to 100 ..
// `MaxFocPos`, or could not be computed: with no table row the position is 100; with one row its
// position at that height; with two neighbouring rows of equal wavelength the mean of their
// positions at that height; with equal minimum and maximum heights the mean of both height
// columns. No value that is not
// finite is ever rounded: such a result gives 100 and true.
bool FocusPositionWarning(const TEMCCDInfo& info, int WL, int& FocPos, float Height);
