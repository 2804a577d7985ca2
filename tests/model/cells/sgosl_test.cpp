// The single-grain OSL cells, at constant power and with a power ramp: defaults, keys read and
// written, translations (with and without locating the disc, each laser), formats, running
// times and Assign.
#include <gtest/gtest.h>

#include <typeinfo>

#include "model/cells/cell_test_support.h"
#include "model/cells/command_fixture.h"
#include "model/cells/sgosl.h"

// ---------------------------------------------------------------------------------------------
// Single-grain OSL at constant power

TEST(SGOSL, CreationDefaults) {
  TpxSGOSL c;
  EXPECT_EQ(c.ID, 19);
  EXPECT_EQ(c.Name, "SG OSL");
  EXPECT_EQ(c.LType, 1);
  EXPECT_EQ(c.LightSource, 6);
  EXPECT_EQ(c.High, 1.0f);
  EXPECT_EQ(c.NPoints, 60);
  EXPECT_EQ(c.ChnOn, 50);
  EXPECT_EQ(c.LightPower, 90.0f);
  EXPECT_EQ(c.Delay, 5);
  EXPECT_EQ(c.ChnOff, 5);
  EXPECT_EQ(c.PhTime, 15.0f);
  EXPECT_EQ(c.Temperature, 125.0f);
  EXPECT_EQ(c.Rate, 2.0f);
  EXPECT_EQ(c.FirstGrain, 1);
  EXPECT_EQ(c.LastGrain, 100);
  EXPECT_FALSE(c.bFDbefore);
  EXPECT_EQ(c.DUnit, 0);
  EXPECT_EQ(c.NewInstance()->ID, 19);
}

TEST(SGOSL, WriteAndReadBack) {
  TStoreFile f;
  TpxSGOSL c;
  c.PhTime = 12;
  c.ChnOn = 40;
  c.ChnOff = 3;
  c.Delay = 2;
  c.LightPower = 80;
  c.FirstGrain = 5;
  c.LastGrain = 50;
  c.bFDbefore = true;
  c.Temperature = 100;
  c.TFWrite(*f, "Cell");
  const QStringList keys = KeyLines(*f, "Cell");
  // The comparison starts after the Lightsource line and is strict about order. Delay is stored as
  // Before, ChnOff as After, ChnOn as On and LightPower as Current. If the Lightsource line were
  // absent, indexOf would give -1 and the whole list would be compared.
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource=6") + 1),
            QStringList({"PhTime=12", "FirstGrain=5", "LastGrain=50", "Current=80", "Before=2",
                         "After=3", "On=40", "FDbefore=1"}));
  auto store = f.Reread();
  // The values written differ from the creation values, so a key that is not read shows up here.
  // LightSource is 6 in both, but checking it still counts, because a missing command key reads as
  // 0.
  TpxSGOSL r;
  r.TFRead(*store, "Cell");
  EXPECT_EQ(r.PhTime, 12.0f);
  EXPECT_EQ(r.ChnOn, 40);
  EXPECT_EQ(r.ChnOff, 3);
  EXPECT_EQ(r.Delay, 2);
  EXPECT_EQ(r.LightPower, 80.0f);
  EXPECT_EQ(r.FirstGrain, 5);
  EXPECT_EQ(r.LastGrain, 50);
  EXPECT_TRUE(r.bFDbefore);
  EXPECT_EQ(r.Temperature, 100.0f);
  EXPECT_EQ(r.LightSource, 6);
}

