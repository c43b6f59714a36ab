// The copy of log lines to standard error, coloured on a colour terminal when
// `colorlogtostderr` is on. Any thread.
#pragma once

#include <cstddef>
#include <string>

#include "media_server_library/logging/log_severity.h"

namespace orvex {
namespace logging {

// COLOR_DEFAULT unless standard error is a colour terminal and colours are on.
GLogColor StderrColor(LogSeverity severity);

// The line wrapped in the terminal codes of `color` (not COLOR_DEFAULT).
std::string ColoredLine(GLogColor color, const char* message, size_t len);

// Writes the line to standard error at once, in one piece among other threads'
// lines.
void ColoredWriteToStderr(LogSeverity severity, const char* message, size_t len);

// True when the line is also copied to standard error: `alsologtostderr` is on
// or it reaches `stderrthreshold`.
bool WantsStderrCopy(LogSeverity severity);

}  // namespace logging
}  // namespace orvex
