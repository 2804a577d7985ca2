// The arithmetic of hole search and disc location. Expected values were computed apart in python:
// the hole positions by the stage model (single-precision steps, halves to even) from a known
// disc angle, correction factors and diagonal distortion; the solved values and the first angle
// by the formulas in double precision; the vote and the step fit by a python port run on the same
// synthetic profile (a fixed linear-congruential noise).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "singlegrain/hole_solvers.h"

namespace {

double Mod360(double a) {
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  return r;
}
double AngleDiff(double a, double b) {
  double d = Mod360(a - b);
  return d > 180 ? 360 - d : d;
}

struct TDiscCase {
  int h1x, h1y, h2x, h2y, h3x, h3y;
  double theta, phi, sx, sy;
  char kind;
  double trueAngle, trueSx, trueSy, truePhi;
};

TEST(ThreeHoleSolution, RecoversAngleScaleAndShear) {
  // Marker distance 4000, centre (12000, 11000).
  const TDiscCase cases[] = {
      {12000, 7000, 12000, 15000, 16000, 11000, 0, 0, 1, 1, 'D', 0, 1, 1, 0},
      {14000, 7536, 10000, 14464, 15464, 13000, 30.0007278, 0, 0.999978, 0.999978, 'G', 30, 1, 1, 0},
      {9930, 7605, 14070, 14395, 15516, 9040, -29.9986815, 0.50814255, 1.01998613, 0.98000052, 'G',
       -30, 1.02, 0.98, 0.5},
      {16000, 11000, 8000, 11000, 12000, 15000, 90, 0, 1, 1, 'Y', 90, 1, 1, 0},
      {8000, 11000, 16000, 11000, 12049, 6960, -90, -0.694941097, 1, 1.00992571, 'Y', -90, 1, 1.01,
       -0.7},
      {12000, 15000, 12000, 7000, 8000, 11000, 180, 0, 1, 1, 'D', 180, 1, 1, 0},
      {14805, 13914, 9195, 8086, 9317, 13914, 135, 1.19948451, 0.970150504, 1.03002882, 'G', 135,
       0.97, 1.03, 1.2},
      {9785, 14293, 14215, 7707, 8429, 9099, 209.997202, -2.003804, 1.05001756, 0.949999142, 'G',
       -150, 1.05, 0.95, -2},
      {12488, 7055, 11512, 14945, 15976, 11696, 10.0054942, 3.00814396, 1.00007895, 1.00010148,
       'G', 10, 1, 1, 3},
      {7670, 11625, 16330, 10375, 11217, 7455, 260.001241, 0.30724833, 1.10004592, 0.89990546,
       'G', -100, 1.1, 0.9, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trueAngle);
    const TDiscSolution s = SolveThreeHoles(c.h1x, c.h1y, c.h2x, c.h2y, c.h3x, c.h3y, 4000);
    ASSERT_TRUE(s.Ok);
    const TSolutionCase want = c.kind == 'G'   ? TSolutionCase::General
                               : c.kind == 'Y' ? TSolutionCase::SameY12
                                               : TSolutionCase::DEqualsB;
    EXPECT_EQ(s.Case, want);
    EXPECT_NEAR(s.Theta, c.theta, 1e-6);
    EXPECT_NEAR(s.Phi, c.phi, 1e-6);
    EXPECT_NEAR(s.SX, c.sx, 1e-7);
    EXPECT_NEAR(s.SY, c.sy, 1e-7);
    // And the placement the holes came from, modulo 360, within the rounding of the holes.
    EXPECT_LT(AngleDiff(s.Theta, c.trueAngle), 0.01);
    EXPECT_NEAR(s.Phi, c.truePhi, 0.02);
    EXPECT_NEAR(s.SX, c.trueSx, 1e-3);
    EXPECT_NEAR(s.SY, c.trueSy, 1e-3);
  }
}

TEST(ThreeHoleSolution, RefusesWhatCannotBeSolved) {
  // All three holes on one stage Y.
  EXPECT_FALSE(SolveThreeHoles(8000, 11000, 16000, 11000, 12000, 11000, 4000).Ok);
  // A shear whose arcsine argument leaves -1..1 gives no finite angle.
  EXPECT_FALSE(SolveThreeHoles(12000, 7000, 30000, 15000, 16000, 11000, 4000).Ok);
  // |phi| = 90 degrees: hole 2 straight above hole 1 in the d = b case with a = d.
  EXPECT_FALSE(SolveThreeHoles(12000, 7000, 20000, 15000, 16000, 11000, 4000).Ok);
  EXPECT_FALSE(SolveThreeHoles(12000, 7000, 12000, 15000, 16000, 11000, 0).Ok);
}

TEST(FirstAngle, FromTwoHoles) {
  struct {
    int h1x, h1y, h2x, h2y;
    double want;
  } cases[] = {
      {12000, 7000, 12000, 15000, 0},
      {14000, 7536, 10000, 14464, 30.0007278},
      {12000, 15000, 12000, 7000, 180},
      {14805, 13914, 9195, 8086, 136.091884},
      {9785, 14293, 14215, 7707, 213.926313},
      {7670, 11625, 16330, 10375, 261.786552},
      {12001, 7000, 12000, 15000, 0},  // |dx| <= 1 counts as straight
      {12500, 7000, 12000, 15000, 3.57633437},
      // One stage Y: the side follows the geometry (hole 1 right of hole 2 is +90 degrees).
      {16000, 11000, 8000, 11000, 90},
      {8000, 11000, 16000, 11000, -90},
  };
  for (const auto& c : cases) EXPECT_NEAR(FirstAngle(c.h1x, c.h1y, c.h2x, c.h2y), c.want, 1e-6);
}

TEST(SearchPatterns, AnglesOffsetsAndLines) {
  EXPECT_EQ(HoleOneOffsets(500),
            (std::vector<int>{-2100, -1800, -1500, -1200, -900, -600, -300, 0, 300, 600, 900, 1200}));
  // Truncation towards zero of a negative offset: 333 * -1 * 3 / 5 = -199.8 -> -199.
  EXPECT_EQ(HoleOneOffsets(333)[6], -199);
  const auto steps = HoleTwoSteps();
  ASSERT_EQ(steps.size(), 40u);
  EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 5), (std::vector<int>{0, 1, -1, 2, -2}));
  EXPECT_EQ(steps[38], -19);
  EXPECT_EQ(steps[39], 20);
  EXPECT_EQ(HoleThreeOffsets(), (std::vector<int>{0, -2, 2, -4, 4}));

  struct {
    double angle;
    bool alongX;
    int line;
  } lines[] = {
      {0, true, 5100},     {45, true, 5100},    {-45, true, 5100},   {46, false, 900},
      {135, false, 900},   {136, true, 4900},   {-135, false, 1100}, {-136, true, 4900},
      {180, true, 4900},   {-180, true, 4900},
      // Stored angles beyond one turn are normalised first.
      {360, true, 5100},   {405, true, 5100},   {-270, false, 900},  {270, false, 1100},
      {-315, true, 5100},  {540, true, 4900},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.angle);
    const TSearchLine s = HoleOneSearchLine(l.angle, 1000, 5000, 100);
    EXPECT_EQ(s.AlongX, l.alongX);
    EXPECT_EQ(s.Line, l.line);
  }
  EXPECT_DOUBLE_EQ(NormaliseAngle(-180), 180);
  EXPECT_DOUBLE_EQ(NormaliseAngle(540), 180);
  EXPECT_DOUBLE_EQ(NormaliseAngle(-190), 170);
}

