#pragma once
// The simulated reader left safe: nothing that gives heat, light or dose on, the turntable's motor
// stopped and the lift down. Every test that ends a run, an operation or a session checks the
// reader against this one list, so a switch added to the simulator is added here once.
#include <QString>
#include <QStringList>

#include "quenta-sim/quenta_sim.h"

// The simulator's switches (named values, tools/quenta-sim/README.md) that are 0 on a safe reader:
// the heater; the lamp and its shutter, the blue and IR diodes, the automated head's light
// sources, the green and IR lasers and the calibration LED; the beta and alpha sources and the
// X-ray tube; the turntable's motor; the lift (1 up, 2 moving). The nitrogen valve and the vacuum
// pump are not among them: a "CA" leaves them as they are.
inline constexpr const char* kReaderSwitches[] = {
    "heater", "lamp",   "shutter", "blue",    "ir",        "ls.B", "ls.I", "ls.E", "ls.1",
    "ls.2",   "greenlaser", "irlaser", "called", "beta", "alpha", "xray", "turntable", "lift"};

// The switches of `sim` that are not off, in the order above; empty when the reader is safe.
inline QStringList ReaderSwitchesOn(const quenta::TQuentaSim& sim) {
  QStringList on;
  for (const char* k : kReaderSwitches)
    if (sim.Value(QString::fromLatin1(k)) != 0) on << QString::fromLatin1(k);
  return on;
}

// Switches every one of them off in the model (no line is sent): the reader as a test begins.
inline void SwitchReaderOff(quenta::TQuentaSim& sim) {
  for (const char* k : kReaderSwitches) sim.SetValue(QString::fromLatin1(k), 0);
}
