// The command-line cell (its lines read, translated after the state sections and bounded) and
// the simple operations (preheat, set temperature, pause, ...): defaults, keys, translations,
// running times and Assign.
#include <gtest/gtest.h>

#include <typeinfo>

#include "model/cells/basic.h"
#include "model/cells/cell_test_support.h"
#include "model/cells/command_fixture.h"
#include "model/errors.h"
#include "model/cells/initialise.h"
#include "model/cells/pause.h"
#include "model/cells/preheat.h"

// ---------------------------------------------------------------------------------------------
// Raw controller lines

TEST(Basic, ReadTranslateAndWriteBack) {
  TCommandFixture fx;
  TStoreFile f("[Cell]\r\nN2Flow=0\r\nN2Seconds=10\r\nN2Stop=0\r\nLines=2\r\nLine1=LU\r\n"
               "Line2=#RS\r\n");
  TpxBasic c;
  c.TFRead(*f, "Cell");
  // "#RS" is kept as a line like the other; "#" is no comment mark here.
  EXPECT_EQ(c.lstBasics, QStringList({"LU", "#RS"}));
  c.ToLowLevel(1);
  EXPECT_EQ(c.QNLL, QStringList({"LU", "#RS"}));
  TStoreFile out;
  c.TFWrite(*out, "Cell");
  EXPECT_EQ(KeyLines(*out, "Cell"), QStringList({"N2Flow=0", "N2Seconds=10", "N2Stop=0", "Lines=2",
                                                 "Line1=LU", "Line2=#RS"}));
  EXPECT_EQ(c.RunningTime(), 30);
}

TEST(Basic, LinesFollowTheStateSectionsUnchanged) {
  TCommandFixture fx;
  TTranslationState::Current().bAlphaOn = true;
  TpxBasic c;
  // The outer spaces and the "$1" show that raw lines do not pass through Exchange, which would
  // trim them.
  c.lstBasics = QStringList({"  OS $1 10 100 ", "%CAM"});
  c.ToLowLevel(3);
  QStringList expected = Echo("ALPHAOFF", {});
  expected << "  OS $1 10 100 " << "%CAM";
  EXPECT_EQ(c.QNLL, expected);
}

TEST(Basic, MissingLineKeysReadEmpty) {
  TStoreFile f("[Cell]\r\nLines=3\r\nLine1=LU\r\n");
  TpxBasic c;
  c.TFRead(*f, "Cell");
  // "Lines" alone sets the number of entries. A missing key leaves an empty entry, so the others
  // keep their positions.
  EXPECT_EQ(c.lstBasics, QStringList({"LU", "", ""}));
  // A missing, negative or non-numeric count means no lines, even with Line1 present. Unlike a bad
  // Irr_Type, it is not a read error.
  for (const char* text : {"[Cell]\r\n", "[Cell]\r\nLines=-4\r\nLine1=LU\r\n",
                           "[Cell]\r\nLines=x\r\nLine1=LU\r\n"}) {
    TStoreFile g(text);
    TpxBasic d;
    d.TFRead(*g, "Cell");
    EXPECT_TRUE(d.lstBasics.isEmpty()) << text;
  }
}

TEST(Basic, AnAbsurdLineCountIsAReadError) {
  // 2000000000 fits an int and converts without trouble, so it takes a bound of its own to refuse
  // it. Without one, the read would add an empty entry for each missing key, about two thousand
  // million of them.
  TStoreFile f("[Cell]\r\nLines=2000000000\r\n");
  TpxBasic c;
  EXPECT_THROW(c.TFRead(*f, "Cell"), ERangeError);
}