TEST(ScanArithmetic, PointsAndWait) {
  EXPECT_EQ(ScanPoints(4425, 5575, 20), 57);
  EXPECT_EQ(ScanPoints(5575, 4425, 20), 57);
  EXPECT_EQ(ScanPoints(0, 10, 0), 0);
  // 1150 um at 3500 um/s: round(492.857) = 493 ms, + 1000, div 50 = 29 ticks.
  EXPECT_EQ(ScanWaitTicks(4425, 5575, 3500), 29);
  EXPECT_EQ(ScanWaitTicks(0, 3000, 250), (18000 + 1000) / 50);
}

// The synthetic profile: 57 samples at 3020 + 20 k, dark (300) within 250 um of 3570, else 900,
// each with noise in -20..20.
std::vector<int> ProfilePos() {
  std::vector<int> p;
  for (int k = 1; k <= 57; ++k) p.push_back(3000 + 20 * k);
  return p;
}
const std::vector<int> kProfile = {
    897, 918, 913, 891, 903, 887, 915, 913, 893, 903, 883, 894, 918, 908, 902, 312, 306, 312, 298,
    289, 293, 314, 293, 285, 287, 308, 308, 303, 319, 304, 320, 307, 299, 300, 296, 299, 315, 280,
    298, 309, 306, 902, 911, 889, 913, 895, 882, 883, 896, 892, 899, 914, 920, 909, 909, 881, 892};

