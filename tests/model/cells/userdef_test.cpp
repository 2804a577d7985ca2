// The user-defined cell: defaults, keys read and written (the second light source's key in any
// letter case), its translation from the user's command file with both parameter sets and
// letters, a command without its section, running time and Assign.
#include <gtest/gtest.h>

#include "model/cells/cell_test_support.h"
#include "model/cells/command_fixture.h"
#include "model/cells/userdef.h"

// Takes TpxUserDef through creation, the store, translation and copying. CommandNumber selects the
// section "UserDef" plus that number in USERQNLL.CMD in the program directory, and ToLowLevel
// fills the placeholders $0 to $20 of its lines: the sample number first, then the first parameter
// set, then the second. State lines come before them and do not depend on the section being found.
// TCommandFixture provides the program directory, so it has to exist before a cell is translated.
TEST(UserDef, CreationDefaults) {
  TpxUserDef c;
  EXPECT_EQ(c.ID, 20);
  EXPECT_EQ(c.Name, "User Def.");
  EXPECT_EQ(c.LType, 9);
  EXPECT_EQ(c.CommandNumber, 0);
  EXPECT_EQ(c.NPoints, 250);
  EXPECT_EQ(c.Low, 0.0f);
  EXPECT_EQ(c.High, 450.0f);
  EXPECT_EQ(c.Rate, 5.0f);
  EXPECT_EQ(c.Temperature, 0.0f);
  EXPECT_EQ(c.PhTime, 0.0f);
  EXPECT_EQ(c.LightSource, 0);
  EXPECT_EQ(c.LightPower, 90.0f);
  EXPECT_EQ(c.Delay, 0);
  EXPECT_EQ(c.ChnOff, 0);
  EXPECT_EQ(c.NPoints2, 0);
  EXPECT_EQ(c.Low2, 0.0f);
  EXPECT_EQ(c.High2, 0.0f);  // the read default is 450
  EXPECT_EQ(c.Rate2, 0.0f);  // the read default is 5
  EXPECT_EQ(c.An_Temp2, 0.0f);
  EXPECT_EQ(c.An_Time2, 0.0f);
  EXPECT_EQ(c.Lightsource2, 0);
  EXPECT_EQ(c.LightPower2, 90.0f);
  EXPECT_EQ(c.Delay2, 0);
  EXPECT_EQ(c.ChnOff2, 0);
  EXPECT_EQ(c.NewInstance()->ID, 20);
}

// The section holds nothing but an LType, so each other value checked is a read default. High2 and
// Rate2 become 450 and 5, although a new cell has 0 in both, and the stored LType of 4 gives way
// to the fixed 9.
TEST(UserDef, ReadDefaultsOfAnEmptySection) {
  TStoreFile f("[Cell]\r\nLType=4\r\n");
  TpxUserDef c;
  c.TFRead(*f, "Cell");
  EXPECT_EQ(c.CommandNumber, 0);
  EXPECT_EQ(c.PhTime, 0.0f);
  EXPECT_EQ(c.LightPower, 90.0f);
  EXPECT_EQ(c.Delay, 0);
  EXPECT_EQ(c.ChnOff, 0);
  EXPECT_EQ(c.NPoints2, 0);
  EXPECT_EQ(c.Low2, 0.0f);
  EXPECT_EQ(c.High2, 450.0f);
  EXPECT_EQ(c.Rate2, 5.0f);
  EXPECT_EQ(c.An_Temp2, 0.0f);
  EXPECT_EQ(c.An_Time2, 0.0f);
  EXPECT_EQ(c.Lightsource2, 0);
  EXPECT_EQ(c.LightPower2, 90.0f);
  EXPECT_EQ(c.Delay2, 0);
  EXPECT_EQ(c.ChnOff2, 0);
  EXPECT_EQ(c.LType, 9);
}

