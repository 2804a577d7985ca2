#pragma once
// The samples on the turntable: one quartz aliquot a position, with first-order traps that fill
// under the beta source, empty when heated (s·exp(-E/kT)) or stimulated with blue light, and give
// light in proportion to the charge released. The reader model (quenta_model.h) tells it where
// each disc is, how hot the heater is and what shines on it; it keeps no time of its own.
#include <QString>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace quenta {

// One trap kind of the aliquots (the same for every aliquot).
struct TTrapKind {
  const char* name;
  double fE;        // activation energy, eV
  double fS;        // frequency factor, 1/s
  double fN;        // capacity, units of charge
  double fD0;       // characteristic saturation dose, Gy
  double fOptical;  // optical release rate at full blue power, 1/s
  bool bNatural;    // holds its share of the natural dose (false: empties in nature)
};

// Shallow (110 °C TL), thermally unstable (about 240 °C TL, some OSL) and main (about 330 °C TL,
// the fast OSL) traps.
constexpr int kTraps = 3;
extern const std::array<TTrapKind, kTraps> kTrapKinds;
constexpr double kBoltzmann = 8.617333e-5;     // eV/K
constexpr double kInfraredShare = 1e-3;        // IR release relative to blue at the same power
constexpr double kSensitivityDrift = 0.002;    // sensitivity gain after each measurement
constexpr int kPositions = 48;

// What a samples file says about one position.
struct TSampleEntry {
  int nPosition = 0;
  bool bEmpty = false;      // no disc there
  double fNaturalDose = 0;  // Gy
  double fSensitivity = 1;  // counts per unit of released charge
};

// The aliquot on one position.
struct TAliquot {
  bool bDisc = true;
  double fNaturalDose = 0;
  double fSensitivity = 1;
  std::array<double, kTraps> n{};  // charge in each trap
  double fDoseReceived = 0;        // Gy given by the source since the start
  int nMeasurements = 0;           // data streams measured on this disc
};

// Defaults of a position without a line in the samples file: natural dose 5 Gy · (1 + (p − 1)
// mod 8), so 5 to 40 Gy over positions 1 to 8 and again from 9 on; sensitivity 0.7 + 0.05 ·
// ((5p) mod 13), between 0.7 and 1.3.
double DefaultNaturalDose(int position);
double DefaultSensitivity(int position);

// The demo machine's beta source (scripts/demo-machine: 0.1 Gy/s, calibrated 2026-01-05), decayed
// to `when` with the half-life the console applies (10,950 days).
double DemoDoseRate(double daysSinceCalibration);
double DemoDoseRateNow();

// Reads a samples file: one position a line, "position natural-dose-in-Gy [sensitivity]" or
// "position empty"; "#" starts a comment, blank lines are ignored. False with the line and its
// fault in `error`.
bool ReadSamplesFile(const QString& path, std::vector<TSampleEntry>& out, QString* error);
bool ParseSamples(const QByteArray& text, std::vector<TSampleEntry>& out, QString* error);

class TSamplePhysics {
public:
  TSamplePhysics();
  // Every position's aliquot as it comes in (natural fill), the listed ones as given.
  void Load(const std::vector<TSampleEntry>& entries);
  void Seed(uint64_t seed) { Rng.seed(seed); }

  // What happens to the discs for `seconds` from now: the disc on position `nLifted` (0: none)
  // lies on the heater, whose temperature goes from `fromC` towards `toC` at `rateC` per second
  // and then stays; with `bUp` it is in the measurement position, where blue and infrared light
  // of the given power fraction (0..1) shine on it and the photomultiplier collects its light.
  // With `bBeta` the source gives `fDoseRate` Gy/s to position `nUnderSource` (0: none).
  struct TConditions {
    int nLifted = 0, nUnderSource = 0;
    bool bUp = false, bBeta = false;
    double fromC = 22, toC = 22, rateC = 0;
    double blue = 0, infrared = 0;
  };
  void Run(const TConditions& c, double seconds);

  // Light collected since the last call (counts), and forgotten.
  double TakeLight() {
    const double l = fLight;
    fLight = 0;
    return l;
  }
  // One measurement of the disc on `position` ended (its sensitivity drifts a little).
  void Measured(int position);
  // A Poisson count of mean `mean`.
  int64_t Poisson(double mean);

  double fDoseRate = 0.1;  // Gy/s of the beta source
  std::array<TAliquot, kPositions + 1> Discs;  // index 1..48

private:
  void Step(TAliquot& a, double tempC, const TConditions& c, double h);
  double fLight = 0;
  std::mt19937_64 Rng;
};

}  // namespace quenta
