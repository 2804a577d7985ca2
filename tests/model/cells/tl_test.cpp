// TL and TOL: channel split, section choice, lines after exchange, running times, keys.
#include <gtest/gtest.h>

#include "model/cells/co_factory.h"
#include "model/store/section.h"
#include "model/cells/tl.h"
#include "platform/numfmt.h"
#include "support/test_support.h"
#include "model/cells/command_fixture.h"

namespace {

using TValues = std::vector<std::pair<int, QString>>;

// Translates TL and TOL cells into controller lines, works out their running times and passes them
// through a store, comparing each result with worked values. ToLowLevel divides NPoints over the
// preheat, the hold and the final ramp and leaves the counts in Delay, ChnOn and ChnOff.
// SectionName then builds the section from those counts, the flags and DUnit. Echo turns a section
// name and numbered values into the expected lines, and TLValues supplies the values in
// placeholder order. TTranslationState is shared between cells, so the two table loops that
// compare whole translations reset it before each one.
TValues TLValues(int sample, const QString& phTemp, const QString& phTime, const QString& high,
                 int delay, const QString& rate, int chnOff, int points, int chnOn,
                 const QString& perChannel, int grating = 0, const QString& wl = "500.0") {
  return {{0, QString::number(sample)}, {1, phTemp}, {2, phTime}, {3, high},
          {4, QString::number(delay)},  {5, rate},   {6, QString::number(chnOff)},
          {7, QString::number(points)}, {8, QString::number(chnOn)}, {9, perChannel},
          {10, QString::number(grating)}, {11, wl}};
}

}  // namespace

