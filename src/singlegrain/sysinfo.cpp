/*
 * Moves the attachment's settings and the disc table between the settings file and process-wide
 * variables. Loading fills the one settings object, then the disc entries, then copies the initial
 * distortions into the working ones; a small reader fetches each key, falls back to its default
 * and gathers warnings for the user. Saving goes through one key-writing routine, separately for
 * the settings and for each disc entry. The accessors at the end work on the table in memory, so
 * their changes reach the file through WriteDiscInfo.
 */
#include "singlegrain/sysinfo.h"

#include <QDir>

#include <cmath>
#include <limits>

#include "link/log.h"
#include "model/errors.h"
#include "model/store/ini_key_writer.h"
#include "model/store/profile_file.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

// Null until the first load; later loads assign into the same object, so pointers to it stay
// valid.
TSysInfo* SysInfo = nullptr;
std::array<TDiscRec, kDiscEntries> DiscTable{};
float CurrentXCorrection = 1.0f;
float CurrentYCorrection = 1.0f;
float CurrentDiagDistortion = 0.0f;

namespace {

constexpr const char* kTag = "TSysInfo";

// Reads the keys of one file with the warnings the forgiving rules leave.
class TReader {
public:
  TReader(const QString& path, QStringList& warnings) : file(path), warnings(warnings) {}

  // An integer key; `lo`..`hi` is the range its users divide by or count with (no check when
  // lo > hi).
  int Int(const char* section, const char* key, int def, int lo = 1, int hi = 0) {
    const QString text = file.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QString());
    // A key with a blank value counts as missing: the default, without a warning.
    if (text.isEmpty()) return def;
    int v = 0;
    if (!TryStrToInt(text, v)) {
      Warn(section, key, text, QString::number(def));
      return def;
    }
    // The default bounds 1 and 0 switch the check off. A value out of range takes the default and
    // not the nearest bound: ScanSpeed 6000 reads as 3500, not 5000.
    if (lo <= hi && (v < lo || v > hi)) {
      Warn(section, key, text, QString::number(def),
           QStringLiteral(" (allowed %1 .. %2)").arg(lo).arg(hi));
      return def;
    }
    return v;
  }

  // A floating-point key, read in the user's locale; `def` is its default, written with a point.
  // A missing key takes the default without a word, whatever the user's decimal separator.
  float Single(const char* section, const char* key, const char* def) {
    double d = 0;
    // The callers write defaults with a point, so these are converted with CtrLocale and not with
    // the user's locale, where a comma may be the separator.
    TryStrToFloat(QString::fromLatin1(def), d, CtrLocale());
    const QString s = QString::fromLatin1(section), k = QString::fromLatin1(key);
    // The key is looked up by name first: one that is present but blank goes on to the conversion,
    // unlike in Int.
    if (!file.ReadSection(s).contains(k, Qt::CaseInsensitive)) return float(d);
    const QString text = file.ReadString(s, k, QString());
    double v = 0;
    // Converting a double beyond the single range to float is undefined, so a text such as 1e39 is
    // turned down before the cast.
    if (TryStrToFloat(text, v) && std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max())
      return float(v);
    Warn(section, key, text, FloatToStr(d));
    return float(d);
  }

  QString Text(const char* section, const char* key, const QString& def) {
    return file.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), def);
  }

  const QString& ReadError() const { return file.ReadError(); }

private:
  void Warn(const char* section, const char* key, const QString& text, const QString& def,
            const QString& extra = QString()) {
    // One arg call with all five texts replaces the markers in a single pass, so a value from the
    // file that itself contains "%4" is shown as it is and not filled in.
    const QString w = QStringLiteral("[%1] %2=\"%3\" is not usable%4; the default %5 is used")
                          .arg(QString::fromLatin1(section), QString::fromLatin1(key), text, extra, def);
    warnings << w;
    LogWarn(kTag, w);
  }

  TProfileFile file;
  QStringList& warnings;
};

// Runs before the table is indexed: 48 passes, 49 and -1 throw. Without it a negative number cast
// to size_t would become a huge index.
void CheckEntry(int n) {
  if (n < 0 || n >= kDiscEntries)
    throw ERangeError(QStringLiteral("Disc entry %1 is outside 0..48").arg(n).toStdString());
}

