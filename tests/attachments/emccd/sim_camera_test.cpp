// The simulated camera behind the camera library interface.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <vector>

#include "attachments/emccd/sim_camera.h"
#include "support/test_support.h"

using namespace emccdlib;

namespace {

// Checks the simulated camera through the camera library calls that the program makes. The fixture
// goes through the opening sequence, and each test then sets up an exposure, a fault or a
// temperature and looks at results, error codes and pixel values. Frames are produced on a
// separate thread and written into a buffer owned by the test, so the tests wait for a frame count
// or for idle, and end the exposure before they rely on that thread being gone. The expected
// pixels are computed from the same pattern formula that the simulation follows.
class SimCamera : public ::testing::Test {
protected:
  // The order matters: the library is initialised, the camera name is looked up, and opening by
  // that name fills in the handle h used by the later calls.
  void SetUp() override {
    sim.SetTimeScale(0);
    ASSERT_TRUE(sim.pl_pvcam_init());
    QString name;
    ASSERT_TRUE(sim.pl_cam_get_name(0, name));
    ASSERT_TRUE(sim.pl_cam_open(name, h, kOpenExclusive));
    ASSERT_TRUE(sim.pl_exp_init_seq());
  }
  TSimCamera sim;
  int16_t h = -1;
};

TEST_F(SimCamera, ASeriesWaitsForItsTriggerAndDeliversThePattern) {
  sim.SetTrigger(TSimCamera::TTrigger::tgHook);
  TRegion r;
  r.nSerialBin = r.nParallelBin = 2;
  uint64_t bytes = 0;
  ASSERT_TRUE(sim.pl_exp_setup_seq(h, 3, r, kModeTriggerFirst, 10, bytes));
  // Binning by 2 reduces 512 pixels to 256 each way, and each pixel takes 2 bytes: 393216 bytes
  // for three frames.
  EXPECT_EQ(bytes, uint64_t(3 * 256 * 256 * 2));
  std::vector<uint16_t> buf(bytes / 2);
  int callbacks = 0;  // written on the frame thread, read after it was joined
  ASSERT_TRUE(sim.pl_cam_register_callback(h, kEventEndFrame, [&] { ++callbacks; }));
  EXPECT_FALSE(sim.pl_exp_start_seq(h, buf.data(), bytes - 2));  // a short buffer is refused
  EXPECT_EQ(sim.pl_error_code(), ecBuffer);
  ASSERT_TRUE(sim.pl_exp_start_seq(h, buf.data(), bytes));
  ASSERT_TRUE(sim.WaitIdle());
  int16_t status = -1;
  // Starts at 1 so that the 0 expected before the trigger must have been written by the call.
  uint64_t arrived = 1;
  ASSERT_TRUE(sim.pl_exp_check_status(h, status, arrived));
  EXPECT_EQ(status, esNotActive);
  EXPECT_EQ(arrived, 0u);
  sim.FireTrigger();
  EXPECT_TRUE(WaitFor([&] { return sim.FramesDelivered() >= 3; }));
  ASSERT_TRUE(sim.WaitIdle());
  ASSERT_TRUE(sim.pl_exp_check_status(h, status, arrived));
  EXPECT_EQ(status, esComplete);
  EXPECT_EQ(arrived, bytes);
  // Finishing joins the frame thread, which makes it sound to read the callback count afterwards.
  ASSERT_TRUE(sim.pl_exp_finish_seq(h));
  EXPECT_FALSE(sim.ThreadAlive());
  EXPECT_EQ(callbacks, 3);
  // Binned pixel (row 10, column 7) of frame 2: the sum of sensor pixels (14..15, 20..21).
  int expected = 0;
  // Frame 2 shifts the ramp by 14. The four pixels give 156 + 159 + 161 + 164, plus 4 * 100, so
  // 1040; they lie outside the disc.
  for (int y : {20, 21})
    for (int x : {14, 15}) expected += 100 + (3 * x + 5 * y + 14) % 256;
  EXPECT_EQ(buf[2 * 256 * 256 + 10 * 256 + 7], expected);
  // Inside the disc of frame 0: + 3000.
  EXPECT_EQ(buf[128 * 256 + 128], 4 * 100 + (3 * 256 + 5 * 256) % 256 + (3 * 257 + 5 * 256) % 256 +
                                      (3 * 256 + 5 * 257) % 256 + (3 * 257 + 5 * 257) % 256 + 4 * 3000);
}

TEST_F(SimCamera, FaultsComeOnTheChosenUseAndValuesAreRangeChecked) {
  // Uses are counted from this call: the first succeeds, the second fails and the third works
  // again, which also clears the error code.
  sim.FailCall("pl_set_param", 2, ecFault);
  EXPECT_TRUE(sim.pl_set_param(h, kParamGainIndex, 2));
  EXPECT_FALSE(sim.pl_set_param(h, kParamGainIndex, 2));
  EXPECT_EQ(sim.pl_error_code(), ecFault);
  EXPECT_TRUE(sim.pl_set_param(h, kParamGainIndex, 3));
  EXPECT_EQ(sim.pl_error_code(), ecNone);
  struct TCase {
    uint32_t param;
    int64_t value;
    int16_t code;
  } cases[] = {{kParamGainIndex, 0, ecOutOfRange}, {kParamGainIndex, 4, ecOutOfRange},
               {kParamClearMode, 6, ecOutOfRange}, {kParamEMGain, 1001, ecOutOfRange},
               {kParamTemp, -5000, ecReadOnly},    {12345, 1, ecBadParam}};
  for (const TCase& c : cases) {
    EXPECT_FALSE(sim.pl_set_param(h, c.param, c.value)) << c.param << " " << c.value;
    EXPECT_EQ(sim.pl_error_code(), c.code) << c.param << " " << c.value;
  }
  // Any handle other than the open one is refused, even with a valid parameter and value.
  EXPECT_FALSE(sim.pl_set_param(int16_t(h + 1), kParamGainIndex, 2));
  EXPECT_EQ(sim.pl_error_code(), ecBadHandle);
  // The camera is exclusive and the library initialised once.
  int16_t h2 = -1;
  // The fixture already holds the camera and has initialised the library, so repeating either step
  // must fail with its own code.
  EXPECT_FALSE(sim.pl_cam_open("EMCCD Sim 512", h2, kOpenExclusive));
  EXPECT_EQ(sim.pl_error_code(), ecCameraBusy);
  EXPECT_FALSE(sim.pl_pvcam_init());
  EXPECT_EQ(sim.pl_error_code(), ecAlreadyInitialised);
}

TEST_F(SimCamera, TheTemperatureMovesOnTheProgramClock) {
  TTestClock clock;
  // Replaces the program clock for this test, so hours of cooling pass without waiting.
  TScopedClock scoped(&clock);
  sim.SetAmbientTemperature(2000);
  sim.SetCooling(TSimCamera::TCooling::cgReaches, 200);
  int64_t t = 0;
  ASSERT_TRUE(sim.pl_set_param(h, kParamTempSetPoint, -1000));
  clock.Advance(5000);
  ASSERT_TRUE(sim.pl_get_param(h, kParamTemp, paCurrent, t));
  EXPECT_EQ(t, 1000);  // 2 degrees a second for 5 s
  // 60 seconds would be enough for 120 degrees; the temperature stops at the set point instead of
  // running past it.
  clock.Advance(60000);
  ASSERT_TRUE(sim.pl_get_param(h, kParamTemp, paCurrent, t));
  EXPECT_EQ(t, -1000);
  sim.SetCooling(TSimCamera::TCooling::cgNeverReaches, 200);
  ASSERT_TRUE(sim.pl_set_param(h, kParamTempSetPoint, -8000));
  clock.Advance(3600000);
  ASSERT_TRUE(sim.pl_get_param(h, kParamTemp, paCurrent, t));
  EXPECT_EQ(t, -7700);  // three degrees short
}

TEST_F(SimCamera, ContinuousFramesNeverOverwriteTheOneHandedOut) {
  TRegion r;
  uint64_t frameBytes = 0;
  ASSERT_TRUE(sim.pl_exp_setup_cont(h, r, kModeTimed, 0, frameBytes, kCircOverwrite));
  // Room for three frames, with the size converted from bytes to 16-bit pixels.
  std::vector<uint16_t> buf(3 * frameBytes / 2);
  ASSERT_TRUE(sim.pl_exp_start_cont(h, buf.data(), buf.size() * 2));
  ASSERT_TRUE(WaitFor([&] { return sim.FramesDelivered() >= 2; }));
  const uint16_t* frame = nullptr;
  ASSERT_TRUE(sim.pl_exp_get_latest_frame(h, frame));
  const int n = sim.LatestFrameNumber();
  const int before = sim.FramesDelivered();
  // Ten more frames go round the three-frame buffer several times, so the held frame would be
  // overwritten if its place were not skipped.
  EXPECT_TRUE(WaitFor([&] { return sim.FramesDelivered() >= before + 10; }));
  // Frames went on, but the one handed out still holds frame n.
  EXPECT_EQ(frame[0], 100 + (7 * n) % 256);
  EXPECT_EQ(frame[511], 100 + (3 * 511 + 7 * n) % 256);
  // The video must stop before buf goes out of scope, because the frame thread writes into it.
  ASSERT_TRUE(sim.pl_exp_stop_cont(h, kStateHalt));
  EXPECT_FALSE(sim.ThreadAlive());
}

}  // namespace
