// The five severities of the log, their names, letters and terminal colours.
// Constants only; any thread.
#pragma once

namespace orvex {
namespace logging {

using LogSeverity = int;

// DEBUG sits below INFO. The short k-names are the ones tests and captures use.
constexpr LogSeverity GLOG_RDEBUG = 0;
constexpr LogSeverity GLOG_INFO = 1;
constexpr LogSeverity GLOG_WARNING = 2;
constexpr LogSeverity GLOG_ERROR = 3;
constexpr LogSeverity GLOG_FATAL = 4;
constexpr LogSeverity RDEBUG = GLOG_RDEBUG;
constexpr LogSeverity INFO = GLOG_INFO;
constexpr LogSeverity WARNING = GLOG_WARNING;
constexpr LogSeverity ERROR = GLOG_ERROR;
constexpr LogSeverity FATAL = GLOG_FATAL;
constexpr LogSeverity kDebug = GLOG_RDEBUG;
constexpr LogSeverity kInfo = GLOG_INFO;
constexpr LogSeverity kWarning = GLOG_WARNING;
constexpr LogSeverity kError = GLOG_ERROR;
constexpr LogSeverity kFatal = GLOG_FATAL;
constexpr int NUM_SEVERITIES = 5;

// Indexed by severity; a line's letter is the first character of its name.
extern const char* const LogSeverityNames[NUM_SEVERITIES];

enum GLogColor { COLOR_DEFAULT = 0, COLOR_RED = 1, COLOR_GREEN = 2, COLOR_YELLOW = 3 };

// Colour of a line copied to a colour terminal; `severity` must be 0..4.
GLogColor SeverityToColor(LogSeverity severity);

}  // namespace logging
}  // namespace orvex