// Channels are shared out in proportion to time, and the preheat and the hold take part only when
// their flags are set. In "preheat and hold" the preheat lasts 160 / 5 = 32 s, the hold 10 s and
// the ramp (450 - 160) / 5 = 58 s, together 100 s. With 250 channels that is 0.4 s each, which
// gives 80, 25 and 145 channels.
TEST(TL, ChannelSplitSectionsAndLines) {
  TCommandFixture fx;
  struct Case {
    const char* what;
    float phTemp, phTime, high, rate;
    int points;
    bool preheat, pause, background;
    int dUnit;
    // In each row these three add up to points, even after rounding. With the hold flag off, the
    // row for unit 255 shares out 32 + 58 = 90 s: the preheat gets 250 * 32 / 90 = 88.9, so 89,
    // and the ramp has the other 161.
    int delay, chnOn, chnOff;
    // The digit adds 1 for a preheat, 2 for a background and 4 for a hold. Preheat and hold count
    // only if they received channels, so "flags without time" stays at TL0, and the background
    // counts only for a photomultiplier. The letter E or S before the digit marks the EMCCD and
    // the spectrometer.
    const char* section;
    // The last expected time per channel follows the rounded counts, not the plain average. In "no
    // ramp after the hold" it is 10 s / 60 channels = 0.167, where 42 s / 250 would give 0.168.
    TValues values;
  } cases[] = {
      {"as created", 0, 0, 450, 5, 250, false, false, false, 0, 0, 0, 250, "TL0",
       TLValues(3, "0", "0", "450", 0, "5.00", 250, 250, 0, "0.360")},
      {"preheat and hold", 160, 10, 450, 5, 250, true, true, false, 1, 80, 25, 145, "TL5",
       TLValues(3, "160", "10", "450", 80, "5.00", 145, 250, 25, "0.400")},
      {"EMCCD", 160, 10, 450, 5, 250, true, true, false, 150, 80, 25, 145, "TLE5",
       TLValues(3, "160", "10", "450", 80, "5.00", 145, 250, 25, "0.400")},
      {"EMCCD, background", 160, 10, 450, 5, 250, true, true, true, 150, 80, 25, 145, "TLE5",
       TLValues(3, "160", "10", "450", 80, "5.00", 145, 250, 25, "0.400")},
      {"PMT, background", 160, 10, 450, 5, 250, true, true, true, 1, 80, 25, 145, "TL7",
       TLValues(3, "160", "10", "450", 80, "5.00", 145, 250, 25, "0.400")},
      {"unit 255 counts as PMT", 160, 10, 450, 5, 250, true, false, true, 255, 89, 0, 161, "TL3",
       TLValues(3, "160", "10", "450", 89, "5.00", 161, 250, 0, "0.360")},
      {"spectrometer", 160, 10, 450, 5, 250, false, true, true, 200, 0, 37, 213, "TLS4",
       TLValues(3, "160", "10", "450", 0, "5.00", 213, 250, 37, "0.272")},
      {"no ramp after the hold", 160, 10, 160, 5, 250, true, true, false, 1, 190, 60, 0, "TL5",
       TLValues(3, "160", "10", "160", 190, "5.00", 0, 250, 60, "0.167")},
      {"flags without time", 0, 0, 450, 5, 250, true, true, false, 1, 0, 0, 250, "TL0",
       TLValues(3, "0", "0", "450", 0, "5.00", 250, 250, 0, "0.360")},
      // Two halves rounded up (125.5 and 125.5 of 251 channels): the hold gives one back.
      {"halves", 50, 10, 50, 5, 251, true, true, false, 1, 126, 125, 0, "TL5",
       TLValues(3, "50", "10", "50", 126, "5.00", 0, 251, 125, "0.080")},
      // A heating rate of 0 has no ramp time: nothing divides by it.
      {"rate 0", 160, 10, 450, 0, 250, true, true, false, 1, 0, 250, 0, "TL4",
       TLValues(3, "160", "10", "450", 0, "0.00", 0, 250, 250, "0.040")},
      {"rate 0, no hold", 160, 0, 450, 0, 250, true, false, false, 1, 0, 0, 250, "TL0",
       TLValues(3, "160", "0", "450", 0, "0.00", 250, 250, 0, "0.000")},
      {"no channels", 160, 10, 450, 5, 0, true, true, false, 1, 0, 0, 0, "TL0",
       TLValues(3, "160", "10", "450", 0, "5.00", 0, 0, 0, "0.000")},
  };
  for (const Case& c : cases) {
    TpxTL tl;
    tl.PhTemp = c.phTemp;
    tl.PhTime = c.phTime;
    tl.High = c.high;
    tl.Rate = c.rate;
    tl.NPoints = c.points;
    tl.bDuringPreheat = c.preheat;
    tl.bDuringPause = c.pause;
    tl.bBackground = c.background;
    tl.DUnit = uint8_t(c.dUnit);
    // State lines depend on what earlier translations have already switched, so each row starts
    // from a fresh state and its result does not hang on the order of the table.
    TTranslationState::Current().Reset();
    tl.ToLowLevel(3);
    EXPECT_EQ(tl.Delay, c.delay) << c.what;
    EXPECT_EQ(tl.ChnOn, c.chnOn) << c.what;
    EXPECT_EQ(tl.ChnOff, c.chnOff) << c.what;
    EXPECT_EQ(tl.SectionName(), c.section) << c.what;
    EXPECT_EQ(tl.QNLL, Echo(c.section, c.values)) << c.what;
  }
}

// Lines that change the machine state must come before the section of the cell itself.
// Placeholders 10 and 11 carry the grating and the wavelength.
TEST(TL, SpectrometerPlaceholdersAndStateLinesFirst) {
  TCommandFixture fx;
  TpxTL tl;
  tl.DUnit = 210;
  tl.Grating = 2;
  tl.Wavelength = 432.25f;
  tl.Nitrogen = {2, 30, false, false};
  tl.ToLowLevel(0);
  QStringList expected{"NITROGENON", "p1 30"};
  expected << Echo("TLS0", TLValues(0, "0", "0", "450", 0, "5.00", 250, 250, 0, "0.360", 2,
                                    "432.3"));  // fixed 4.1, half away from zero
  EXPECT_EQ(tl.QNLL, expected);
}

