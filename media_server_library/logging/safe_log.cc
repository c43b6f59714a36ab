/*
 * Formats a printf-style argument list into a std::string, letting RetryFormat grow the buffer
 * until vsnprintf's output fits.
 */
#include "media_server_library/logging/safe_log.h"

#include <cstdarg>
#include <cstdio>

namespace orvex {
namespace logging {
namespace detail {

std::string StringFormat(std::string fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // For example, a 10-character format first gets a 70-byte buffer.
  std::string result = RetryFormat(2 * static_cast<int>(fmt.size()) + MAGIC_LENGH,
                                   [&](char* buffer, int capacity) {
                                     va_list pass;
                                     // vsnprintf consumes the list it is given, so each retry
                                     // formats from a fresh copy of the original arguments.
                                     va_copy(pass, args);
                                     int n = std::vsnprintf(buffer, static_cast<size_t>(capacity),
                                                            fmt.c_str(), pass);
                                     va_end(pass);
                                     return n;
                                   });
  va_end(args);
  return result;
}

}  // namespace detail
}  // namespace logging
}  // namespace orvex
