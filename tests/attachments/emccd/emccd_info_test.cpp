// The EMCCD settings file and the focus table.
#include <gtest/gtest.h>

#include <cmath>

#include "attachments/emccd/emccd_info.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

// Checks how TEMCCDInfo loads and saves the EMCCD settings file, and how FocusPositionWarning
// turns its focus table into a position. The settings tests write INI text to Path(), construct a
// TEMCCDInfo on it, inspect the fields, then save and read the bytes back. The locale and the
// shared settings instance outlive a single test, so both are reset before and after each one. The
// EmccdFocus tests need no file: they fill the table of a Defaults() object and compare positions
// worked out by hand.
class EmccdInfo : public ::testing::Test {
protected:
  void SetUp() override {
    SetUserLocale(QLocale::c());
    ResetEMCCDSettings();
  }
  void TearDown() override {
    ResetEMCCDSettings();
    SetUserLocale(QLocale::c());
  }
  QString Path() const { return machine.Maker() + "/EMCCDSETUP.INI"; }
  TTempMachine machine;
};

TEST_F(EmccdInfo, AMissingFileGivesTheDefaultsAndSaveWritesEveryKeyInOrder) {
  TEMCCDInfo s(Path());
  EXPECT_EQ(s.SetTemperature, -8000);
  EXPECT_EQ(s.ReadOutSpeed, 0);
  EXPECT_EQ(s.GainIndex, 3);
  EXPECT_TRUE(s.EMMode);
  EXPECT_EQ(s.EMGain, 250);
  EXPECT_EQ(s.Binning, 1);
  EXPECT_EQ(s.ClearingMode, 2);
  EXPECT_EQ(s.CaptureTime, 10);
  EXPECT_TRUE(s.CoolControl);
  EXPECT_TRUE(s.QuantView);
  EXPECT_EQ(s.MaxFocPos, 20000);
  EXPECT_EQ(s.MinSheight, 0.3f);
  EXPECT_EQ(s.MaxSheight, 2.5f);
  EXPECT_EQ(s.FocTableHeight, 2);
  EXPECT_EQ(s.FocTable[0], (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(s.IllumPower, 1.0f);
  EXPECT_EQ(s.PixelsXmax, 511);
  s.FocTable[0] = {300, 5000, 7000};
  s.FocTable[1] = {500, 6000, 9000};
  s.Save();
  // The comparison is byte for byte, so key order, CRLF line ends and number format all count. The
  // height 0.3 is held as a float and therefore comes out as 0.300000011920929. FocAtMax repeats
  // the middle number of the first row, here 5000.
  EXPECT_EQ(TTempMachine::ReadFile(Path()),
            QByteArray("[EMCCD Setup]\r\nSetTemperature=-8000\r\nReadOutSpeed=0\r\nGainIndex=3\r\nEMMode=1\r\n"
                       "EMGain=250\r\nBinning=1\r\nClearingMode=2\r\nCaptureTime=10\r\nCoolControl=1\r\n"
                       "QuantView=1\r\n[Focus]\r\nMaxFocusPos=20000\r\n1=300 5000 7000\r\n2=500 6000 9000\r\n"
                       "MinSampleHeight=0.300000011920929\r\nMaxSampleHeight=2.5\r\nFocTabHeight=2\r\n"
                       "FocAtMax=5000\r\n[IllumImg]\r\nF1=0\r\nF2=0\r\nLightSource=0\r\nPower=1\r\n"));
}

TEST_F(EmccdInfo, ARoundTripKeepsWhatTheTableDoesNotHold) {
  // German writes a decimal comma, so 0,5 and 12,5 must load as 0.5 and 12.5 and be saved in the
  // same form.
  TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
  TTempMachine::WriteFile(Path(),
                          "; written by hand\r\n[EMCCD Setup]\r\nSetTemperature=-6500\r\nEMMode=0\r\nQuantView=7\r\n"
                          "Binning=3\r\nOther=kept\r\n[Focus]\r\nMinSampleHeight=0,5\r\nFocTabHeight=2\r\n"
                          "1=  420   5100 7100\r\n2=610 x\r\n3=700 8000 9000\r\nFocAtMax=1\r\n"
                          "[IllumImg]\r\nF1=2\r\nLightSource=5\r\nPower=12,5\r\n");
  TEMCCDInfo s(Path());
  EXPECT_EQ(s.SetTemperature, -6500);
  EXPECT_FALSE(s.EMMode);
  EXPECT_TRUE(s.QuantView);  // any non-zero integer
  EXPECT_EQ(s.Binning, 3);
  EXPECT_EQ(s.MinSheight, 0.5f);
  EXPECT_EQ(s.FocTable[0], (std::array<int, 3>{420, 5100, 7100}));
  EXPECT_EQ(s.FocTable[1], (std::array<int, 3>{610, 0, 0}));  // "x" and the missing number give 0
  EXPECT_EQ(s.FocTable[2], (std::array<int, 3>{0, 0, 0}));    // row 3 is beyond the height
  EXPECT_EQ(s.IllumFltComb[1], 2);
  EXPECT_EQ(s.IllumLS, 5);
  EXPECT_EQ(s.IllumPower, 12.5f);
  s.SetTemperature = -7000;
  // Saving edits the existing text instead of rebuilding it, so the comment line, the unknown key
  // and row 3 stay. FocAtMax=1 gives way to 5100 from row 1, and QuantView=7 is normalised to 1.
  s.Save();
  const QByteArray text = TTempMachine::ReadFile(Path());
  EXPECT_TRUE(text.startsWith("; written by hand\r\n"));
  EXPECT_TRUE(text.contains("Other=kept\r\n"));
  EXPECT_TRUE(text.contains("3=700 8000 9000\r\n"));
  EXPECT_TRUE(text.contains("FocAtMax=5100\r\n"));
  EXPECT_TRUE(text.contains("MinSampleHeight=0,5\r\n"));
  EXPECT_TRUE(text.contains("Power=12,5\r\n"));
  EXPECT_TRUE(text.contains("QuantView=1\r\n"));
  TEMCCDInfo again(Path());
  EXPECT_EQ(again.SetTemperature, -7000);
  EXPECT_EQ(again.FocTable[1], (std::array<int, 3>{610, 0, 0}));
  EXPECT_EQ(again.FocTableHeight, 2);
}

TEST_F(EmccdInfo, RangeErrorsNameTheFileAndKeyAndKeepTheSharedInstance) {
  TTempMachine::WriteFile(Path(), "[EMCCD Setup]\r\nSetTemperature=-7000\r\n");
  // The first use loads Path() into the shared instance; its -7000 must survive each failed reload
  // below.
  EXPECT_EQ(EMCCDSettings().SetTemperature, -7000);
  struct TCase {
    const char* text;
    const char* key;
  } cases[] = {{"[Focus]\r\nFocTabHeight=11\r\n", "FocTabHeight=11"},
               {"[Focus]\r\nFocTabHeight=-1\r\n", "FocTabHeight=-1"},
               {"[IllumImg]\r\nF1=256\r\n", "F1=256"},
               {"[IllumImg]\r\nF2=300\r\n", "F2=300"},
               {"[IllumImg]\r\nLightSource=1000\r\n", "LightSource=1000"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.key);
    const QString other = machine.Path("broken.ini");
    // The valid -5000 stands ahead of the bad key, so a reload that applied values before the
    // whole file had passed would leave it in the shared instance.
    TTempMachine::WriteFile(other, QByteArray("[EMCCD Setup]\r\nSetTemperature=-5000\r\n") + c.text);
    try {
      ReloadEMCCDSettings(other);
      ADD_FAILURE() << "no range error";
    } catch (const EEMCCDSettingsError& e) {
      const QString m = QString::fromUtf8(e.what());
      EXPECT_TRUE(m.contains(other)) << m.toStdString();
      EXPECT_TRUE(m.contains(c.key)) << m.toStdString();
    }
    EXPECT_EQ(EMCCDSettings().SetTemperature, -7000);
  }
  // A binning outside 1..4 takes the default with a warning.
  TTempMachine::WriteFile(Path(), "[EMCCD Setup]\r\nBinning=8\r\n");
  // Unlike the range errors above, this does not throw: the object stays usable and the problem is
  // recorded in LoadWarnings().
  TEMCCDInfo s(Path());
  EXPECT_EQ(s.Binning, 1);
  ASSERT_EQ(s.LoadWarnings().size(), 1);
  EXPECT_TRUE(s.LoadWarnings()[0].contains("Binning=8"));
}

TEST(EmccdFocus, PositionsInterpolateExtrapolateAndClamp) {
  auto info = TEMCCDInfo::Defaults(QString());
  info->FocTableHeight = 2;
  info->FocTable[0] = {300, 5000, 7000};
  info->FocTable[1] = {500, 6000, 9000};
  // Worked out by hand from the two rows and the heights 0.3 and 2.5 mm.
  struct TCase {
    int wl;
    float height;
    int pos;
    bool warn;
  } cases[] = {
      {400, 0.3f, 5500, false},   {400, 2.5f, 8000, false},  {400, 1.4f, 6750, false},
      {200, 0.3f, 4500, false},   // below the first row: rows 1 and 2 extrapolate
      {600, 0.3f, 6500, false},   // above the last row
      {2000, 2.5f, 20000, true},  // 24000 clamped to MaxFocPos
  };
  // Wavelength 400 lies halfway between 300 and 500, which gives 5500 at height 0.3 and 8000 at
  // 2.5; height 1.4 is halfway again, so 6750. At 2000 the line reaches 7000 + 1700 / 200 * 2000 =
  // 24000, above the limit.
  for (const TCase& c : cases) {
    int pos = -1;
    EXPECT_EQ(FocusPositionWarning(*info, c.wl, pos, c.height), c.warn) << c.wl << " " << c.height;
    EXPECT_EQ(pos, c.pos) << c.wl << " " << c.height;
  }
  // Three rows: beyond the last, the last two rows extrapolate.
  info->FocTableHeight = 3;
  // The slope now comes from rows 2 and 3: 800 gives 9000 + 100 / 200 * 3000 = 10500, where rows 1
  // and 2 would give 7500.
  info->FocTable[2] = {700, 9000, 13000};
  int pos = 0;
  EXPECT_FALSE(FocusPositionWarning(*info, 800, pos, 0.3f));
  EXPECT_EQ(pos, 10500);
  EXPECT_FALSE(FocusPositionWarning(*info, 600, pos, 2.5f));
  EXPECT_EQ(pos, 11000);
  // Below 100: 100 and a warning.
  info->FocTableHeight = 2;
  info->FocTable[0] = {300, 50, 50};
  info->FocTable[1] = {500, 60, 60};
  // Halfway between 50 and 60 is 55 at either height, which is raised to 100.
  EXPECT_TRUE(FocusPositionWarning(*info, 400, pos, 1.0f));
  EXPECT_EQ(pos, 100);
  // Halves go to the even neighbour: 5001.5 and 5000.5.
  info->FocTable[0] = {300, 5001, 5001};
  // Both pairs are needed: rounding halves down would give 5001 here, and rounding them up would
  // give 5001 for the 5000.5 below.
  info->FocTable[1] = {500, 5002, 5002};
  EXPECT_FALSE(FocusPositionWarning(*info, 400, pos, 0.3f));
  EXPECT_EQ(pos, 5002);
  info->FocTable[0] = {300, 5000, 5000};
  info->FocTable[1] = {500, 5001, 5001};
  EXPECT_FALSE(FocusPositionWarning(*info, 400, pos, 0.3f));
  EXPECT_EQ(pos, 5000);
}

TEST(EmccdFocus, TablesThatCannotInterpolateWarnWithAStatedPosition) {
  auto info = TEMCCDInfo::Defaults(QString());
  info->FocTable[0] = {300, 5000, 7000};
  info->FocTable[1] = {500, 6000, 9000};
  int pos = -1;
  info->FocTableHeight = 0;  // no row: the lowest position
  EXPECT_TRUE(FocusPositionWarning(*info, 400, pos, 1.4f));
  EXPECT_EQ(pos, 100);
  info->FocTableHeight = 1;  // one row: its position at that height
  // With one row the wavelength plays no part; height 1.4 is halfway between 5000 and 7000.
  EXPECT_TRUE(FocusPositionWarning(*info, 400, pos, 1.4f));
  EXPECT_EQ(pos, 6000);
  info->FocTableHeight = 2;
  info->FocTable[1][0] = 300;  // equal wavelengths: the mean of both rows
  EXPECT_TRUE(FocusPositionWarning(*info, 400, pos, 0.3f));
  EXPECT_EQ(pos, 5500);
  // The wavelengths are made distinct again so that only the heights coincide next: at 400 the
  // columns give 5500 and 8000, mean 6750.
  info->FocTable[1][0] = 500;
  info->MinSheight = info->MaxSheight = 1.0f;  // equal heights: the mean of both columns
  EXPECT_TRUE(FocusPositionWarning(*info, 400, pos, 0.3f));
  EXPECT_EQ(pos, 6750);
  info->MinSheight = 0.3f;
  info->MaxSheight = 2.5f;
  // NaN fails every ordered comparison, so a plain range check can let it through. The result must
  // be 100, not the 6750 still in pos.
  EXPECT_TRUE(FocusPositionWarning(*info, 400, pos, std::nanf("")));  // never rounded
  EXPECT_EQ(pos, 100);
}

}  // namespace
