/*
 * Models the charge in the traps of each disc and the light it gives off. Load fills the traps for
 * the natural dose, Run cuts a stretch of constant conditions into short steps, and Step empties
 * the traps of the lifted disc while the light adds up until TakeLight fetches it. The parser
 * reads sample descriptions for Load. Poisson draws from the one generator held here, so results
 * repeat only with the same seed and the same order of draws.
 */
#include "quenta-sim/sample_physics.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>

namespace quenta {

// Peaks at 5 K/s (first order: beta·E/(k·Tm²) = s·exp(−E/(k·Tm))): about 108, 248 and 326 °C.
const std::array<TTrapKind, kTraps> kTrapKinds = {{
    {"shallow", 0.99, 5e12, 5e5, 60, 0.0, false},
    {"unstable", 1.50, 1e14, 3e5, 100, 1.0 / 1.5, true},
    {"main", 1.65, 2e13, 1e6, 150, 1.0 / 1.5, true},
}};

// Positions below 1 are treated as 1 in both defaults.
double DefaultNaturalDose(int position) { return 5.0 * (1 + (std::max(position, 1) - 1) % 8); }
double DefaultSensitivity(int position) { return 0.7 + 0.05 * ((5 * std::max(position, 1)) % 13); }

// Halves every 10,950 days: 0.1 Gy/s at day 0, 0.05 at day 10,950. Negative days give more than
// 0.1.
double DemoDoseRate(double days) { return 0.1 * std::exp(-std::log(2.0) * days / 10950.0); }

double DemoDoseRateNow() {
  const QDateTime cal(QDate(2026, 1, 5), QTime(0, 0));
  const double days = double(cal.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
  return DemoDoseRate(days);
}

// Collects into a list of its own and moves it to `out` only when the whole text is good, so a
// failure leaves `out` as it was. Blank and comment lines count in the reported line number, which
// starts at 1.
bool ParseSamples(const QByteArray& text, std::vector<TSampleEntry>& out, QString* error) {
  const auto fail = [&](int line, const QString& why) {
    if (error) *error = QStringLiteral("line %1: %2").arg(line).arg(why);
    return false;
  };
  std::vector<TSampleEntry> entries;
  const QList<QByteArray> lines = text.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    QByteArray l = lines[i];
    if (const int hash = l.indexOf('#'); hash >= 0) l.truncate(hash);
    const QList<QByteArray> w = l.simplified().split(' ');
    // Splitting an empty line still yields one empty word, which would be refused as a position if
    // it got past here.
    if (l.simplified().isEmpty()) continue;
    TSampleEntry s;
    bool ok = false;
    s.nPosition = w[0].toInt(&ok);
    if (!ok || s.nPosition < 1 || s.nPosition > kPositions)
      return fail(i + 1, QStringLiteral("the position must be a whole number 1 to 48"));
    if (std::any_of(entries.begin(), entries.end(), [&](const TSampleEntry& o) { return o.nPosition == s.nPosition; }))
      return fail(i + 1, QStringLiteral("position %1 is given twice").arg(s.nPosition));
    if (w.size() < 2) return fail(i + 1, QStringLiteral("a natural dose in Gy (or \"empty\") must follow the position"));
    if (w.size() > 3) return fail(i + 1, QStringLiteral("at most a position, a dose and a sensitivity"));
    if (w[1].toLower() == "empty") {
      if (w.size() > 2) return fail(i + 1, QStringLiteral("an empty position has no sensitivity"));
      s.bEmpty = true;
    } else {
      s.fNaturalDose = w[1].toDouble(&ok);
      if (!ok || !std::isfinite(s.fNaturalDose) || s.fNaturalDose < 0 || s.fNaturalDose > 10000)
        return fail(i + 1, QStringLiteral("the natural dose must be a number of Gy, 0 to 10000"));
      // The default stands unless a third word replaces it.
      s.fSensitivity = DefaultSensitivity(s.nPosition);
      if (w.size() == 3) {
        s.fSensitivity = w[2].toDouble(&ok);
        if (!ok || !std::isfinite(s.fSensitivity) || s.fSensitivity <= 0 || s.fSensitivity > 1000)
          return fail(i + 1, QStringLiteral("the sensitivity must be a number above 0, at most 1000"));
      }
    }
    entries.push_back(s);
  }
  out = std::move(entries);
  return true;
}

bool ReadSamplesFile(const QString& path, std::vector<TSampleEntry>& out, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("%1: %2").arg(path, f.errorString());
    return false;
  }
  // A samples file is a few dozen lines; anything far larger is not one.
  const QByteArray text = f.read(1 << 20);
  // Bytes left after the first 1,048,576 mean the file is too large; a file of just that size
  // still passes.
  if (!f.atEnd()) {
    if (error) *error = QStringLiteral("%1: larger than 1 MB, not a samples file").arg(path);
    return false;
  }
  QString why;
  if (!ParseSamples(text, out, &why)) {
    if (error) *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
  }
  return true;
}

// The fixed seed makes runs repeatable until Seed sets another.
TSamplePhysics::TSamplePhysics() : Rng(49) { Load({}); }

