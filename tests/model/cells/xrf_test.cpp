// The XRF cell: defaults, strict integers on reading, keys read and written, and its
// translation, which switches the alpha sections once.
#include <gtest/gtest.h>

#include "model/cells/cell_test_support.h"
#include "model/cells/command_fixture.h"
#include "model/errors.h"
#include "model/cells/xrf.h"

// Checks the XRF cell from creation through reading and writing to its controller lines. Its
// running time is AcqTime itself, with nothing added. On reading, a missing key gives a default
// while a present but malformed one throws. Translation consults the shared TTranslationState, so
// what a cell emits depends on the cells translated before it.
TEST(XRF, CreationDefaults) {
  TpxXRF c;
  EXPECT_EQ(c.ID, 29);
  EXPECT_EQ(c.Name, "XRF");
  EXPECT_EQ(c.LType, 13);
  EXPECT_EQ(c.Low, 0.0f);
  EXPECT_EQ(c.NPoints, 1024);
  EXPECT_EQ(c.AcqTime, 60);
  EXPECT_EQ(c.HighVoltage, 10.0f);
  EXPECT_EQ(c.XrayCurrent, 50.0f);
  EXPECT_FALSE(c.bSaveMcaFile);
  EXPECT_EQ(c.SpecGain, 75);
  EXPECT_EQ(c.High, 0.0f);
  EXPECT_EQ(c.Rate, 0.0f);
  EXPECT_EQ(c.RunningTime(), 60);
  EXPECT_EQ(c.NewInstance()->ID, 29);
}

// A missing AcqTime or SpecGain reads as -1, not as the 60 or 75 of a new cell.
TEST(XRF, ReadDefaultsAndStrictIntegers) {
  {
    TStoreFile f("[Cell]\r\nLType=2\r\n");
    TpxXRF c;
    c.TFRead(*f, "Cell");
    EXPECT_EQ(c.AcqTime, -1);
    EXPECT_EQ(c.HighVoltage, 0.0f);
    EXPECT_EQ(c.XrayCurrent, 0.0f);
    EXPECT_FALSE(c.bSaveMcaFile);
    EXPECT_EQ(c.SpecGain, -1);
    EXPECT_EQ(c.LType, 13);
  }
  // A key that is present must hold a number of the right kind: 1.5 is refused for an integer, and
  // an empty value is an error where an absent key would give -1.
  for (const char* text : {"AcqTime=abc\r\n", "AcqTime=1.5\r\n", "SpecGain=x\r\n",
                           "SpecGain=\r\n", "HighVoltage=ten\r\n"}) {
    TStoreFile f(QByteArray("[Cell]\r\n") + text);
    TpxXRF c;
    EXPECT_THROW(c.TFRead(*f, "Cell"), EConvertError) << text;
  }
}

TEST(XRF, WriteAndReadBack) {
  TStoreFile f;
  TpxXRF c;
  c.AcqTime = 120;
  c.HighVoltage = 40;
  c.XrayCurrent = 12.5f;
  c.bSaveMcaFile = true;
  c.SpecGain = 100;
  c.NPoints = 2048;
  c.TFWrite(*f, "Cell");
  const QStringList keys = KeyLines(*f, "Cell");
  // NPoints is set as well but is not in this list, because it belongs to the common keys written
  // earlier.
  EXPECT_EQ(keys.mid(keys.indexOf("Lightsource=0") + 1),
            QStringList({"AcqTime=120", "HighVoltage=40", "XrayCurrent=12.5", "SaveMcaFile=1",
                         "SpecGain=100"}));
  auto store = f.Reread();
  TpxXRF r;
  r.TFRead(*store, "Cell");
  EXPECT_EQ(r.AcqTime, 120);
  EXPECT_EQ(r.HighVoltage, 40.0f);
  EXPECT_EQ(r.XrayCurrent, 12.5f);
  EXPECT_TRUE(r.bSaveMcaFile);
  EXPECT_EQ(r.SpecGain, 100);
  EXPECT_EQ(r.NPoints, 2048);
  EXPECT_EQ(r.RunningTime(), 120);
  TpxXRF d;
  d.Assign(r);
  EXPECT_EQ(d.AcqTime, 120);
  EXPECT_EQ(d.HighVoltage, 40.0f);
  EXPECT_EQ(d.XrayCurrent, 12.5f);
  EXPECT_TRUE(d.bSaveMcaFile);
  EXPECT_EQ(d.SpecGain, 100);
}

// The acquisition time, channel count, voltage, current, save flag and gain fill $1 to $6, with
// the flag written as 0 or 1.
TEST(XRF, TranslationAsCreatedSwitchesTheAlphaSectionsOnce) {
  TCommandFixture fx;
  TpxXRF c;
  c.ToLowLevel(5);
  QStringList expected = Echo("ALPHAON", {});
  expected << Echo("XRF", {{0, "5"}, {1, "60"}, {2, "1024"}, {3, "10.00"}, {4, "50.00"},
                           {5, "0"}, {6, "75"}});
  EXPECT_EQ(c.QNLL, expected);
  EXPECT_TRUE(TTranslationState::Current().bAlphaOn);
  // A second XRF cell: no second "ALPHAON".
  c.bSaveMcaFile = true;
  c.HighVoltage = 1234.5f;
  // No reset lies between the two translations, so the recorded switch still holds. The result is
  // replaced, not appended to the earlier lines.
  c.ToLowLevel(6);
  EXPECT_EQ(c.QNLL, Echo("XRF", {{0, "6"}, {1, "60"}, {2, "1024"}, {3, "1234.50"}, {4, "50.00"},
                                 {5, "1"}, {6, "75"}}));
}
