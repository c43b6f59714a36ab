/*
 * Turns readings of the coarse monotonic, raw monotonic and wall clocks into whole microseconds;
 * each milli- and second variant divides the finer value by 1000, so results truncate and never
 * round up.
 */
#include "media_server_library/base/time_util.h"

#include <sys/time.h>
#include <time.h>

namespace orvex {
namespace base {
namespace {

int64_t ClockMicroSeconds(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  // Nanoseconds are truncated to microseconds before the add: 5 s and 1999 ns give 5000001.
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

// The coarse clock advances only at the kernel tick, so two close reads can be equal.
int64_t TickInMicroSeconds() { return ClockMicroSeconds(CLOCK_MONOTONIC_COARSE); }

int64_t TickInMilliSeconds() { return TickInMicroSeconds() / 1000; }

int32_t TickInSeconds() { return static_cast<int32_t>(TickInMilliSeconds() / 1000); }

int64_t HighResolutionTickInMicroSeconds() { return ClockMicroSeconds(CLOCK_MONOTONIC_RAW); }

int64_t HighResolutionTickInMilliSeconds() { return HighResolutionTickInMicroSeconds() / 1000; }

int32_t HighResolutionTickInSeconds() {
  return static_cast<int32_t>(HighResolutionTickInMilliSeconds() / 1000);
}

int64_t NowInMicroSeconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t NowInMilliSeconds() { return NowInMicroSeconds() / 1000; }

int32_t NowInSeconds() { return static_cast<int32_t>(NowInMilliSeconds() / 1000); }

}  // namespace base
}  // namespace orvex