QString DiscSection(int n) { return QStringLiteral("Disc %1").arg(n); }

QString PathOr(const QString& path) { return path.isEmpty() ? SingleGrainSetupFile() : path; }

}  // namespace

QString ShortestSingleText(float value) {
  if (!std::isfinite(value)) return FloatToStr(double(value));
  // Adds digits until the text reads back as the same single. 2.35f gives "2", then "2.3", then
  // "2.35", which matches. Nine significant digits are enough to identify every finite single.
  for (int digits = 1; digits <= 9; ++digits) {
    const QString c = QString::number(double(value), 'g', digits);
    // The C-locale candidate, shown in the user's form ("12.3" reads back as the same single).
    if (c.toFloat() == value) return FloatToStr(c.toDouble());
  }
  return FloatToStr(double(value));
}

TSysInfo::TSysInfo(const QString& path) : sPath(path) { Load(); }

void TSysInfo::Load() {
  lWarnings.clear();
  TReader r(sPath, lWarnings);
  // A file that cannot be read does not stop the load: the calls below still run and leave the
  // defaults.
  sReadError = r.ReadError();
  if (!sReadError.isEmpty())
    LogWarn(kTag, QStringLiteral("The single-grain settings file %1 is not read (%2); every value takes its default")
                      .arg(sPath, sReadError));
  const char* s = Section;
  // The read order of the settings file.
  ScanResolution1 = r.Int(s, "ScanRes1", 20, 1, 100);
  ScanResolution2 = r.Int(s, "ScanRes2", 2, 1, 100);
  DiscDiameter = r.Int(s, "DiscDiameter", 9700);
  MarkerDistance = r.Int(s, "MarkerDistance", 4000);
  GridAngle = r.Single(s, "GridAngle", "0.000");
  MarkerDiameter = r.Int(s, "MarkerDiameter", 500);
  NColumns = r.Int(s, "NColumns", 10, 1, 32767);
  NRows = r.Int(s, "NRows", 10, 1, 32767);
  ColumnSpacing = r.Int(s, "ColumnSpacing", 600);
  RowSpacing = r.Int(s, "RowSpacing", 600);
  SampleHoleDiameter = r.Int(s, "SampleHoleDiameter", 300);
  Pos1X = r.Int(s, "Pos1X", 2700);
  Pos1Y = r.Int(s, "Pos1Y", 2700);
  DiagDistortion = r.Single(s, "DiagDistortion", "0.0000");
  XDistortionValue = r.Single(s, "XDistortion", "1.0000");
  YDistortionValue = r.Single(s, "YDistortion", "1.0000");
  IRXOffset = r.Int(s, "IRXOffset", 0);
  IRYOffset = r.Int(s, "IRYOffset", 0);
  GreenScanPower = r.Single(s, "GreenScanPower", "5.0");
  IRScanPower = r.Single(s, "IRScanPower", "1.0");
  HoleChecks = r.Int(s, "HoleChecks", 2);
  GrainChecks = r.Int(s, "GrainChecks", 2);
  LocationScanL = r.Int(s, "LocationScan", 1150);
  GrainScanL = r.Int(s, "GrainScan", 800);
  FirstSearchL = r.Int(s, "FirstSearch", 3000);
  HoleThreshold = r.Int(s, "HoleThreshold", 5700);
  ScanSpeed = r.Int(s, "ScanSpeed", 3500, 250, 5000);
  RGain = r.Int(s, "RGain", 4);
  // The lower bound 1 keeps the full scale usable as a divisor; 0 in the file reads as 3000.
  GreenFSD = r.Int(s, "GreenFSD", 3000, 1, 65535);
  IRFSD = r.Int(s, "IRFSD", 100, 1, 65535);
  ReflCurveFitAlgorithm = r.Int(s, "CurveFitAlg", 0);
  // Not kept in the file: each load puts the travel limits back to 25000.
  MaxXMicrons = 25000;
  MaxYMicrons = 25000;
}