TEST(ThresholdVote, FindsTheDipOfASyntheticProfile) {
  const TVoteResult r = ThresholdVote(ProfilePos(), kProfile, 500);
  EXPECT_EQ(r.Score, 14322);
  EXPECT_EQ(r.First, 3520);
  EXPECT_EQ(r.Last, 3620);
  EXPECT_EQ(r.Middle, 3570);
}

TEST(ThresholdVote, CastsNoVoteForWhatIsNotAHole) {
  const std::vector<int> pos = ProfilePos();
  // A clean dip over samples 16..41 spans 500 um at every level: an expected width above
  // 500 / 0.25 or below 500 / 1.2 rejects it everywhere.
  std::vector<int> clean(57, 900);
  for (int k = 15; k <= 40; ++k) clean[size_t(k)] = 300;
  EXPECT_EQ(ThresholdVote(pos, clean, 2004).Score, 0);
  EXPECT_EQ(ThresholdVote(pos, clean, 416).Score, 0);
  EXPECT_EQ(ThresholdVote(pos, clean, 2000).Score, 13995);
  EXPECT_EQ(ThresholdVote(pos, clean, 417).Middle, 3560);
  // Without a vote the middle is still evaluated: (0 + position of sample n - 3) div 2.
  EXPECT_EQ(ThresholdVote(pos, clean, 416).Middle, 2040);
  // A hole that starts within the first three samples.
  std::vector<int> early(57, 900);
  for (int k = 2; k < 20; ++k) early[size_t(k)] = 300;
  EXPECT_EQ(ThresholdVote(pos, early, 360).Score, 0);
  for (auto& v : early) v = 900;
  for (int k = 3; k < 21; ++k) early[size_t(k)] = 300;
  EXPECT_EQ(ThresholdVote(pos, early, 360).Score, 13995);
  // Fewer than seven samples never score.
  const std::vector<int> six = {900, 900, 900, 300, 900, 900};
  EXPECT_EQ(ThresholdVote({1, 2, 3, 4, 5, 6}, six, 1).Score, 0);
  // A flat scan.
  EXPECT_EQ(ThresholdVote(pos, std::vector<int>(57, 500), 500).Score, 0);
  EXPECT_EQ(ThresholdVote({}, {}, 500).Score, 0);
}

TEST(StepFit, FitsTheSyntheticProfile) {
  const TStepFit f = LeastSquaresStepFit(ProfilePos(), kProfile, 20, 2, 300);
  EXPECT_TRUE(f.Ok);
  EXPECT_EQ(f.Middle, 3580);
  EXPECT_EQ(f.Start, 15);
  EXPECT_EQ(f.End, 41);
  EXPECT_NEAR(f.Fit(), 0.0013536394669652885, 1e-12);
  // As the fine scan, a dip of 26 x 20 um is wide enough for a 300 um hole, not for a 700 um one.
  EXPECT_TRUE(LeastSquaresStepFit(ProfilePos(), kProfile, 20, 20, 300).Ok);
  EXPECT_FALSE(LeastSquaresStepFit(ProfilePos(), kProfile, 20, 20, 700).Ok);
  // The fine scan's limit itself: 520 um is exactly 660 - 140, which passes (only a narrower dip
  // is refused); 661 - 140 is one micrometre too wide for it.
  EXPECT_TRUE(LeastSquaresStepFit(ProfilePos(), kProfile, 20, 20, 660).Ok);
  EXPECT_FALSE(LeastSquaresStepFit(ProfilePos(), kProfile, 20, 20, 661).Ok);
}

