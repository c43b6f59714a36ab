/*
 * Tests the millisecond-to-timeval split and both timer classes on a real event loop. Each timer
 * test runs the loop either until a callback stops it or for a fixed time through a one-shot
 * stopper. It then checks fire counts and, against the steady clock less kClockSlack, the earliest
 * firing times. The cases cover clearing, destruction from another callback, move construction,
 * move assignment, one-shot firing and shared common timeouts.
 */
#include "media_server_library/base/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <vector>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/internal/milliseconds.h"

namespace orvex {
namespace base {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// libevent may read a coarse clock, a few milliseconds behind the steady one.
constexpr milliseconds kClockSlack(10);

TEST(MillisecondsToTimevalTest, SplitsSecondsAndMicroseconds) {
  struct Case {
    uint32_t ms;
    long sec;
    long usec;
  };
  // The largest input, 4294967295 ms, splits into 4294967 s and 295 ms, that is 295000 µs.
  const std::vector<Case> cases = {{0, 0, 0},      {1, 0, 1000},         {999, 0, 999000},
                                   {1000, 1, 0},   {1500, 1, 500000},    {UINT32_MAX, 4294967, 295000}};
  for (const Case& c : cases) {
    const timeval tv = internal::MillisecondsToTimeval(c.ms);
    EXPECT_EQ(tv.tv_sec, c.sec) << c.ms << " ms";
    EXPECT_EQ(tv.tv_usec, c.usec) << c.ms << " ms";
  }
}

class TimerTest : public ::testing::Test {
 protected:
  // Runs the loop until `ms` have passed.
  void RunFor(uint32_t ms) {
    // A one-shot timer stops the loop after ms, so Run returns even when no other callback stops
    // it; a false Create fails the test.
    ASSERT_TRUE(OneShotTimer::Create(loop_.GetEventBase(), ms, [this] { loop_.Stop(true); }));
    EXPECT_EQ(loop_.Run(), 0);
  }

  EventLoop loop_;
};

struct Ticker {
  void Tick() { ticks.push_back(Clock::now()); }
  std::vector<Clock::time_point> ticks;
};

TEST_F(TimerTest, FiresEveryIntervalWithTheBoundMemberFunction) {
  Ticker ticker;
  const auto start = Clock::now();
  RepeatedTimer timer(&loop_, 30, &Ticker::Tick, &ticker);
  // Polls every 5 ms and stops the loop once three ticks are recorded, which bounds the run near
  // 90 ms.
  RepeatedTimer stopper(&loop_, 5, [&] {
    if (ticker.ticks.size() >= 3) loop_.Stop(true);
  });
  EXPECT_EQ(loop_.Run(), 0);
  ASSERT_GE(ticker.ticks.size(), 3u);
  EXPECT_GE(ticker.ticks[0] - start, milliseconds(30) - kClockSlack);
  // With ticks at multiples of 30 ms, the third comes no earlier than 90 ms less the 10 ms slack,
  // that is 80 ms.
  EXPECT_GE(ticker.ticks[2] - start, milliseconds(90) - kClockSlack);
}

TEST_F(TimerTest, ClearedTimerNeverFiresAgain) {
  int never = 0;
  RepeatedTimer cleared(&loop_, 5, [&] { ++never; });
  cleared.Clear();
  cleared.Clear();

  int self_cleared = 0;
  RepeatedTimer clears_itself;
  // Move assignment from the temporary swaps, so the named object ends up owning the event its
  // callback clears, and the temporary leaves with the default's empty state.
  clears_itself = RepeatedTimer(&loop_, 5, [&] {
    if (++self_cleared == 2) clears_itself.Clear();
  });

  RepeatedTimer empty;
  empty.Clear();

  RunFor(60);
  EXPECT_EQ(never, 0);
  EXPECT_EQ(self_cleared, 2);
}

TEST_F(TimerTest, DestroyedTimerNeverFiresAgain) {
  int fired = 0;
  int fired_before_reset = -1;
  auto timer = std::make_unique<RepeatedTimer>(&loop_, 5, [&] { ++fired; });
  RepeatedTimer destroyer(&loop_, 5, [&] {
    if (timer && fired >= 2) {
      timer.reset();
      fired_before_reset = fired;
    }
  });
  RunFor(60);
  EXPECT_GE(fired_before_reset, 2);
  EXPECT_EQ(fired, fired_before_reset);
}

TEST_F(TimerTest, MovedTimerKeepsFiringWithItsCallback) {
  int fired = 0;
  RepeatedTimer target;
  {
    RepeatedTimer source(&loop_, 5, [&] {
      if (++fired == 3) loop_.Stop(true);
    });
    // The temporary takes source's event and callback, then swaps them into target; source leaves
    // the block empty, so its destructor cancels nothing.
    target = RepeatedTimer(std::move(source));
  }
  EXPECT_EQ(loop_.Run(), 0);
  EXPECT_EQ(fired, 3);
}

TEST_F(TimerTest, MoveAssignmentHandsTheFormerTimerToTheSource) {
  int kept = 0;
  int replaced = 0;
  RepeatedTimer target(&loop_, 5, [&] { ++replaced; });
  {
    RepeatedTimer source(&loop_, 5, [&] {
      if (++kept == 3) loop_.Stop(true);
    });
    target = std::move(source);
    // source now holds the target's former timer and cancels it here.
  }
  EXPECT_EQ(loop_.Run(), 0);
  EXPECT_EQ(kept, 3);
  EXPECT_EQ(replaced, 0);
}

TEST_F(TimerTest, OneShotTimerFiresOnce) {
  int fired = 0;
  const auto start = Clock::now();
  Clock::time_point fired_at;
  ASSERT_TRUE(OneShotTimer::Create(loop_.GetEventBase(), 20, [&] {
    ++fired;
    fired_at = Clock::now();
  }));
  RunFor(80);
  EXPECT_EQ(fired, 1);
  EXPECT_GE(fired_at - start, milliseconds(20) - kClockSlack);
}

TEST_F(TimerTest, CommonTimeoutIsSharedPerInterval) {
  const timeval* a = RepeatedTimer::MakeCommonTimeout(&loop_, 1000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(RepeatedTimer::MakeCommonTimeout(&loop_, 1000), a);
  EXPECT_NE(RepeatedTimer::MakeCommonTimeout(&loop_, 1500), a);
}

}  // namespace
}  // namespace base
}  // namespace orvex