TEST(Basic, AssignAndReadReplaceTheLinesHeld) {
  TpxBasic s;
  s.lstBasics = QStringList({"A", "B"});
  s.Name = "Commands: A";
  s.Nitrogen.snFlow = 2;
  TpxBasic d;
  d.lstBasics = QStringList({"old"});
  d.Assign(s);
  EXPECT_EQ(d.lstBasics, QStringList({"A", "B"}));
  EXPECT_EQ(d.Name, "Commands: A");
  EXPECT_EQ(d.Nitrogen.snFlow, 2);
  d.Assign(s);  // assigning twice does not double the lines
  EXPECT_EQ(d.lstBasics, QStringList({"A", "B"}));
  // Source and target are one list here: an Assign that cleared the target before copying would
  // lose the lines.
  d.Assign(d);
  EXPECT_EQ(d.lstBasics, QStringList({"A", "B"}));
  EXPECT_EQ(d.Clone()->RunningTime(), 30);
  // The temporary pointer from Clone lives to the end of the full expression, which covers the
  // comparison; a reference kept beyond it would dangle.
  EXPECT_EQ(dynamic_cast<TpxBasic&>(*d.Clone()).lstBasics, QStringList({"A", "B"}));

  TStoreFile f("[Cell]\r\nLines=1\r\nLine1=LU\r\n");
  d.TFRead(*f, "Cell");
  EXPECT_EQ(d.lstBasics, QStringList({"LU"}));
  TpxPause other;
  EXPECT_THROW(d.Assign(other), std::bad_cast);
}

TEST(Basic, CreationDefaults) {
  TpxBasic c;
  EXPECT_EQ(c.ID, 17);
  EXPECT_EQ(c.Name, "Commands:");
  EXPECT_TRUE(c.lstBasics.isEmpty());
  EXPECT_EQ(c.NewInstance()->ID, 17);
}

// ---------------------------------------------------------------------------------------------
// Preheat, set temperature, pause, photo, initialisation and finalisation

TEST(SimpleOperations, CreationDefaults) {
  TpxPreHeat p;
  EXPECT_EQ(p.ID, 12);
  EXPECT_EQ(p.Name, "Pre-Heat");
  EXPECT_EQ(p.An_Time, 10.0f);
  EXPECT_EQ(p.An_Temp, 160.0f);
  EXPECT_EQ(p.Rate, 5.0f);
  TpxSetTemp s;
  EXPECT_EQ(s.ID, 13);
  EXPECT_EQ(s.Name, "Set Temp");
  EXPECT_EQ(s.An_Temp, 0.0f);
  TpxPause pa;
  EXPECT_EQ(pa.ID, 14);
  EXPECT_EQ(pa.Name, "Pause");
  EXPECT_EQ(pa.An_Time, 0.0f);
  TpxPhoto ph;
  EXPECT_EQ(ph.ID, 30);
  EXPECT_EQ(ph.Name, "Photo");
  TpxInitialise i;
  EXPECT_EQ(i.ID, 24);
  EXPECT_EQ(i.Name, "Initialisation");
  TpxFinalise fi;
  EXPECT_EQ(fi.ID, 25);
  EXPECT_EQ(fi.Name, "Finalisation");
  // Called through a base pointer, NewInstance must still create the derived kind, which the ID
  // shows.
  for (const TpxCO* c : std::initializer_list<const TpxCO*>{&p, &s, &pa, &ph, &i, &fi}) {
    EXPECT_EQ(c->offSet, 1);
    EXPECT_EQ(c->NewInstance()->ID, c->ID);
  }
}

