// Log statements of the server. PROVISIONAL: the logging layer replaces the
// body of this header; the macro surface below stays as it is.
//
//   LOG2(Debug, "on packet receive %ld, %d", a, b);   // printf-style, one line
//   SAFE_LOG2(Warn) << "piece " << x;                  // streamed pieces, one line
//   LOG_IF2(Error, cond, "fmt", args...);
//   if (LOG_IS_ON(Debug)) { ... }
//
// Statement words: Debug, Info, Warn, Notice, Error, Fatal. A statement below
// the minimum level costs one comparison and evaluates none of its arguments.
// A Fatal line ends the process after it is written. Any thread.
#pragma once

#include <sstream>
#include <string>

#include "media_server_library/logging/safe_log.h"

namespace orvex {
namespace logging {

// Five severities; DEBUG sits below INFO.
enum : int { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3, kFatal = 4 };

bool IsLogOn(int severity);

// One log line: collects the text, writes it when destroyed.
class LogMessage {
 public:
  LogMessage(const char* file, int line, int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  std::ostream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  int severity_;
  std::ostringstream stream_;
};

// Turns "cond ? (void)0 : Voidify() & stream" into a statement of type void.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

}  // namespace logging
}  // namespace orvex

#define ORVEX_SEVERITY_Debug ::orvex::logging::kDebug
#define ORVEX_SEVERITY_Info ::orvex::logging::kInfo
#define ORVEX_SEVERITY_Warn ::orvex::logging::kWarning
#define ORVEX_SEVERITY_Notice ::orvex::logging::kWarning
#define ORVEX_SEVERITY_Error ::orvex::logging::kError
#define ORVEX_SEVERITY_Fatal ::orvex::logging::kFatal

#define LOG_IS_ON(severity) (::orvex::logging::IsLogOn(ORVEX_SEVERITY_##severity))

#define SAFE_LOG2(severity)                     \
  !LOG_IS_ON(severity) ? (void)0                \
                       : ::orvex::logging::LogMessageVoidify() & \
                             ::orvex::logging::LogMessage(__FILE__, __LINE__, ORVEX_SEVERITY_##severity).stream()

#define LOG2(severity, ...) SAFE_LOG2(severity) << ::orvex::logging::detail::StringFormat(__VA_ARGS__)
#define DO_LOG2 LOG2
#define LOG_FAST2 LOG2

#define LOG_IF2(severity, cond, ...)                                                   \
  !(LOG_IS_ON(severity) && (cond))                                                      \
      ? (void)0                                                                         \
      : ::orvex::logging::LogMessageVoidify() &                                         \
            ::orvex::logging::LogMessage(__FILE__, __LINE__, ORVEX_SEVERITY_##severity).stream() \
                << ::orvex::logging::detail::StringFormat(__VA_ARGS__)