TEST(SGOSL, ReadDefaultsOfAnEmptySection) {
  TStoreFile f("[Cell]\r\nRI_An_Temp=60\r\nRI_An_Time=8\r\n");
  TpxSGOSL c;
  c.TFRead(*f, "Cell");
  EXPECT_EQ(c.Temperature, 60.0f);
  // With no PhTime key in the section, the hold time comes from RI_An_Time.
  EXPECT_EQ(c.PhTime, 8.0f);
  EXPECT_EQ(c.FirstGrain, 1);
  EXPECT_EQ(c.LastGrain, 100);
  EXPECT_EQ(c.LightPower, 90.0f);
  EXPECT_EQ(c.Delay, 5);
  EXPECT_EQ(c.ChnOff, 5);
  EXPECT_EQ(c.ChnOn, 50);
  EXPECT_FALSE(c.bFDbefore);
  EXPECT_EQ(c.LightSource, 0);  // the command key's default
  // Reading replaces the creation value even when the key is missing: Rate goes from 2 to 5, while
  // the grain range, light power and channels have the same default in both places.
  EXPECT_EQ(c.Rate, 5.0f);
}

TEST(SGOSL, TranslationAsCreated) {
  TCommandFixture fx;
  TpxSGOSL c;
  c.ToLowLevel(12);
  EXPECT_EQ(c.QNLL, Echo("SGOSL", {{0, "12"}, {1, "1"},    {2, "100"}, {3, "1.0"}, {4, "60"},
                                   {5, "2.00"}, {6, "125"}, {7, "15"},  {8, "90"},  {9, "5"},
                                   {10, "5"},  {11, "50"},  {12, "G"}}));
  EXPECT_EQ(c.LType, 1);
}

TEST(SGOSL, SectionAndLaserCases) {
  TCommandFixture fx;
  struct Case {
    int lightSource;
    bool fd;
    const char* section;
    const char* letter;
    int lType;
  } cases[] = {
      {6, false, "SGOSL", "G", 1},
      {7, false, "SGOSL", "A", 2},
      {6, true, "SGOSL2", "G", 1},
      {4, false, "SGOSL", nullptr, 2},  // no laser: "$12" stays as it is
      {0, false, "SGOSL", nullptr, 2},
  };
  for (const Case& k : cases) {
    TpxSGOSL c;
    c.LightSource = uint8_t(k.lightSource);
    c.bFDbefore = k.fd;
    c.ToLowLevel(1);
    // ASSERT stops the test here, because index 13 below would be out of range in a shorter list:
    // the section name takes index 0, and placeholders 0 to 12 take 1 to 13.
    ASSERT_EQ(c.QNLL.size(), 14);
    EXPECT_EQ(c.QNLL[0], k.section);
    // A code without a letter leaves its placeholder whole (the start check refuses the cell),
    // not filled by the first grain's number.
    EXPECT_EQ(c.QNLL[13], QString("p12 ") + (k.letter ? k.letter : "$12")) << k.lightSource;
    // Placeholder 1 is also the start of placeholder 12. If filling it reached into an unfilled
    // "$12", the last line would read "p12 12".
    EXPECT_EQ(c.QNLL[2], "p1 1");
    // ToLowLevel sets LType from the light source: 6 keeps the 1 of creation, and the other codes
    // here give 2, with or without a letter.
    EXPECT_EQ(c.LType, k.lType);
  }
}

TEST(SGOSL, PowerAndTimeFormats) {
  TCommandFixture fx;
  TpxSGOSL c;
  c.LightPower = 100;   // fixed 2.0
  c.High = 0.25f;       // fixed 5.1, half away from zero
  c.Rate = 10;          // fixed 4.2
  c.Temperature = 12.5f;
  c.ToLowLevel(1);
  EXPECT_EQ(c.QNLL[9], "p8 1E2");
  EXPECT_EQ(c.QNLL[4], "p3 0.3");
  EXPECT_EQ(c.QNLL[6], "p5 10.00");
  // The temperature is written without decimals, and its half is not rounded away from zero as
  // that of High is: 12.5 gives 12, not 13.
  EXPECT_EQ(c.QNLL[7], "p6 12");
}

