// The spectrometer settings on "SPECTROMETERSETUP.INI": keys and defaults, the section named by
// the spectrograph, writes that change only their own line, the locale of floats.
#include <gtest/gtest.h>

#include <QFile>

#include "attachments/spectrometer/andor_settings.h"
#include "spectro_fixture.h"

namespace {

class SpectroSettings : public SpectroTest {};

QString Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  }
  return QString();
}

}  // namespace

TEST_F(SpectroSettings, NoSpectrographNamedMeansNoSettings) {
  const QByteArray cases[] = {"", "[System]\r\nTargetTemperature=-60\r\n", "[System]\r\nCurrentSpectrograph=\r\n",
                              "[Other]\r\nCurrentSpectrograph=SR163\r\n"};
  for (const QByteArray& text : cases) {
    WriteSettings(text);
    EXPECT_EQ(Message([] { TAndorSettings s; }), "No INI file for Spectrometer") << text.constData();
  }
  QFile::remove(SettingsPath());
  EXPECT_EQ(Message([] { TAndorSettings s; }), "No INI file for Spectrometer");
  // The settings file lies in the maker folder.
  WriteSettings("[system]\r\n currentspectrograph = SR163 \r\n");
  TAndorSettings s;
  EXPECT_EQ(s.Spectrograph(), "SR163");
  EXPECT_EQ(s.Path(), SettingsPath());
}

TEST_F(SpectroSettings, MissingKeysReadAsTheirDefaults) {
  WriteSettings("[System]\r\nCurrentSpectrograph=SR163\r\n");
  TAndorSettings s;
  EXPECT_EQ(s.grating(), -1);
  EXPECT_EQ(s.Wavelength(), -1.0f);
  EXPECT_EQ(s.TriggerMode(), -1);
  EXPECT_EQ(s.HorizontalBinSize(), 1);
  EXPECT_EQ(s.AcquisitionMode(), -1);
  EXPECT_EQ(s.ReadoutMode(), -1);
  EXPECT_EQ(s.DataVShiftSpeed(), -1);
  EXPECT_EQ(s.OutputAmplifier(), -1);
  EXPECT_EQ(s.VertClockAmp(), 0);
  EXPECT_EQ(s.DataHShiftSpeed(), "");
  EXPECT_EQ(s.ReadoutIndex(), -1);
  EXPECT_EQ(s.PreAmpGain(), 0);
  EXPECT_EQ(s.EMGainLevel(), 0);
  EXPECT_EQ(s.NumberOfAccumulations(), -1);
  EXPECT_EQ(s.AccumulateCycleTime(), -1.0f);
  EXPECT_EQ(s.KineticSeriesSize(), -1);
  EXPECT_EQ(s.KineticCycleTime(), -1.0f);
  EXPECT_EQ(s.ExposureTime(), 0.0f);
  EXPECT_EQ(s.TargetTemperature(), -20);
  EXPECT_EQ(s.EMAdvanced(), 0);
  EXPECT_EQ(s.EMGainMode(), -1);
  EXPECT_TRUE(s.CosmicRayRemoval());
  EXPECT_EQ(s.CountConvertMode(), -1);
  EXPECT_EQ(s.CountConvertWavelength(), 0.0f);
  EXPECT_TRUE(s.GratingTable().empty());
}

