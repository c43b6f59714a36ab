#include "media_server_library/logging/log_destination.h"

#include "media_server_library/logging/async_log_file_object.h"
#include "media_server_library/logging/log_flags.h"
#include "media_server_library/logging/log_stderr.h"
#include "media_server_library/logging/sync_log_file_object.h"

namespace orvex {
namespace logging {

LogDestination* LogDestination::log_destinations_[NUM_SEVERITIES];

std::mutex& LogDestination::log_mutex() {
  static std::mutex mutex;
  return mutex;
}

LogDestination::LogDestination(LogSeverity severity) {
  if (FLAGS_async_log) {
    fileobject_.reset(new AsyncLogFileObject(severity, nullptr));
  } else {
    fileobject_.reset(new SyncLogFileObject(severity, nullptr));
  }
}

LogDestination::~LogDestination() = default;

LogDestination* LogDestination::log_destination(LogSeverity severity) {
  if (log_destinations_[severity] == nullptr) {
    log_destinations_[severity] = new LogDestination(severity);
  }
  return log_destinations_[severity];
}

void LogDestination::LogToAllLogfiles(LogSeverity severity, time_t timestamp,
                                      const char* message, size_t len) {
  if (FLAGS_logtostderr) {
    ColoredWriteToStderr(severity, message, len);
  } else {
    MaybeLogToLogfile(severity, timestamp, message, len);
  }
}

void LogDestination::MaybeLogToLogfile(LogSeverity severity, time_t timestamp,
                                       const char* message, size_t len) {
  if (severity > GLOG_WARNING) {
    log_destination(GLOG_ERROR)->fileobject_->Write(false, timestamp, message, len);
  }
  log_destination(GLOG_RDEBUG)->fileobject_->Write(false, timestamp, message, len);
}

void LogDestination::WriteForcedToAll(time_t timestamp) {
  for (LogDestination* destination : log_destinations_) {
    if (destination) destination->fileobject_->Write(true, timestamp, "", 0);
  }
}

void LogDestination::SetLogFilenameExtension(const char* ext) {
  std::lock_guard<std::mutex> lock(log_mutex());
  for (int severity = 0; severity < NUM_SEVERITIES; ++severity) {
    log_destination(severity)->fileobject_->SetExtension(ext);
  }
}

void LogDestination::SetLogDestination(LogSeverity severity, const char* base_filename) {
  std::lock_guard<std::mutex> lock(log_mutex());
  log_destination(severity)->fileobject_->SetBasename(base_filename);
}

void LogDestination::SetLogSymlink(LogSeverity severity, const char* symlink_basename) {
  std::lock_guard<std::mutex> lock(log_mutex());
  log_destination(severity)->fileobject_->SetSymlinkBasename(symlink_basename);
}

void LogDestination::FlushLogFiles(LogSeverity min_severity) {
  std::lock_guard<std::mutex> lock(log_mutex());
  for (int severity = min_severity; severity < NUM_SEVERITIES; ++severity) {
    if (log_destinations_[severity]) log_destinations_[severity]->fileobject_->Flush();
  }
}

void LogDestination::FlushLogFilesUnsafe(LogSeverity min_severity) {
  for (int severity = min_severity; severity < NUM_SEVERITIES; ++severity) {
    if (log_destinations_[severity]) log_destinations_[severity]->fileobject_->FlushUnlocked();
  }
}

void LogDestination::WriteToFile(LogSeverity severity, bool force_flush, time_t timestamp,
                                 const char* message, size_t len) {
  std::lock_guard<std::mutex> lock(log_mutex());
  log_destination(severity)->fileobject_->Write(force_flush, timestamp, message, len);
}

void LogDestination::DeleteLogDestinations() {
  std::lock_guard<std::mutex> lock(log_mutex());
  for (LogDestination*& destination : log_destinations_) {
    delete destination;
    destination = nullptr;
  }
}

}  // namespace logging
}  // namespace orvex
