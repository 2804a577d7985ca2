#pragma once
// Small helpers shared by the cell kinds: single-precision keys and running-time arithmetic.
#include <QAnyStringView>
#include <QString>
#include <cstdint>

class TpxCommand;
class TKeyWriter;
class TpxSection;

// A float key for a single-precision field: Default when absent; a present value that is no float
// in the user's locale raises EConvertError, one beyond the single-precision range ERangeError.
float ReadSingle(TpxSection& store, const QString& sec, QAnyStringView key, double Default);
// The key read with the default -1; a negative value is replaced by the fallback key (default 0),
// as for "Temperature" / "RI_An_Temp", "PhTime" / "RI_An_Time" and "Temperature" / "PreHeat".
float ReadSingleOrFallback(TpxSection& store, const QString& sec, QAnyStringView key,
                           QAnyStringView fallbackKey);
// A double that must fit a single-precision field (ERangeError otherwise, naming what).
float ToSingle(double value, const QString& what);
// The detector keys of the TL and OSL measurements: "FocusWL" and "FocusHeight" below the
// spectrometer units (DUnit < 200), then "Grating" and "Wavelength" for a spectrometer.
void WriteDetectorKeys(TKeyWriter& store, const QString& sec, const TpxCommand& c);
// The section of a measurement whose controller lines depend on the detection unit: base, "E"
// and variant for an EMCCD, base, "S" and variant for a spectrometer, else (a photomultiplier)
// base and pmtVariant.
QString DetectorSection(const TpxCommand& c, const QString& base, const QString& variant,
                        const QString& pmtVariant);
inline QString DetectorSection(const TpxCommand& c, const QString& base,
                               const QString& variant = QString()) {
  return DetectorSection(c, base, variant, variant);
}

// Seconds to heat to fTemp at fRate per second. A rate of 0 (a section without its rate) would
// divide by zero: it counts no heating time, as does a quotient that is not finite (the rule of
// the heating measurements, `SafeQuotient`).
double HeatTime(double fTemp, double fRate);
// Running times are computed in floating point, so that no value a sequence file may hold (a
// heating rate of 1e-30, a High of 3e38) can overflow, and saturated once at the end.
// Whole seconds, rounded halves to even, as a floating-point number; not-a-number counts 0.
double RoundSeconds(double seconds);
// The 32-bit result of a running time: saturated at the limits of the 32-bit range; not-a-number
// counts 0.
int RunningSeconds(double seconds);