TEST_F(SpectroSettings, EveryPropertyReadsItsOwnKey) {
  // Each key gets a value of its own, so a property reading another key shows.
  WriteSettings("[System]\r\nCurrentSpectrograph=SR303\r\nTargetTemperature=-65\r\n"
                "[SR163]\r\nCurrentGrating=3\r\n[SR303]\r\nCurrentGrating=2\r\n"
                "[Spectrograph]\r\nWavelength=512.5\r\n"
                "[Acquisition]\r\nTriggerMode=1\r\nAcquisitionMode=3\r\nReadoutMode=4\r\nDataVShiftSpeed=5\r\n"
                "OutputAmplifier=6\r\nVertClockAmp=7\r\nDataHShiftSpeed=5e-08\r\nReadoutIndex=8\r\n"
                "PreAmpGain=9\r\nGain=11\r\nNumberOfAccumulations=12\r\nAccumulateCycleTime=0.25\r\n"
                "NumberinKineticSeries=13\r\nKineticCycleTime=0.75\r\nExposureTime=0.125\r\nEMAdvanced=14\r\n"
                "VelmarEMGainMode=15\r\nCosmicRayRemoval=0\r\n"
                "[FVB]\r\nHorizontalBin=16\r\n"
                "[Count Convert]\r\nMode=17\r\nWavelength=633.5\r\n"
                "[Grating Table]\r\nLines1=1200\r\nBlaze1=750\r\nLines2=x\r\nBlaze2=300\r\nBlaze3=1\r\n");
  TAndorSettings s;
  EXPECT_EQ(s.grating(), 2);
  EXPECT_EQ(s.Wavelength(), 512.5f);
  EXPECT_EQ(s.TriggerMode(), 1);
  EXPECT_EQ(s.AcquisitionMode(), 3);
  EXPECT_EQ(s.ReadoutMode(), 4);
  EXPECT_EQ(s.DataVShiftSpeed(), 5);
  EXPECT_EQ(s.OutputAmplifier(), 6);
  EXPECT_EQ(s.VertClockAmp(), 7);
  EXPECT_EQ(s.DataHShiftSpeed(), "5e-08");
  EXPECT_EQ(s.ReadoutIndex(), 8);
  EXPECT_EQ(s.PreAmpGain(), 9);
  EXPECT_EQ(s.EMGainLevel(), 11);
  EXPECT_EQ(s.NumberOfAccumulations(), 12);
  EXPECT_EQ(s.AccumulateCycleTime(), 0.25f);
  EXPECT_EQ(s.KineticSeriesSize(), 13);
  EXPECT_EQ(s.KineticCycleTime(), 0.75f);
  EXPECT_EQ(s.ExposureTime(), 0.125f);
  EXPECT_EQ(s.TargetTemperature(), -65);
  EXPECT_EQ(s.EMAdvanced(), 14);
  EXPECT_EQ(s.EMGainMode(), 15);
  EXPECT_FALSE(s.CosmicRayRemoval());
  EXPECT_EQ(s.HorizontalBinSize(), 16);
  EXPECT_EQ(s.CountConvertMode(), 17);
  EXPECT_EQ(s.CountConvertWavelength(), 633.5f);
  // The table ends at the first number without "Lines"; an unreadable number is kept as 0.
  const auto table = s.GratingTable();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].nLines, 1200);
  EXPECT_EQ(table[0].nBlaze, 750);
  EXPECT_EQ(table[1].nLines, 0);
  EXPECT_EQ(table[1].nBlaze, 300);
}

TEST_F(SpectroSettings, CosmicRayRemovalIsTrueForAnyNonZeroInteger) {
  const struct {
    const char* value;
    bool expected;
  } cases[] = {{"0", false}, {"1", true}, {"-1", true}, {"2", true}, {"yes", true}, {nullptr, true}};
  for (const auto& c : cases) {
    WriteSettings(SpectroSettingsText({{"CosmicRayRemoval", c.value ? QString(c.value) : QString()}}));
    EXPECT_EQ(TAndorSettings().CosmicRayRemoval(), c.expected) << (c.value ? c.value : "missing");
  }
}

TEST_F(SpectroSettings, AWriteChangesOnlyItsOwnLine) {
  const QByteArray before =
      "; prepared by the service engineer\r\n[System]\r\nCurrentSpectrograph=SR163\r\n\r\n"
      "[SR163]\r\nCurrentGrating=2\r\nSlit=100\r\n\r\n[Acquisition]\nExposureTime = 0.1\nGain=5";
  WriteSettings(before);
  TAndorSettings s;
  EXPECT_EQ(s.grating(), 2);
  s.Setgrating(1);
  QByteArray expected = before;
  expected.replace("CurrentGrating=2", "CurrentGrating=1");
  EXPECT_EQ(Settings(), expected);
  EXPECT_EQ(s.grating(), 1);
  // A new key goes after the last key of its section; a missing last line end is mended.
  s.SetTargetTemperature(-55);
  s.SetEMGainLevel(7);
  s.SetKineticSeriesSize(25);
  s.SetCountConvertMode(1);
  expected = "; prepared by the service engineer\r\n[System]\r\nCurrentSpectrograph=SR163\r\nTargetTemperature=-55\r\n\r\n"
             "[SR163]\r\nCurrentGrating=1\r\nSlit=100\r\n\r\n[Acquisition]\nExposureTime = 0.1\nGain=7\r\n"
             "NumberinKineticSeries=25\r\n[Count Convert]\r\nMode=1\r\n";
  EXPECT_EQ(Settings(), expected);
  // Every write is at once: another reader sees it.
  EXPECT_EQ(TAndorSettings().KineticSeriesSize(), 25);
}

