/*
 * Passes each message to a FastLog ring instead of writing it, while this object keeps the file
 * itself. PrepareFile runs the locked logfile check for a given time and returns the descriptor,
 * Written adds to the file length, and ReleaseFile closes the file. The same lock_ guards the base
 * name and extension, so renaming cannot race those file steps.
 */
#include "media_server_library/logging/async_log_file_object.h"

#include <unistd.h>

#include "media_server_library/logging/log_flags.h"

namespace orvex {
namespace logging {

AsyncLogFileObject::AsyncLogFileObject(LogSeverity severity, const char* base_filename,
                                       int buffer_limit, std::chrono::milliseconds drain_timeout,
                                       AdaptiveMutex* shared_lock)
    : LogFileObject(severity, base_filename),
      fast_log_(new FastLog(this, buffer_limit, drain_timeout, shared_lock)) {}

AsyncLogFileObject::~AsyncLogFileObject() {
  // The ring goes first, before lock_ is taken, so the descriptor is closed only once the ring
  // object no longer exists.
  fast_log_.reset();
  std::lock_guard<std::mutex> lock(lock_);
  if (file_ != -1) CloseFile();
}

void AsyncLogFileObject::Write(bool force_flush, time_t, const char* message,
                               size_t message_len) {
  // When ring() yields null the message is dropped; the timestamp is not used.
  if (FastLog* log = ring()) log->Write(force_flush, message, message_len);
}

void AsyncLogFileObject::WriteForced(time_t, std::chrono::steady_clock::time_point deadline) {
  if (disabled_.load(std::memory_order_relaxed)) return;
  fast_log_->ForcedWrite("", 0, deadline);
}

void AsyncLogFileObject::SetBasename(const char* basename) {
  std::lock_guard<std::mutex> lock(lock_);
  base_filename_selected_ = true;
  if (base_filename_ != basename) base_filename_ = basename;
  // Recomputed under lock_ on each basename change; WriteForced reads it with a relaxed load and
  // skips the forced write when it is set.
  disabled_.store(WritingDisabled(), std::memory_order_relaxed);
}

void AsyncLogFileObject::SetExtension(const char* ext) {
  std::lock_guard<std::mutex> lock(lock_);
  if (filename_extension_ != ext) filename_extension_ = ext;
}

bool AsyncLogFileObject::CreateLogfile(const std::string& time_pid_string) {
  std::string filename = base_filename_ + filename_extension_ + time_pid_string;
  int fd = OpenExclusive(&filename);
  // On a failed exclusive open, file_ keeps its old value; once the file is open, the result is
  // that of the symlink step.
  if (fd == -1) return false;
  file_ = fd;
  return CreateSymlink(filename.c_str());
}

void AsyncLogFileObject::CloseFile() {
  close(file_);
  file_ = -1;
  // The length restarts with the descriptor, so a new file is counted from zero.
  file_length_ = 0;
}

void AsyncLogFileObject::WriteHeader(const std::string& header) {
  ssize_t written = ::write(file_, header.data(), header.size());
  (void)written;
}

int AsyncLogFileObject::RollingIntervalFlag() const {
  // Severities from GLOG_ERROR up use the error-log rolling interval.
  return severity_ >= GLOG_ERROR ? FLAGS_errorlog_rolling_interval : FLAGS_rolling_interval;
}

int AsyncLogFileObject::PrepareFile(time_t now) {
  std::lock_guard<std::mutex> lock(lock_);
  CheckLogfileLocked(now);
  return file_;
}

void AsyncLogFileObject::Written(size_t len) {
  std::lock_guard<std::mutex> lock(lock_);
  file_length_ += static_cast<google::uint32>(len);
}

void AsyncLogFileObject::ReleaseFile() {
  std::lock_guard<std::mutex> lock(lock_);
  if (file_ != -1) CloseFile();
}

}  // namespace logging
}  // namespace orvex
