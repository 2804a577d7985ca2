// The pulsed OSL cells, the POSL and the head's CPOSL: defaults, keys read and written in the
// user's locale, read errors, translations, light-source letters, running times and Assign.
#include <gtest/gtest.h>

#include <typeinfo>

#include "model/cells/command_fixture.h"
#include "model/cells/cell_test_support.h"
#include "model/errors.h"
#include "model/cells/posl.h"

namespace {

// Checks two pulsed OSL cells: one holds its pulse times as mantissa and exponent and its gate
// delays as table indices, the other holds the times directly. Cells are written to a store,
// reread and compared, or read from hand-made sections, so that defaults, fallbacks and read
// errors show up. In the first cell the real times and delays are worked out by TFRead, so they
// stay 0 after creation and after Assign. Translation uses the stored fields and needs no earlier
// read. The user's locale affects the key file but not the controller lines.
TReaderSetup AutomatedHead() { return {1, false}; }
TReaderSetup ClassicHead() { return {0, false}; }

// Installs a set-up function for one scope and clears it at the end. No earlier source is
// restored, so these objects must not be nested.
class TScopedReaderSetup {
public:
  explicit TScopedReaderSetup(TReaderSetupSource s) { SetReaderSetupSource(s); }
  ~TScopedReaderSetup() { SetReaderSetupSource(nullptr); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pulsed OSL with mantissa and exponent

TEST(POSL, CreationDefaults) {
  TpxPOSL c;
  EXPECT_EQ(c.ID, 23);
  EXPECT_EQ(c.Name, "POSL");
  EXPECT_EQ(c.offSet, 1);
  EXPECT_EQ(c.LType, 10);
  EXPECT_EQ(c.LightSource, 0);
  EXPECT_EQ(c.High, 40.0f);
  EXPECT_EQ(c.NPoints, 230);
  EXPECT_EQ(c.LightPower, 90.0f);
  EXPECT_EQ(c.Delay, 10);
  EXPECT_EQ(c.ChnOff, 10);
  EXPECT_EQ(c.Temperature, 0.0f);
  EXPECT_EQ(c.PhTime, 15.0f);
  EXPECT_EQ(c.Rate, 2.0f);
  EXPECT_EQ(c.PulseOnMan, 1.0f);
  EXPECT_EQ(c.PulseOnExp, -3);
  EXPECT_EQ(c.PulseOffMan, 1.0f);
  EXPECT_EQ(c.PulseOffExp, -3);
  EXPECT_EQ(c.GateOnDelayIdx, 3);
  EXPECT_EQ(c.GateOffDelayIdx, 4);
  EXPECT_FALSE(c.PTenabled);
  EXPECT_FALSE(c.GateEnabled);
  EXPECT_FALSE(c.bFlashHeat);
  // The derived fields stay 0 until the command is read.
  EXPECT_EQ(c.OnTime, 0.0f);
  EXPECT_EQ(c.OffTime, 0.0f);
  EXPECT_EQ(c.OnGateDelay, 0.0f);
  EXPECT_EQ(c.OffGateDelay, 0.0f);
  // A new instance must be of the same kind as the cell it comes from; the ID tells the two pulsed
  // cells apart, since both are named "POSL".
  EXPECT_EQ(c.NewInstance()->ID, 23);
}

TEST(POSL, WrittenAsCreatedAndReadBack) {
  TStoreFile f;
  TpxPOSL c;
  c.TFWrite(*f, "Cell");
  const QStringList keys = KeyLines(*f, "Cell");
  // Drops the keys up to and including "Lightsource=0". If that line were missing, indexOf would
  // give -1 and the whole list would stay, so the comparison would fail.
  const QStringList own = keys.mid(keys.indexOf("Lightsource=0") + 1);
  EXPECT_EQ(own, QStringList({"PhTime=15", "Current=90", "Before=10", "After=10", "PulseOnMan=1.0",
                              "PulseOnExp=-3", "PulseOffMan=1.0", "PulseOffExp=-3",
                              "GateOnDelayIndex=3", "GateOffDelayIndex=4", "PTenabled=0",
                              "GateEnabled=0"}));
  auto store = f.Reread();
  TpxPOSL r;
  r.TFRead(*store, "Cell");
  // Mantissa and exponent are joined during the read: 1.0 x 10^-3 = 0.001.
  EXPECT_EQ(r.OnTime, 0.001f);
  EXPECT_EQ(r.OffTime, 0.001f);
  EXPECT_EQ(r.OnGateDelay, float(2.5e-6));  // row 4, column 3
  // The off index alone picks this value: entry 4 is 0.7, scaled by 1e-6.
  EXPECT_EQ(r.OffGateDelay, float(0.7e-6));
  EXPECT_EQ(r.High, 40.0f);
  EXPECT_EQ(r.NPoints, 230);
  EXPECT_EQ(r.LightPower, 90.0f);
  EXPECT_EQ(r.Delay, 10);
  EXPECT_EQ(r.ChnOff, 10);
  EXPECT_EQ(r.PhTime, 15.0f);
  EXPECT_EQ(r.Rate, 2.0f);
  EXPECT_EQ(r.GateOnDelayIdx, 3);
  EXPECT_EQ(r.GateOffDelayIdx, 4);
  EXPECT_EQ(r.LType, 10);
}

TEST(POSL, ReadDefaultsOfAnEmptySection) {
  TStoreFile f("[Cell]\r\n");
  TpxPOSL c;
  // Starts with a wrong type, so that the 10 expected below can come from nowhere but the read.
  c.LType = 3;
  c.TFRead(*f, "Cell");
  EXPECT_EQ(c.Temperature, 0.0f);
  EXPECT_EQ(c.PhTime, 0.0f);
  EXPECT_EQ(c.LightPower, 0.0f);  // creation has 90
  EXPECT_EQ(c.Delay, 0);
  EXPECT_EQ(c.ChnOff, 0);
  EXPECT_EQ(c.PulseOnMan, 1.0f);
  EXPECT_EQ(c.PulseOnExp, -3);
  EXPECT_EQ(c.PulseOffMan, 1.0f);
  EXPECT_EQ(c.PulseOffExp, -3);
  EXPECT_EQ(c.GateOnDelayIdx, 3);
  EXPECT_EQ(c.GateOffDelayIdx, 4);
  EXPECT_FALSE(c.PTenabled);
  EXPECT_FALSE(c.GateEnabled);
  EXPECT_EQ(c.LType, 10);
  // Rate and High also differ from the creation values 2 and 40: a section without these keys
  // gives 5 and 450.
  EXPECT_EQ(c.Rate, 5.0f);
  EXPECT_EQ(c.High, 450.0f);
}

TEST(POSL, TemperatureAndHoldFallBackToRunInformation) {
  // A missing or negative value hands over to the run information, but 0 is a real value:
  // "Temperature=0" stays 0 although RI_An_Temp is 125. With neither "PhTime" nor "RI_An_Time" the
  // hold is 0.
  struct Case {
    const char* text;
    float temp, phTime;
  } cases[] = {
      {"RI_An_Temp=125\r\nRI_An_Time=20\r\n", 125, 20},
      {"Temperature=-1\r\nRI_An_Temp=125\r\nPhTime=-5\r\nRI_An_Time=20\r\n", 125, 20},
      {"Temperature=100\r\nRI_An_Temp=125\r\nPhTime=7\r\nRI_An_Time=20\r\n", 100, 7},
      {"Temperature=0\r\nRI_An_Temp=125\r\n", 0, 0},
  };
  for (const Case& k : cases) {
    TStoreFile f(QByteArray("[Cell]\r\n") + k.text);
    TpxPOSL c;
    c.TFRead(*f, "Cell");
    EXPECT_EQ(c.Temperature, k.temp) << k.text;
    EXPECT_EQ(c.PhTime, k.phTime) << k.text;
  }
}

TEST(POSL, EnableFlagsOverrideTheSeparateKeys) {
  // Bit value 2 stands for PTenabled and 1 for GateEnabled. When the combined key is there it wins
  // even with 0, which turns both off although the separate keys say 1; without it the separate
  // keys count.
  struct Case {
    const char* text;
    bool pt, gate;
  } cases[] = {
      {"EnableFlags=2\r\nPTenabled=0\r\nGateEnabled=1\r\n", true, false},
      {"EnableFlags=1\r\nPTenabled=1\r\nGateEnabled=0\r\n", false, true},
      {"EnableFlags=3\r\n", true, true},
      {"EnableFlags=0\r\nPTenabled=1\r\nGateEnabled=1\r\n", false, false},
      {"EnableFlags=-1\r\nPTenabled=1\r\nGateEnabled=1\r\n", true, true},
      {"PTenabled=0\r\nGateEnabled=1\r\n", false, true},
  };
  for (const Case& k : cases) {
    TStoreFile f(QByteArray("[Cell]\r\n") + k.text);
    TpxPOSL c;
    c.TFRead(*f, "Cell");
    EXPECT_EQ(c.PTenabled, k.pt) << k.text;
    EXPECT_EQ(c.GateEnabled, k.gate) << k.text;
  }
  // EnableFlags is never written.
  TStoreFile f;
  TpxPOSL c;
  c.TFWrite(*f, "Cell");
  EXPECT_FALSE(f->ValueExists("Cell", "EnableFlags"));
}

TEST(POSL, GateIndexOutsideTheTablesIsAReadError) {
  // The indices run from 1 to 4, so 0 and 5 are the nearest values outside. A bad index must fail
  // in the read, before it can reach the tables.
  for (const char* text : {"GateOnDelayIndex=5\r\n", "GateOnDelayIndex=0\r\n",
                           "GateOffDelayIndex=-1\r\n", "GateOffDelayIndex=9\r\n"}) {
    TStoreFile f(QByteArray("[Cell]\r\n") + text);
    TpxPOSL c;
    EXPECT_THROW(c.TFRead(*f, "Cell"), ERangeError) << text;
  }
  // Every index pair of the tables.
  const double on[4][4] = {{1.3, 1.9, 3.2, 5.7}, {1.2, 1.8, 3.1, 5.6}, {0.9, 1.5, 2.8, 5.3},
                           {0.6, 1.2, 2.5, 5.0}};
  const double off[4] = {0.0, 0.1, 0.4, 0.7};
  for (int o = 1; o <= 4; ++o)
    for (int i = 1; i <= 4; ++i) {
      TStoreFile f(QString("[Cell]\r\nGateOnDelayIndex=%1\r\nGateOffDelayIndex=%2\r\n")
                       .arg(i).arg(o).toLatin1());
      TpxPOSL c;
      c.TFRead(*f, "Cell");
      // The product is formed in double and narrowed once, so an exact comparison with the single
      // field holds. A change in the order of rounding in the read could break it in the last
      // digit.
      EXPECT_EQ(c.OnGateDelay, float(on[o - 1][i - 1] * 1e-6)) << o << " " << i;
      EXPECT_EQ(c.OffGateDelay, float(off[o - 1] * 1e-6)) << o;
    }
}

TEST(POSL, AFloatKeyThatIsNoNumberIsAReadError) {
  // The comma in "1,5" is no decimal separator here, as no German locale is set. 1E39 is a valid
  // number but exceeds the largest single, about 3.4E38.
  for (const char* text : {"Current=abc\r\n", "PulseOnMan=1,5\r\n", "PhTime=x\r\n",
                           "Current=1E39\r\n"}) {
    TStoreFile f(QByteArray("[Cell]\r\n") + text);
    TpxPOSL c;
    EXPECT_ANY_THROW(c.TFRead(*f, "Cell")) << text;
  }
  // A pulse time beyond single precision cannot be held.
  TStoreFile f("[Cell]\r\nPulseOnMan=9\r\nPulseOnExp=60\r\n");
  TpxPOSL c;
  EXPECT_THROW(c.TFRead(*f, "Cell"), ERangeError);
}

TEST(POSL, TranslationAsCreated) {
  TCommandFixture fx;
  TpxPOSL c;
  // The cell was never read, so OnTime and the gate delays are still 0. The lines are complete all
  // the same, since they carry mantissas, exponents and indices.
  c.ToLowLevel(7);
  // p3 is the channel total, 10 + 230 + 10 = 250; p14 is the gate switch, followed by the two
  // indices.
  EXPECT_EQ(c.QNLL, Echo("POSL", {{0, "7"},   {1, "N"},    {2, "40.00"}, {3, "250"}, {4, "10"},
                                  {5, "10"},  {6, "2.00"}, {7, "15"},    {8, "0"},   {9, "90"},
                                  {10, "1.0"}, {11, "-3"}, {12, "1.0"},  {13, "-3"}, {14, "0"},
                                  {15, "3"},  {16, "4"}}));
}

TEST(POSL, TranslationOfChangedValues) {
  TCommandFixture fx;
  TScopedUserLocale german{QLocale(QLocale::German)};  // controller lines keep "."
  TpxPOSL c;
  c.LightPower = 100;
  c.High = 12.345f;
  c.Rate = 0.5f;
  c.Temperature = 162.5f;  // halves to even
  c.PhTime = 10.5f;
  c.GateEnabled = true;
  c.PulseOnMan = 2.5f;
  c.PulseOnExp = -6;
  c.PulseOffMan = 7.25f;
  c.PulseOffExp = 2;
  c.GateOnDelayIdx = 1;
  c.GateOffDelayIdx = 2;
  c.NPoints = 1000;
  c.Delay = 0;
  c.ChnOff = 5;
  c.LightSource = 11;
  c.ToLowLevel(0);
  // Whole numbers round halves to even, 162.5 to 162 and 10.5 to 10, while fixed decimals round
  // the half up, 7.25 to 7.3. The total in p3 is 0 + 1000 + 5, and a power of 100 shrinks to
  // "1E2".
  EXPECT_EQ(c.QNLL, Echo("POSL", {{0, "0"},    {1, "B"},    {2, "12.35"}, {3, "1005"}, {4, "0"},
                                  {5, "5"},    {6, "0.50"}, {7, "10"},    {8, "162"},  {9, "1E2"},
                                  {10, "2.5"}, {11, "-6"},  {12, "7.3"},  {13, "2"},   {14, "1"},
                                  {15, "1"},   {16, "2"}}));
}

TEST(POSL, LightSourceLetters) {
  TCommandFixture fx;
  // Codes 9 and 10 have no letter in this cell, though the head's cell below gives them "1" and
  // "2". An unknown code leaves the placeholder in the line.
  const std::pair<int, const char*> cases[] = {{0, "N"}, {1, "L"}, {2, "I"},  {3, "C"},
                                               {4, "B"}, {11, "B"}, {5, "$1"}, {9, "$1"},
                                               {10, "$1"}, {6, "$1"}};
  for (const auto& [code, letter] : cases) {
    TpxPOSL c;
    c.LightSource = uint8_t(code);
    c.ToLowLevel(1);
    // Ends the test here if the translation came out short, because the index 2 below would be out
    // of range.
    ASSERT_GE(c.QNLL.size(), 3);
    EXPECT_EQ(c.QNLL[2], QString("p1 ") + letter) << code;
  }
}

TEST(POSL, FileKeysFollowTheUserLocale) {
  // The locale must stay in force until the reread is done: "2,5" is written and parsed with the
  // same separator.
  TScopedUserLocale german{QLocale(QLocale::German)};
  TStoreFile f;
  TpxPOSL c;
  c.PulseOnMan = 2.5f;
  c.PhTime = 1.5f;
  c.TFWrite(*f, "Cell");
  EXPECT_EQ(f->ReadString("Cell", "PulseOnMan", ""), "2,5");
  EXPECT_EQ(f->ReadString("Cell", "PulseOffMan", ""), "1,0");
  EXPECT_EQ(f->ReadString("Cell", "PhTime", ""), "1,5");
  auto store = f.Reread();
  TpxPOSL r;
  r.TFRead(*store, "Cell");
  EXPECT_EQ(r.PulseOnMan, 2.5f);
  EXPECT_EQ(r.PhTime, 1.5f);
  // The comma survives the round trip into the derived time: 2.5 x 10^-3 = 0.0025.
  EXPECT_EQ(r.OnTime, 0.0025f);
}

TEST(POSL, AssignCopiesTheOwnFieldsButNotTheDerivedOnes) {
  TStoreFile f("[Cell]\r\nCurrent=55\r\nBefore=3\r\nAfter=4\r\nPhTime=9\r\nPulseOnMan=2\r\n"
               "PulseOnExp=-4\r\nPulseOffMan=3\r\nPulseOffExp=-5\r\nGateOnDelayIndex=1\r\n"
               "GateOffDelayIndex=2\r\nPTenabled=1\r\nGateEnabled=1\r\nNPoints=99\r\n");
  TpxPOSL s;
  s.TFRead(*f, "Cell");
  // No key in the section above sets this flag, so it is set in code to see whether Assign copies
  // it.
  s.bFlashHeat = true;
  TpxPOSL d;
  d.Assign(s);
  EXPECT_EQ(d.LightPower, 55.0f);
  EXPECT_EQ(d.Delay, 3);
  EXPECT_EQ(d.ChnOff, 4);
  EXPECT_EQ(d.PhTime, 9.0f);
  EXPECT_EQ(d.PulseOnMan, 2.0f);
  EXPECT_EQ(d.PulseOnExp, -4);
  EXPECT_EQ(d.PulseOffMan, 3.0f);
  EXPECT_EQ(d.PulseOffExp, -5);
  EXPECT_EQ(d.GateOnDelayIdx, 1);
  EXPECT_EQ(d.GateOffDelayIdx, 2);
  EXPECT_TRUE(d.PTenabled);
  EXPECT_TRUE(d.GateEnabled);
  EXPECT_TRUE(d.bFlashHeat);
  EXPECT_EQ(d.NPoints, 99);
  // The source holds 2 x 10^-4 after its read, yet the copy stays at 0. Code that needs the
  // derived times of a copy can't take them from Assign.
  EXPECT_EQ(d.OnTime, 0.0f);
  EXPECT_EQ(d.OnGateDelay, 0.0f);
  TpxCPOSL other;
  // Assign takes a cell of its own kind; the head's cell is a different class and the failed cast
  // is thrown to the caller.
  EXPECT_THROW(d.Assign(other), std::bad_cast);
}

// ---------------------------------------------------------------------------------------------
// Head pulsed OSL

TEST(CPOSL, CreationDefaults) {
  TpxCPOSL c;
  EXPECT_EQ(c.ID, 31);
  EXPECT_EQ(c.Name, "POSL");
  EXPECT_EQ(c.LType, 10);
  EXPECT_EQ(c.High, 40.0f);
  EXPECT_EQ(c.NPoints, 230);
  EXPECT_EQ(c.LightPower, 90.0f);
  EXPECT_EQ(c.Delay, 10);
  EXPECT_EQ(c.ChnOff, 10);
  EXPECT_EQ(c.PhTime, 15.0f);
  EXPECT_EQ(c.Rate, 2.0f);
  // The creation times are in order: the on time 50e-6 ends before the gate start 51.1e-6, and the
  // gate end 249.9e-6 lies within the period 250e-6.
  EXPECT_EQ(c.StimPeriod, 250e-6f);
  EXPECT_EQ(c.OnTime, 50e-6f);
  EXPECT_EQ(c.GateStart, 51.1e-6f);
  EXPECT_EQ(c.GateEnd, 249.9e-6f);
  EXPECT_FALSE(c.PTenabled);
  EXPECT_EQ(c.NewInstance()->ID, 31);
}

TEST(CPOSL, WritesTheTimesInExponentFormAndTranslatesThemAlike) {
  // Both locales run through the same steps: the key file must show the locale's separator, while
  // the controller lines expected below are identical with "." each time.
  for (const QLocale& loc : {QLocale::c(), QLocale(QLocale::German)}) {
    TScopedUserLocale scoped(loc);
    const QString sep = loc.decimalPoint();
    TStoreFile f;
    TpxCPOSL c;
    c.TFWrite(*f, "Cell");
    const QStringList keys = KeyLines(*f, "Cell");
    EXPECT_EQ(keys.mid(keys.indexOf("Lightsource=0") + 1),
              QStringList({"PhTime=15", "Current=90", "Before=10", "After=10",
                           "StimPeriod=2" + sep + "5000E-04", "OnTime=5" + sep + "0000E-05",
                           "GateStart=5" + sep + "1100E-05", "GateEnd=2" + sep + "4990E-04",
                           "PTenabled=0"}));
    auto store = f.Reread();
    TpxCPOSL r;
    r.TFRead(*store, "Cell");
    // Four decimals in exponent form are enough for these values to come back as the same singles,
    // so exact comparison is allowed.
    EXPECT_EQ(r.StimPeriod, 250e-6f);
    EXPECT_EQ(r.OnTime, 50e-6f);
    EXPECT_EQ(r.GateStart, 51.1e-6f);
    EXPECT_EQ(r.GateEnd, 249.9e-6f);

    TCommandFixture fx;
    c.ToLowLevel(3);
    EXPECT_EQ(c.QNLL, Echo("POSL-CB", {{0, "3"},   {1, "N"},    {2, "40.00"}, {3, "250"},
                                       {4, "10"},  {5, "10"},   {6, "2.00"},  {7, "15"},
                                       {8, "0"},   {9, "90"},   {10, "2.5000E-04"},
                                       {11, "5.0000E-05"}, {12, "5.1100E-05"},
                                       {13, "2.4990E-04"}}));
  }
}

TEST(CPOSL, ReadDefaultsOfAnEmptySection) {
  TStoreFile f("[Cell]\r\n");
  TpxCPOSL c;
  c.TFRead(*f, "Cell");
  // The times have no default of their own: an empty section gives 0, whereas the other cell falls
  // back to 1.0 and -3 for its pulses.
  EXPECT_EQ(c.StimPeriod, 0.0f);
  EXPECT_EQ(c.OnTime, 0.0f);
  EXPECT_EQ(c.GateStart, 0.0f);
  EXPECT_EQ(c.GateEnd, 0.0f);
  EXPECT_EQ(c.LightPower, 0.0f);
  EXPECT_EQ(c.Delay, 0);
  EXPECT_EQ(c.ChnOff, 0);
  EXPECT_EQ(c.PhTime, 0.0f);
  EXPECT_EQ(c.Temperature, 0.0f);
  EXPECT_FALSE(c.PTenabled);
  EXPECT_EQ(c.LType, 10);
}

TEST(CPOSL, LightSourceLettersWhateverTheHead) {
  TCommandFixture fx;
  const std::pair<int, const char*> cases[] = {{0, "N"}, {1, "L"},  {2, "I"},  {3, "C"},
                                               {4, "B"}, {9, "1"},  {10, "2"}, {11, "E"},
                                               {5, "$1"}, {8, "$1"}};
  // Runs the whole table under both head types with the same expected letters. Source 11 gives "E"
  // even with head type 0.
  for (TReaderSetupSource head : {&AutomatedHead, &ClassicHead}) {
    TScopedReaderSetup setup(head);
    for (const auto& [code, letter] : cases) {
      TpxCPOSL c;
      c.LightSource = uint8_t(code);
      c.ToLowLevel(1);
      ASSERT_GE(c.QNLL.size(), 3);
      EXPECT_EQ(c.QNLL[2], QString("p1 ") + letter) << code;
    }
  }
}

TEST(CPOSL, AssignCopiesItsNineFields) {
  TpxCPOSL s;
  s.LightPower = 12;
  s.ChnOff = 1;
  s.Delay = 2;
  s.PhTime = 3;
  s.StimPeriod = 4e-3f;
  // OnTime is a stored field in this cell, so Assign copies it, unlike the derived one of the same
  // name in the other cell.
  s.OnTime = 5e-4f;
  s.GateStart = 6e-4f;
  s.GateEnd = 7e-4f;
  s.PTenabled = true;
  // The name is not among the nine fields but is copied as well.
  s.Name = "POSL 125";
  TpxCPOSL d;
  d.Assign(s);
  EXPECT_EQ(d.LightPower, 12.0f);
  EXPECT_EQ(d.ChnOff, 1);
  EXPECT_EQ(d.Delay, 2);
  EXPECT_EQ(d.PhTime, 3.0f);
  EXPECT_EQ(d.StimPeriod, 4e-3f);
  EXPECT_EQ(d.OnTime, 5e-4f);
  EXPECT_EQ(d.GateStart, 6e-4f);
  EXPECT_EQ(d.GateEnd, 7e-4f);
  EXPECT_TRUE(d.PTenabled);
  EXPECT_EQ(d.Name, "POSL 125");
}

// ---------------------------------------------------------------------------------------------

TEST(PulsedOSL, RunningTime) {
  // Temperature / rate + High + PhTime is rounded, then 30 is added: 3 / 2 + 40 + 15 = 56.5 gives
  // 56 + 30 = 86. In the last case the quotient is about 1e60, and the result stops at the largest
  // int; the added 30 must not make it wrap.
  struct Case {
    float temp, rate, high, phTime;
    int seconds;
  } cases[] = {
      {0, 2, 40, 15, 85},        // as created
      {3, 2, 40, 15, 86},        // 56.5 rounds to 56 (halves to even)
      {1, 2, 40, 15, 86},        // 55.5 rounds to 56
      {125, 0, 40, 15, 85},      // a rate of 0 counts no heating time
      {0, 0, 40, 15, 85},
      {1e30f, 1e-30f, 0, 0, 2147483647},  // beyond the int range: clamped
  };
  for (const Case& k : cases) {
    TpxPOSL p;
    TpxCPOSL h;
    // Both cells get the same values, so a change to the estimate of one that misses the other
    // shows up here.
    p.Temperature = h.Temperature = k.temp;
    p.Rate = h.Rate = k.rate;
    p.High = h.High = k.high;
    p.PhTime = h.PhTime = k.phTime;
    EXPECT_EQ(p.RunningTime(), k.seconds) << k.temp << " " << k.rate;
    EXPECT_EQ(h.RunningTime(), k.seconds) << k.temp << " " << k.rate;
  }
}