// Neighbouring keys carry different values, so two of them swapped in TFWrite or TFRead would
// show. Some keys are not named like their fields: An_Temp2 is stored as PhTemp2 and LightPower2
// as Power2.
TEST(UserDef, WriteAndReadBack) {
  TStoreFile f;
  TpxUserDef c;
  c.CommandNumber = 3;
  c.PhTime = 1.5f;
  c.LightPower = 70;
  c.Delay = 4;
  c.ChnOff = 5;
  c.NPoints2 = 6;
  c.Low2 = 7;
  c.High2 = 8;
  c.Rate2 = 9;
  c.An_Temp2 = 10;
  c.An_Time2 = 11;
  c.Lightsource2 = 6;
  c.LightPower2 = 12;
  c.Delay2 = 13;
  c.ChnOff2 = 14;
  c.TFWrite(*f, "Cell");
  // The common keys end with "Lightsource=0"; what follows are the keys this cell adds, in the
  // order they are written.
  const QStringList keys = KeyLines(*f, "Cell");
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource=0") + 1),
            QStringList({"CommandNumber=3", "PhTime=1.5", "Power=70", "Delay=4", "ChnOff=5",
                         "NPoints2=6", "Low2=7", "High2=8", "Rate2=9", "PhTemp2=10", "PhTime2=11",
                         "Lightsource2=6", "Power2=12", "Delay2=13", "ChnOff2=14"}));
  // Reading goes through a second store, so the values must come from the written text.
  auto store = f.Reread();
  TpxUserDef r;
  r.TFRead(*store, "Cell");
  EXPECT_EQ(r.CommandNumber, 3);
  EXPECT_EQ(r.PhTime, 1.5f);
  EXPECT_EQ(r.LightPower, 70.0f);
  EXPECT_EQ(r.Delay, 4);
  EXPECT_EQ(r.ChnOff, 5);
  EXPECT_EQ(r.NPoints2, 6);
  EXPECT_EQ(r.Low2, 7.0f);
  EXPECT_EQ(r.High2, 8.0f);
  EXPECT_EQ(r.Rate2, 9.0f);
  EXPECT_EQ(r.An_Temp2, 10.0f);
  EXPECT_EQ(r.An_Time2, 11.0f);
  EXPECT_EQ(r.Lightsource2, 6);
  EXPECT_EQ(r.LightPower2, 12.0f);
  EXPECT_EQ(r.Delay2, 13);
  EXPECT_EQ(r.ChnOff2, 14);
}

// TFWrite spells the key "Lightsource2", with a small s. A section with the other spelling must
// still be found, or the value would silently fall back to 0.
TEST(UserDef, SecondLightSourceKeyMatchesWithoutCase) {
  TStoreFile f("[Cell]\r\nLightSource2=6\r\n");
  TpxUserDef c;
  c.TFRead(*f, "Cell");
  EXPECT_EQ(c.Lightsource2, 6);
}

// CommandNumber keeps its 0, which selects UserDef0. Nearly each placeholder gets a value of its
// own, so a shifted number shows up.
TEST(UserDef, TranslationFromTheUserFile) {
  TCommandFixture fx;
  TpxUserDef c;
  c.ChnOff = 10;
  c.NPoints2 = 11;
  c.Low2 = 12.125f;    // fixed 3.2: halves away from zero
  c.High2 = 1000;      // fixed 3.2 overflows to the exponent form
  c.Rate2 = 0.5f;
  // Formatting takes this half up to 161, whereas RunningTime rounds halves to the even number.
  c.An_Temp2 = 160.5f; // fixed 3.0
  c.An_Time2 = 20;
  c.Lightsource2 = 5;
  c.LightPower2 = 9.5f;
  c.Delay2 = 19;
  c.ChnOff2 = 20;
  c.Temperature = 125;
  c.PhTime = 10;
  c.LightSource = 6;
  c.Delay = 9;
  c.ToLowLevel(2);
  EXPECT_EQ(c.QNLL,
            Echo("UserDef0", {{0, "2"},     {1, "250"},   {2, "0.00"},  {3, "450.00"},
                              {4, "5.00"},  {5, "125"},   {6, "10"},    {7, "G"},
                              {8, "90.00"}, {9, "9"},     {10, "10"},   {11, "11"},
                              {12, "12.10"}, {13, "1E03"}, {14, "0.50"}, {15, "161"},
                              {16, "20"},   {17, "W"},    {18, "9.50"}, {19, "19"},
                              {20, "20"}}));
}

