/*
 * Builds the text prefix of a log line by hand into a caller's buffer, with no terminating NUL.
 * LogPrefixParts formats the month, day and time, and the padded thread id, once into fixed
 * arrays. Format then copies them and adds the severity letter, microseconds, file name and line.
 * FormatLogPrefix runs all three steps for a single line.
 */
#include "media_server_library/logging/log_prefix.h"

#include <cstring>

namespace orvex {
namespace logging {
namespace {

// Writes exactly `width` digits from right to left, padding with zeros and dropping high digits.
// For example, 5 at width 6 gives "000005" and 123 at width 2 gives "23".
char* PutDigits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// Digits come out lowest first into a scratch array and are then copied in reverse. Twenty digits
// hold any uint64_t, and zero writes "0".
char* PutDecimal(char* out, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

// Namespace-scope definitions of the static constexpr members, which C++ before 17 requires when
// they are odr-used.
constexpr size_t LogPrefixParts::kTimeLen;
constexpr size_t LogPrefixParts::kMaxThreadLen;

size_t FormatLogPrefix(char* out, LogSeverity severity, const tm& tm_time, int usec, uint32_t tid,
                       const char* file_basename, size_t basename_len, int line) {
  LogPrefixParts parts;
  parts.SetTime(tm_time);
  parts.SetThread(tid);
  return parts.Format(out, severity, usec, file_basename, basename_len, line);
}

void LogPrefixParts::SetTime(const tm& tm_time) {
  char* p = time;
  p = PutDigits(p, static_cast<unsigned>(1 + tm_time.tm_mon), 2);
  p = PutDigits(p, static_cast<unsigned>(tm_time.tm_mday), 2);
  *p++ = ' ';
  p = PutDigits(p, static_cast<unsigned>(tm_time.tm_hour), 2);
  *p++ = ':';
  p = PutDigits(p, static_cast<unsigned>(tm_time.tm_min), 2);
  *p++ = ':';
  p = PutDigits(p, static_cast<unsigned>(tm_time.tm_sec), 2);
  *p = '.';
}

void LogPrefixParts::SetThread(uint32_t tid) {
  char tid_text[20];
  const size_t tid_len = static_cast<size_t>(PutDecimal(tid_text, tid) - tid_text);
  char* p = thread;
  // Left-pads the id to five columns. tid 7 gets four spaces, while 4194303 has seven digits and
  // gets none.
  for (size_t i = tid_len; i < 5; ++i) *p++ = ' ';
  std::memcpy(p, tid_text, tid_len);
  p += tid_len;
  *p++ = ' ';
  thread_len = static_cast<size_t>(p - thread);
}

size_t LogPrefixParts::Format(char* out, LogSeverity severity, int usec,
                              const char* file_basename, size_t basename_len, int line) const {
  char* p = out;
  *p++ = LogSeverityNames[severity][0];
  std::memcpy(p, time, kTimeLen);
  p += kTimeLen;
  p = PutDigits(p, static_cast<unsigned>(usec), 6);
  *p++ = ' ';
  std::memcpy(p, thread, thread_len);
  p += thread_len;
  std::memcpy(p, file_basename, basename_len);
  p += basename_len;
  *p++ = ':';
  if (line < 0) {
    *p++ = '-';
    // The negation is done in 64 bits so that INT_MIN does not overflow.
    p = PutDecimal(p, static_cast<uint64_t>(-static_cast<int64_t>(line)));
  } else {
    p = PutDecimal(p, static_cast<uint64_t>(line));
  }
  *p++ = ']';
  *p++ = ' ';
  return static_cast<size_t>(p - out);
}

const char* ConstBasename(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace logging
}  // namespace orvex
