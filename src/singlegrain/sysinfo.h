#pragma once
// The persistent description of the single-grain attachment, kept in "SGSETUP.INI" in the maker
// folder: `TSysInfo` (disc geometry, grain grid, stage and scan parameters, laser powers, detector
// calibration) in section "Single Grain System", the disc table `DiscTable` (entry 0 the default
// disc position, entries 1..48 the carousel positions) in sections "Disc 0" .. "Disc 48", and the
// three working distortion values that the latest disc location produced.
//
// `SysInfo`, `DiscTable` and the working distortions exist for the whole process and are loaded
// once at start-up (`LoadSingleGrainSetup`); "Read Setup from file" reloads them into the same
// objects. Lengths and positions are micrometres, angles degrees, laser powers percent.
//
// Reading is forgiving where a bad value would break the arithmetic of its users: a number that
// does not convert, a floating-point value beyond single precision, or a scan resolution, scan
// speed, detector full scale or grid size outside the set-up window's range reads as its default
// and leaves a warning (`Warnings`, also logged; `LoadSingleGrainSetup` shows them). Floating-point keys are read and written in the
// user's locale; a missing key takes its default silently in every locale.
#include <QString>
#include <QStringList>

#include <array>

class TSysInfo {
public:
  // Opens the settings at `path` and reads every key with its default; the travel limits start
  // at 25000 x 25000.
  explicit TSysInfo(const QString& path);
  // Reads the file again into this object (every key, defaults for missing ones).
  void Load();
  // Writes every key except the travel limits into section "Single Grain System" in one pass,
  // keeping every other line of the file. False (file unchanged) with `LastError` on failure.
  bool Save();

  QString FileName() const { return sPath; }
  QStringList Warnings() const { return lWarnings; }
  QString LastError() const { return sLastError; }
  // Why the file was not read at the last load (a FIFO, a device, a file too large to be
  // settings): every value then has its default. Empty when it was read or is missing.
  QString ReadError() const { return sReadError; }

  int ScanResolution1 = 20;
  int ScanResolution2 = 2;
  int MaxXMicrons = 25000;
  int MaxYMicrons = 25000;
  int DiscDiameter = 9700;
  int MarkerDistance = 4000;
  int NColumns = 10;
  int NRows = 10;
  int ColumnSpacing = 600;
  int RowSpacing = 600;
  int SampleHoleDiameter = 300;
  int MarkerDiameter = 500;
  int Pos1X = 2700;
  int Pos1Y = 2700;
  float GridAngle = 0.0f;
  float DiagDistortion = 0.0f;
  float XDistortionValue = 1.0f;
  float YDistortionValue = 1.0f;
  int IRXOffset = 0;
  int IRYOffset = 0;
  float GreenScanPower = 5.0f;
  float IRScanPower = 1.0f;
  int HoleChecks = 2;
  int GrainChecks = 2;
  int LocationScanL = 1150;
  int GrainScanL = 800;
  int FirstSearchL = 3000;
  int HoleThreshold = 5700;
  int ScanSpeed = 3500;
  int RGain = 4;
  int GreenFSD = 3000;
  int IRFSD = 100;
  int ReflCurveFitAlgorithm = 0;  // 0 "Original", 1 "Original + Least Squares", 2 "Least Squares"

  static constexpr const char* Section = "Single Grain System";

private:
  QString sPath;
  QStringList lWarnings;
  QString sLastError;
  QString sReadError;
};

// One entry of the disc table.
struct TDiscRec {
  int XCentreDistance = 0;  // stage X of the disc centre
  int YCentreDistance = 0;  // stage Y of the disc centre
  float ScannerAngle = 0;   // rotation of the disc relative to the scanner
  bool FlagA = false;       // the centre position is known
  bool FlagB = false;       // the angle is known
  QChar LaserType = u'G';   // 'G' green, 'A' infrared
};

constexpr int kDiscEntries = 49;  // 0 the default position, 1..48 the carousel positions

// The process-wide settings and table.
extern TSysInfo* SysInfo;
extern std::array<TDiscRec, kDiscEntries> DiscTable;
extern float CurrentXCorrection;
extern float CurrentYCorrection;
extern float CurrentDiagDistortion;

// The settings file "SGSETUP.INI" in the maker folder.
QString SingleGrainSetupFile();
// Start-up (and "Read Setup from file"): (re)loads `SysInfo` from `path` (the settings file when
// empty) into the one object, every disc entry 0..48, and sets the working distortions to the
// loaded initial values. Values that could not be used (their defaults taken) are shown to the
// user in one warning box and returned.
QStringList LoadSingleGrainSetup(const QString& path = QString());

// Entry n (0..48) from section "Disc n"; both flags set afterwards. ERangeError for n outside.
// Values read as their defaults are added to `warnings` when given.
void ReadDiscInfo(int n, const QString& path = QString(), QStringList* warnings = nullptr);
// Writes the four keys of entry n into its section (flags are not stored). False when the file
// could not be written (`error` tells why); the old file is then unchanged.
bool WriteDiscInfo(int n, QString* error = nullptr, const QString& path = QString());

void SetDiscXCentreDistance(int n, int value);
void SetDiscYCentreDistance(int n, int value);
void SetDiscScannerAngle(int n, float value);
void SetDiscFlagA(int n, bool value);
void SetDiscFlagB(int n, bool value);
void SetDiscLaserType(int n, QChar value);
int GetDiscXCentreDistance(int n);
int GetDiscYCentreDistance(int n);
float GetDiscScannerAngle(int n);
bool GetDiscFlagA(int n);
bool GetDiscFlagB(int n);
QChar GetDiscLaserType(int n);
// Both flags of entry n set: its grain positions may be computed.
bool DiscFlagsSet(int n);

// The shortest decimal text that reads back as the same single-precision value, in `locale`'s
// form (the user's locale by default).
QString ShortestSingleText(float value);
