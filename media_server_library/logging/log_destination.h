// The five per-severity destinations of the log, the standard-error copy, and
// the routing of lines to them: every line goes to the DEBUG file, ERROR and
// FATAL lines also to the ERROR file. Each destination is created on first use
// and owns its file object, asynchronous or synchronous as `async_log` says
// then; so does the standard-error copy. Any thread: lines are routed under
// the log mutex's shared side, each file object keeping its own lock and the
// rings one lock shared by all of them, so that a line bound for several rings
// takes it once; only a FATAL line and the deletion of the destinations take
// the log mutex exclusively.
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "media_server_library/logging/adaptive_mutex.h"
#include "media_server_library/logging/fast_log.h"
#include "media_server_library/logging/log_file_object.h"
#include "media_server_library/logging/log_severity.h"

namespace orvex {
namespace logging {

class AsyncLogFileObject;
class AsyncStderrWriter;

class LogDestination {
 public:
  // Keeps the destinations alive while a line is routed.
  static std::shared_mutex& log_mutex();

  // Caller holds log_mutex(). The line goes to the DEBUG file, an ERROR or
  // FATAL line also to the ERROR file, and with `stderr_copy` to standard
  // error as LogToStderr writes it.
  static void LogToFilesAndStderr(LogSeverity severity, time_t timestamp, const char* message,
                                  size_t len, bool stderr_copy);
  // Caller holds log_mutex(). The standard-error copy of a line: through the
  // asynchronous writer, or written at once in synchronous mode.
  static void LogToStderr(LogSeverity severity, const char* message, size_t len);
  // The one deadline of everything written out before the process ends (on a
  // FATAL line, then on the failure signal that follows, or on a failure
  // signal alone): FastLog::kForcedDrainTimeout after the first call. Any
  // thread, signal handlers included.
  static std::chrono::steady_clock::time_point FinalDrainDeadline();
  // Caller holds log_mutex(). After a FATAL line: a forced empty write on
  // every destination that exists, each first writing out its ring.
  static void WriteForcedToAll(time_t timestamp, std::chrono::steady_clock::time_point deadline);
  // Caller holds log_mutex(). After a FATAL line: the standard-error copy
  // written out.
  static void DrainStderr(std::chrono::steady_clock::time_point deadline);

  // These take log_mutex() themselves.
  static void SetLogFilenameExtension(const char* ext);
  static void SetLogDestination(LogSeverity severity, const char* base_filename);
  static void SetLogSymlink(LogSeverity severity, const char* symlink_basename);
  static void FlushLogFiles(LogSeverity min_severity);
  static void WriteToFile(LogSeverity severity, bool force_flush, time_t timestamp,
                          const char* message, size_t len);
  // Exclusively: the rings are written out and their writers end.
  static void DeleteLogDestinations();
  // Without the mutex: for the failure signal handler only.
  static void FlushLogFilesUnsafe(LogSeverity min_severity);
  // Without the mutex: for the failure signal handler only. The files' rings,
  // then the standard-error copy, written out by FinalDrainDeadline().
  static void DrainAllUnsafe();

  ~LogDestination();

 private:
  explicit LogDestination(LogSeverity severity);
  LogDestination(const LogDestination&) = delete;
  LogDestination& operator=(const LogDestination&) = delete;

  static LogDestination* log_destination(LogSeverity severity);
  static LogDestination* CreateDestination(LogSeverity severity);
  // The lock of every ring the destinations create; never destroyed, as
  // writer threads may outlive static destruction.
  static AdaptiveMutex& ring_lock();
  // A synchronous file writes the line at once; an asynchronous one adds it
  // to `lines` for FastLog::WriteEach.
  void WriteOrAdd(time_t timestamp, const char* message, size_t len, FastLog::Line* lines,
                  size_t* count);
  // Null in synchronous mode.
  static AsyncStderrWriter* stderr_writer();
  static AsyncStderrWriter* CreateStderrWriter();

  std::unique_ptr<LogFileObject> fileobject_;
  // `fileobject_` when it is asynchronous, else null.
  AsyncLogFileObject* async_file_ = nullptr;
  // Created under a mutex of their own, so that routing threads never wait
  // for each other; freed only under the exclusive log mutex.
  static std::mutex creation_mutex_;
  static std::atomic<LogDestination*> log_destinations_[NUM_SEVERITIES];
  static std::atomic<AsyncStderrWriter*> stderr_writer_;
};

}  // namespace logging
}  // namespace orvex