// Numbers of two digits must be matched whole. If $2 were replaced inside $20, the line would
// begin with "X 0.000" instead of "X 7". The order of placeholders in the line is free, and the
// key "L1" does not reach the output.
TEST(UserDef, TheSpecimenLineOfTwoPlaceholders) {
  TCommandFixture fx;
  // This replaces the fixture's command file, so it must happen before ToLowLevel reads it.
  TTempMachine::WriteFile(fx.ProgramDir() + "/USERQNLL.CMD", "[UserDef5]\r\nL1=X $20 $2 $1\r\n");
  TpxUserDef c;
  c.CommandNumber = 5;
  c.ChnOff2 = 7;
  c.Low = 0;
  c.NPoints = 250;
  c.ToLowLevel(1);
  EXPECT_EQ(c.QNLL, QStringList({"X 7 0.00 250"}));
}

// The letters are not those of TOL: codes 5 and 6 give W and G here, while 9 has none.
TEST(UserDef, LettersOfBothLightSources) {
  TCommandFixture fx;
  const std::pair<int, const char*> cases[] = {{0, "N"}, {1, "L"}, {2, "I"},  {3, "C"},
                                               {4, "B"}, {11, "B"}, {5, "W"}, {6, "G"},
                                               {7, nullptr}, {9, nullptr}};
  for (const auto& [code, letter] : cases) {
    TpxUserDef c;
    c.LightSource = uint8_t(code);
    c.Lightsource2 = code;
    c.ToLowLevel(1);
    // One line for the section name and 21 for $0 to $20. The check stops the test before the
    // indexes below could run past the end.
    ASSERT_EQ(c.QNLL.size(), 22);
    EXPECT_EQ(c.QNLL[8], QString("p7 ") + (letter ? letter : "$7")) << code;
    // An unknown second source leaves "$17" whole, not filled by the later "$1".
    EXPECT_EQ(c.QNLL[18], QString("p17 ") + (letter ? letter : "$17")) << code;
  }
}

// A missing section or file is no error: the cell adds no lines of its own. The nitrogen line
// remains because it comes from the cell's state settings, not from the user's file.
TEST(UserDef, ACommandWithoutItsSectionGivesOnlyTheStateLines) {
  TCommandFixture fx;
  TpxUserDef c;
  c.CommandNumber = 42;
  c.Nitrogen.snFlow = 2;
  c.Nitrogen.nSeconds = 30;
  c.ToLowLevel(1);
  EXPECT_EQ(c.QNLL, Echo("NITROGENON", {{1, "30"}}));
  // Without the file at all.
  QFile::remove(fx.ProgramDir() + "/USERQNLL.CMD");
  TpxUserDef d;
  d.ToLowLevel(1);
  EXPECT_TRUE(d.QNLL.isEmpty());
}

// The time is PhTime plus An_Time2 plus 30 s, so 10 + 20 + 30 = 60; the ramp to High does not
// count. Halves go to the even number: 0.5 adds nothing, and both 1.5 and 2.5 add 2.
TEST(UserDef, RunningTime) {
  struct Case {
    float phTime, anTime2;
    int seconds;
  } cases[] = {{0, 0, 30}, {10, 20, 60}, {0.5f, 0, 30}, {1.5f, 0, 32}, {2.5f, 0, 32}};
  for (const Case& k : cases) {
    TpxUserDef c;
    c.PhTime = k.phTime;
    c.An_Time2 = k.anTime2;
    EXPECT_EQ(c.RunningTime(), k.seconds) << k.phTime;
  }
}

// Comparing the written text covers the fields that TFWrite stores. A new field is covered only
// once it is written and has a value here that differs from a new cell's.
TEST(UserDef, AssignCopiesEveryField) {
  TStoreFile f("[Cell]\r\nCommandNumber=3\r\nPhTime=1\r\nPower=2\r\nDelay=3\r\nChnOff=4\r\n"
               "NPoints2=5\r\nLow2=6\r\nHigh2=7\r\nRate2=8\r\nPhTemp2=9\r\nPhTime2=10\r\n"
               "Lightsource2=11\r\nPower2=12\r\nDelay2=13\r\nChnOff2=14\r\n");
  TpxUserDef s;
  s.TFRead(*f, "Cell");
  TpxUserDef d;
  d.Assign(s);
  TStoreFile a, b;
  s.TFWrite(*a, "Cell");
  d.TFWrite(*b, "Cell");
  EXPECT_EQ(a.Written(), b.Written());
}