// The expected time is both ramps plus the hold plus a fixed 30 s: 450 / 5 + 30 = 120. Preheat and
// hold count here although the test sets neither of their flags, unlike in the channel split. A
// background run doubles the sum and adds a quarter of High in whole seconds, 450 div 4 = 112.
TEST(TL, RunningTimes) {
  struct Case {
    float high, phTemp, phTime, rate;
    bool background;
    int seconds;
  } cases[] = {
      {450, 0, 0, 5, false, 120},
      {450, 0, 0, 5, true, 352},       // 2 x 120 + 450 div 4
      {450, 160, 10, 5, false, 130},
      {100, 160, 0, 5, false, 74},     // |100 - 160| / 5 + 160 / 5 = 44
      {451, 0, 0, 2, false, 256},      // 225.5 rounds to even: 226
      {453, 0, 0, 2, false, 256},      // 226.5 rounds to even: 226
      {450, 0, 0, 2, true, 2 * 255 + 112},
      {450, 160, 10, 0, false, 40},    // a heating rate of 0 counts no ramp
      {450, 160, 10, 0, true, 2 * 40 + 112},
  };
  for (const Case& c : cases) {
    TpxTL tl;
    tl.High = c.high;
    tl.PhTemp = c.phTemp;
    tl.PhTime = c.phTime;
    tl.Rate = c.rate;
    tl.bBackground = c.background;
    EXPECT_EQ(tl.RunningTime(), c.seconds) << c.high << " " << c.phTemp << " " << c.rate;
  }
}

// Which optional keys are written depends on DUnit: the focus keys for unit 1, the grating keys
// for unit 220, neither for unit 255.
TEST(TL, KeysRoundTripDefaultsAndFallbacks) {
  TTempMachine m;
  TpxSection store(m.Path("s.seq"));
  TpxTL tl;
  tl.PhTemp = 160;
  tl.PhTime = 10;
  tl.Delay = 80;
  tl.ChnOff = 145;
  tl.ChnOn = 25;
  tl.bDuringPreheat = true;
  tl.bBackground = true;
  tl.bDuringPause = true;
  tl.FocWL = 420;
  tl.FocHeight = 1.5f;
  tl.LType = 3;
  tl.DUnit = 1;
  tl.TFWrite(store, "PMT");
  QStringList keys = store.Idents("PMT");
  // Taking the keys after "Lightsource" leaves out the common ones, so the list pins both the
  // names and the order of the keys TL adds.
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource") + 1),
            (QStringList{"PhTime", "PhTemp", "Before", "After", "During", "DuringPreheat",
                         "Background", "DuringPause", "FocusWL", "FocusHeight"}));
  TpxTL back;
  back.TFRead(store, "PMT");
  EXPECT_EQ(back.PhTemp, 160);
  EXPECT_EQ(back.PhTime, 10);
  EXPECT_EQ(back.Delay, 80);
  EXPECT_EQ(back.ChnOff, 145);
  EXPECT_EQ(back.ChnOn, 25);
  EXPECT_TRUE(back.bDuringPreheat && back.bBackground && back.bDuringPause);
  EXPECT_EQ(back.FocWL, 420);
  EXPECT_EQ(back.FocHeight, 1.5f);
  EXPECT_EQ(back.Grating, -1);  // not written for a photomultiplier: read default
  EXPECT_EQ(back.LType, 0);     // whatever "LType" says

  tl.DUnit = 220;
  tl.Grating = 3;
  tl.Wavelength = 600;
  tl.TFWrite(store, "Spectrometer");
  keys = store.Idents("Spectrometer");
  EXPECT_FALSE(keys.contains("FocusWL"));
  EXPECT_EQ(keys.mid(keys.size() - 2), (QStringList{"Grating", "Wavelength"}));
  back.TFRead(store, "Spectrometer");
  EXPECT_EQ(back.Grating, 3);
  EXPECT_EQ(back.Wavelength, 600);
  // The same object held 420 from the section read before. A missing key therefore puts the read
  // default in place and does not keep the old value.
  EXPECT_EQ(back.FocWL, 340);
  // Unit 255 selects the photomultiplier sections in translation, yet it gets no focus keys here,
  // so the two decisions must stay separate.
  tl.DUnit = 255;
  tl.TFWrite(store, "Unit255");
  keys = store.Idents("Unit255");
  EXPECT_FALSE(keys.contains("FocusWL") || keys.contains("Grating"));

  // Read defaults of a section without keys; the hold and preheat fall back to the run info.
  back.TFRead(store, "Empty");
  EXPECT_EQ(back.PhTime, 0);
  EXPECT_EQ(back.PhTemp, 0);
  EXPECT_FALSE(back.bDuringPreheat);
  EXPECT_EQ(back.FocWL, 340);
  // The read default differs from the 500 a new cell starts with.
  EXPECT_EQ(back.Wavelength, 0);
  EXPECT_EQ(back.High, 450);
  EXPECT_EQ(back.Rate, 5);
  store.WriteString("Old", "RI_An_Time", "20");
  store.WriteString("Old", "RI_An_Temp", "220");
  // A stored -1 counts as not given, just like the missing PhTime, so both values come from the
  // RI_An keys.
  store.WriteString("Old", "PhTemp", "-1");
  back.TFRead(store, "Old");
  EXPECT_EQ(back.PhTime, 20);
  EXPECT_EQ(back.PhTemp, 220);
}

