// Stage transforms of the single-grain attachment. Expected positions were computed apart, in
// python with every single-precision step rounded through struct('f').
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <limits>

#include "model/errors.h"
#include "singlegrain/geometry.h"

namespace {

// An offset X, Y and the placement it is moved through, with angles in degrees. The transforms
// receive only X, Y and a disc number; Apply puts the rest into the globals they read.
struct TSetup {
  int X, Y;
  float angle, grid;
  int xc, yc;
  float cx, cy, diag;
};

class GeometryTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!SysInfo) SysInfo = new TSysInfo(dir.filePath("none.ini"));
  }
  // Angle and centre are stored for disc 3 only, so a caller must query disc 3 as well.
  void Apply(const TSetup& s) {
    SysInfo->GridAngle = s.grid;
    SetDiscScannerAngle(3, s.angle);
    SetDiscXCentreDistance(3, s.xc);
    SetDiscYCentreDistance(3, s.yc);
    CurrentXCorrection = s.cx;
    CurrentYCorrection = s.cy;
    CurrentDiagDistortion = s.diag;
  }
  // Factors of 1 and angles of 0 change nothing, so the last row applied does not distort later
  // tests. Disc 3 keeps its angle and centre.
  void TearDown() override {
    CurrentXCorrection = CurrentYCorrection = 1.0f;
    CurrentDiagDistortion = 0.0f;
    SysInfo->GridAngle = 0.0f;
  }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(GeometryTest, TransformsMatchTheIndependentComputation) {
  struct {
    TSetup s;
    // The 12.5 degree row separates the three functions: GrainToStage turns by 12.5 + 3.25 and
    // corrects, DiscToStage turns by 12.5 and corrects, RotateToDisc turns by 15.75 without
    // correction. In the 30 degree row x = 2700 cos 30 - 2700 sin 30 = 988.3, hence 6988.
    int grainX, grainY, discX, discY, picX, picY;
  } cases[] = {
      {{2700, 2700, 0, 0, 6000, 6000, 1, 1, 0}, 8700, 8700, 8700, 8700, 8700, 8700},
      {{2700, 2700, 30, 0, 6000, 6000, 1, 1, 0}, 6988, 9688, 6988, 9688, 6988, 9688},
      {{-2700, 1500, 12.5f, 3.25f, 12000, 9000, 1.02f, 0.98f, 0.5f}, 8940, 9697, 8988, 9862, 8994, 9711},
      {{100, -250, -45, 1.5f, 5000, 7000, 1.0001f, 0.9999f, -2.25f}, 4910, 6750, 4904, 6752, 4900, 6750},
      {{0, 4000, 359.9f, 0, 6000, 6000, 1.05f, 0.95f, 10}, 6677, 9859, 6677, 9859, 6007, 10000},
      // 1 x 0.5 = 0.5 rounds to the even 0; the picture keeps 1.
      {{1, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0}, 0, 0, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    Apply(c.s);
    int x = -1, y = -1;
    GrainToStage(c.s.X, c.s.Y, 3, x, y);
    EXPECT_EQ(x, c.grainX) << c.s.angle;
    EXPECT_EQ(y, c.grainY) << c.s.angle;
    DiscToStage(c.s.X, c.s.Y, 3, x, y);
    EXPECT_EQ(x, c.discX) << c.s.angle;
    EXPECT_EQ(y, c.discY) << c.s.angle;
    RotateToDisc(c.s.X, c.s.Y, 3, x, y);
    EXPECT_EQ(x, c.picX) << c.s.angle;
    EXPECT_EQ(y, c.picY) << c.s.angle;
  }
}

TEST_F(GeometryTest, ImpossibleValuesRaiseTheRangeErrorAndLeaveTheOutputs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TSetup bad[] = {
      {10, 10, 0, 0, 6000, 6000, 1, 1, 90},
      {10, 10, 0, 0, 6000, 6000, 1, 1, -90},
      {10, 10, 0, 0, 6000, 6000, 1, 1, 120},
      {10, 10, 0, 0, 6000, 6000, 1, 1, nan},
      {10, 10, 0, 0, 6000, 6000, inf, 1, 0},
      {10, 10, nan, 0, 6000, 6000, 1, 1, 0},
      {10, 10, 0, 0, 6000, 6000, 3e38f, 1, 0},              // 10 x 3e38 is no integer
      {2000000000, 0, 0, 0, 2000000000, 6000, 1, 1, 0},     // the centre sum overflows
      {10, 10, 0, 0, 6000, 6000, 1, 1, 89.9999f},           // just below 90 degrees: still a position
  };
  // The last row is the accepted one and is left out here, so new refused rows belong before it.
  for (size_t i = 0; i + 1 < std::size(bad); ++i) {
    Apply(bad[i]);
    // A 7 that survives the throw shows that nothing was written before the checks were done.
    int x = 7, y = 7;
    EXPECT_THROW(GrainToStage(bad[i].X, bad[i].Y, 3, x, y), ERangeError) << i;
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
  }
  Apply(bad[std::size(bad) - 1]);
  int x = 0, y = 0;
  EXPECT_NO_THROW(GrainToStage(10, 10, 3, x, y));
  EXPECT_THROW(GrainToStage(10, 10, 49, x, y), ERangeError);
}

TEST(GrainOffset, GrainsRunRowByRowTowardsSmallerXAndY) {
  struct {
    int g;
    double x, y;
  } cases[] = {{1, 2700, 2700}, {2, 2100, 2700}, {10, -2700, 2700}, {11, 2700, 2100}, {100, -2700, -2700}};
  for (const auto& c : cases) {
    double x = 0, y = 0;
    // Ten grains per row, 600 apart: grain 11 has index 10, so row 1, column 0 and y = 2700 - 600
    // = 2100. Grain 100 is row 9, column 9: 2700 - 9 x 600 = -2700.
    GrainOffset(c.g, 10, 600, 600, 2700, 2700, x, y);
    EXPECT_EQ(x, c.x) << c.g;
    EXPECT_EQ(y, c.y) << c.g;
  }
}
