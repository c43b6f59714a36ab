#include "media_server_library/base/time_util.h"

#include <sys/time.h>
#include <time.h>

#include <cstdint>

#include <gtest/gtest.h>

namespace orvex {
namespace base {
namespace {

using Reader = int64_t (*)();

int64_t SystemMicros(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
int64_t CoarseMicros() { return SystemMicros(CLOCK_MONOTONIC_COARSE); }
int64_t RawMicros() { return SystemMicros(CLOCK_MONOTONIC_RAW); }
int64_t WallMicros() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// A reading taken between two readings of the reference clock must fall
// between them once both are brought to the reading's unit. This catches a
// wrong clock, a wrong unit and a coarser value not derived by truncation.
struct Case {
  const char* name;
  Reader read;
  Reader reference;  // microseconds of the clock the function should read
  int64_t divisor;
};

const Case kCases[] = {
    {"TickInMicroSeconds", &TickInMicroSeconds, &CoarseMicros, 1},
    {"TickInMilliSeconds", &TickInMilliSeconds, &CoarseMicros, 1000},
    {"TickInSeconds", [] { return static_cast<int64_t>(TickInSeconds()); }, &CoarseMicros, 1000000},
    {"TickMicroSeconds", &TickMicroSeconds, &CoarseMicros, 1},
    {"TickMilliSeconds", &TickMilliSeconds, &CoarseMicros, 1000},
    {"TickSeconds", [] { return static_cast<int64_t>(TickSeconds()); }, &CoarseMicros, 1000000},
    {"HighResolutionTickInMicroSeconds", &HighResolutionTickInMicroSeconds, &RawMicros, 1},
    {"HighResolutionTickInMilliSeconds", &HighResolutionTickInMilliSeconds, &RawMicros, 1000},
    {"HighResolutionTickInSeconds",
     [] { return static_cast<int64_t>(HighResolutionTickInSeconds()); }, &RawMicros, 1000000},
    {"NowInMicroSeconds", &NowInMicroSeconds, &WallMicros, 1},
    {"NowInMilliSeconds", &NowInMilliSeconds, &WallMicros, 1000},
    {"NowInSeconds", [] { return static_cast<int64_t>(NowInSeconds()); }, &WallMicros, 1000000},
};

TEST(TimeUtilTest, EachFunctionReadsItsClockInItsUnit) {
  for (const auto& c : kCases) {
    const int64_t before = c.reference() / c.divisor;
    const int64_t value = c.read();
    const int64_t after = c.reference() / c.divisor;
    EXPECT_LE(before, value) << c.name;
    EXPECT_GE(after, value) << c.name;
  }
}

TEST(TimeUtilTest, MonotonicClocksNeverGoBack) {
  for (const auto& c : kCases) {
    if (c.reference == &WallMicros) continue;
    int64_t last = c.read();
    for (int i = 0; i < 1000; ++i) {
      const int64_t now = c.read();
      ASSERT_LE(last, now) << c.name;
      last = now;
    }
  }
}

TEST(TimeUtilTest, WallClockIsCalendarTime) {
  // Later than 2020-01-01, so not a monotonic clock by mistake.
  EXPECT_GT(NowInMilliSeconds(), int64_t{1577836800} * 1000);
  EXPECT_GT(NowInSeconds(), 1577836800);
}

}  // namespace
}  // namespace base
}  // namespace orvex