bool TSysInfo::Save() {
  auto i = [](int v) { return QString::number(v); };
  // The pictures fix the number of decimals, so saving may round: a laser power of 2.34 is written
  // with one decimal and reads back as 2.3, while the object keeps 2.34 until the next load.
  auto f = [](const char* picture, float v) { return FormatFloat(QString::fromLatin1(picture), double(v)); };
  // The write order of the settings file.
  const QList<QPair<QString, QString>> keys{
      {"ScanRes1", i(ScanResolution1)},
      {"ScanRes2", i(ScanResolution2)},
      {"DiscDiameter", i(DiscDiameter)},
      {"MarkerDistance", i(MarkerDistance)},
      {"MarkerDiameter", i(MarkerDiameter)},
      {"GridAngle", f("##0.000", GridAngle)},
      {"NColumns", i(NColumns)},
      {"NRows", i(NRows)},
      {"ColumnSpacing", i(ColumnSpacing)},
      {"RowSpacing", i(RowSpacing)},
      {"SampleHoleDiameter", i(SampleHoleDiameter)},
      {"Pos1X", i(Pos1X)},
      {"Pos1Y", i(Pos1Y)},
      {"DiagDistortion", f("##0.0000", DiagDistortion)},
      {"XDistortion", f("##0.0000", XDistortionValue)},
      {"YDistortion", f("##0.0000", YDistortionValue)},
      {"IRXOffset", i(IRXOffset)},
      {"IRYOffset", i(IRYOffset)},
      {"GreenScanPower", f("##0.0", GreenScanPower)},
      {"IRScanPower", f("##0.0", IRScanPower)},
      {"HoleChecks", i(HoleChecks)},
      {"GrainChecks", i(GrainChecks)},
      {"LocationScan", i(LocationScanL)},
      {"GrainScan", i(GrainScanL)},
      {"FirstSearch", i(FirstSearchL)},
      {"HoleThreshold", i(HoleThreshold)},
      {"ScanSpeed", i(ScanSpeed)},
      {"RGain", i(RGain)},
      {"GreenFSD", i(GreenFSD)},
      {"IRFSD", i(IRFSD)},
      {"CurveFitAlg", i(ReflCurveFitAlgorithm)},
  };
  QString error;
  if (!WriteIniKeys(sPath, QString::fromLatin1(Section), keys, &error)) {
    sLastError = QStringLiteral("The single-grain settings could not be saved to \"%1\" (%2); the "
                                "file on disk is unchanged.")
                     .arg(sPath, error);
    LogError(kTag, sLastError);
    return false;
  }
  sLastError.clear();
  return true;
}

QString SingleGrainSetupFile() { return MakerFile(QStringLiteral("SGSETUP.INI")); }

QStringList LoadSingleGrainSetup(const QString& path) {
  const QString p = PathOr(path);
  if (!SysInfo)
    SysInfo = new TSysInfo(p);
  else {
    *SysInfo = TSysInfo(p);
  }
  // A copy: the warnings of the disc entries are added to it and not to the list inside SysInfo.
  QStringList warnings = SysInfo->Warnings();
  // Overwrites all 49 entries, including changes not yet written, and sets their flags.
  for (int n = 0; n < kDiscEntries; ++n) ReadDiscInfo(n, p, &warnings);
  // A FIFO, a device or a huge file in the settings' place is not read: the user hears which file
  // it is, and start-up goes on with the defaults. A save is refused while it is there.
  if (!SysInfo->ReadError().isEmpty())
    MessageDlg(QStringLiteral("The single-grain settings file %1 is not read: %2.\nThe defaults are used; "
                              "the file is left as it is.")
                   .arg(QDir::toNativeSeparators(p), SysInfo->ReadError()),
               TMsgDlgType::mtWarning, mbOK, mbOK);
  // A reload therefore discards the working distortions of the latest disc location.
  CurrentXCorrection = SysInfo->XDistortionValue;
  CurrentYCorrection = SysInfo->YDistortionValue;
  CurrentDiagDistortion = SysInfo->DiagDistortion;
  // The user hears of every replaced value now: the next OK of the set-up window or a run's new
  // default position writes the defaults over what the file held.
  if (!warnings.isEmpty())
    MessageDlg(QStringLiteral("The single-grain settings file %1 holds values that cannot be used:\n%2\n"
                              "The defaults are used, and they replace these values in the file when "
                              "the settings are next saved.")
                   .arg(QDir::toNativeSeparators(p), warnings.join(QLatin1Char('\n'))),
               TMsgDlgType::mtWarning, mbOK, mbOK);
  // A file that could not be read adds no warning of its own to this list; ReadError tells of it.
  return warnings;
}

