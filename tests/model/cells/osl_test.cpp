// OSL, LM-OSL, time-resolved OSL and RL: sections, lines after exchange, running times, keys.
#include <gtest/gtest.h>

#include "model/errors.h"
#include "model/cells/osl.h"
#include "model/store/section.h"
#include "platform/numfmt.h"
#include "support/test_support.h"
#include "model/cells/command_fixture.h"

namespace {

// Builds OSL, LM-OSL, time-resolved and RL cells, changes their fields and compares what comes
// out: translated command lines, estimated seconds and the keys in a section store. Translation
// goes through Lines, which clears the shared translation state, runs ToLowLevel and hands back
// the cell's QNLL. The key tests write with TFWrite, read into a second cell with TFRead, then
// read hand-written sections to pin down what missing keys give. gSetup is shared: TSetup fills it
// and installs a source that returns it, so a head type holds while a TSetup lives.
TReaderSetup gSetup;

// Installs a reader set-up for the translation while it lives.
class TSetup {
public:
  // The lambda captures nothing and reads gSetup when it is called, so the values must sit outside
  // the object and outlive the constructor.
  TSetup(int headType, bool rlHeater) {
    gSetup = {headType, rlHeater};
    SetReaderSetupSource([] { return gSetup; });
  }
  // Clears the source instead of putting an earlier one back, so two TSetup objects must not
  // overlap: the end of the inner one would leave the outer one without a set-up.
  ~TSetup() { SetReaderSetupSource(nullptr); }
};

// The reset comes first so that an earlier translation in the same test has no influence. One line
// stands before the parameters, so parameter n is at index n + 1: "p1" is element 2, "p11" element
// 12. ToLowLevel works on the caller's cell, which is why tests can look at LType afterwards.
QStringList Lines(TpxCO& co, int sample = 4) {
  TTranslationState::Current().Reset();
  co.ToLowLevel(sample);
  return co.QNLL;
}

}  // namespace

TEST(OSL, AsCreated) {
  TCommandFixture fx;
  TpxOSL osl;
  EXPECT_EQ(osl.ID, 7);
  EXPECT_EQ(osl.Name, "OSL");
  EXPECT_EQ(osl.SectionName(), "OSL2");
  // p3 is the 230 points plus 10 channels before and 10 after, 250 in total; p11 is the time per
  // channel, 40 / 250 = 0.160.
  EXPECT_EQ(Lines(osl), Echo("OSL2", {{0, "4"}, {1, "N"}, {2, "40.000"}, {3, "250"}, {4, "2.00"},
                                      {5, "15"}, {6, "0"}, {7, "90.0"}, {8, "10"}, {9, "10"},
                                      {10, "230"}, {11, "0.160"}, {12, "0"}, {13, "0.0"}}));
  // Heating 0 / 2, stimulation 40, hold 15 and a fixed 30 add up to 85.
  EXPECT_EQ(osl.RunningTime(), 85);
  EXPECT_EQ(osl.LType, 1);
}

TEST(OSL, SectionChoice) {
  // A Delay or ChnOff other than 0, even -1, gives the digit 2 and outranks flash heat; otherwise
  // flash heat gives 1 and its absence 0. DUnit adds "E" at 100 and 150, "S" at 210 and 254, and
  // nothing at 0, 99 and 255. "OSL1" takes no letter: with 150 and no extra channels it stays
  // "OSL1", while the same unit with a delay of 5 gives "OSLE2".
  struct Case {
    int delay, chnOff;
    bool flash;
    int unit;
    const char* section;
  } cases[] = {
      {10, 10, false, 0, "OSL2"},  {0, 5, false, 255, "OSL2"}, {5, 0, true, 150, "OSLE2"},
      {1, 0, false, 210, "OSLS2"}, {0, 0, true, 150, "OSL1"},  {0, 0, true, 220, "OSL1"},
      {0, 0, false, 99, "OSL0"},   {0, 0, false, 100, "OSLE0"}, {0, 0, false, 254, "OSLS0"},
      {-1, 0, false, 0, "OSL2"},
  };
  for (const Case& c : cases) {
    TpxOSL osl;
    osl.Delay = c.delay;
    osl.ChnOff = c.chnOff;
    osl.bFlashHeat = c.flash;
    osl.DUnit = uint8_t(c.unit);
    EXPECT_EQ(osl.SectionName(), c.section) << c.delay << " " << c.chnOff << " " << c.unit;
  }
}