TEST(SGOSL, RunningTime) {
  struct Case {
    int first, last;
    float temp, rate, high;
    // The expected value is the rounded sum plus a fixed 30 s: 498 + 30 = 528 and 111 + 30 = 141.
    // The single-grain row settles the rounding, since 200.5 gives 200 to even but 201 away from
    // zero.
    int seconds;
  } cases[] = {
      {1, 100, 125, 2, 1, 528},  // round(62.5 + 120 + 15 + 300) = 498 (halves to even)
      {5, 5, 125, 2, 1, 230},    // one grain: round(62.5 + 135 + 3) = 200
      {1, 100, 125, 0, 1, 465},  // rate 0: no heating time
      {10, 1, 0, 2, 1, 141},     // a reversed range counts -8 grains: 120 + 15 - 24 = 111
  };
  for (const Case& k : cases) {
    TpxSGOSL c;
    c.FirstGrain = k.first;
    c.LastGrain = k.last;
    c.Temperature = k.temp;
    c.Rate = k.rate;
    c.High = k.high;
    EXPECT_EQ(c.RunningTime(), k.seconds) << k.first << ".." << k.last << " rate " << k.rate;
  }
}

TEST(SGOSL, AssignCopiesItsFields) {
  TpxSGOSL s;
  s.PhTime = 1;
  s.ChnOn = 2;
  s.Delay = 3;
  s.ChnOff = 4;
  s.LightPower = 5;
  s.FirstGrain = 6;
  s.LastGrain = 7;
  s.bFDbefore = true;
  s.High = 2.5f;
  TpxSGOSL d;
  d.Assign(s);
  EXPECT_EQ(d.PhTime, 1.0f);
  EXPECT_EQ(d.ChnOn, 2);
  EXPECT_EQ(d.Delay, 3);
  EXPECT_EQ(d.ChnOff, 4);
  EXPECT_EQ(d.LightPower, 5.0f);
  EXPECT_EQ(d.FirstGrain, 6);
  EXPECT_EQ(d.LastGrain, 7);
  EXPECT_TRUE(d.bFDbefore);
  EXPECT_EQ(d.High, 2.5f);
  TpxSGLMOSL other;
  // The argument type admits other cells, but Assign accepts its own kind and throws std::bad_cast
  // on a mismatch, here even for the closely related ramp cell.
  EXPECT_THROW(d.Assign(other), std::bad_cast);
}

// ---------------------------------------------------------------------------------------------
// Single-grain LM-OSL

TEST(SGLMOSL, CreationDefaults) {
  TpxSGLMOSL c;
  EXPECT_EQ(c.ID, 21);
  EXPECT_EQ(c.Name, "SG LM-OSL");
  EXPECT_EQ(c.LType, 8);
  EXPECT_EQ(c.LightSource, 6);
  EXPECT_EQ(c.Low, 0.0f);
  EXPECT_EQ(c.High, 100.0f);
  EXPECT_EQ(c.HeatRate, 2.0f);
  EXPECT_EQ(c.NPoints, 50);
  EXPECT_EQ(c.PhTime, 15.0f);
  EXPECT_EQ(c.Temperature, 125.0f);
  EXPECT_EQ(c.Rate, 1.0f);
  EXPECT_EQ(c.FirstGrain, 1);
  EXPECT_EQ(c.LastGrain, 100);
  EXPECT_EQ(c.NewInstance()->ID, 21);
}

TEST(SGLMOSL, WriteAndReadBackKeepsRateThroughTheCommandKey) {
  TStoreFile f;
  TpxSGLMOSL c;
  c.Rate = 3;
  c.HeatRate = 4;
  c.PhTime = 6;
  c.FirstGrain = 2;
  c.LastGrain = 20;
  c.LightPower = 77;
  c.TFWrite(*f, "Cell");
  const QStringList keys = KeyLines(*f, "Cell");
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource=6") + 1),
            QStringList({"PhTime=6", "Time=3", "HeatRate=4", "FirstGrain=2", "LastGrain=20"}));
  auto store = f.Reread();
  TpxSGLMOSL r;
  r.TFRead(*store, "Cell");
  // This 3 is not taken from Time=3: the next test reads a section with only that key and gets 5.
  // The rate returns through the command key, so a section without it loses the rate.
  EXPECT_EQ(r.Rate, 3.0f);
  EXPECT_EQ(r.HeatRate, 4.0f);
  EXPECT_EQ(r.PhTime, 6.0f);
  EXPECT_EQ(r.FirstGrain, 2);
  EXPECT_EQ(r.LastGrain, 20);
  EXPECT_EQ(r.LightPower, 0.0f);  // neither written nor read
}

