/*
 * Guards the step from double to single precision when keys are read, picks section names and
 * detector keys by detection unit, and does running-time arithmetic. Times stay in floating point
 * through `HeatTime` and `RoundSeconds`; `RunningSeconds` converts to int last.
 */
#include "model/cells/cell_keys.h"

#include <cmath>
#include <limits>

#include "model/errors.h"
#include "model/store/section.h"
#include "model/cells/tl.h"
#include "platform/numfmt.h"

float ToSingle(double value, const QString& what) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(value) > double(std::numeric_limits<float>::max()))
    throw ERangeError(("Floating point overflow: " + QString::number(value) + " (" + what + ")")
                          .toStdString());
  return float(value);
}

float ReadSingle(TpxSection& store, const QString& sec, QAnyStringView key, double Default) {
  // An absent key gives Default, which always fits.
  const double v = TpxDiaClass::ReadFloatKey(store, sec, key, Default);
  // Not-a-number fails this comparison too, so `ToSingle` handles it; the error text is built only
  // off this path.
  if (std::fabs(v) <= double(std::numeric_limits<float>::max())) return float(v);
  return ToSingle(v, "key " + key.toString() + " in [" + sec + "]");
}

float ReadSingleOrFallback(TpxSection& store, const QString& sec, QAnyStringView key,
                           QAnyStringView fallbackKey) {
  // The default -1 marks an absent key, so a stored negative value also selects the fallback; a
  // stored 0 is kept.
  const float v = ReadSingle(store, sec, key, -1.0);
  return v < 0 ? ReadSingle(store, sec, fallbackKey, 0.0) : v;
}

void WriteDetectorKeys(TKeyWriter& store, const QString& sec, const TpxCommand& c) {
  if (c.DUnit < 200) {
    store.WriteInteger(sec, "FocusWL", c.FocWL);
    TpxDiaClass::WriteFloatKey(store, sec, "FocusHeight", c.FocHeight);
  }
  if (c.SpectrometerUnit()) {
    store.WriteInteger(sec, "Grating", c.Grating);
    TpxDiaClass::WriteFloatKey(store, sec, "Wavelength", c.Wavelength);
  }
}

QString DetectorSection(const TpxCommand& c, const QString& base, const QString& variant,
                        const QString& pmtVariant) {
  if (c.EMCCDUnit()) return base + "E" + variant;
  if (c.SpectrometerUnit()) return base + "S" + variant;
  return base + pmtVariant;
}

double HeatTime(double fTemp, double fRate) { return SafeQuotient(fTemp, fRate); }

double RoundSeconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  // From 2^52 on every double is a whole number (and infinities stay what they are).
  if (!(std::fabs(seconds) < 4503599627370496.0)) return seconds;
  const double f = std::floor(seconds);
  const double diff = seconds - f;  // exact
  // An exact half goes to the even neighbour: 2.5 has floor 2 and gives 2, 3.5 has floor 3 and
  // gives 4, -2.5 has floor -3 and gives -2.
  if (diff < 0.5) return f;
  if (diff > 0.5) return f + 1.0;
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

int RunningSeconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  // Converting an out-of-range double to int is undefined, so the limits are tested first. The
  // cast below drops the fraction: 12.9 gives 12.
  if (seconds >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (seconds <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(seconds);
}
