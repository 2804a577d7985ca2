// The single-grain settings file "SGSETUP.INI" on any bytes: load, save, load. What a save wrote
// loads without a warning and gives the same integers as the first load; a second save and load
// change nothing; a disc entry written reads back as it was.
#include <QByteArray>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "singlegrain/sysinfo.h"

namespace {
// These fields must survive every save exactly, so they are compared from the first load on. Save
// and load must not shift any of them by even one.
bool SameIntegers(const TSysInfo& a, const TSysInfo& b) {
  return a.ScanResolution1 == b.ScanResolution1 && a.ScanResolution2 == b.ScanResolution2 &&
         a.DiscDiameter == b.DiscDiameter && a.MarkerDistance == b.MarkerDistance && a.NColumns == b.NColumns &&
         a.NRows == b.NRows && a.ColumnSpacing == b.ColumnSpacing && a.RowSpacing == b.RowSpacing &&
         a.SampleHoleDiameter == b.SampleHoleDiameter && a.MarkerDiameter == b.MarkerDiameter && a.Pos1X == b.Pos1X &&
         a.Pos1Y == b.Pos1Y && a.IRXOffset == b.IRXOffset && a.IRYOffset == b.IRYOffset &&
         a.HoleChecks == b.HoleChecks && a.GrainChecks == b.GrainChecks && a.LocationScanL == b.LocationScanL &&
         a.GrainScanL == b.GrainScanL && a.FirstSearchL == b.FirstSearchL && a.HoleThreshold == b.HoleThreshold &&
         a.ScanSpeed == b.ScanSpeed && a.RGain == b.RGain && a.GreenFSD == b.GreenFSD && a.IRFSD == b.IRFSD &&
         a.ReflCurveFitAlgorithm == b.ReflCurveFitAlgorithm;
}
// The comparison is exact, with no tolerance, so a NaN in any of these fields would count as a
// difference.
bool SameFloats(const TSysInfo& a, const TSysInfo& b) {
  return a.GridAngle == b.GridAngle && a.DiagDistortion == b.DiagDistortion &&
         a.XDistortionValue == b.XDistortionValue && a.YDistortionValue == b.YDistortionValue &&
         a.GreenScanPower == b.GreenScanPower && a.IRScanPower == b.IRScanPower;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static TFuzzSilentPrompter prompter;
  SetPrompter(&prompter);
  const QString path = dir.filePath("SGSETUP.INI");
  FuzzWriteFile(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

  // The first object holds whatever the arbitrary bytes gave, and its save replaces them in the
  // same file. From here on the file is text the program wrote itself.
  TSysInfo first(path);
  if (!first.Save()) abort();
  const TSysInfo second(path);
  if (!second.Warnings().isEmpty()) abort();  // what was saved is usable
  if (!SameIntegers(first, second)) abort();
  TSysInfo again(path);
  if (!again.Save()) abort();
  const TSysInfo third(path);
  // Floats are compared only from the second load on. The first save may therefore alter them
  // once, but a further save must not.
  if (!SameIntegers(second, third) || !SameFloats(second, third)) abort();

  for (int n : {0, 48}) {
    ReadDiscInfo(n, path);
    // This is a copy, not a reference, because the table entry is overwritten twice below.
    const TDiscRec read = DiscTable[size_t(n)];
    QString error;
    if (!WriteDiscInfo(n, &error, path)) abort();
    // The entry is blanked before it is read again. Otherwise values left in the table could pass
    // the comparison although nothing was read from the file.
    DiscTable[size_t(n)] = TDiscRec{};
    ReadDiscInfo(n, path);
    const TDiscRec& back = DiscTable[size_t(n)];
    if (back.XCentreDistance != read.XCentreDistance || back.YCentreDistance != read.YCentreDistance ||
        back.ScannerAngle != read.ScannerAngle || back.LaserType != read.LaserType)
      abort();
  }
  return 0;
}
