/*
 * Holds the table of severity names and maps a severity to its terminal colour. Warnings are
 * yellow, errors and fatal lines red, and the rest keep the default colour.
 */
#include "media_server_library/logging/log_severity.h"

#include <cassert>

namespace orvex {
namespace logging {

const char* const LogSeverityNames[NUM_SEVERITIES] = {"DEBUG", "INFO", "WARNING", "ERROR",
                                                      "FATAL"};

GLogColor SeverityToColor(LogSeverity severity) {
  assert(severity >= 0 && severity < NUM_SEVERITIES);
  switch (severity) {
    case GLOG_WARNING:
      return COLOR_YELLOW;
    case GLOG_ERROR:
    case GLOG_FATAL:
      return COLOR_RED;
    default:
      return COLOR_DEFAULT;
  }
}

}  // namespace logging
}  // namespace orvex
