// Flags of the log-file back end. Each takes its default from the environment
// variable "GLOG_" + flag name when that is set. Written at start-up only.
#pragma once

#include <gflags/gflags_declare.h>

DECLARE_bool(async_log);
DECLARE_int32(rolling_interval);
DECLARE_int32(errorlog_rolling_interval);

namespace orvex {
namespace logging {

// A variable counts as true when its first character is one of "tTyY1" or it
// is empty; unset gives `default_value`.
bool EnvToBool(const char* name, bool default_value);
// Read in base 10; text that is not a number reads as 0.
int EnvToInt(const char* name, int default_value);

}  // namespace logging
}  // namespace orvex
