#pragma once
// The spectrometer against the simulated device: a temporary maker folder with a complete
// settings file, the fast test clock, the simulator installed as both libraries, and the English
// locale (tests that need another set it themselves).
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include <map>

#include "attachments/spectrometer/andor_lib.h"
#include "attachments/spectrometer/andor_services.h"
#include "attachments/spectrometer/sim_spectrometer.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

// A complete settings file: the EM amplifier at 10 MHz, 50 frames, target -60 degrees.
inline QByteArray SpectroSettingsText(const std::map<QString, QString>& acquisition = {},
                                      const QByteArray& extra = {}) {
  std::map<QString, QString> acq{
      {"TriggerMode", "0"},          {"AcquisitionMode", "3"},    {"ReadoutMode", "0"},
      {"DataVShiftSpeed", "1"},      {"OutputAmplifier", "0"},    {"VertClockAmp", "0"},
      {"DataHShiftSpeed", "1e-07"},  {"ReadoutIndex", "2"},       {"PreAmpGain", "1"},
      {"Gain", "10"},                {"NumberOfAccumulations", "1"}, {"AccumulateCycleTime", "0.2"},
      {"NumberinKineticSeries", "50"}, {"KineticCycleTime", "0.2"}, {"ExposureTime", "0.18"},
      {"EMAdvanced", "0"},           {"VelmarEMGainMode", "0"},   {"CosmicRayRemoval", "0"}};
  for (const auto& [k, v] : acquisition) acq[k] = v;
  QByteArray t = "[System]\r\nCurrentSpectrograph=SR163\r\nTargetTemperature=-60\r\n"
                 "[SR163]\r\nCurrentGrating=1\r\n"
                 "[Spectrograph]\r\nWavelength=500\r\n"
                 "[Acquisition]\r\n";
  for (const auto& [k, v] : acq)
    if (!v.isNull()) t += (k + "=" + v + "\r\n").toLatin1();
  t += "[FVB]\r\nHorizontalBin=1\r\n"
       "[Count Convert]\r\nMode=0\r\nWavelength=500\r\n"
       "[Grating Table]\r\nLines1=300\r\nBlaze1=500\r\nLines2=600\r\nBlaze2=500\r\n";
  return t + extra;
}

class SpectroTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteSettings(SpectroSettingsText());
  }
  void TearDown() override {
    try {
      TAndorServices::Release();
    } catch (...) {
    }
  }

  QString SettingsPath() const { return machine.Maker() + "/SPECTROMETERSETUP.INI"; }
  void WriteSettings(const QByteArray& text) { TTempMachine::WriteFile(SettingsPath(), text); }
  QByteArray Settings() const { return TTempMachine::ReadFile(SettingsPath()); }
  // The value of a key in the settings file as text ("" when missing).
  QString SettingsValue(const QString& key) const {
    for (const QByteArray& line : Settings().split('\n')) {
      const QString l = QString::fromLatin1(line).trimmed();
      if (l.startsWith(key + "=")) return l.mid(key.size() + 1);
    }
    return QString();
  }
  // The position of a call in the simulator's log (-1 when absent).
  int At(const QString& call) const { return int(sim.CallLog.indexOf(call)); }

  TTempMachine machine;
  TTestClock clock{0};
  TScopedClock scopedClock{&clock};
  TSimSpectrometer sim;
  TScopedSpectrometerLibraries libs{&sim, &sim};
  TScopedUserLocale locale{QLocale(QLocale::English, QLocale::UnitedStates)};
};
