// The wall clock of the logging layer: line prefixes, file time slots and the
// flush schedule read it. Tests put a clock of their own in place so that
// slot and flush rules are checked without waiting. Any thread.
#pragma once

#include <cstdint>
#include <ctime>

namespace orvex {
namespace logging {

class LogClock {
 public:
  virtual ~LogClock() = default;
  // Microseconds since the epoch. Any thread.
  virtual int64_t NowMicros() const = 0;
};

// Installs `clock` (null: the system clock). The caller keeps it alive while
// it is installed. Call while no other thread logs, or from tests.
void SetLogClock(const LogClock* clock);

int64_t LogNowMicros();
inline time_t LogNowSeconds() { return static_cast<time_t>(LogNowMicros() / 1000000); }

}  // namespace logging
}  // namespace orvex
