// The peak of a first-order glow curve, worked out apart from the simulator's own model, for the
// tests that check where the simulated reader's TL peaks lie.
#pragma once

#include <cmath>

// The peak temperature (°C) of a first-order glow at heating rate `beta` (K/s) of a trap of depth
// `e` (eV) and frequency factor `s` (1/s): the root of beta·E/(k·T²) = s·exp(−E/(k·T)).
inline double FirstOrderGlowPeak(double e, double s, double beta) {
  const double k = 8.617333e-5;
  double lo = 250, hi = 1000;
  for (int i = 0; i < 200; ++i) {
    const double t = 0.5 * (lo + hi);
    (beta * e / (k * t * t) > s * std::exp(-e / (k * t)) ? lo : hi) = t;
  }
  return 0.5 * (lo + hi) - 273.15;
}
