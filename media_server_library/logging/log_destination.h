// The five per-severity destinations of the log and the routing of lines to
// their file objects: every line goes to the DEBUG file, ERROR and FATAL
// lines also to the ERROR file. Each destination is created on first use and
// owns its file object, asynchronous or synchronous as `async_log` says then.
// Any thread; the log mutex serialises them.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>

#include "media_server_library/logging/log_file_object.h"
#include "media_server_library/logging/log_severity.h"

namespace orvex {
namespace logging {

class LogDestination {
 public:
  // The log mutex, held while a line is routed.
  static std::mutex& log_mutex();

  // Caller holds log_mutex(). With `logtostderr` the line goes to standard
  // error and to no file.
  static void LogToAllLogfiles(LogSeverity severity, time_t timestamp, const char* message,
                               size_t len);
  // Caller holds log_mutex(). After a FATAL line: a forced empty write on
  // every destination that exists.
  static void WriteForcedToAll(time_t timestamp);

  // These take log_mutex() themselves.
  static void SetLogFilenameExtension(const char* ext);
  static void SetLogDestination(LogSeverity severity, const char* base_filename);
  static void SetLogSymlink(LogSeverity severity, const char* symlink_basename);
  static void FlushLogFiles(LogSeverity min_severity);
  static void WriteToFile(LogSeverity severity, bool force_flush, time_t timestamp,
                          const char* message, size_t len);
  static void DeleteLogDestinations();
  // Without the mutex: for the failure signal handler only.
  static void FlushLogFilesUnsafe(LogSeverity min_severity);

  ~LogDestination();

 private:
  explicit LogDestination(LogSeverity severity);
  LogDestination(const LogDestination&) = delete;
  LogDestination& operator=(const LogDestination&) = delete;

  static LogDestination* log_destination(LogSeverity severity);
  static void MaybeLogToLogfile(LogSeverity severity, time_t timestamp, const char* message,
                                size_t len);

  std::unique_ptr<LogFileObject> fileobject_;
  static LogDestination* log_destinations_[NUM_SEVERITIES];
};

}  // namespace logging
}  // namespace orvex
