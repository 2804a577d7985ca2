// The single-grain stage of the reader model: moves at a finite speed with the encoders following,
// busy while it moves; reflection scans across a synthetic disc, kept for "RD" and never sent
// unasked; the lasers' power sensor; the faults (stalled stage, scan error, silent sensor).
// Expected stage positions of the disc's holes come from a python3 one-off of the stage model
// (rotation, scaling, shear), not from the model's own code.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <cmath>
#include <vector>

#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"
#include "quenta-sim/reader_time.h"

namespace {

using quenta::TOutLine;
using quenta::TQuentaModel;

class SGStageTest : public ::testing::Test {
protected:
  SGStageTest() : m(quenta::TQuentaSimOptions{}) {
    m.SG.fNoise = 0;
    m.SG.Default.bGrains = false;
  }
  // Sends one line at model time `t` and returns the replies.
  QList<QByteArray> Line(const char* text, double t) {
    std::vector<TOutLine> out;
    m.HandleLine(QByteArray(text), t, out);
    QList<QByteArray> r;
    for (const TOutLine& l : out) r.append(l.bytes);
    return r;
  }
  int Number(const char* text, double t) {
    const QList<QByteArray> r = Line(text, t);
    EXPECT_EQ(r.size(), 1) << text;
    return r.isEmpty() ? -99999 : r[0].toInt();
  }
  bool Busy(double t) { return (Number("RS 3", t) & 64) != 0; }
  // Lines the model sends by itself up to `t`.
  int Unasked(double t) {
    std::vector<TOutLine> out;
    m.Advance(t, out);
    return int(out.size());
  }
  // Scan readings and positions after a finished scan ("RD 1 n+2").
  std::vector<int> Read(int n, double t) {
    const QList<QByteArray> r = Line(QByteArray("RD 1 " + QByteArray::number(n + 2)).constData(), t);
    std::vector<int> v;
    for (const QByteArray& l : r) v.push_back(l.mid(5).toInt());
    return v;
  }