// Clone has to carry the fields TL adds as well as the common ones, hence values that differ from
// those of a new cell.
TEST(TL, CreationAssignAndFactory) {
  TpxTL tl;
  EXPECT_EQ(tl.ID, 6);
  EXPECT_EQ(tl.Name, "TL");
  EXPECT_EQ(tl.Temperature, 450);
  EXPECT_EQ(tl.NPoints, 250);
  EXPECT_EQ(tl.Wavelength, 500);
  EXPECT_EQ(tl.FocWL, 340);
  EXPECT_EQ(tl.DUnit, 0);
  tl.PhTemp = 1;
  tl.PhTime = 2;
  tl.ChnOn = 3;
  tl.ChnOff = 4;
  tl.Delay = 5;
  tl.bDuringPause = true;
  tl.DUnit = 150;
  tl.FocHeight = 7;
  tl.Grating = 8;
  tl.Wavelength = 9;
  const std::unique_ptr<TpxCO> copy = tl.Clone();
  // Casting to a reference throws if the clone has lost its TL type, so a copy of the base part
  // alone cannot pass.
  const auto& c = dynamic_cast<const TpxTL&>(*copy);
  EXPECT_EQ(c.PhTemp, 1);
  EXPECT_EQ(c.ChnOff, 4);
  EXPECT_TRUE(c.bDuringPause);
  EXPECT_EQ(c.DUnit, 150);
  EXPECT_EQ(c.Grating, 8);
  EXPECT_EQ(c.Wavelength, 9);
  TpxTOL tol;
  // Assign demands a source of a matching type; a TL cell is refused with an exception, not copied
  // in part.
  EXPECT_THROW(tol.Assign(tl), std::bad_cast);

  // The factory, the created object and its NewInstance must agree on the number, since a cell is
  // recreated from its ID alone.
  for (int id : {6, 7, 8, 9, 18, 28}) {
    const std::unique_ptr<TpxCO> co = CreateCO(id);
    ASSERT_NE(co, nullptr) << id;
    EXPECT_EQ(co->ID, id);
    EXPECT_EQ(co->NewInstance()->ID, id);
    EXPECT_TRUE(IsCellKind(id));
  }
}

