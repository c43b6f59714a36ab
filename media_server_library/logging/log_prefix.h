// The line prefix: "D1214 14:03:07.123456  1234 file.cc:42] ". Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "media_server_library/logging/log_severity.h"

namespace orvex {
namespace logging {

// Longest prefix without the file name.
constexpr size_t kMaxPrefixWithoutFile = 48;

// Writes the prefix for a line at local time `tm_time` + `usec` from thread
// `tid` at `file_basename`:`line` into `out` (at least kMaxPrefixWithoutFile
// bytes plus the file name's length); returns its length.
size_t FormatLogPrefix(char* out, LogSeverity severity, const tm& tm_time, int usec, uint32_t tid,
                       const char* file_basename, size_t basename_len, int line);

// The parts of a prefix that a thread keeps from line to line: the local time
// to the second and the thread id change seldom, so a logging thread formats
// them once and reuses them.
struct LogPrefixParts {
  // "mmdd hh:mm:ss."
  static constexpr size_t kTimeLen = 14;
  // The id right-aligned in five columns, then a space.
  static constexpr size_t kMaxThreadLen = 21;

  void SetTime(const tm& tm_time);
  void SetThread(uint32_t tid);
  // The whole prefix, as FormatLogPrefix writes it, from these parts.
  size_t Format(char* out, LogSeverity severity, int usec, const char* file_basename,
                size_t basename_len, int line) const;

  char time[kTimeLen];
  char thread[kMaxThreadLen];
  size_t thread_len = 0;
};

// The text after the last '/'.
const char* ConstBasename(const char* path);

}  // namespace logging
}  // namespace orvex
