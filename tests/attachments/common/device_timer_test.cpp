// The attachment windows' timer on the program clock.
#include <gtest/gtest.h>

#include <stdexcept>

#include "attachments/common/device_timer.h"
#include "support/test_support.h"

namespace {

TEST(DeviceTimer, FiresOncePerIntervalOfProgramTimeFromTheEventLoop) {
  TTestClock clock(0);
  TScopedClock scoped(&clock);
  TDeviceTimer t("t", 1000);
  int fired = 0;
  t.OnTimer = [&] { ++fired; };
  t.Start();
  // 950 ms in ticks of 50: not yet; the tick that reaches 1000 ms fires it.
  for (int i = 0; i < 19; ++i) clock.Tick(50);
  EXPECT_EQ(fired, 0);
  clock.Tick(50);  // time reaches 1000 ms; the next pass of the event loop sees it
  clock.Tick(50);
  EXPECT_EQ(fired, 1);
  // Ten seconds in ticks: ten times.
  for (int i = 0; i < 200; ++i) clock.Tick(50);
  EXPECT_EQ(fired, 11);
  // Five intervals missed at once fire once, and the next is an interval later.
  clock.Advance(5000);
  clock.Tick(0);
  EXPECT_EQ(fired, 12);
  clock.Tick(0);
  EXPECT_EQ(fired, 12);
  t.Stop();
  for (int i = 0; i < 100; ++i) clock.Tick(50);
  EXPECT_EQ(fired, 12);
}

TEST(DeviceTimer, PollRunsAHandlerThatIsDueAndKeepsItsExceptionsIn) {
  TTestClock clock(0);
  TScopedClock scoped(&clock);
  TDeviceTimer t("t", 20);
  int fired = 0;
  t.OnTimer = [&] {
    ++fired;
    throw std::runtime_error("device gone");
  };
  EXPECT_FALSE(t.Poll());  // not enabled
  t.Start();
  EXPECT_FALSE(t.Poll());
  clock.Advance(20);
  bool ran = false;
  EXPECT_NO_THROW(ran = t.Poll());
  EXPECT_TRUE(ran);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(t.Poll());
  EXPECT_TRUE(t.Enabled());
}

TEST(DeviceTimer, HandlerThatWaitsIsNotEnteredTwice) {
  TTestClock clock(0);
  TScopedClock scoped(&clock);
  TDeviceTimer t("t", 100);
  int depth = 0, maxDepth = 0, fired = 0;
  t.OnTimer = [&] {
    ++fired;
    maxDepth = std::max(maxDepth, ++depth);
    for (int i = 0; i < 10; ++i) {  // a wait inside the handler that polls the timer itself
      clock.Tick(50);
      t.Poll();
    }
    --depth;
  };
  t.Start();
  for (int i = 0; i < 10; ++i) clock.Tick(50);
  EXPECT_GE(fired, 1);
  EXPECT_EQ(maxDepth, 1);
}

}  // namespace
