// Log statements of the server.
//
//   LOG2(Debug, "on packet receive %ld, %d", a, b);   // printf-style, one line
//   SAFE_LOG2(Warn) << "piece " << x;                  // streamed pieces, one line
//   LOG2_BYTES(Debug, data, len, "msg : ");            // printf-style, then raw bytes
//   LOG_IF2(Error, cond, "fmt", args...);
//   if (LOG_IS_ON(Debug)) { ... }
//
// Statement words: Debug, Info, Warn, Notice, Error, Fatal. A statement below
// the flag `minloglevel` costs one comparison and evaluates none of its
// arguments. A Fatal line ends the process after it is written. Any thread.
#pragma once

#include <gflags/gflags_declare.h>

#include <cstddef>
#include <ostream>
#include <type_traits>

#include "media_server_library/logging/log_severity.h"
#include "media_server_library/logging/safe_log.h"

DECLARE_int32(minloglevel);

namespace orvex {
namespace logging {

namespace internal {
struct LogMessageData;
}  // namespace internal

// One log line: the prefix is taken when it is built, the line is written to
// standard error and the log files when it is destroyed. Any thread; one
// statement's object is used by its own thread only.
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // `basename` is the file name without its directories, `basename_len` its
  // length: what the statement macros pass, found when compiling.
  LogMessage(const char* basename, size_t basename_len, int line, LogSeverity severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return *stream_; }
  // printf-style text straight into the line, before anything is streamed;
  // text beyond the longest line is cut.
  LogMessage& Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `len` bytes of `bytes` into the line as they are, zero bytes included
  // (they are escaped when the line is finished); bytes beyond the longest
  // line are cut.
  void Append(const char* bytes, size_t len);

 private:
  void Start(const char* basename, size_t basename_len, int line, LogSeverity severity);
  void Send();

  internal::LogMessageData* data_;
  bool owns_data_;
  std::ostream* stream_;
};

namespace internal {
// Where the file name starts in `path`: behind its last '/'.
constexpr size_t BasenameOffset(const char* path) {
  size_t offset = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/') offset = i + 1;
  }
  return offset;
}
}  // namespace internal

// Turns "cond ? (void)0 : Voidify() & stream" into a statement of type void.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

}  // namespace logging
}  // namespace orvex

#define FIX_SEVERTIY_Debug RDEBUG
#define FIX_SEVERTIY_Info INFO
#define FIX_SEVERTIY_Warn WARNING
#define FIX_SEVERTIY_Notice WARNING
#define FIX_SEVERTIY_Error ERROR
#define FIX_SEVERTIY_Fatal FATAL
#define FIX_SEVERTIY(severity) FIX_SEVERTIY_##severity

#define ORVEX_LOG_CONCAT_(a, b) a##b
#define ORVEX_LOG_GLOG_NAME_(name) ORVEX_LOG_CONCAT_(GLOG_, name)
#define GLOG_LEVEL(severity) ::orvex::logging::ORVEX_LOG_GLOG_NAME_(FIX_SEVERTIY(severity))

#define LOG_IS_ON(severity) (GLOG_LEVEL(severity) >= ::fLI::FLAGS_minloglevel)

// The file name is cut from __FILE__ when compiling.
#define ORVEX_LOG_BASENAME_OFFSET_                                          \
  std::integral_constant<size_t,                                           \
                         ::orvex::logging::internal::BasenameOffset(__FILE__)>::value
#define ORVEX_LOG_MESSAGE_OBJECT_(severity)                                                 \
  ::orvex::logging::LogMessage(&__FILE__[ORVEX_LOG_BASENAME_OFFSET_],                      \
                               sizeof(__FILE__) - 1 - ORVEX_LOG_BASENAME_OFFSET_, __LINE__, \
                               GLOG_LEVEL(severity))
#define ORVEX_LOG_MESSAGE_(severity) ORVEX_LOG_MESSAGE_OBJECT_(severity).stream()

#define SAFE_LOG2(severity) \
  !LOG_IS_ON(severity)      \
      ? (void)0             \
      : ::orvex::logging::LogMessageVoidify() & ORVEX_LOG_MESSAGE_(severity)

#define LOG2(severity, ...) \
  !LOG_IS_ON(severity) ? (void)0 : (void)ORVEX_LOG_MESSAGE_OBJECT_(severity).Printf(__VA_ARGS__)
// LOG2's text, then `len` bytes of `bytes`: for a text that may hold a zero
// byte, which "%s" would end at. Any thread.
#define LOG2_BYTES(severity, bytes, len, ...) \
  !LOG_IS_ON(severity)                        \
      ? (void)0                               \
      : ORVEX_LOG_MESSAGE_OBJECT_(severity).Printf(__VA_ARGS__).Append(bytes, len)
#define DO_LOG2 LOG2
#define LOG_FAST2 LOG2

#define LOG_IF2(severity, cond, ...)         \
  !(LOG_IS_ON(severity) && (cond)) ? (void)0 \
                                   : (void)ORVEX_LOG_MESSAGE_OBJECT_(severity).Printf(__VA_ARGS__)