TEST(TOL, LinesLettersSectionsAndRunningTime) {
  TCommandFixture fx;
  struct Case {
    int source;
    const char* letter;  // nullptr: "$1" stays
  } letters[] = {{0, "N"}, {1, "L"}, {2, "I"}, {3, "C"}, {4, "B"}, {11, "B"}, {9, "1"},
                 {10, "2"}, {5, nullptr}, {6, nullptr}, {8, nullptr}};
  // Sources 5, 6 and 8 have no letter in TOL, so their placeholder passes through unfilled. Code 4
  // and code 11 share the letter B.
  for (const Case& c : letters) {
    TpxTOL tol;
    tol.LightSource = uint8_t(c.source);
    TTranslationState::Current().Reset();
    tol.ToLowLevel(2);
    // $3: 250 / 10 per s over 250 channels, 0.1 s a channel.
    EXPECT_EQ(tol.QNLL, Echo("TOL", {{0, "2"}, {1, c.letter ? c.letter : "$1"}, {2, "250"}, {3, "0.100"},
                                     {4, "10.00"}, {5, "250"}, {6, "0"}, {7, "1"}, {8, "9"},
                                     {9, "90"}}))
        << c.source;
  }
  TpxTOL tol;
  EXPECT_EQ(tol.SectionName(), "TOL");
  tol.DUnit = 255;
  EXPECT_EQ(tol.SectionName(), "TOL");
  tol.DUnit = 150;
  EXPECT_EQ(tol.SectionName(), "TOLE");
  tol.DUnit = 254;
  EXPECT_EQ(tol.SectionName(), "TOLS");
  // A number too wide for its fixed format switches to the exponent form: 100 does not fit two
  // digits and becomes 1E2, 1234.5 does not fit three and becomes 1.23E3.
  tol.LightPower = 100;  // fixed 2.0
  tol.High = 1234.5f;    // fixed 3.0
  tol.ToLowLevel(1);
  // The section name takes index 0, so the line for placeholder n sits at index n + 1.
  EXPECT_EQ(tol.QNLL[3], "p2 1.23E3");
  EXPECT_EQ(tol.QNLL[4], "p3 0.494");  // 1234.5 / 10 / 250 = 0.4938
  EXPECT_EQ(tol.QNLL.last(), "p9 1E2");
  // Without channels, or without a heating rate, a channel has no time.
  for (const auto& [points, rate] : {std::pair<int, float>{0, 10.0f}, std::pair<int, float>{250, 0.0f}}) {
    // Each pair makes one divisor zero, the channel count or the heating rate. The translation
    // must still give a printable 0.000.
    tol.NPoints = points;
    tol.Rate = rate;
    tol.ToLowLevel(1);
    EXPECT_EQ(tol.QNLL[4], "p3 0.000") << points << " " << rate;
  }

  // Running time is High / Rate plus 30 s, here 250 / 10 + 30 = 55. Halves go to the even number:
  // 25.5 becomes 26 but 24.5 becomes 24. A rate of 0 leaves just the 30 s.
  TpxTOL t;
  EXPECT_EQ(t.RunningTime(), 55);
  t.High = 255;  // 25.5 rounds to even
  EXPECT_EQ(t.RunningTime(), 56);
  t.High = 245;
  EXPECT_EQ(t.RunningTime(), 54);
  t.Rate = 0;
  EXPECT_EQ(t.RunningTime(), 30);
}

// LType is fixed by the kind of cell: the 1 set before writing comes back as 5. The other keys
// must return what was written, or their defaults when the section is missing.
TEST(TOL, KeysAndReadDefaults) {
  TTempMachine m;
  TpxSection store(m.Path("s.seq"));
  TpxTOL tol;
  EXPECT_EQ(tol.ID, 8);
  EXPECT_EQ(tol.Name, "TOL");
  EXPECT_EQ(tol.LType, 5);
  tol.Delay = 3;
  tol.ChnOn = 4;
  tol.ChnOff = 6;
  tol.LightPower = 55.5f;
  tol.LType = 1;
  tol.TFWrite(store, "C");
  const QStringList keys = store.Idents("C");
  EXPECT_EQ(keys.mid(keys.size() - 4), (QStringList{"Delay", "ChnOn", "ChnOff", "Power"}));
  TpxTOL back;
  back.TFRead(store, "C");
  EXPECT_EQ(back.Delay, 3);
  EXPECT_EQ(back.ChnOn, 4);
  EXPECT_EQ(back.ChnOff, 6);
  EXPECT_EQ(back.LightPower, 55.5f);
  EXPECT_EQ(back.LType, 5);
  back.TFRead(store, "Empty");
  EXPECT_EQ(back.Delay, 0);
  EXPECT_EQ(back.ChnOn, 0);
  EXPECT_EQ(back.ChnOff, 0);
  EXPECT_EQ(back.LightPower, 90);
  TpxTOL copy;
  copy.Assign(tol);
  EXPECT_EQ(copy.ChnOff, 6);
  EXPECT_EQ(copy.LightPower, 55.5f);
}
