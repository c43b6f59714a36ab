// The copy of log lines to standard error, coloured on a colour terminal when
// `colorlogtostderr` is on. Called under the log mutex.
#pragma once

#include <cstddef>

#include "media_server_library/logging/log_severity.h"

namespace orvex {
namespace logging {

void ColoredWriteToStderr(LogSeverity severity, const char* message, size_t len);

// Copies the line when `alsologtostderr` is on or it reaches `stderrthreshold`.
void MaybeLogToStderr(LogSeverity severity, const char* message, size_t len);

}  // namespace logging
}  // namespace orvex