TEST(SimpleOperations, KeysWrittenAndReadDefaults) {
  TpxPreHeat p;
  TpxSetTemp s;
  s.An_Temp = 125;
  TpxPause pa;
  pa.An_Time = 3600;
  TpxPhoto ph;
  // The photo's time is set and still gives no key: its row below is empty.
  ph.An_Time = 5;
  const std::pair<TpxCO*, QStringList> cases[] = {
      {&p, {"An_Time=10", "An_Temp=160", "Rate=5"}},
      {&s, {"An_Temp=125"}},
      {&pa, {"An_Time=3600"}},
      {&ph, {}},
  };
  for (const auto& [cell, own] : cases) {
    TStoreFile f;
    // The three nitrogen keys come ahead of the cell's own, and the comparison fixes the order as
    // well as the values.
    cell->TFWrite(*f, "Cell");
    EXPECT_EQ(KeyLines(*f, "Cell"),
              QStringList({"N2Flow=0", "N2Seconds=10", "N2Stop=0"}) + own)
        << cell->Name.toStdString();
  }
  // A section without keys: every float reads 0 (the preheat's rate too).
  TStoreFile f("[Cell]\r\n");
  TpxPreHeat rp;
  rp.TFRead(*f, "Cell");
  EXPECT_EQ(rp.An_Time, 0.0f);
  EXPECT_EQ(rp.An_Temp, 0.0f);
  EXPECT_EQ(rp.Rate, 0.0f);
  // Absent nitrogen keys give flow 1 with a stop, not the flow 0 without a stop of a new cell.
  EXPECT_EQ(rp.Nitrogen.snFlow, 1);
  EXPECT_TRUE(rp.Nitrogen.bStop);
  TpxSetTemp rs;
  // Creation also gives 0, so a 9 is needed to show that reading puts the 0 there.
  rs.An_Temp = 9;
  rs.TFRead(*f, "Cell");
  EXPECT_EQ(rs.An_Temp, 0.0f);
  TpxPause rpa;
  rpa.An_Time = 9;
  rpa.TFRead(*f, "Cell");
  EXPECT_EQ(rpa.An_Time, 0.0f);
  // The photo's time is not stored: reading leaves it.
  TStoreFile g("[Cell]\r\nAn_Time=7\r\n");
  TpxPhoto rph;
  rph.An_Time = 3;
  rph.TFRead(*g, "Cell");
  EXPECT_EQ(rph.An_Time, 3.0f);
}

TEST(SimpleOperations, ReadBack) {
  TStoreFile f;
  TpxPreHeat p;
  p.An_Time = 12.5f;
  p.An_Temp = 200;
  p.Rate = 2.5f;
  p.TFWrite(*f, "P");
  TpxSetTemp s;
  s.An_Temp = 75;
  s.TFWrite(*f, "S");
  TpxPause pa;
  // 0.1 has no exact float form, so the stored text must carry enough digits to give back the very
  // same float.
  pa.An_Time = 0.1f;
  pa.TFWrite(*f, "A");
  auto store = f.Reread();
  TpxPreHeat rp;
  rp.TFRead(*store, "P");
  EXPECT_EQ(rp.An_Time, 12.5f);
  EXPECT_EQ(rp.An_Temp, 200.0f);
  EXPECT_EQ(rp.Rate, 2.5f);
  TpxSetTemp rs;
  rs.TFRead(*store, "S");
  EXPECT_EQ(rs.An_Temp, 75.0f);
  TpxPause rpa;
  rpa.TFRead(*store, "A");
  EXPECT_EQ(rpa.An_Time, 0.1f);
}

TEST(SimpleOperations, Translations) {
  TCommandFixture fx;
  TpxPreHeat p;
  p.ToLowLevel(9);
  EXPECT_EQ(p.QNLL, Echo("PREHEAT", {{0, "9"}, {1, "160"}, {2, "5.00"}, {3, "10"}}));
  p.An_Temp = 1000;  // fixed 3.0 overflows to the exponent form
  // 0.125 at two decimals and the 2.5 below at none are exact halves and go to 0.13 and 3.
  // RunningTime takes such a half to the even neighbour instead.
  p.Rate = 0.125f;   // halves away from zero
  p.An_Time = 2.5f;
  p.ToLowLevel(9);
  EXPECT_EQ(p.QNLL, Echo("PREHEAT", {{0, "9"}, {1, "1E3"}, {2, "0.13"}, {3, "3"}}));

  TpxSetTemp s;
  s.An_Temp = 125;
  s.ToLowLevel(2);
  EXPECT_EQ(s.QNLL, Echo("SETTEMP", {{0, "2"}, {1, "125"}}));

  TpxPause pa;
  pa.An_Time = 3600;
  pa.ToLowLevel(0);
  EXPECT_EQ(pa.QNLL, Echo("PAUSE", {{0, "0"}, {1, "3600"}}));

  TpxPhoto ph;
  // The sample number is the one placeholder expected; the photo's time is not part of the line.
  ph.ToLowLevel(48);
  EXPECT_EQ(ph.QNLL, Echo("PHOTO", {{0, "48"}}));

  TpxInitialise i;
  i.ToLowLevel(1);
  EXPECT_EQ(i.QNLL, QStringList({"INITIALISATION"}));
  TpxFinalise fi;
  fi.ToLowLevel(1);
  EXPECT_EQ(fi.QNLL, QStringList({"FINALISATION"}));
}

