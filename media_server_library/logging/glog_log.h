// Start-up and shutdown of the logging layer, and its switches.
//
// main creates one LoggingGuard before its first log line: it takes the
// process's argument vector from /proc, applies the logging defaults, reads
// the flag files "/etc/nesko/global.flags" and "/etc/nesko/<short name>.flags",
// starts the logging library and installs the failure signal handler. Its
// destruction shuts the library down and lets the log writers write out what
// they still hold. Main thread, during start-up and shutdown only.
#pragma once

#include <gflags/gflags_declare.h>

#include <string>
#include <vector>

#include "media_server_library/logging/log_severity.h"

DECLARE_bool(daemon);

namespace orvex {
namespace logging {

class LoggingGuard {
 public:
  // `overload` (may be null) runs after the flag files are read: the caller's
  // last chance to change flags before the library starts.
  explicit LoggingGuard(void (*overload)());
  ~LoggingGuard();
  LoggingGuard(const LoggingGuard&) = delete;
  LoggingGuard& operator=(const LoggingGuard&) = delete;
  LoggingGuard(LoggingGuard&&) = delete;
  LoggingGuard& operator=(LoggingGuard&&) = delete;

 private:
  void ReadFlagsFromFile();
};
using LogGuard = LoggingGuard;

// Hands the words of /proc/<pid>/cmdline to the flags library as the
// process's argument vector (its first line only; nothing when it is empty).
void ReadGlobalProcNames();

// `minloglevel` DEBUG when enabled, else INFO.
void EnableDebugLogging(bool enabled);
void SetGlobalVerboseLevel(int lvl);
void SetModuleVerboseLevel(const char* module, int lvl);

// Log-file name extension (added after the severity name) of all five files.
// Any thread.
void SetLogFilenameExtension(const char* ext);
// An explicit file-name prefix for one severity's files (empty: that file
// object writes nothing). Any thread.
void SetLogDestination(LogSeverity severity, const char* base_filename);
// The link name's first part for one severity (empty: no link). Any thread.
void SetLogSymlink(LogSeverity severity, const char* symlink_basename);
// Flushes the files of this severity and above. Any thread.
void FlushLogFiles(LogSeverity min_severity);

namespace detail {
// The words of a /proc/<pid>/cmdline text: its first line split at every NUL.
std::vector<std::string> SplitCommandLine(const std::string& content);
// Reads `dir` + "global.flags", then `dir` + `short_name` + ".flags", each when
// present; an unreadable file, an unknown flag, a flag without its value or a
// bad value ends the process with status 1 (see ApplyFlagFile).
void ReadFlagsFiles(const std::string& dir, const std::string& short_name);
}  // namespace detail

}  // namespace logging
}  // namespace orvex