// Noisy dips over samples 16..41 (reflection 1400 and 800, each reading off by up to 400 or 500,
// the same linear-congruential noise as above): the step is found in both, its means fall and
// rise again by more than a tenth, and the residual / total decides alone. The python port gives
// 0.3914 (accepted: at most 0.4) and 0.4563 (refused).
TEST(StepFit, AcceptsAResidualOfAtMostFourTenthsOfTheTotal) {
  struct TCase {
    const char* name;
    std::vector<int> refl;
    int start, end;
    double fit;
    bool ok;
  };
  const TCase cases[] = {
      {"noise of 400",
       {1569, 1303, 1417, 1294, 1033, 1025, 1444, 1034, 1400, 1173, 1619, 1780, 1146, 1261, 1243,
        728,  928,  1121, 439,  798,  508,  1037, 642,  456,  695,  505,  1111, 614,  1182, 914,
        411,  949,  679,  441,  1012, 1189, 534,  703,  740,  650,  780,  1521, 1038, 1694, 1596,
        1034, 1618, 1370, 1432, 1785, 1115, 1039, 1240, 1456, 1199, 1313, 1736},
       15, 41, 0.39140544720367004, true},
      {"noise of 500",
       {1082, 1614, 1731, 1395, 1546, 929,  1357, 1746, 1302, 1885, 925,  1289, 1649, 966,  1750,
        636,  1243, 1233, 944,  511,  1219, 342,  748,  364,  806,  617,  1225, 520,  691,  814,
        918,  649,  592,  343,  516,  901,  1046, 1013, 445,  756,  1283, 1437, 953,  1405, 1710,
        1744, 1531, 1875, 1546, 1492, 1627, 1146, 1145, 1164, 910,  1222, 1240},
       15, 40, 0.4562875477018125, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TStepFit f = LeastSquaresStepFit(ProfilePos(), c.refl, 20, 2, 300);
    EXPECT_EQ(f.Start, c.start);
    EXPECT_EQ(f.End, c.end);
    EXPECT_NEAR(f.Fit(), c.fit, 1e-9);
    EXPECT_TRUE(0.9 * f.Seg.Mean1 >= f.Seg.Mean2 && f.Seg.Mean2 <= 0.9 * f.Seg.Mean3);
    EXPECT_EQ(f.Ok, c.ok);
    EXPECT_EQ(f.Middle, c.ok ? 3580 : 0);
  }
}

TEST(StepFit, FailsCleanlyWithoutACandidate) {
  // Too short for one window of 500 um, and a scan that rises instead of dipping.
  const std::vector<int> pos = ProfilePos();
  std::vector<int> rising;
  for (int k = 0; k < 57; ++k) rising.push_back(100 + 10 * k);
  for (const auto& r : {std::vector<int>(pos.begin(), pos.begin() + 20), rising}) {
    const std::vector<int> refl(rising.begin(), rising.begin() + long(r.size()));
    const TStepFit f = LeastSquaresStepFit(r, refl, 20, 2, 300);
    EXPECT_FALSE(f.Ok);
    EXPECT_EQ(f.Middle, 0);
    EXPECT_EQ(f.Start, -1);
    EXPECT_TRUE(std::isfinite(f.Fit()));
  }
  EXPECT_FALSE(LeastSquaresStepFit(pos, kProfile, 0, 2, 300).Ok);
  EXPECT_FALSE(LeastSquaresStepFit({}, {}, 20, 2, 300).Ok);
}

}  // namespace