TEST(OSL, FlashHeatWithoutExtraChannelsLeavesTheirPlaceholders) {
  TCommandFixture fx;
  TpxOSL osl;
  osl.Delay = 0;
  osl.ChnOff = 0;
  osl.bFlashHeat = true;
  osl.DUnit = 150;
  osl.LightSource = 2;
  // With no extra channels the 23 is spread over the 230 points alone, which gives 0.100 in p11.
  osl.High = 23;
  // $8 to $10 stay as they are (the light-source letter's "$1" leaves "$10" alone).
  EXPECT_EQ(Lines(osl), Echo("OSL1", {{0, "4"}, {1, "I"}, {2, "23.000"}, {3, "230"}, {4, "2.00"},
                                      {5, "15"}, {6, "0"}, {7, "90.0"}, {8, "$8"}, {9, "$9"},
                                      {10, "$10"}, {11, "0.100"}, {12, "0"}, {13, "0.0"}}));
  EXPECT_EQ(osl.LType, 2);  // IR LEDs
}

TEST(OSL, LettersByHeadType) {
  TCommandFixture fx;
  // Source 11 is tried with both heads: "E" for head type 1, "B" for 0. Codes 5 and 7 have no
  // letter, so the placeholder "$1" stays in the line.
  struct Case {
    int source, head;
    const char* letter;
  } cases[] = {{11, 1, "E"}, {11, 0, "B"}, {8, 0, "S"}, {9, 0, "1"}, {10, 2, "2"},
               {3, 0, "C"},  {1, 0, "L"},  {4, 1, "B"}, {5, 0, "$1"}, {7, 1, "$1"}};
  for (const Case& c : cases) {
    TSetup setup(c.head, false);
    TpxOSL osl;
    osl.LightSource = uint8_t(c.source);
    EXPECT_EQ(Lines(osl)[2], QString("p1 ") + c.letter) << c.source << " head " << c.head;
    EXPECT_EQ(osl.LType, c.source == 2 ? 2 : 1);
  }
}

TEST(OSL, ZeroRateAndZeroChannelsGiveNumbers) {
  TCommandFixture fx;
  TpxOSL osl;
  // With no points and no extra channels the time per channel would be 40 / 0, and with a rate of
  // 0 the heating 125 / 0. Both must come out as plain numbers, because the lines are text for the
  // controller.
  osl.NPoints = 0;
  osl.Delay = 0;
  osl.ChnOff = 0;
  osl.Rate = 0;
  osl.Temperature = 125;
  const QStringList lines = Lines(osl);
  EXPECT_EQ(lines[12], "p11 0.000");
  EXPECT_EQ(lines[5], "p4 0.00");
  EXPECT_FALSE(lines.join(' ').contains("INF") || lines.join(' ').contains("NAN"));
  EXPECT_EQ(osl.RunningTime(), 85);  // no heating term
}

TEST(OSL, KeysRoundTripAndFallbacks) {
  TTempMachine m;
  TpxSection store(m.Path("s.seq"));
  TpxOSL osl;
  osl.Temperature = 125;
  osl.PhTime = 12.5f;
  osl.LightPower = 80;
  osl.bFlashHeat = true;
  osl.Delay = 3;
  osl.ChnOff = 4;
  osl.FocWL = 500;
  osl.FocHeight = 2;
  osl.TFWrite(store, "C");
  QStringList keys = store.Idents("C");
  // The list is cut after "Lightsource", so the comparison covers the cell's own keys and their
  // order.
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource") + 1),
            (QStringList{"PhTime", "Current", "FlashHeat", "Before", "After", "FocusWL",
                         "FocusHeight"}));
  TpxOSL back;
  back.TFRead(store, "C");
  EXPECT_EQ(back.Temperature, 125);
  EXPECT_EQ(back.PhTime, 12.5f);
  EXPECT_EQ(back.LightPower, 80);
  EXPECT_TRUE(back.bFlashHeat);
  EXPECT_EQ(back.Delay, 3);
  EXPECT_EQ(back.ChnOff, 4);
  EXPECT_EQ(back.FocWL, 500);
  EXPECT_EQ(back.FocHeight, 2);

  // DUnit decides which pair of keys ends the section: at 230 "Grating" and "Wavelength" are
  // written, and "FocusWL" must be gone.
  osl.DUnit = 230;
  osl.Grating = 2;
  osl.Wavelength = 410;
  osl.TFWrite(store, "S");
  keys = store.Idents("S");
  EXPECT_EQ(keys.mid(keys.size() - 2), (QStringList{"Grating", "Wavelength"}));
  EXPECT_FALSE(keys.contains("FocusWL"));
  back.TFRead(store, "S");
  EXPECT_EQ(back.Grating, 2);
  EXPECT_EQ(back.Wavelength, 410);

  // Without "Temperature" and "PhTime" the run information's anneal values count.
  store.WriteString("Old", "RI_An_Temp", "160");
  store.WriteString("Old", "RI_An_Time", "10");
  back.TFRead(store, "Old");
  EXPECT_EQ(back.Temperature, 160);
  EXPECT_EQ(back.PhTime, 10);
  // A negative temperature counts as missing, so the 160 of the run information is used again.
  store.WriteString("Old", "Temperature", "-5");
  back.TFRead(store, "Old");
  EXPECT_EQ(back.Temperature, 160);
  store.WriteString("Old", "Temperature", "75");
  back.TFRead(store, "Old");
  EXPECT_EQ(back.Temperature, 75);
  // A section without keys does not leave the earlier values or the creation values in place:
  // Temperature falls from 75 to 0 and Delay reads 0, not 10.
  back.TFRead(store, "Empty");
  EXPECT_EQ(back.Temperature, 0);
  EXPECT_EQ(back.LightPower, 0);
  EXPECT_EQ(back.Delay, 0);
  EXPECT_EQ(back.FocWL, 340);
  // Text that is no number raises an error; it is not replaced by the default.
  store.WriteString("Bad", "Current", "x");
  EXPECT_THROW(back.TFRead(store, "Bad"), EConvertError);

  TpxOSL copy;
  copy.Assign(osl);
  EXPECT_EQ(copy.PhTime, 12.5f);
  EXPECT_EQ(copy.Grating, 2);
  EXPECT_EQ(copy.Wavelength, 410);
  EXPECT_TRUE(copy.bFlashHeat);
}