void ReadDiscInfo(int n, const QString& path, QStringList* warningsOut) {
  CheckEntry(n);
  QStringList local;
  QStringList& warnings = warningsOut ? *warningsOut : local;
  TReader r(PathOr(path), warnings);
  // Held in a named variable because the pointers from constData are valid only while the byte
  // array lives.
  const QByteArray section = DiscSection(n).toLatin1();
  TDiscRec& d = DiscTable[size_t(n)];
  d.XCentreDistance = r.Int(section.constData(), "XCentreDistance", 6000);
  d.YCentreDistance = r.Int(section.constData(), "YCentreDistance", 6000);
  d.ScannerAngle = r.Single(section.constData(), "ScannerAngle", "0.0");
  const QString laser = r.Text(section.constData(), "LaserType", QStringLiteral("G"));
  // The first character alone counts, so "Green" gives 'G'. The test for empty is needed because
  // at(0) requires a character.
  d.LaserType = laser.isEmpty() ? QChar(u'G') : laser.at(0);
  d.FlagA = true;
  d.FlagB = true;
}

// Takes the values as they stand in memory, whatever the flags say. The angle is written in its
// shortest exact form and so is not rounded, unlike the fixed decimals of TSysInfo::Save.
bool WriteDiscInfo(int n, QString* error, const QString& path) {
  CheckEntry(n);
  const TDiscRec& d = DiscTable[size_t(n)];
  const QList<QPair<QString, QString>> keys{
      {"XCentreDistance", QString::number(d.XCentreDistance)},
      {"YCentreDistance", QString::number(d.YCentreDistance)},
      {"ScannerAngle", ShortestSingleText(d.ScannerAngle)},
      {"LaserType", QString(d.LaserType)},
  };
  return WriteIniKeys(PathOr(path), DiscSection(n), keys, error);
}

// The setters change memory alone. A new centre or angle leaves the flags as they were, so the
// caller sets those separately. A bad n throws before anything is written.
void SetDiscXCentreDistance(int n, int value) { CheckEntry(n); DiscTable[size_t(n)].XCentreDistance = value; }
void SetDiscYCentreDistance(int n, int value) { CheckEntry(n); DiscTable[size_t(n)].YCentreDistance = value; }
void SetDiscScannerAngle(int n, float value) { CheckEntry(n); DiscTable[size_t(n)].ScannerAngle = value; }
void SetDiscFlagA(int n, bool value) { CheckEntry(n); DiscTable[size_t(n)].FlagA = value; }
void SetDiscFlagB(int n, bool value) { CheckEntry(n); DiscTable[size_t(n)].FlagB = value; }
void SetDiscLaserType(int n, QChar value) { CheckEntry(n); DiscTable[size_t(n)].LaserType = value; }
// The getters return the stored value whatever the flags are; DiscFlagsSet tells whether both are
// set.
int GetDiscXCentreDistance(int n) { CheckEntry(n); return DiscTable[size_t(n)].XCentreDistance; }
int GetDiscYCentreDistance(int n) { CheckEntry(n); return DiscTable[size_t(n)].YCentreDistance; }
float GetDiscScannerAngle(int n) { CheckEntry(n); return DiscTable[size_t(n)].ScannerAngle; }
bool GetDiscFlagA(int n) { CheckEntry(n); return DiscTable[size_t(n)].FlagA; }
bool GetDiscFlagB(int n) { CheckEntry(n); return DiscTable[size_t(n)].FlagB; }
QChar GetDiscLaserType(int n) { CheckEntry(n); return DiscTable[size_t(n)].LaserType; }
bool DiscFlagsSet(int n) { CheckEntry(n); return DiscTable[size_t(n)].FlagA && DiscTable[size_t(n)].FlagB; }
