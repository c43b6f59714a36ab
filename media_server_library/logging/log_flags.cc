/*
 * Turns environment variables into the defaults of three gflags flags. Each variable is read once,
 * when its flag is defined during static initialization. Command-line parsing can still replace
 * the value afterwards.
 */
#include "media_server_library/logging/log_flags.h"

#include <gflags/gflags.h>

#include <cstdlib>
#include <cstring>

namespace orvex {
namespace logging {

bool EnvToBool(const char* name, bool default_value) {
  const char* value = std::getenv(name);
  if (value == nullptr) return default_value;
  // The terminating NUL is among the accepted characters: empty means true.
  return std::memchr("tTyY1", value[0], 6) != nullptr;
}

int EnvToInt(const char* name, int default_value) {
  const char* value = std::getenv(name);
  if (value == nullptr) return default_value;
  // Only the leading digits are parsed, so "12h" gives 12. With no end pointer, any trailing text
  // goes unchecked.
  return static_cast<int>(std::strtol(value, nullptr, 10));
}

}  // namespace logging
}  // namespace orvex

DEFINE_bool(async_log, orvex::logging::EnvToBool("GLOG_async_log", true), "use async log");
DEFINE_int32(rolling_interval, orvex::logging::EnvToInt("GLOG_rolling_interval", 3), "");
DEFINE_int32(errorlog_rolling_interval,
             orvex::logging::EnvToInt("GLOG_errorlog_rolling_interval", 24), "");