TEST(SGLMOSL, ASectionWithOnlyTimeReadsTheCommandRate) {
  TStoreFile f("[Cell]\r\nTime=3\r\n");
  TpxSGLMOSL c;
  c.TFRead(*f, "Cell");
  EXPECT_EQ(c.Rate, 5.0f);
  EXPECT_EQ(c.HeatRate, 5.0f);  // read default; creation has 2
  EXPECT_EQ(c.FirstGrain, 1);
  EXPECT_EQ(c.LastGrain, 100);
  EXPECT_EQ(c.PhTime, 0.0f);
}

TEST(SGLMOSL, TranslationAsCreated) {
  TCommandFixture fx;
  TpxSGLMOSL c;
  c.ToLowLevel(4);
  // The order differs from the constant-power cell: the laser letter is placeholder 1 and the
  // grain range comes last, as 9 and 10. Since "$10" begins with "$1", filling the letter into it
  // would give "G0" instead of 100.
  EXPECT_EQ(c.QNLL, Echo("SGLMOSL", {{0, "4"},    {1, "G"},   {2, "1"},   {3, "50"},
                                     {4, "0.0"},  {5, "100.0"}, {6, "2.00"}, {7, "125"},
                                     {8, "15"},   {9, "1"},   {10, "100"}}));
  EXPECT_EQ(c.LType, 8);
}

TEST(SGLMOSL, LaserCases) {
  TCommandFixture fx;
  const std::tuple<int, const char*, int> cases[] = {{6, "G", 8}, {7, "A", 7}, {2, "$1", 7}};
  for (const auto& [ls, letter, lType] : cases) {
    TpxSGLMOSL c;
    c.LightSource = uint8_t(ls);
    c.ToLowLevel(1);
    EXPECT_EQ(c.QNLL[2], QString("p1 ") + letter);
    EXPECT_EQ(c.LType, lType);
  }
}

TEST(SGLMOSL, RunningTime) {
  struct Case {
    float temp, heatRate, rate;
    int first, last;
    // The fixed 30 s come on top of the rounded sum here too: 138 + 30 = 168. Rate is the light
    // time of a grain, not a heating rate, and each grain costs Rate + 2 seconds: 2.5 for one
    // grain at 0.5, 300 for a hundred at 1.
    int seconds;
  } cases[] = {
      {125, 2, 1, 1, 100, 528},
      {125, 0, 1, 1, 100, 465},  // heating rate 0: no heating time
      {0, 2, 0.5f, 1, 1, 168},   // 120 + 15 + 2.5 = 137.5 -> 138
  };
  for (const Case& k : cases) {
    TpxSGLMOSL c;
    c.Temperature = k.temp;
    c.HeatRate = k.heatRate;
    c.Rate = k.rate;
    c.FirstGrain = k.first;
    c.LastGrain = k.last;
    EXPECT_EQ(c.RunningTime(), k.seconds) << k.heatRate;
  }
}

TEST(SGLMOSL, AssignCopiesItsFields) {
  TpxSGLMOSL s;
  s.PhTime = 1;
  // LightPower is not kept in a sequence file for this kind, but Assign must still copy it.
  s.LightPower = 2;
  s.FirstGrain = 3;
  s.LastGrain = 4;
  s.HeatRate = 5;
  s.Rate = 6;
  TpxSGLMOSL d;
  d.Assign(s);
  EXPECT_EQ(d.PhTime, 1.0f);
  EXPECT_EQ(d.LightPower, 2.0f);
  EXPECT_EQ(d.FirstGrain, 3);
  EXPECT_EQ(d.LastGrain, 4);
  EXPECT_EQ(d.HeatRate, 5.0f);
  EXPECT_EQ(d.Rate, 6.0f);
}
