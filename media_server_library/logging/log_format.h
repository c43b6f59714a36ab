// printf-style formatting of a log message into a fixed buffer. The plain
// conversions log statements use are written here directly; any other format
// goes to vsnprintf, so the bytes are always those vsnprintf writes. Any thread.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace orvex {
namespace logging {

// Formats into `out`, which has room for `room` bytes (at least 1), cutting
// the text at `room` - 1 bytes as vsnprintf does; returns the bytes written.
// Writes no terminating NUL. `args` is left unusable.
size_t FormatLogText(char* out, size_t room, const char* format, va_list args);

}  // namespace logging
}  // namespace orvex
