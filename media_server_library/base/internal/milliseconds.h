// Millisecond intervals as libevent takes them.
#pragma once

#include <sys/time.h>

#include <cstdint>

namespace orvex {
namespace base {
namespace internal {

inline timeval MillisecondsToTimeval(uint32_t ms) {
  timeval tv;
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

}  // namespace internal
}  // namespace base
}  // namespace orvex
