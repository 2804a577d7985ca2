// The test clock: time moves by ticks, stands still while work is in flight, and scoped clocks
// put back the clock they replaced. The real clock: a step of a wait ends when its wait is over.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <thread>

#include "platform/clock.h"

TEST(TestClock, StandsStillWhileWorkIsInFlight) {
  TTestClock clock(0);
  // Another thread finishes its work after a while; the tick waits for it however long that is.
  std::atomic<bool> done{false};
  int asked = 0;
  clock.SetInFlight([&] {
    ++asked;
    return !done.load();
  });
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done = true;
  });
  clock.Tick(50);
  worker.join();
  EXPECT_TRUE(done.load());
  EXPECT_GT(asked, 1);
  EXPECT_EQ(clock.NowMs(), 50);
  EXPECT_EQ(clock.StallCount(), 0);

  // Nothing in flight: a tick is one step of time at once.
  asked = 0;
  clock.Tick(50);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(clock.NowMs(), 100);
  EXPECT_EQ(clock.TickCount(), 2);
}

TEST(TestClock, WorkThatNeverEndsDoesNotHangTheTick) {
  TTestClock clock(0);
  clock.SetInFlight([] { return true; });
  QElapsedTimer t;
  t.start();
  clock.Tick(50);
  EXPECT_GE(t.elapsed(), TTestClock::kMaxStallMs);
  EXPECT_EQ(clock.StallCount(), 1);
  EXPECT_EQ(clock.NowMs(), 50);
  clock.SetInFlight(nullptr);
  clock.Tick(50);
  EXPECT_EQ(clock.StallCount(), 1);
}

TEST(TestClock, ScopedClocksPutBackTheClockBefore) {
  TTestClock outer, inner;
  {
    TScopedClock a(&outer);
    EXPECT_EQ(&Clock(), &outer);
    {
      TScopedClock b(&inner);
      EXPECT_EQ(&Clock(), &inner);
      {
        TScopedClock real(nullptr);
        EXPECT_NE(&Clock(), &outer);
        EXPECT_NE(&Clock(), &inner);
      }
      EXPECT_EQ(&Clock(), &inner);
    }
    EXPECT_EQ(&Clock(), &outer);
  }
  EXPECT_NE(&Clock(), &outer);
  EXPECT_NE(dynamic_cast<TRealClock*>(&Clock()), nullptr);
}

// The real clock's step of a wait ends as soon as what it waits for has happened.
TEST(RealClock, ATickEndsOnceItsWaitIsOver) {
  TRealClock clock;
  // Something arriving through the event loop (as a reply does) ends a long step at once; a
  // step that went its full length would see the second timer fire first.
  bool done = false, late = false;
  QTimer arrives, tooLate;
  arrives.setSingleShot(true);
  tooLate.setSingleShot(true);
  QObject::connect(&arrives, &QTimer::timeout, [&] { done = true; });
  QObject::connect(&tooLate, &QTimer::timeout, [&] { late = true; });
  arrives.start(5);
  tooLate.start(30000);
  clock.TickUntil(60000, [&] { return done; });
  EXPECT_TRUE(done);
  EXPECT_FALSE(late);

  // Already over: the events in hand are processed, and the step ends.
  bool posted = false;
  QTimer::singleShot(0, &arrives, [&] { posted = true; });
  clock.TickUntil(60000, [] { return true; });
  EXPECT_TRUE(posted);
  EXPECT_FALSE(late);

  // Never over: the step lasts its time.
  QElapsedTimer t;
  t.start();
  clock.TickUntil(40, [] { return false; });
  EXPECT_GE(t.elapsed(), 39);
}
