/*
 * Holds the current clock in an atomic pointer that starts at a gettimeofday-based system clock;
 * LogNowMicros reads through whichever clock is installed.
 */
#include "media_server_library/logging/log_clock.h"

#include <sys/time.h>

#include <atomic>

namespace orvex {
namespace logging {
namespace {

class SystemLogClock : public LogClock {
 public:
  int64_t NowMicros() const override {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
  }
};

const SystemLogClock g_system_clock;
std::atomic<const LogClock*> g_clock{&g_system_clock};

}  // namespace

void SetLogClock(const LogClock* clock) {
  // Null puts the system clock back, so g_clock is never null.
  g_clock.store(clock ? clock : &g_system_clock, std::memory_order_release);
}

int64_t LogNowMicros() { return g_clock.load(std::memory_order_acquire)->NowMicros(); }

}  // namespace logging
}  // namespace orvex