  TQuentaModel m;
};

TEST_F(SGStageTest, TheStageMovesAtItsSpeedWithTheEncodersFollowing) {
  // 5000 um/s on both axes at once: X needs 0.6 s for 3000 um, Y 0.8 s for 4000 um.
  EXPECT_TRUE(Line("DM 3000 4000 5000 100", 0).isEmpty());
  EXPECT_TRUE(Busy(0.1));
  EXPECT_EQ(Number("ER 1", 0.4), 2000);
  EXPECT_EQ(Number("ER 0", 0.4), 2000);
  EXPECT_EQ(Number("ER 1", 0.7), 3000);
  EXPECT_EQ(Number("ER 0", 0.7), 3500);
  EXPECT_TRUE(Busy(0.79));
  EXPECT_FALSE(Busy(0.81));
  EXPECT_EQ(Number("ER 0", 0.9), 4000);
  EXPECT_EQ(m.NextEvent(), std::nullopt) << "a finished move leaves no timed work behind";
  // The move is the reader's own time (moving): 0.8 s.
  EXPECT_NEAR(m.ReaderTimes(0.9).fKind[size_t(quenta::TWork::Moving)], 0.8, 1e-9);
  // A new target while moving: from where the stage is. Without a speed: 5000 um/s.
  Line("DM 1000 4000", 1.0);
  EXPECT_EQ(Number("ER 1", 1.2), 2000);
  // The speed factor makes every move faster.
  m.SG.fSpeedFactor = 10;
  Line("DM 3000 4000 5000 100", 2.0);
  EXPECT_EQ(Number("ER 1", 2.02), 2000);
  EXPECT_FALSE(Busy(2.05));
  // "EM 1" drives X home and zeroes its encoder; busy while it goes.
  m.SG.fSpeedFactor = 1;
  m.SG.fEncoderOffset[1] = 37;
  EXPECT_EQ(Number("ER 1", 3.0), 3037);
  Line("EM 1", 3.0);
  EXPECT_TRUE(Busy(3.1));
  EXPECT_EQ(Number("ER 1", 3.2), 2000);
  EXPECT_FALSE(Busy(3.7));
  EXPECT_EQ(Number("ER 1", 3.7), 0);
  EXPECT_EQ(Number("ER 0", 3.7), 4000);
  // Bad encoder numbers: "0" and code 112.
  EXPECT_EQ(Number("ER 2", 4), 0);
  EXPECT_EQ(Number("RS 4", 4), 112);
  // Speeds outside 1 .. 1,000,000 um/s are refused; the stage stays.
  for (const char* bad : {"DM 100 100 0.5 100", "DM 100 100 2e6 100", "DM 100 100 nan 100", "DM x 1"}) {
    Line(bad, 4);
    EXPECT_EQ(Number("RS 4", 4), 112) << bad;
    EXPECT_EQ(Number("ER 1", 5), 0) << bad;
  }
  Line("DM 100", 5);
  EXPECT_EQ(Number("RS 4", 5), 110);
}

TEST_F(SGStageTest, ASurfaceReadsByLaserPowerAndGainHolesAndCarouselAFractionOfIt) {
  quenta::TSGDisc& d = m.SG.Default;
  d.fCentreX = 6150;
  d.fCentreY = 5870;
  d.fAngle = 30;
  d.fXCorrection = 1.02;
  d.fYCorrection = 0.98;
  d.fDiagDistortion = 1.5;
  // Hole 1 (disc frame 0, -4000), hole 2 (0, 4000), hole 3 (4000, 0) on the stage (python3).
  const double holes[3][2] = {{8101.10, 2474.02}, {4198.90, 9265.98}, {9734.71, 7830.67}};
  const auto refl = [&](double x, double y, bool lift, double p, int gain) {
    return m.SG.Reflection(x, y, 1, lift, p, gain);
  };
  for (const auto& h : holes) {
    EXPECT_NEAR(refl(h[0], h[1], true, 5, 4), 0.15 * 3000, 1) << h[0];
    EXPECT_NEAR(refl(h[0] + 400, h[1], true, 5, 4), 3000, 1) << h[0];
    EXPECT_NEAR(refl(h[0], h[1], false, 5, 4), 0.45 * 3000, 1) << "lift down: bare carousel";
  }
  EXPECT_NEAR(refl(6150, 5870, true, 10, 4), 6000, 1);
  EXPECT_NEAR(refl(6150, 5870, true, 5, 5), 6000, 1);
  EXPECT_NEAR(refl(6150, 5870, true, 5, 3), 1500, 1);
  EXPECT_NEAR(refl(500, 500, true, 5, 4), 0.45 * 3000, 1) << "off the disc";
  // Grain 1 of the grid at (2700, 2700) in the disc frame lies at (7252.68, 9485.74).
  d.bGrains = true;
  EXPECT_NEAR(refl(7252.68, 9485.74, true, 5, 4), 0.15 * 3000, 1);
  EXPECT_NEAR(refl(7252.68 + 300, 9485.74, true, 5, 4), 3000, 1);
  // An empty position shows the carousel.
  m.SG.Empty.insert(1);
  EXPECT_NEAR(refl(holes[0][0] + 400, holes[0][1], true, 5, 4), 0.45 * 3000, 1);
  // A disc without its third marker hole.
  m.SG.Empty.clear();
  d.bMarker[2] = false;
  EXPECT_NEAR(refl(holes[2][0], holes[2][1], true, 5, 4), 3000, 1);
  EXPECT_NEAR(refl(holes[1][0], holes[1][1], true, 5, 4), 0.15 * 3000, 1);
}

TEST_F(SGStageTest, AReflectionScanIsBusyForItsDurationAndKeepsItsReadingsForRD) {
  quenta::TSGDisc& d = m.SG.Default;
  d.fCentreX = 6150;
  d.fCentreY = 5870;
  d.fAngle = 30;
  d.fXCorrection = 1.02;
  d.fYCorrection = 0.98;
  d.fDiagDistortion = 1.5;
  m.SG.fNoise = 0.01;
  m.V("lift") = 1;
  Line("LA SET 5.0", 0);
  // To the scan start 575 um before hole 1 on X, on its Y.
  Line("DM 7526 2474 5000 100", 0);
  EXPECT_FALSE(Busy(2));
  // 1150 um at 3500 um/s: 0.3286 s; 575 points.
  Line("SR 1 G 8676 3500 575 3 4", 2.0);
  EXPECT_EQ(Unasked(2.2), 0);
  EXPECT_TRUE(Busy(2.3));
  EXPECT_EQ(Number("ER 1", 2.0 + 575 / 3500.0), 7526 + 575) << "the encoder follows the scan";
  EXPECT_FALSE(Busy(2.34));
  EXPECT_EQ(Unasked(3), 0) << "readings are never sent unasked";
  const std::vector<int> v = Read(575, 3);
  ASSERT_EQ(v.size(), 577u);
  EXPECT_EQ(v[575], 7526);
  EXPECT_EQ(v[576], 8676);
  // The dip: readings below half the surface reading, centred on the hole's X within a few um.
  int first = -1, last = -1;
  for (int k = 1; k <= 575; ++k) {
    if (v[size_t(k - 1)] < 0.5 * 3000) {
      if (first < 0) first = k;
      last = k;
    }
  }
  ASSERT_GT(first, 0);
  const double step = 2.0;
  const double middle = 7526 + (first + last) / 2.0 * step;
  EXPECT_NEAR(middle, 8101.10, 4);
  EXPECT_NEAR((last - first) * step, 500 * 1.02, 40) << "about one marker diameter wide";
  // Refusals: a bad axis or light, a stop beyond the travel, too many points; busy while moving.
  Line("RS 4", 3);
  for (const char* bad : {"SR 2 G 100 3500 10 3 4", "SR 1 X 100 3500 10 3 4",
                          "SR 1 G 12001 3500 10 3 4", "SR 1 G 100 0 10 3 4",
                          "SR 1 G 100 3500 9998 3 4", "SR 1 G 100 3500 0 3 4"}) {
    Line(bad, 3);
    EXPECT_EQ(Number("RS 4", 3), 112) << bad;
  }
  Line("SR 1 G", 3);
  EXPECT_EQ(Number("RS 4", 3), 110);
  Line("DM 0 0", 3);
  Line("SR 1 G 100 3500 10 3 4", 3.01);
  EXPECT_EQ(Number("RS 4", 3.01), 111);
}

TEST_F(SGStageTest, FaultsStallScanErrorAndSilentSensor) {
  // A stage that stops 30 um short on both axes from the second move on.
  m.SG.nStallFromMove = 2;
  m.SG.fStallShortUm = 30;
  Line("DM 1000 1000 5000 100", 0);
  EXPECT_EQ(Number("ER 1", 1), 1000);
  Line("DM 3000 2000 5000 100", 1);
  EXPECT_EQ(Number("ER 1", 2), 2970);
  EXPECT_EQ(Number("ER 0", 2), 1970);
  Line("DM 3000 2000 5000 100", 2);
  EXPECT_EQ(Number("ER 1", 3), 2970) << "re-commanded, it gets no closer";
  // Short 0: it does not move at all.
  m.SG.fStallShortUm = 0;
  Line("DM 100 100 5000 100", 3);
  EXPECT_EQ(Number("ER 1", 4), 2970);
  EXPECT_FALSE(Busy(4));
  m.SG.nStallFromMove = 0;

  // The next scan ends with an error code; the one after it does not.
  m.SG.nScanErrors = 1;
  m.SG.nScanErrorCode = 104;
  Line("SR 1 G 3400 3500 43 3 4", 5);
  EXPECT_EQ(Number("RS 4", 5.01), 0) << "set when the scan ends";
  EXPECT_EQ(Number("RS 4", 6), 104);
  Line("SR 1 G 3000 3500 43 3 4", 6);
  EXPECT_EQ(Number("RS 4", 7), 0);

  // The power sensor: off 0; green at 52 %: 20 mW * 48 / 96 = 10 mW = 30000 counts; infrared at
  // 100 %: 400 mW * 100 counts a mW.
  EXPECT_EQ(Number("RI 4", 7), 0);
  Line("LA SET 52", 7);
  Line("LA ON", 7);
  EXPECT_EQ(Number("RI 4", 7), 30000);
  Line("LA OFF", 7);
  Line("LI SET 100", 7);
  Line("LI ON", 7);
  EXPECT_EQ(Number("RI 4", 7), 40000);
  m.SG.bSensorSilent = true;
  EXPECT_TRUE(Line("RI 4", 7).isEmpty());
}

}  // namespace