TEST_F(SpectroSettings, FloatsFollowTheUsersLocale) {
  TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
  WriteSettings("[System]\r\nCurrentSpectrograph=SR163\r\n[Spectrograph]\r\nWavelength=432,5\r\n"
                "[Acquisition]\r\nExposureTime=0.5\r\n");
  TAndorSettings s;
  EXPECT_EQ(s.Wavelength(), 432.5f);
  EXPECT_EQ(s.ExposureTime(), 0.0f);  // "0.5" is no number here: the default
  s.SetWavelength(600.25f);
  s.SetKineticCycleTime(0.1f);  // widened: 0.100000001490116 (python: float(struct f 0.1))
  EXPECT_EQ(SettingsValue("Wavelength"), "600,25");
  EXPECT_EQ(SettingsValue("KineticCycleTime"), "0,100000001490116");
  EXPECT_EQ(s.KineticCycleTime(), 0.1f);
}

TEST_F(SpectroSettings, AFailedWriteRaisesAndKeepsTheFile) {
  TAndorSettings s;
  const QByteArray before = Settings();
  // The folder becomes a file's name: nothing can be written beside the settings file.
  const QString path = SettingsPath();
  QFile::remove(path);
  QDir().rmdir(machine.Maker());
  TTempMachine::WriteFile(machine.AppData() + "/Velmar", "not a folder");
  EXPECT_THROW(s.SetEMGainLevel(3), EAndorIniError);
  QFile::remove(machine.AppData() + "/Velmar");
  WriteSettings(before);
  // A value with a line break would add a line of its own.
  EXPECT_THROW(s.SetDataHShiftSpeed("1e-07\r\nGain=999"), EAndorIniError);
  EXPECT_EQ(Settings(), before);
}

// Values are read as the system's profile functions read them: a matching pair of quotes around
// a value is not part of it.
TEST_F(SpectroSettings, QuotedValuesLoseTheirQuotes) {
  const struct {
    const char* spectrograph;  // the value of CurrentSpectrograph as written
    const char* grating;       // the value of CurrentGrating as written
    int expected;
  } cases[] = {{"\"SR303i\"", "2", 2}, {"'SR303i'", "'2'", 2}, {" \"SR303i\" ", "\"3\"", 3},
               {"SR303i", "2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spectrograph);
    const QByteArray before = QByteArray("[System]\r\nCurrentSpectrograph=") + c.spectrograph +
                              "\r\n[SR303i]\r\nCurrentGrating=" + c.grating + "\r\n";
    WriteSettings(before);
    TAndorSettings s;
    EXPECT_EQ(s.Spectrograph(), "SR303i");
    EXPECT_EQ(s.grating(), c.expected);
    // The setter writes into the spectrograph's own section, never a new one.
    s.Setgrating(1);
    QByteArray expected = before;
    expected.replace(QByteArray("CurrentGrating=") + c.grating, "CurrentGrating=1");
    EXPECT_EQ(Settings(), expected);
  }
  // A lone quote, or quotes that do not match, stay.
  WriteSettings("[System]\r\nCurrentSpectrograph=\"SR303i\r\n[Acquisition]\r\nDataHShiftSpeed='1e-07\"\r\n");
  TAndorSettings s;
  EXPECT_EQ(s.Spectrograph(), "\"SR303i");
  EXPECT_EQ(s.DataHShiftSpeed(), "'1e-07\"");
}
