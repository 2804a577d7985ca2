/*
 * Loads camera, focus and illumination settings from an INI file, writes them back, and turns a
 * wavelength and sample height into a focus position. Constructing TEMCCDInfo with a path runs
 * Load, which reads through TReader; Save puts the values back under the same section and key
 * names. One shared instance sits in gSettings, is built on first use, and is replaced whole
 * rather than reread in place. FocusPositionWarning depends only on the settings object passed to
 * it, not on the shared one.
 */
#include "attachments/emccd/emccd_info.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "link/log.h"
#include "model/store/ini_edit.h"
#include "model/store/profile_file.h"
#include "platform/folders.h"
#include "platform/numfmt.h"

namespace {

const QString kSetup = QStringLiteral("EMCCD Setup");
const QString kFocus = QStringLiteral("Focus");
const QString kIllum = QStringLiteral("IllumImg");

// Null means not loaded yet. This pointer owns the settings, so a reference obtained from
// EMCCDSettings() dangles once they are reloaded, set or reset.
std::unique_ptr<TEMCCDInfo> gSettings;

QString InfoTag(const char* method) { return QStringLiteral("TEMCCDInfo.") + QLatin1String(method); }

// The value of a key as the profile functions read it.
class TReader {
public:
  TReader(const QString& path) : file(path), sPath(path) {}
  int Integer(const QString& section, const QString& key, int def) const {
    // A missing key reads as empty text, which is no integer, so absent and malformed entries both
    // yield def.
    return StrToIntDef(file.ReadString(section, key, QString()), def);
  }
  bool Bool(const QString& section, const QString& key, bool def) const {
    // Any nonzero integer counts as true. A word such as "yes" is not an integer and gives def.
    return Integer(section, key, def ? 1 : 0) != 0;
  }
  float Float(const QString& section, const QString& key, float def) const {
    const QString s = file.ReadString(section, key, QString());
    double v = 0;
    // Parsing follows the user's locale, the same one FloatText writes with, so saved numbers can
    // be read again under an unchanged locale.
    if (s.isEmpty() || !TryStrToFloat(s, v, UserLocale())) return def;
    return float(v);
  }
  QString String(const QString& section, const QString& key) const {
    return file.ReadString(section, key, QString());
  }
  const QString& ReadError() const { return file.ReadError(); }
  // An integer that must lie in lo..hi.
  int Ranged(const QString& section, const QString& key, int def, int lo, int hi) const {
    // Only a value that parses can fail the check: with limits 0..255, "300" throws while "abc"
    // quietly becomes def.
    const int v = Integer(section, key, def);
    if (v < lo || v > hi)
      throw EEMCCDSettingsError(QStringLiteral("Range error in %1: [%2] %3=%4 lies outside %5..%6.")
                                    .arg(sPath, section, key)
                                    .arg(v)
                                    .arg(lo)
                                    .arg(hi)
                                    .toStdString());
    return v;
  }

private:
  TProfileFile file;
  QString sPath;
};

// "repeatedly strip leading blanks, take the text up to the next blank": three integers.
std::array<int, 3> SplitRow(const QString& text) {
  // Starts as zeros, and short or malformed rows keep the positions of their items: "400 1200"
  // gives {400, 1200, 0} and "400 x 1500" gives {400, 0, 1500}. Text after the third item is
  // ignored.
  std::array<int, 3> r{0, 0, 0};
  QString s = text;
  for (int i = 0; i < 3; ++i) {
    qsizetype b = 0;
    while (b < s.size() && s[b] == u' ') ++b;
    s = s.mid(b);
    const qsizetype e = s.indexOf(u' ');
    const QString item = e < 0 ? s : s.left(e);
    s = e < 0 ? QString() : s.mid(e);
    r[size_t(i)] = StrToIntDef(item, 0);
  }
  return r;
}

QString FloatText(float v) { return FloatToStr(double(v), UserLocale()); }

}  // namespace

TEMCCDInfo::TEMCCDInfo(const QString& path) : InfoFile(path) { Load(); }

// Bypasses Load, so the file is not read and no range error can arise. The path is still stored
// because Save writes to it.
std::unique_ptr<TEMCCDInfo> TEMCCDInfo::Defaults(const QString& path) {
  std::unique_ptr<TEMCCDInfo> info(new TEMCCDInfo);
  info->InfoFile = path;
  info->FocTableHeight = 2;
  return info;
}

