// The uniform generator and the Gaussian deviates. Reference values come from a separate Python
// implementation that multiplies modulo each prime directly (no splitting of the seed):
//   s1 = 171 s1 mod 30269, s2 = 172 s2 mod 30307, s3 = 170 s3 mod 30323, r = frac(sum s_i/m_i)
// and the polar Box-Muller loop on top of it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "graph/random.h"

namespace {

// The seeds as the program starts, before anything (a graph, a test) has touched them.
struct TSeeds {
  int s1, s2, s3;
};
TSeeds SeedsAtStart() {
  TSeeds s{};
  GetRandomSeeds(s.s1, s.s2, s.s3);
  return s;
}
const TSeeds gStartSeeds = SeedsAtStart();

TEST(RandomTest, SeedsHoldTheResetValuesFromProgramStart) {
  EXPECT_EQ(gStartSeeds.s1, 1171);
  EXPECT_EQ(gStartSeeds.s2, 343);
  EXPECT_EQ(gStartSeeds.s3, 1322);
}

TEST(RandomTest, UniformStreamFromTheResetSeeds) {
  SetRandomSeeds(1171, 343, 1322);
  EXPECT_DOUBLE_EQ(RandomUniform(), 0.9735308656761832);
  int s1, s2, s3;
  GetRandomSeeds(s1, s2, s3);
  EXPECT_EQ(s1, 18627);
  EXPECT_EQ(s2, 28689);
  EXPECT_EQ(s3, 12479);
  EXPECT_DOUBLE_EQ(RandomUniform(), 0.008855226415962036);
  EXPECT_DOUBLE_EQ(RandomUniform(), 0.370592988595299);
  EXPECT_DOUBLE_EQ(RandomUniform(), 0.5856470310283095);
  EXPECT_DOUBLE_EQ(RandomUniform(), 0.7650702282566397);
  // ResetRandomSeeds starts the same stream again.
  ResetRandomSeeds();
  EXPECT_DOUBLE_EQ(RandomUniform(), 0.9735308656761832);
}

TEST(RandomTest, LargestSeedsTakeTheNegativeBranchOfEachGenerator) {
  SetRandomSeeds(30268, 30306, 30322);
  EXPECT_DOUBLE_EQ(RandomUniform(), 0.983069093800343);
  int s1, s2, s3;
  GetRandomSeeds(s1, s2, s3);
  EXPECT_EQ(s1, 30098);
  EXPECT_EQ(s2, 30135);
  EXPECT_EQ(s3, 30153);
}

TEST(RandomTest, GaussianStreamAndNormal) {
  ResetRandomSeeds();
  const double expected[] = {-1.8040119306755518, 0.31104660628501385, -0.07300450997770215,
                             0.20946933920872018, -1.7140781645891334};
  for (double e : expected) EXPECT_NEAR(RandomGauss(), e, 1e-14);
  int s1, s2, s3;
  GetRandomSeeds(s1, s2, s3);
  // Each deviate starts a fresh pair: ten uniforms drawn in all, no draw rejected here.
  EXPECT_EQ(s1, 5289);
  EXPECT_EQ(s2, 7845);
  EXPECT_EQ(s3, 1497);
  ResetRandomSeeds();
  EXPECT_NEAR(RandomNormal(10.0, 2.0), 10.0 + 2.0 * -1.8040119306755518, 1e-13);
}

TEST(RandomTest, SetRandomSeedsKeepsEachSeedInsideItsRange) {
  struct TCase {
    int in1, in2, in3;
    int out1, out2, out3;
  } cases[] = {
      {1, 1, 1, 1, 1, 1},                                // smallest valid seeds stay
      {30268, 30306, 30322, 30268, 30306, 30322},        // largest valid seeds stay
      {0, 0, 0, 1, 1, 1},                                // 0 would stay 0 for ever
      {30269, 30307, 30323, 1, 1, 1},                    // the modulus itself is 0 too
      {30270, 30308, 30324, 1, 1, 1},                    // one above the modulus
      {-1, -1, -1, 30268, 30306, 30322},                 // negative: the residue
      {60537, 60613, 60645, 30268, 30306, 30322},        // 2m - 1
      {INT_MIN, INT_MAX, -30323, 11095, 20548, 1},      // extremes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in1 << " " << c.in2 << " " << c.in3);
    SetRandomSeeds(c.in1, c.in2, c.in3);
    int s1, s2, s3;
    GetRandomSeeds(s1, s2, s3);
    EXPECT_EQ(s1, c.out1);
    EXPECT_EQ(s2, c.out2);
    EXPECT_EQ(s3, c.out3);
  }
}

TEST(RandomTest, ZeroSeedsStillGiveAStreamAndTheGaussianEnds) {
  SetRandomSeeds(0, 0, 0);
  // Seeds (1, 1, 1): frac(171/30269 + 172/30307 + 170/30323).
  EXPECT_DOUBLE_EQ(RandomUniform(), 0.01693090619965683);
  SetRandomSeeds(0, 0, 0);
  for (int i = 0; i < 1000; ++i) {
    const double g = RandomGauss();
    ASSERT_TRUE(std::isfinite(g));
  }
  SetRandomSeeds(0, 0, 0);
  for (int i = 0; i < 1000; ++i) {
    const double u = RandomUniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    ASSERT_NE(u, 0.0);
  }
}

}  // namespace