TEST(SimpleOperations, RunningTimes) {
  TpxPreHeat p;
  // The sum is rounded once here, whereas the illumination cell rounds each term on its own.
  EXPECT_EQ(p.RunningTime(), 72);  // round(160 / 5 + 10) + 30
  // A rate of 0 must not be divided by. 10 + 30 = 40 remains, and the temperature of 160 adds
  // nothing.
  p.Rate = 0;                      // a section without "Rate": no heating time
  EXPECT_EQ(p.RunningTime(), 40);
  p.An_Temp = 0;
  EXPECT_EQ(p.RunningTime(), 40);
  p.An_Temp = 25;
  p.Rate = 10;
  p.An_Time = 0;
  EXPECT_EQ(p.RunningTime(), 32);  // 2.5 halves to 2

  struct Case {
    float value;
    int setTemp, pause;
  } cases[] = {{125, 42, 155}, {135, 44, 165}, {0, 30, 30}, {0.5f, 30, 30}, {3600, 390, 3630},
               {1e20f, 2147483647, 2147483647}};
  // Set temperature counts a tenth of its value: 125 gives 12.5, to even 12, plus 30 is 42; 135
  // gives 13.5, to even 14, so 44. Pause and photo add 30 to their time. At 1e20 the result stays
  // at the largest int, so the added 30 must not make it wrap around.
  for (const Case& k : cases) {
    TpxSetTemp s;
    s.An_Temp = k.value;
    EXPECT_EQ(s.RunningTime(), k.setTemp) << k.value;
    TpxPause pa;
    pa.An_Time = k.value;
    EXPECT_EQ(pa.RunningTime(), k.pause) << k.value;
    TpxPhoto ph;
    ph.An_Time = k.value;
    EXPECT_EQ(ph.RunningTime(), k.pause) << k.value;
  }
  EXPECT_EQ(TpxInitialise().RunningTime(), 60);
  EXPECT_EQ(TpxFinalise().RunningTime(), 30);
}

TEST(SimpleOperations, AssignCopiesFieldsAndRefusesOtherKinds) {
  TpxPreHeat s;
  s.An_Time = 1;
  s.An_Temp = 2;
  s.Rate = 3;
  s.Name = "PH";
  TpxPreHeat d;
  d.Assign(s);
  EXPECT_EQ(d.An_Time, 1.0f);
  EXPECT_EQ(d.An_Temp, 2.0f);
  EXPECT_EQ(d.Rate, 3.0f);
  EXPECT_EQ(d.Name, "PH");
  TpxSetTemp st;
  st.An_Temp = 4;
  // Clone hands back a TpxCO, so the cast also checks the class of the copy; a wrong one would
  // throw.
  EXPECT_EQ(dynamic_cast<TpxSetTemp&>(*st.Clone()).An_Temp, 4.0f);
  TpxPause pa;
  pa.An_Time = 5;
  EXPECT_EQ(dynamic_cast<TpxPause&>(*pa.Clone()).An_Time, 5.0f);
  TpxPhoto ph;
  ph.An_Time = 6;
  EXPECT_EQ(dynamic_cast<TpxPhoto&>(*ph.Clone()).An_Time, 6.0f);
  EXPECT_THROW(d.Assign(st), std::bad_cast);
  // Both classes have An_Time and the same running times, yet Assign goes by the class and not by
  // matching fields.
  EXPECT_THROW(pa.Assign(ph), std::bad_cast);
}
