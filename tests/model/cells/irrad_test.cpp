// The irradiation and illumination cells: defaults, keys read and written, a bad source refused,
// the X-ray tube and alpha source switched on once and off before the next other cell, the
// bleaching light's translation, running times and Assign.
#include <gtest/gtest.h>

#include <typeinfo>

#include "model/cells/cell_test_support.h"
#include "model/cells/command_fixture.h"
#include "model/errors.h"
#include "model/cells/illum.h"
#include "model/cells/irrad.h"
#include "model/cells/pause.h"
#include "model/cells/xrf.h"

namespace {

// SetIrrType sets the source together with the offSet that belongs to it. The default of 100 s is
// the "100" in placeholder 1 of the expected lines.
TpxIrrad Irradiation(int type, float seconds = 100) {
  TpxIrrad c;
  c.SetIrrType(uint8_t(type));
  c.Irr_Time = seconds;
  return c;
}

// A cell that is neither an irradiation nor an XRF acquisition.
QStringList PauseLines() {
  // This translation also moves the shared state, so two calls in a row can differ: the first
  // gives out a pending "XRAYOFF", the second starts at "PAUSE".
  TpxPause p;
  p.ToLowLevel(1);
  return p.QNLL;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Irradiation

TEST(Irrad, CreationDefaults) {
  TpxIrrad c;
  EXPECT_EQ(c.ID, 10);
  EXPECT_EQ(c.Name, "Irrad");
  EXPECT_EQ(c.offSet, 3);
  EXPECT_EQ(c.Irr_Time, 0.0f);
  EXPECT_EQ(c.Irr_Type, 0);
  EXPECT_EQ(c.An_Temp, 20.0f);
  EXPECT_EQ(c.An_Time, 1.0f);
  EXPECT_EQ(c.Rate, 5.0f);
  EXPECT_FALSE(c.bXRayStart);
  EXPECT_FALSE(c.bXRayStop);
  EXPECT_EQ(c.NewInstance()->ID, 10);
}

TEST(Irrad, SourceSectionsPlaceholdersAndOffSet) {
  TCommandFixture fx;
  struct Case {
    int type, offSet;
    QStringList lines;
  } cases[] = {
      {0, 3, Echo("IRRAD", {{0, "4"}, {1, "100"}})},
      {1, 2, Echo("ALPHAON", {}) + Echo("IRRADA", {{0, "4"}, {1, "100"}})},
      {2, 4, Echo("IRRADX", {{0, "4"}, {1, "100"}, {2, "20.00"}, {3, "1.00"}, {6, "5"}})},
      {3, 3, Echo("HOTBETA", {{0, "4"}, {1, "100"}, {3, "20"}, {4, "1"}, {5, "5.00"}})},
  };
  for (const Case& k : cases) {
    // Without the reset, the alpha source left on by the row for source 1 would put "ALPHAOFF" in
    // front of the X-ray row's lines.
    TTranslationState::Current().Reset();
    TpxIrrad c = Irradiation(k.type);
    EXPECT_EQ(c.offSet, k.offSet) << k.type;
    c.ToLowLevel(4);
    EXPECT_EQ(c.QNLL, k.lines) << k.type;
  }
}

TEST(Irrad, ReadWriteAndReadDefaults) {
  TStoreFile f;
  TpxIrrad c = Irradiation(2, 12.5f);
  c.An_Time = 3;
  c.An_Temp = 40;
  c.Rate = 20;
  // Both flags are set so that the write has something to leave out; neither appears among the
  // keys below.
  c.bXRayStart = c.bXRayStop = true;
  c.TFWrite(*f, "Cell");
  EXPECT_EQ(KeyLines(*f, "Cell"),
            QStringList({"N2Flow=0", "N2Seconds=10", "N2Stop=0", "Irr_Time=12.5", "Irr_Type=2",
                         "An_Time=3", "An_Temp=40", "Rate=20"}));
  auto store = f.Reread();
  TpxIrrad r;
  r.TFRead(*store, "Cell");
  EXPECT_EQ(r.Irr_Time, 12.5f);
  EXPECT_EQ(r.Irr_Type, 2);
  EXPECT_EQ(r.offSet, 4);
  EXPECT_EQ(r.An_Time, 3.0f);
  EXPECT_EQ(r.An_Temp, 40.0f);
  EXPECT_EQ(r.Rate, 20.0f);
  EXPECT_FALSE(r.bXRayStart);  // not stored
  EXPECT_FALSE(r.bXRayStop);

  TStoreFile e("[Cell]\r\n");
  TpxIrrad d;
  // Source 1 moves offSet to 2, so the checks below show that reading a section without the key
  // takes both back, to source 0 and offSet 3.
  d.SetIrrType(1);
  d.TFRead(*e, "Cell");
  EXPECT_EQ(d.Irr_Time, 0.0f);
  EXPECT_EQ(d.Irr_Type, 0);
  EXPECT_EQ(d.offSet, 3);
  EXPECT_EQ(d.An_Time, 0.0f);  // creation has 1
  EXPECT_EQ(d.An_Temp, 0.0f);  // creation has 20
  EXPECT_EQ(d.Rate, 5.0f);
}

TEST(Irrad, BadSourceIsAReadError) {
  // Neither text is a whole number, "1.0" included, so the conversion fails before any range
  // matters.
  for (const char* text : {"Irr_Type=x\r\n", "Irr_Type=1.0\r\n"}) {
    TStoreFile f(QByteArray("[Cell]\r\n") + text);
    TpxIrrad c;
    EXPECT_THROW(c.TFRead(*f, "Cell"), EConvertError) << text;
  }
  // These convert but lie outside the sources 0 to 3. The range has to be checked before the value
  // is narrowed to uint8_t, where 300 would become 44 and -1 would become 255.
  for (const char* text : {"Irr_Type=4\r\n", "Irr_Type=-1\r\n", "Irr_Type=300\r\n"}) {
    TStoreFile f(QByteArray("[Cell]\r\n") + text);
    TpxIrrad c;
    EXPECT_THROW(c.TFRead(*f, "Cell"), ERangeError) << text;
  }
}

TEST(Irrad, XRayTubeOnceOnAndOffBeforeTheNextOtherCell) {
  TCommandFixture fx;
  TpxIrrad first = Irradiation(2);
  // The flags sit on different cells, as in a run of X-ray irradiations: the first switches the
  // tube on and the last asks for it to go off.
  first.bXRayStart = true;
  TpxIrrad second = Irradiation(2);
  second.bXRayStop = true;
  first.ToLowLevel(1);
  EXPECT_EQ(first.QNLL.mid(0, 2), QStringList({"XRAYON", "IRRADX"}));
  EXPECT_TRUE(TTranslationState::Current().bXRayOn);
  EXPECT_FALSE(TTranslationState::Current().bXRayOffPending);
  second.ToLowLevel(1);
  EXPECT_EQ(second.QNLL.first(), "IRRADX");
  // The stop flag just marks the switch-off as pending. "XRAYOFF" waits for the next cell that is
  // not an X-ray irradiation, so an X-ray cell in between would still find the tube on.
  EXPECT_TRUE(TTranslationState::Current().bXRayOffPending);
  const QStringList next = PauseLines();
  EXPECT_EQ(next.mid(0, 2), QStringList({"XRAYOFF", "PAUSE"}));
  EXPECT_FALSE(TTranslationState::Current().bXRayOn);
  EXPECT_FALSE(TTranslationState::Current().bXRayOffPending);
  EXPECT_EQ(PauseLines().first(), "PAUSE");
}

TEST(Irrad, XRayStartWhileTheTubeIsOnEmitsNoSecondOn) {
  TCommandFixture fx;
  TpxIrrad c = Irradiation(2);
  c.bXRayStart = true;
  c.ToLowLevel(1);
  EXPECT_EQ(c.QNLL.first(), "XRAYON");
  // bXRayStart is still set; the shared bXRayOn is what holds back a second "XRAYON".
  c.ToLowLevel(2);
  EXPECT_EQ(c.QNLL.first(), "IRRADX");
  // A pending switch-off is put off by a following X-ray cell, and no "XRAYON" is repeated.
  c.bXRayStop = true;
  c.ToLowLevel(3);
  EXPECT_TRUE(TTranslationState::Current().bXRayOffPending);
  // With its stop flag clear, the X-ray cell cancels the switch-off left pending by the call
  // before. The tube then stays on with nothing due.
  c.bXRayStop = false;
  c.ToLowLevel(4);
  EXPECT_EQ(c.QNLL.first(), "IRRADX");
  EXPECT_FALSE(TTranslationState::Current().bXRayOffPending);
  EXPECT_TRUE(TTranslationState::Current().bXRayOn);
}

TEST(Irrad, XRayFlagsMatterOnlyForTheXRaySource) {
  TCommandFixture fx;
  TpxIrrad c = Irradiation(0);
  c.bXRayStart = c.bXRayStop = true;
  c.ToLowLevel(1);
  EXPECT_EQ(c.QNLL, Echo("IRRAD", {{0, "1"}, {1, "100"}}));
  EXPECT_FALSE(TTranslationState::Current().bXRayOn);
  EXPECT_FALSE(TTranslationState::Current().bXRayOffPending);
}

TEST(Irrad, AlphaSourceOnceOnThenOffBeforeTheNextOtherCell) {
  TCommandFixture fx;
  TpxIrrad a = Irradiation(1);
  a.ToLowLevel(1);
  EXPECT_EQ(a.QNLL.mid(0, 2), QStringList({"ALPHAON", "IRRADA"}));
  a.ToLowLevel(2);
  EXPECT_EQ(a.QNLL.first(), "IRRADA");
  TpxIrrad b = Irradiation(0);
  b.ToLowLevel(2);
  EXPECT_EQ(b.QNLL.mid(0, 2), QStringList({"ALPHAOFF", "IRRAD"}));
  EXPECT_FALSE(TTranslationState::Current().bAlphaOn);
}

TEST(Irrad, XRFAndAlphaIrradiationShareTheAlphaSections) {
  TCommandFixture fx;
  // An XRF cell uses the alpha source too, so both kinds work on the one bAlphaOn flag, and
  // whichever comes first switches the source on.
  TpxXRF x;
  x.ToLowLevel(1);
  EXPECT_EQ(x.QNLL.first(), "ALPHAON");
  TpxIrrad a = Irradiation(1);
  a.ToLowLevel(1);
  EXPECT_EQ(a.QNLL.first(), "IRRADA");  // already on
  x.ToLowLevel(2);
  EXPECT_EQ(x.QNLL.first(), "XRF");
  TpxIrrad x2 = Irradiation(2);  // an X-ray irradiation is no alpha cell
  x2.ToLowLevel(2);
  EXPECT_EQ(x2.QNLL.mid(0, 2), QStringList({"ALPHAOFF", "IRRADX"}));
  EXPECT_FALSE(TTranslationState::Current().bAlphaOn);
}

TEST(Irrad, SourceSetWithoutItsOffSetStillSwitchesTheAlphaSource) {
  TCommandFixture fx;
  TpxIrrad c;
  // offSet is still 3 here. ToLowLevel has to bring it to 2 before the state sections are chosen,
  // or the base would take this for a cell without the alpha source and leave out "ALPHAON".
  c.Irr_Type = 1;  // as an editor may set it, without SetIrrType
  c.ToLowLevel(1);
  EXPECT_EQ(c.offSet, 2);
  EXPECT_EQ(c.QNLL.mid(0, 2), QStringList({"ALPHAON", "IRRADA"}));
}

TEST(Irrad, RunningTimeAndAssign) {
  // Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, and a time too large for an int stops
  // at 2147483647. No fixed extra is added, unlike the 30 s of the illumination cell.
  const std::pair<float, int> cases[] = {{100, 100}, {0, 0}, {2.5f, 2}, {3.5f, 4}, {1e30f, 2147483647}};
  for (const auto& [t, s] : cases) EXPECT_EQ(Irradiation(0, t).RunningTime(), s) << t;

  TpxIrrad s = Irradiation(2, 7);
  s.An_Temp = 1;
  s.An_Time = 2;
  s.Rate = 3;
  // The flags are true in the source so that the false values in the target show Assign leaving
  // them out.
  s.bXRayStart = s.bXRayStop = true;
  s.Name = "X";
  TpxIrrad d;
  d.Assign(s);
  EXPECT_EQ(d.Irr_Time, 7.0f);
  EXPECT_EQ(d.Irr_Type, 2);
  EXPECT_EQ(d.offSet, 4);
  EXPECT_EQ(d.An_Temp, 1.0f);
  EXPECT_EQ(d.An_Time, 2.0f);
  EXPECT_EQ(d.Rate, 3.0f);
  EXPECT_FALSE(d.bXRayStart);
  EXPECT_FALSE(d.bXRayStop);
  EXPECT_EQ(d.Name, "X");
  TpxIllum other;
  EXPECT_THROW(d.Assign(other), std::bad_cast);
}

// ---------------------------------------------------------------------------------------------
// Illumination

TEST(Illum, CreationDefaults) {
  TpxIllum c;
  EXPECT_EQ(c.ID, 11);
  EXPECT_EQ(c.Name, "Illum");
  EXPECT_EQ(c.offSet, 1);
  EXPECT_EQ(c.LightSource, 0);
  EXPECT_EQ(c.Bl_Time, 0.0f);
  EXPECT_EQ(c.LightPower, 90.0f);
  EXPECT_EQ(c.An_Temp, 0.0f);
  EXPECT_EQ(c.An_Time, 0.0f);
  EXPECT_EQ(c.Rate, 5.0f);
  EXPECT_EQ(c.NewInstance()->ID, 11);
}

TEST(Illum, SectionsAndLetters) {
  TCommandFixture fx;
  // Each row is light source, section and letter. A source without a letter leaves "$1" standing
  // unfilled in the line, and source 5 has a section of its own.
  const std::tuple<int, const char*, const char*> cases[] = {
      {1, "ILLUM", "L"}, {2, "ILLUM", "I"}, {3, "ILLUM", "C"}, {4, "ILLUM", "B"},
      {5, "ILLUMB", "W"}, {0, "ILLUM", "$1"}, {11, "ILLUM", "$1"}, {6, "ILLUM", "$1"}};
  for (const auto& [ls, section, letter] : cases) {
    TpxIllum c;
    c.LightSource = uint8_t(ls);
    c.ToLowLevel(1);
    // The section's name comes first and the echoes of placeholders 0 to 6 follow, so index 2
    // holds placeholder 1.
    ASSERT_EQ(c.QNLL.size(), 8);
    EXPECT_EQ(c.QNLL[0], section) << ls;
    EXPECT_EQ(c.QNLL[2], QString("p1 ") + letter) << ls;
  }
}

TEST(Illum, BleachingLightTranslation) {
  TCommandFixture fx;
  TpxIllum c;
  c.LightSource = 5;
  c.Bl_Time = 60;
  c.ToLowLevel(8);
  EXPECT_EQ(c.QNLL, Echo("ILLUMB", {{0, "8"}, {1, "W"}, {2, "60.0"}, {3, "90"}, {4, "0"},
                                    {5, "0"}, {6, "5.00"}}));
  // 60 s of light plus the fixed 30 s; the temperature and An_Time are 0 and add nothing.
  EXPECT_EQ(c.RunningTime(), 90);
  c.Bl_Time = 0.25f;  // fixed 6.1, halves away from zero
  c.LightPower = 100;
  c.An_Temp = 1000;   // fixed 3.0 overflows
  // With no decimals 12.5 becomes 13 in the line, while RunningTime would count the same time as
  // 12.
  c.An_Time = 12.5f;
  c.Rate = 2.5f;
  c.ToLowLevel(8);
  EXPECT_EQ(c.QNLL, Echo("ILLUMB", {{0, "8"}, {1, "W"}, {2, "0.3"}, {3, "100"}, {4, "1E3"},
                                    {5, "13"}, {6, "2.50"}}));
}

TEST(Illum, ReadWriteAndReadDefaults) {
  TStoreFile f;
  TpxIllum c;
  c.LightSource = 4;
  c.Bl_Time = 30;
  c.LightPower = 50;
  c.An_Temp = 125;
  c.An_Time = 10;
  c.Rate = 2;
  // LightPower and An_Temp are stored under "Power" and "Temperature", so the keys cannot be
  // guessed from the field names.
  c.TFWrite(*f, "Cell");
  EXPECT_EQ(KeyLines(*f, "Cell"),
            QStringList({"N2Flow=0", "N2Seconds=10", "N2Stop=0", "LightSource=4", "Bl_Time=30",
                         "Power=50", "Temperature=125", "An_Time=10", "Rate=2"}));
  auto store = f.Reread();
  TpxIllum r;
  r.TFRead(*store, "Cell");
  EXPECT_EQ(r.LightSource, 4);
  EXPECT_EQ(r.Bl_Time, 30.0f);
  EXPECT_EQ(r.LightPower, 50.0f);
  EXPECT_EQ(r.An_Temp, 125.0f);
  EXPECT_EQ(r.An_Time, 10.0f);
  EXPECT_EQ(r.Rate, 2.0f);
  TpxIllum d;
  d.Assign(r);
  EXPECT_EQ(d.LightSource, 4);
  EXPECT_EQ(d.Bl_Time, 30.0f);
  EXPECT_EQ(d.LightPower, 50.0f);
  EXPECT_EQ(d.An_Temp, 125.0f);
  EXPECT_EQ(d.An_Time, 10.0f);
  EXPECT_EQ(d.Rate, 2.0f);

  TStoreFile e("[Cell]\r\n");
  TpxIllum z;
  z.TFRead(*e, "Cell");
  EXPECT_EQ(z.LightSource, 0);
  EXPECT_EQ(z.Bl_Time, 0.0f);
  EXPECT_EQ(z.LightPower, 90.0f);
  EXPECT_EQ(z.An_Temp, 0.0f);
  EXPECT_EQ(z.An_Time, 0.0f);
  EXPECT_EQ(z.Rate, 5.0f);
  TStoreFile bad("[Cell]\r\nLightSource=256\r\n");
  // In a uint8_t 256 would turn into 0 and pass for source 0, so the range has to be checked on
  // the wider number.
  EXPECT_THROW(z.TFRead(*bad, "Cell"), ERangeError);
}

TEST(Illum, RunningTime) {
  struct Case {
    float bl, temp, rate, time;
    int seconds;
  } cases[] = {
      {60, 0, 5, 0, 90},
      {2.5f, 125, 10, 0.5f, 44},  // 2 + 12 + 0 + 30: each term rounded on its own, halves to even
      {10, 125, 0, 5, 45},        // a rate of 0 counts no heating time
      {0, 0, 0, 0, 30},
  };
  // The sum is bl + temp / rate + time + 30. Rounding after adding would start from 2.5 + 12.5 +
  // 0.5 + 30 = 45.5 in the second row and miss the expected 44.
  for (const Case& k : cases) {
    TpxIllum c;
    c.Bl_Time = k.bl;
    c.An_Temp = k.temp;
    c.Rate = k.rate;
    c.An_Time = k.time;
    EXPECT_EQ(c.RunningTime(), k.seconds) << k.bl << " " << k.rate;
  }
}
