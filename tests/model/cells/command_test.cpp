// Run information and the measurement command base: keys, read defaults, round trips, Valid.
#include <gtest/gtest.h>

#include "model/cells/command.h"
#include "model/errors.h"
#include "model/store/section.h"
#include "platform/numfmt.h"
#include "support/test_support.h"
#include "model/cells/command_fixture.h"

// Writes a filled object to the store, checks the keys and their order, and reads them into a
// second object. Time_Since_Irr is set to 77 but has no key, so it comes back as 0.
TEST(RunOptions, CreationReadDefaultsAndRoundTrip) {
  TpxRunOptions ri;
  EXPECT_EQ(ri.ID, pxKind::RunOptions);
  EXPECT_EQ(ri.Irr_Time, 0);
  EXPECT_TRUE(ri.Comment.isEmpty());

  TTempMachine m;
  TpxSection store(m.Path("s.seq"));
  ri.DType = 2;
  ri.Irr_Time = 0.1f;
  ri.Irr_DoseRate = 0.125f;
  ri.Irr_DoseRateErr = 0.01f;
  ri.Irr_Type = 1;
  ri.Time_Since_Irr = 77;
  ri.BL_Time = 40;
  ri.BL_Unit = 3;
  ri.An_Temp = 160;
  ri.An_Time = 10;
  ri.Comment = "first run";
  ri.TFWrite(store, "Cell");
  EXPECT_EQ(store.Idents("Cell"),
            (QStringList{"RI_DType", "RI_Irr_Time", "RI_Irr_DoseRate", "RI_Irr_DoseRateErr",
                         "RI_Irr_Type", "RI_Bl_Time", "RI_Bl_Unit", "RI_An_Temp", "RI_An_Time",
                         "RI_Comment"}));
  // The float 0.1 is widened to double and written with 15 significant digits, which shows its
  // rounding error. Those digits are enough to get the same float back, so the comparisons below
  // can be exact.
  EXPECT_EQ(store.ReadString("Cell", "RI_Irr_Time", ""), "0.100000001490116");
  TpxRunOptions back;
  back.TFRead(store, "Cell");
  EXPECT_EQ(back.DType, 2);
  EXPECT_EQ(back.Irr_Time, 0.1f);
  EXPECT_EQ(back.Irr_DoseRate, 0.125f);
  EXPECT_EQ(back.Irr_Type, 1);
  EXPECT_EQ(back.BL_Unit, 3);
  EXPECT_EQ(back.An_Temp, 160);
  EXPECT_EQ(back.Time_Since_Irr, 0);  // never stored
  EXPECT_EQ(back.Comment, "first run");
}

TEST(RunOptions, CommentCutTo80AnsiCharacters) {
  TTempMachine m;
  TpxSection store(m.Path("s.seq"));
  // Put into the store directly, so the cut to 80 characters has to happen while reading.
  store.WriteString("C", "RI_Comment", QString(100, 'x'));
  TpxRunOptions ri;
  ri.TFRead(store, "C");
  EXPECT_EQ(ri.Comment, QString(80, 'x'));
  store.WriteString("C", "RI_Comment", QString::fromUtf8("Grün \u4e2d €"));
  ri.TFRead(store, "C");
  EXPECT_EQ(ri.Comment, QString::fromUtf8("Grün ? €"));  // outside the code page: "?"
}

TEST(RunOptions, ValidOnlyForItsFourFloatFields) {
  TpxRunOptions ri;
  TpxDiaClass base;
  // Fields 6, 32, 34 and 35 must hold a number; the other fields tried here accept any text. The
  // base class refuses "abc" for field 7, so the run options do not pass such fields on to it.
  EXPECT_FALSE(ri.Valid(6, "abc"));
  EXPECT_TRUE(ri.Valid(7, "abc"));
  EXPECT_FALSE(base.Valid(7, "abc"));
  for (int f : {32, 34, 35}) EXPECT_FALSE(ri.Valid(f, "x")) << f;
  EXPECT_TRUE(ri.Valid(9, "x"));
  EXPECT_TRUE(ri.Valid(35, "12.5"));
}

TEST(Command, WriteOrderAndRoundTrip) {
  TTempMachine m;
  TpxSection store(m.Path("s.seq"));
  TpxCommand c;
  c.Nitrogen = {2, 20, false, false};
  c.RunInfo->An_Temp = 200;
  c.SampleName = "Quartz";
  c.NPoints = 250;
  c.LType = 4;
  c.Low = 1.5f;
  c.High = 450;
  c.Rate = 2.5f;
  c.Temperature = 125;
  c.DUnit = 150;
  c.ExNoiseF = 1.2f;
  c.Flt1 = 7;
  // 65535 is the highest filter number that can be read back; the next one raises a range error,
  // as the test of bad values shows.
  c.Flt2 = 65535;
  c.LightSource = 4;
  c.TFWrite(store, "Cell(1,1)");
  const QStringList keys = store.Idents("Cell(1,1)");
  EXPECT_EQ(keys.mid(0, 3), (QStringList{"N2Flow", "N2Seconds", "N2Stop"}));
  EXPECT_EQ(keys[3], "RI_DType");
  // Three nitrogen keys and the ten keys of the run information come first, so the command's own
  // keys start at index 3 + 10 = 13.
  EXPECT_EQ(keys.mid(13), (QStringList{"NPoints", "Rate", "Low", "High", "Temperature",
                                       "SampleName", "LType", "ExNoiseFact", "Filter1", "Filter2",
                                       "DetectorUnit", "Lightsource"}));
  TpxCommand back;
  back.TFRead(store, "Cell(1,1)");
  EXPECT_EQ(back.Nitrogen.snFlow, 2);
  EXPECT_EQ(back.Nitrogen.nSeconds, 20);
  EXPECT_EQ(back.RunInfo->An_Temp, 200);
  EXPECT_TRUE(back.SampleName.isEmpty());  // written only
  EXPECT_EQ(back.NPoints, 250);
  EXPECT_EQ(back.LType, 4);
  EXPECT_EQ(back.Low, 1.5f);
  EXPECT_EQ(back.High, 450);
  EXPECT_EQ(back.Rate, 2.5f);
  EXPECT_EQ(back.Temperature, 125);
  EXPECT_EQ(back.DUnit, 150);
  EXPECT_EQ(back.ExNoiseF, 1.2f);
  EXPECT_EQ(back.Flt1, 7);
  EXPECT_EQ(back.Flt2, 65535);
  EXPECT_EQ(back.LightSource, 4);
}