TEST(RampOSL, AsCreatedLettersAndRunningTime) {
  TCommandFixture fx;
  TpxRampOSL lm;
  EXPECT_EQ(lm.ID, 18);
  EXPECT_EQ(lm.Name, "LM-OSL");
  // 125 / 2 for heating, 100 for the ramp and 15 for the hold make 177.5, which rounds to 178.
  EXPECT_EQ(lm.RunningTime(), 208);  // round(177.5) + 30, halves to even
  EXPECT_EQ(Lines(lm), Echo("RAMPOSL", {{0, "4"}, {1, "N"}, {2, "100.0"}, {3, "250"}, {4, "0"},
                                        {5, "100"}, {6, "2.00"}, {7, "125"}, {8, "15"}}));
  EXPECT_EQ(lm.LType, 8);
  struct Case {
    int source, head;
    const char* letter;
    int lType;
  } cases[] = {{2, 0, "IR", 7}, {4, 0, "BR", 8}, {11, 1, "ER", 8}, {11, 0, "BR", 8},
               {1, 0, "$1", 8}};
  // One cell serves all cases, so LType must go from 7 back to 8: translation sets it anew for
  // each light source.
  for (const Case& c : cases) {
    TSetup setup(c.head, false);
    lm.LightSource = uint8_t(c.source);
    EXPECT_EQ(Lines(lm)[2], QString("p1 ") + c.letter) << c.source;
    EXPECT_EQ(lm.LType, c.lType);
  }
  lm.Rate = 1234567.8f;  // fixed 7.1 of a single
  lm.Low = 2.5f;         // round: halves to even
  lm.High = 3.5f;
  const QStringList lines = Lines(lm);
  // Seven significant digits are kept, so 1234567.8 becomes 1234568 before the one decimal is
  // added.
  EXPECT_EQ(lines[3], "p2 1234568.0");
  EXPECT_EQ(lines[5], "p4 2");
  EXPECT_EQ(lines[6], "p5 4");
}

TEST(RampOSL, KeysAndZeroHeatingRate) {
  TTempMachine m;
  TpxSection store(m.Path("s.seq"));
  TpxRampOSL lm;
  lm.PhTime = 20;
  lm.HeatRate = 4;
  lm.bFlashHeat = true;
  lm.TFWrite(store, "C");
  QStringList keys = store.Idents("C");
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource") + 1),
            (QStringList{"ID", "HeatRate", "PreHeatTime", "FlashHeat"}));
  EXPECT_EQ(store.ReadString("C", "ID", ""), "18");
  TpxRampOSL back;
  back.TFRead(store, "C");
  EXPECT_EQ(back.PhTime, 20);
  EXPECT_EQ(back.HeatRate, 4);
  EXPECT_TRUE(back.bFlashHeat);
  EXPECT_EQ(back.Temperature, 125);

  // A section without "HeatRate" reads 0: the estimate leaves the heating out.
  store.WriteString("Old", "PreHeat", "100");
  store.WriteString("Old", "PreHeatTime", "10");
  back.TFRead(store, "Old");
  EXPECT_EQ(back.HeatRate, 0);
  EXPECT_EQ(back.Temperature, 100);
  // PreHeat 100 over a rate of 0 is skipped, so the hold of 10 and the ramp of 5 give 15, plus 30
  // = 45.
  EXPECT_EQ(back.RunningTime(), int(Round(10 + 5.0)) + 30);  // Rate: the command default 5
  TpxRampOSL copy;
  copy.Assign(lm);
  EXPECT_EQ(copy.HeatRate, 4);
  EXPECT_EQ(copy.PhTime, 20);
}

