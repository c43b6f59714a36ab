// Clocks of the runtime library: whole micro-, milli- or seconds read from the
// coarse monotonic clock (Tick*), the raw monotonic clock (HighResolutionTick*)
// or the wall clock (Now*). Each coarser function is derived from the next
// finer one, truncating. Reentrant; any thread.
#pragma once

#include <cstdint>

namespace orvex {
namespace base {

int64_t TickInMicroSeconds();
int64_t TickInMilliSeconds();
int32_t TickInSeconds();

int64_t HighResolutionTickInMicroSeconds();
int64_t HighResolutionTickInMilliSeconds();
int32_t HighResolutionTickInSeconds();

int64_t NowInMicroSeconds();
int64_t NowInMilliSeconds();
int32_t NowInSeconds();

inline int64_t TickMicroSeconds() { return TickInMicroSeconds(); }
inline int64_t TickMilliSeconds() { return TickInMilliSeconds(); }
inline int32_t TickSeconds() { return TickInSeconds(); }

}  // namespace base
}  // namespace orvex
