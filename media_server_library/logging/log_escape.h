// Control bytes of a log message as visible escapes, so that no byte from
// outside (a user id, a channel name, a payload) can end a line, forge the
// next one or steer the terminal that shows it. The backslash is escaped too,
// so that a line decodes back to exactly the bytes that were logged. Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace orvex {
namespace logging {

// True when `text` holds a byte 0x00-0x1f, 0x7f or a backslash: a byte that
// AppendEscaped changes. Cheap enough for every line.
bool NeedsEscape(const char* text, size_t len);

// Appends `text` to `out` with each control byte written as "\n", "\r", "\t"
// or "\xNN", a backslash as "\\" and every other byte unchanged. Stops before
// the first byte or escape that would make `out` longer than `max_len`: an
// escape is never cut.
void AppendEscaped(const char* text, size_t len, size_t max_len, std::string* out);

}  // namespace logging
}  // namespace orvex