TEST(TRPOSL, LinesRunningTimeAndKeys) {
  TCommandFixture fx;
  TpxTRPOSL tr;
  EXPECT_EQ(tr.ID, 9);
  EXPECT_EQ(tr.Name, "TRPOSL");
  // p4 is the sum of the three channel counts, 5 + 240 + 5 = 250.
  EXPECT_EQ(Lines(tr), Echo("TRPOSL", {{0, "4"}, {1, "N"}, {2, "100"}, {3, "5"}, {4, "250"},
                                       {5, "240"}, {6, "5"}, {7, "1"}, {8, "0"}, {9, "2.00"},
                                       {10, "15"}, {11, "90"}}));
  // Heating 0 / 2, one cycle of 100, hold 15 and the fixed 30 make 145.
  EXPECT_EQ(tr.RunningTime(), 145);

  TTempMachine& m = fx.Machine;  // keeps the fixture's program folder
  TpxSection store(m.Path("s.seq"));
  tr.Accumulate = 3;
  tr.PhTime = 7;
  // A wrong type is set before writing, to show that the cell read back still gets its own type,
  // 6.
  tr.LType = 1;
  tr.TFWrite(store, "C");
  QStringList keys = store.Idents("C");
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource") + 1),
            (QStringList{"Delay", "ChnOn", "ChnOff", "Accumulate", "Pause", "Current"}));
  TpxTRPOSL back;
  back.TFRead(store, "C");
  EXPECT_EQ(back.Accumulate, 3);
  EXPECT_EQ(back.PhTime, 7);
  EXPECT_EQ(back.LType, 6);

  // Without "Accumulate" there are no cycles and the estimate leaves the stimulation out.
  store.WriteString("Old", "Current", "100");
  store.WriteString("Old", "Temperature", "100");
  back.TFRead(store, "Old");
  EXPECT_EQ(back.Accumulate, 0);
  EXPECT_EQ(back.Delay, 5);
  EXPECT_EQ(back.ChnOn, 240);
  EXPECT_EQ(back.ChnOff, 5);
  EXPECT_EQ(back.RunningTime(), 20 + 0 + 30);  // 100 / 5 + 0 x 450 + 0
  // The power is written with two significant digits: 90 fits as it is, 100 turns into "1E2".
  EXPECT_EQ(Lines(back).value(12), "p11 1E2");
  TpxTRPOSL copy;
  copy.Assign(tr);
  EXPECT_EQ(copy.Accumulate, 3);
}

TEST(RL, SectionsLinesAndKeys) {
  TCommandFixture fx;
  TpxRL rl;
  EXPECT_EQ(rl.ID, 28);
  EXPECT_EQ(rl.LType, 12);
  {
    // The block ends this set-up before the translation below, which therefore runs with no source
    // installed.
    TSetup setup(0, true);
    EXPECT_EQ(rl.SectionName(), "RL0");
  }
  rl.Delay = 5;
  rl.ChnOff = 10;
  rl.PhTime = 2.5f;
  rl.Temperature = 50;
  // p2 counts 5 + 250 + 10 = 265 channels; the hold of 2.5 in p4 rounds to the even 2.
  EXPECT_EQ(Lines(rl), Echo("RL1", {{0, "4"}, {1, "40.00"}, {2, "265"}, {3, "5.00"}, {4, "2"},
                                    {5, "50"}, {6, "5"}, {7, "250"}, {8, "10"}}));
  EXPECT_EQ(rl.RunningTime(), 82);  // round(10 + 40 + 2.5) + 30
  rl.Rate = 0;
  // Without the heating term 40 + 2.5 rounds to 42, plus 30 = 72.
  EXPECT_EQ(rl.RunningTime(), 72);

  TTempMachine& m = fx.Machine;  // keeps the fixture's program folder
  TpxSection store(m.Path("s.seq"));
  rl.TFWrite(store, "C");
  QStringList keys = store.Idents("C");
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource") + 1), (QStringList{"PhTime", "Before", "After"}));
  TpxRL back;
  back.TFRead(store, "C");
  EXPECT_EQ(back.PhTime, 2.5f);
  EXPECT_EQ(back.Delay, 5);
  EXPECT_EQ(back.ChnOff, 10);
  EXPECT_EQ(back.Temperature, 50);
  store.WriteString("Old", "RI_An_Temp", "30");
  store.WriteString("Old", "RI_An_Time", "3");
  // The stored type must not win: the cell sets 12 after a read.
  store.WriteString("Old", "LType", "1");
  back.TFRead(store, "Old");
  EXPECT_EQ(back.Temperature, 30);
  EXPECT_EQ(back.PhTime, 3);
  EXPECT_EQ(back.LType, 12);
  TpxRL copy;
  copy.Assign(rl);
  EXPECT_EQ(copy.ChnOff, 10);
  EXPECT_EQ(copy.PhTime, 2.5f);
}