void TEMCCDInfo::Load() {
  LogDebug(InfoTag("Create"), QStringLiteral("called"));
  const TReader f(InfoFile);
  // A read error does not end loading; it is logged and kept in lWarnings, and the reads below go
  // on.
  if (!f.ReadError().isEmpty()) {
    // A FIFO, a device or a huge file in the settings' place: every value takes its default.
    const QString w = QStringLiteral("%1 is not read: %2; every setting takes its default.").arg(InfoFile, f.ReadError());
    LogWarn(InfoTag("Create"), w);
    lWarnings << w;
  }
  // Camera settings and the region.
  SetTemperature = f.Integer(kSetup, QStringLiteral("SetTemperature"), -8000);
  ReadOutSpeed = f.Integer(kSetup, QStringLiteral("ReadOutSpeed"), 0);
  GainIndex = f.Integer(kSetup, QStringLiteral("GainIndex"), 3);
  EMMode = f.Bool(kSetup, QStringLiteral("EMMode"), true);
  EMGain = f.Integer(kSetup, QStringLiteral("EMGain"), 250);
  Binning = f.Integer(kSetup, QStringLiteral("Binning"), 1);
  // Unlike the Ranged settings, a bad binning does not abort the load: 8, for instance, is
  // reported and replaced by 1.
  if (Binning < 1 || Binning > 4) {
    const QString w = QStringLiteral("%1: [%2] Binning=%3 lies outside 1..4; binning 1 is used.")
                          .arg(InfoFile, kSetup)
                          .arg(Binning);
    LogWarn(InfoTag("Create"), w);
    lWarnings << w;
    Binning = 1;
  }
  ClearingMode = f.Integer(kSetup, QStringLiteral("ClearingMode"), 2);
  CaptureTime = f.Integer(kSetup, QStringLiteral("CaptureTime"), 10);
  CoolControl = f.Bool(kSetup, QStringLiteral("CoolControl"), true);
  QuantView = f.Bool(kSetup, QStringLiteral("QuantView"), true);
  // The region is fixed here rather than read from the file, and Save does not write it.
  PixelsXmin = 0;
  PixelsXmax = 511;
  PixelsYmin = 0;
  PixelsYmax = 511;
  // The focus range and the table's height.
  MaxFocPos = f.Integer(kFocus, QStringLiteral("MaxFocusPos"), 20000);
  MinSheight = f.Float(kFocus, QStringLiteral("MinSampleHeight"), 0.3f);
  MaxSheight = f.Float(kFocus, QStringLiteral("MaxSampleHeight"), 2.5f);
  // The range check bounds the row loop below, which would otherwise index past the end of
  // FocTable.
  FocTableHeight = f.Ranged(kFocus, QStringLiteral("FocTabHeight"), 2, 0, kFocTableRows);
  // The rows.
  FocTable = {};
  for (int i = 1; i <= FocTableHeight; ++i)
    FocTable[size_t(i - 1)] = SplitRow(f.String(kFocus, QString::number(i)));
  // The illuminated picture.
  IllumFltComb = {};
  // The range check comes before the cast, since a uint8_t would silently wrap 256 to 0. Slot 0 of
  // the array stays zero.
  IllumFltComb[1] = uint8_t(f.Ranged(kIllum, QStringLiteral("F1"), 0, 0, 255));
  IllumFltComb[2] = uint8_t(f.Ranged(kIllum, QStringLiteral("F2"), 0, 0, 255));
  IllumLS = uint8_t(f.Ranged(kIllum, QStringLiteral("LightSource"), 0, 0, 255));
  IllumPower = f.Float(kIllum, QStringLiteral("Power"), 1.0f);
  LogTrace(InfoTag("Create"), QStringLiteral("finished"));
}

void TEMCCDInfo::Save() const {
  LogDebug(InfoTag("Save"), QStringLiteral("called"));
  TIniEdit ini(InfoFile);
  QString error;
  // Loading comes first, and a failure throws before the Save call below is reached.
  if (!ini.Load(&error))
    throw EEMCCDSettingsError(QStringLiteral("%1 cannot be read: %2").arg(InfoFile, error).toStdString());
  const auto num = [](int v) { return QString::number(v); };
  ini.Set(kSetup, QStringLiteral("SetTemperature"), num(SetTemperature));
  ini.Set(kSetup, QStringLiteral("ReadOutSpeed"), num(ReadOutSpeed));
  ini.Set(kSetup, QStringLiteral("GainIndex"), num(GainIndex));
  ini.Set(kSetup, QStringLiteral("EMMode"), num(EMMode ? 1 : 0));
  ini.Set(kSetup, QStringLiteral("EMGain"), num(EMGain));
  ini.Set(kSetup, QStringLiteral("Binning"), num(Binning));
  ini.Set(kSetup, QStringLiteral("ClearingMode"), num(ClearingMode));
  ini.Set(kSetup, QStringLiteral("CaptureTime"), num(CaptureTime));
  ini.Set(kSetup, QStringLiteral("CoolControl"), num(CoolControl ? 1 : 0));
  ini.Set(kSetup, QStringLiteral("QuantView"), num(QuantView ? 1 : 0));
  ini.Set(kFocus, QStringLiteral("MaxFocusPos"), num(MaxFocPos));
  // The clamp keeps the loop inside FocTable, and the clamped n is also what gets stored as
  // FocTabHeight, so Load's range check accepts it. Row keys count from 1, array rows from 0.
  const int n = std::clamp(FocTableHeight, 0, kFocTableRows);
  for (int i = 1; i <= n; ++i) {
    const auto& r = FocTable[size_t(i - 1)];
    ini.Set(kFocus, num(i), QStringLiteral("%1 %2 %3").arg(r[0]).arg(r[1]).arg(r[2]));
  }
  ini.Set(kFocus, QStringLiteral("MinSampleHeight"), FloatText(MinSheight));
  ini.Set(kFocus, QStringLiteral("MaxSampleHeight"), FloatText(MaxSheight));
  ini.Set(kFocus, QStringLiteral("FocTabHeight"), num(n));
  ini.Set(kFocus, QStringLiteral("FocAtMax"), num(FocTable[0][1]));
  ini.Set(kIllum, QStringLiteral("F1"), num(IllumFltComb[1]));
  ini.Set(kIllum, QStringLiteral("F2"), num(IllumFltComb[2]));
  ini.Set(kIllum, QStringLiteral("LightSource"), num(IllumLS));
  ini.Set(kIllum, QStringLiteral("Power"), FloatText(IllumPower));
  if (!ini.Save(&error))
    throw EEMCCDSettingsError(QStringLiteral("%1 cannot be written: %2").arg(InfoFile, error).toStdString());
  LogTrace(InfoTag("Save"), QStringLiteral("finished"));
}