TEST(Command, ReadDefaultsOfAnEmptySectionAndBadValues) {
  TTempMachine m;
  TpxSection store(m.Path("s.seq"));
  TpxCommand c;
  // A section without keys is no error: each field takes its read default. Several are not zero,
  // such as Rate 5, High 450, Filter1 1 and DetectorUnit 1.
  c.TFRead(store, "Empty");
  EXPECT_EQ(c.NPoints, 0);
  EXPECT_EQ(c.Rate, 5.0f);
  EXPECT_EQ(c.Low, 0.0f);
  EXPECT_EQ(c.High, 450.0f);
  EXPECT_EQ(c.Temperature, 0.0f);
  EXPECT_EQ(c.LType, 0);
  EXPECT_EQ(c.ExNoiseF, 1.0f);
  EXPECT_EQ(c.Flt1, 1);
  EXPECT_EQ(c.Flt2, 0);
  EXPECT_EQ(c.DUnit, 1);
  EXPECT_EQ(c.LightSource, 0);
  // The read defaults for nitrogen differ from those of a newly created cell, which has flow 0 and
  // no stop.
  EXPECT_EQ(c.Nitrogen.snFlow, 1);
  EXPECT_TRUE(c.Nitrogen.bStop);

  {
    TScopedUserLocale german(QLocale(QLocale::German));
    store.WriteString("Bad", "Rate", "0.5");  // "." under a "," locale
    // A number with the wrong decimal sign stops the read with an exception, whereas a bad noise
    // factor in the detector catalogue quietly becomes 1.
    EXPECT_THROW(c.TFRead(store, "Bad"), EConvertError);
    store.WriteString("Comma", "Rate", "0,5");
    c.TFRead(store, "Comma");
    EXPECT_EQ(c.Rate, 0.5f);
  }
  // One above the largest byte value, 255. The value is refused and not wrapped round to 0;
  // Filter1 below does the same one above 65535.
  store.WriteString("Range", "DetectorUnit", "256");
  EXPECT_THROW(c.TFRead(store, "Range"), ERangeError);
  store.WriteString("Word", "Filter1", "65536");
  EXPECT_THROW(c.TFRead(store, "Word"), ERangeError);
}

TEST(Command, AssignCopiesCommandFieldsAndRunInfo) {
  TpxCommand a, b;
  a.Name = "A";
  a.Nitrogen = {2, 33, true, true};
  a.NPoints = 9;
  a.Low = 1;
  a.High = 2;
  a.Rate = 3;
  a.Temperature = 4;
  a.DUnit = 5;
  a.ExNoiseF = 6;
  a.Flt1 = 7;
  a.Flt2 = 8;
  a.LightSource = 9;
  a.LType = 10;
  // SampleName and FocWL are set here to show that Assign leaves them out: the target keeps its
  // empty name and 0.
  a.SampleName = "not copied";
  a.FocWL = 500;
  a.RunInfo->Comment = "c";
  a.RunInfo->Time_Since_Irr = 5;
  // A marker in the target. Assign copies the comment of the run information but must leave this
  // 99 alone, although the source holds 5.
  b.RunInfo->Time_Since_Irr = 99;
  b.Assign(a);
  EXPECT_EQ(b.Name, "A");
  EXPECT_EQ(b.Nitrogen.nSeconds, 33);
  EXPECT_TRUE(b.Nitrogen.bFlowFromPrevious);
  EXPECT_EQ(b.NPoints, 9);
  EXPECT_EQ(b.Temperature, 4);
  EXPECT_EQ(b.Flt2, 8);
  EXPECT_EQ(b.LType, 10);
  EXPECT_TRUE(b.SampleName.isEmpty());
  EXPECT_EQ(b.FocWL, 0);
  EXPECT_EQ(b.RunInfo->Comment, "c");
  EXPECT_EQ(b.RunInfo->Time_Since_Irr, 99);
  // Each command owns its run information, so Assign copies the contents and does not share the
  // object. Otherwise a later change to one command would show up in the other.
  EXPECT_NE(b.RunInfo.get(), a.RunInfo.get());

  TpxRunOptions ri;
  // The cast selects the Assign that takes a general TpxCO. It finds the run information inside a
  // command; a plain TpxCO has none, and the call ends in std::bad_cast.
  ri.Assign(static_cast<const TpxCO&>(a));
  EXPECT_EQ(ri.Comment, "c");
  TpxCO plain;
  EXPECT_THROW(ri.Assign(plain), std::bad_cast);
}
