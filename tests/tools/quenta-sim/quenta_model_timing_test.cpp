// The reader model's waits, heating rates, TL without data, dark channels and power ramps.
#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using quenta::TOutLine;
using quenta::TQuentaModel;
using quenta::TQuentaSimOptions;

class Timing : public ::testing::Test {
protected:
  Timing() : m(TQuentaSimOptions{}) {}

  QStringList Tx(const QByteArray& line) {
    std::vector<TOutLine> out;
    m.HandleLine(line, now, out);
    QStringList l;
    for (const auto& o : out) l << QString::fromLatin1(o.bytes);
    return l;
  }
  QStringList Run(double seconds) {
    std::vector<TOutLine> out;
    now += seconds;
    m.Advance(now, out);
    QStringList l;
    for (const auto& o : out) l << QString::fromLatin1(o.bytes);
    return l;
  }
  int Error() { return Tx("RS 4").value(0).toInt(); }
  bool Busy() { return Tx("RS 3").value(0).toInt() & 64; }

  TQuentaModel m;
  double now = 0;
};

TEST_F(Timing, WaitHoldsTheCommandRunningBitForItsSeconds) {
  Tx("WT 2.5");
  EXPECT_EQ(Error(), 0);
  EXPECT_TRUE(Busy());
  Run(2.4);
  EXPECT_TRUE(Busy());
  Run(0.2);
  EXPECT_FALSE(Busy());
  // 0 s is accepted and does nothing; a decimal comma is read as the console writes it.
  Tx("WT 0");
  EXPECT_EQ(Error(), 0);
  EXPECT_FALSE(Busy());
  Tx("WT 0,5");
  EXPECT_EQ(Error(), 0);
  EXPECT_TRUE(Busy());
  Run(1);
  for (const char* bad : {"WT -1", "WT abc"}) {
    Tx(bad);
    EXPECT_EQ(Error(), 112) << bad;
  }
  Tx("WT");
  EXPECT_EQ(Error(), 110);
  // No upper limit: a two-day wait (a fading test's pause) keeps the reader busy for two days.
  Tx("WT 172800");
  EXPECT_EQ(Error(), 0);
  Run(172799);
  EXPECT_TRUE(Busy());
  Run(2);
  EXPECT_FALSE(Busy());
}

TEST_F(Timing, SetPointWithARateHeatsAtThatRate) {
  Tx("ST 122 2.00");  // from 22 degrees: 50 s at 2 per second
  EXPECT_EQ(Error(), 0);
  Run(25);
  EXPECT_NEAR(m.fTemp[1], 72, 0.5);
  EXPECT_TRUE(Busy());
  Run(26);
  EXPECT_FALSE(Busy());
  EXPECT_NEAR(m.fTemp[1], 122, 0.01);
  // Without a rate: the controller's own 10 per second.
  Tx("ST 222");
  Run(5);
  EXPECT_NEAR(m.fTemp[1], 172, 0.5);
  for (const char* bad : {"ST 100 0.00", "ST 100 -1", "ST 100 x"}) {
    Tx(bad);
    EXPECT_EQ(Error(), 112) << bad;
  }
  // Any rate above 0: the heater's own maximum rate is a system parameter, not a limit of the line.
  Tx("ST 100 51");
  EXPECT_EQ(Error(), 0);
}

TEST_F(Timing, TLWithoutChannelsHeatsOnlyFromRevision408) {
  EXPECT_TRUE(Tx("TL 122 5.00 0").isEmpty());
  EXPECT_EQ(Error(), 0);
  EXPECT_TRUE(Busy());
  EXPECT_TRUE(Run(19).isEmpty());
  EXPECT_TRUE(Busy());
  EXPECT_TRUE(Run(2).isEmpty());  // no data lines at all
  EXPECT_FALSE(Busy());
  EXPECT_NEAR(m.fTemp[1], 122, 0.01);
  EXPECT_EQ(m.V("heater"), 0);  // off at the end, as after a TL with data
  m.nMajorRev = 4;
  m.nMinorRev = 7;
  Tx("TL 200 5.00 0");
  EXPECT_EQ(Error(), 112);
}

TEST_F(Timing, DarkChannelsBeforeAndAfterTheLight) {
  m.fDarkRate = 0;
  m.fPeak = 1000;
  m.fDecay = 1e9;  // constant light
  m.bFixedCurve = true;
  Tx("OS B 5 5 1 2");
  EXPECT_EQ(Error(), 0);
  const QStringList lines = Run(6);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "0001 0");
  EXPECT_EQ(lines[1], "0002 1000");
  EXPECT_EQ(lines[2], "0003 1000");
  EXPECT_EQ(lines[3], "0004 0");
  EXPECT_EQ(lines[4], "0005 0");
  // More dark channels than channels, or a negative count, is refused.
  Tx("OS B 5 5 3 3");
  EXPECT_EQ(Error(), 112);
  Tx("PO B 5 5 -1");
  EXPECT_EQ(Error(), 112);
  // A light that is no letter or number (a placeholder left in the line) is refused.
  Tx("OS $1 60.0 1");
  EXPECT_EQ(Error(), 112);
  Tx("OS 4 1 5");
  EXPECT_EQ(Error(), 0);
}

TEST_F(Timing, PowerRampsOfTheRampedStimulations) {
  Tx("IR RAMP 0.0 100.0");
  Tx("LA RAMP 10 90");
  Tx("LI RAMP 5,5 50");
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(m.Ramps["IR"], std::make_pair(0, 1000));
  EXPECT_EQ(m.Ramps["LA"], std::make_pair(100, 900));
  EXPECT_EQ(m.Ramps["LI"], std::make_pair(55, 500));
  Tx("IR RAMP 0 101");
  EXPECT_EQ(Error(), 112);
  Tx("LA RAMP 10");
  EXPECT_EQ(Error(), 110);
}

}  // namespace