QString EMCCDSetupPath() { return MakerFile(QStringLiteral("EMCCDSETUP.INI")); }

TEMCCDInfo& EMCCDSettings() {
  // If construction throws, gSettings stays null and the next call tries the file again.
  if (!gSettings) gSettings = std::make_unique<TEMCCDInfo>(EMCCDSetupPath());
  return *gSettings;
}

bool EMCCDSettingsLoaded() { return gSettings != nullptr; }

void ReloadEMCCDSettings(const QString& path) {
  // The new object is completed before the swap, so a range error thrown by Load leaves the
  // previous settings in place.
  auto info = std::make_unique<TEMCCDInfo>(path.isEmpty() ? EMCCDSetupPath() : path);
  gSettings = std::move(info);
}

// Passing null has the same effect as a reset: the next EMCCDSettings() call reads the standard
// file.
void SetEMCCDSettings(std::unique_ptr<TEMCCDInfo> info) { gSettings = std::move(info); }

void ResetEMCCDSettings() { gSettings.reset(); }

// ---- Focus position ------------------------------------------------------------------------------

bool FocusPositionWarning(const TEMCCDInfo& info, int WL, int& FocPos, float Height) {
  const int n = std::clamp(info.FocTableHeight, 0, kFocTableRows);
  if (n < 1) {
    FocPos = kMinFocPos;
    return true;
  }
  bool degenerate = false;
  // Height weights (single precision).
  float wMin, wMax;
  if (info.MaxSheight == info.MinSheight) {
    wMin = wMax = 0.5f;
    degenerate = true;
  } else {
    // The weights add up to 1. With heights 0.3 to 2.5, a Height of 1.4 gives 0.5 and 0.5. A
    // Height outside the range is extrapolated: 3.6 gives -0.5 and 1.5.
    wMin = (info.MaxSheight - Height) / (info.MaxSheight - info.MinSheight);
    wMax = (Height - info.MinSheight) / (info.MaxSheight - info.MinSheight);
  }
  const auto focusAt = [&](int row) {
    const auto& r = info.FocTable[size_t(row)];
    // Column 1 holds the position at MinSheight and column 2 the one at MaxSheight; column 0 is
    // the wavelength.
    return double(r[1]) * double(wMin) + double(r[2]) * double(wMax);
  };
  double pos;
  if (n < 2) {
    // With a single row WL has no influence, so the result is flagged.
    pos = focusAt(0);
    degenerate = true;
  } else {
    // The interval: the last row k (0 .. n-2) whose wavelength lies below WL.
    int k = 0;
    // Stopping at n-2 keeps row k+1 valid. For rows 400, 500 and 600, WL 500 selects k=0, while
    // 650 selects k=1 and extrapolates from the last two rows.
    for (int i = 0; i <= n - 2; ++i)
      if (WL > info.FocTable[size_t(i)][0]) k = i;
    const double fk = focusAt(k), fk1 = focusAt(k + 1);
    const double w0 = info.FocTable[size_t(k)][0], w1 = info.FocTable[size_t(k + 1)][0];
    // Equal wavelengths would divide by zero below, so the two rows are averaged and the result
    // flagged.
    if (w1 == w0) {
      pos = (fk + fk1) / 2;
      degenerate = true;
    } else {
      // Linear in WL: between 400 and 500 with positions 1000 and 2000, WL 450 gives 1500 and WL
      // 550 extrapolates to 2500.
      pos = (w1 - WL) / (w1 - w0) * fk + (WL - w0) / (w1 - w0) * fk1;
    }
  }
  // Must precede the limit checks: NaN compares false with both limits and would reach the integer
  // conversion.
  if (!std::isfinite(pos)) {
    FocPos = kMinFocPos;
    return true;
  }
  if (pos < kMinFocPos) {
    FocPos = kMinFocPos;
    return true;
  }
  if (pos > info.MaxFocPos) {
    FocPos = info.MaxFocPos;
    return true;
  }
  // Extrapolation in height or wavelength alone raises no warning; true here means only that equal
  // heights, a single row or equal wavelengths forced a substitute calculation.
  FocPos = int(Round(pos));
  return degenerate;
}