// Builds every aliquot anew, so the dose received and the measurement count return to 0. Index 0
// of Discs is not touched.
void TSamplePhysics::Load(const std::vector<TSampleEntry>& entries) {
  for (int p = 1; p <= kPositions; ++p) {
    TAliquot a;
    a.fNaturalDose = DefaultNaturalDose(p);
    a.fSensitivity = DefaultSensitivity(p);
    for (const TSampleEntry& s : entries) {
      if (s.nPosition != p) continue;
      a.bDisc = !s.bEmpty;
      a.fNaturalDose = s.bEmpty ? 0 : s.fNaturalDose;
      a.fSensitivity = s.fSensitivity;
    }
    for (int i = 0; i < kTraps; ++i) {
      const TTrapKind& k = kTrapKinds[size_t(i)];
      // Filling saturates: a dose equal to fD0 fills about 63 % of the capacity, so 150 Gy puts
      // about 632,000 of 1,000,000 units in the main trap.
      a.n[size_t(i)] = a.bDisc && k.bNatural ? k.fN * (1 - std::exp(-a.fNaturalDose / k.fD0)) : 0;
    }
    Discs[size_t(p)] = a;
  }
}

void TSamplePhysics::Step(TAliquot& a, double tempC, const TConditions& c, double h) {
  const double kT = kBoltzmann * (tempC + 273.15);
  const double optical = c.bUp ? c.blue + kInfraredShare * c.infrared : 0;
  double released = 0;
  for (int i = 0; i < kTraps; ++i) {
    const TTrapKind& k = kTrapKinds[size_t(i)];
    double& n = a.n[size_t(i)];
    const double p = k.fS * std::exp(-k.fE / kT) + k.fOptical * optical;
    if (p > 0 && n > 0) {
      // The exact decay over the step, so even a long step cannot release more than n holds. expm1
      // keeps the tiny releases of a cold trap, which 1 - exp would round to 0.
      const double r = n * -std::expm1(-p * h);
      n -= r;
      released += r;
    }
  }
  // The photomultiplier sees the disc only in the measurement position.
  if (c.bUp) fLight += released * a.fSensitivity;
}

void TSamplePhysics::Run(const TConditions& c, double seconds) {
  if (!(seconds > 0)) return;
  // Null for position 0, for one out of range and for one without a disc.
  const auto at = [&](int p) -> TAliquot* {
    return p >= 1 && p <= kPositions && Discs[size_t(p)].bDisc ? &Discs[size_t(p)] : nullptr;
  };
  TAliquot* lifted = at(c.nLifted);
  TAliquot* irradiated = c.bBeta && fDoseRate > 0 ? at(c.nUnderSource) : nullptr;
  if (!lifted && !irradiated) return;
  // The heater's path: a ramp from `fromC` to `toC`, then level. The ramp in steps of at most a
  // quarter degree, the level part in steps of at most a second when a dose is given meanwhile
  // (filling and emptying mix), else in one.
  const double ramp = c.rateC > 0 ? std::min(seconds, std::abs(c.toC - c.fromC) / c.rateC) : 0;
  // From 22 to 122 °C at 5 °C/s for 30 s, the ramp takes 20 s and 10 s remain level.
  const double level = seconds - ramp;
  // One step at the mean of its end temperatures. If the lifted disc is also the irradiated one,
  // it is emptied first and then filled.
  const auto advance = [&](double t0C, double t1C, double h) {
    if (lifted) Step(*lifted, 0.5 * (t0C + t1C), c, h);
    if (irradiated) {
      const double d = fDoseRate * h;
      irradiated->fDoseReceived += d;
      for (int i = 0; i < kTraps; ++i) {
        const TTrapKind& k = kTrapKinds[size_t(i)];
        double& n = irradiated->n[size_t(i)];
        // The free room shrinks by exp(-d/fD0), so n approaches fN without passing it, and cutting
        // a dose into steps gives the same fill.
        n = k.fN - (k.fN - n) * std::exp(-d / k.fD0);
      }
    }
  };
  if (ramp > 0) {
    // The signed change reached within the ramp; the quotient supplies the sign. From 22 towards
    // 122 °C at 5 °C/s for 10 s it is +50, which makes 200 steps of 0.05 s below.
    const double span = (c.toC - c.fromC) * ramp * c.rateC / std::max(1e-12, std::abs(c.toC - c.fromC));
    const double endC = c.fromC + span;
    const int steps = std::clamp(int(std::ceil(std::abs(span) / 0.25)), 1, 100000);
    const double h = ramp / steps;
    for (int s = 0; s < steps; ++s)
      advance(c.fromC + span * s / steps, c.fromC + span * (s + 1) / steps, h);
    if (level > 0) {
      const int n = irradiated && lifted ? std::clamp(int(std::ceil(level)), 1, 1000000) : 1;
      for (int s = 0; s < n; ++s) advance(endC, endC, level / n);
    }
  } else {
    // Without a ramp the temperature stays at `fromC`, even if `toC` differs.
    const int n = irradiated && lifted ? std::clamp(int(std::ceil(level)), 1, 1000000) : 1;
    for (int s = 0; s < n; ++s) advance(c.fromC, c.fromC, level / n);
  }
}

void TSamplePhysics::Measured(int position) {
  if (position < 1 || position > kPositions || !Discs[size_t(position)].bDisc) return;
  TAliquot& a = Discs[size_t(position)];
  // The gain compounds: after 100 measurements the sensitivity is about 22 % higher.
  a.fSensitivity *= 1 + kSensitivityDrift;
  ++a.nMeasurements;
}

int64_t TSamplePhysics::Poisson(double mean) {
  if (!(mean > 0)) return 0;
  // For large means a normal distribution with the same mean and variance stands in for the
  // Poisson one; the result is rounded and kept from going below 0.
  if (mean > 1e7) {
    std::normal_distribution<double> g(mean, std::sqrt(mean));
    return std::max<int64_t>(0, std::llround(g(Rng)));
  }
  std::poisson_distribution<int64_t> p(mean);
  return p(Rng);
}

}  // namespace quenta
