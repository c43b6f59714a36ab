/*
 * Writes log lines straight to a stdio stream under a mutex, creating and closing files through
 * the base class's hooks. Write checks the current file and appends. It flushes when asked, after
 * kFlushBytes, or once the log clock passes next_flush_time_. After a flush, large files have
 * older pages released from the page cache if the drop_log_memory flag is true. A full disk can
 * pause writing until the next flush time.
 */
#include "media_server_library/logging/sync_log_file_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <gflags/gflags.h>

#include <cerrno>

#include "media_server_library/logging/log_clock.h"
#include "media_server_library/logging/log_file_env.h"

namespace orvex {
namespace logging {
namespace {

constexpr uint32_t kFlushBytes = 1000000;
// Page-cache sizes: keep 1 MiB resident, release in steps of at least 2 MiB, and start only once
// the file reaches 3 MiB.
constexpr uint32_t kPageCacheKeep = 1u << 20;
constexpr uint32_t kPageCacheStep = 2u << 20;
constexpr uint32_t kPageCacheStart = 3u << 20;

// The logging library keeps this flag to itself; it is read only by name.
bool DropLogMemory() {
  std::string value;
  // A flag that is not registered makes the lookup fail, which reads as false.
  return gflags::GetCommandLineOption("drop_log_memory", &value) && value == "true";
}

}  // namespace

SyncLogFileObject::SyncLogFileObject(LogSeverity severity, const char* base_filename)
    : LogFileObject(severity, base_filename) {}

SyncLogFileObject::~SyncLogFileObject() {
  std::lock_guard<std::mutex> lock(lock_);
  if (file_sync_) CloseFile();
}

void SyncLogFileObject::SetBasename(const char* basename) {
  std::lock_guard<std::mutex> lock(lock_);
  base_filename_selected_ = true;
  if (base_filename_ != basename) {
    if (file_sync_) {
      CloseFile();
      rollover_attempt_ = kRolloverAttemptFrequency - 1;
    }
    base_filename_ = basename;
  }
}

void SyncLogFileObject::SetExtension(const char* ext) {
  std::lock_guard<std::mutex> lock(lock_);
  if (filename_extension_ != ext) {
    if (file_sync_) {
      CloseFile();
      rollover_attempt_ = kRolloverAttemptFrequency - 1;
    }
    filename_extension_ = ext;
  }
}

void SyncLogFileObject::FlushUnlocked() {
  if (file_sync_) {
    std::fflush(file_sync_);
    bytes_since_flush_ = 0;
  }
  // This is set even without a file, so the timed flush waits a full logbufsecs from now.
  next_flush_time_ = LogNowMicros() + static_cast<int64_t>(FLAGS_logbufsecs) * 1000000;
}

bool SyncLogFileObject::CreateLogfile(const std::string& time_pid_string) {
  std::string filename = base_filename_ + filename_extension_ + time_pid_string;
  int fd = OpenExclusive(&filename);
  if (fd == -1) return false;
  file_sync_ = fdopen(fd, "a");
  // The descriptor is closed and the newly created file is removed, so a failed open leaves
  // nothing behind.
  if (file_sync_ == nullptr) {
    close(fd);
    unlink(filename.c_str());
    return false;
  }
  return CreateSymlink(filename.c_str());
}

void SyncLogFileObject::CloseFile() {
  std::fclose(file_sync_);
  file_sync_ = nullptr;
  // These counters are per file and restart with the next one.
  file_length_ = 0;
  bytes_since_flush_ = 0;
  dropped_mem_length_ = 0;
}

void SyncLogFileObject::WriteHeader(const std::string& header) {
  std::fwrite(header.data(), 1, header.size(), file_sync_);
  bytes_since_flush_ += static_cast<uint32_t>(header.size());
}

void SyncLogFileObject::Write(bool force_flush, time_t timestamp, const char* message,
                              size_t message_len) {
  std::lock_guard<std::mutex> lock(lock_);
  if (WritingDisabled()) return;
  CheckLogfileLocked(timestamp);
  if (file_sync_ == nullptr) return;

  if (!stop_writing.load(std::memory_order_relaxed)) {
    // errno is cleared first so that an ENOSPC seen afterwards comes from this write.
    errno = 0;
    std::fwrite(message, 1, message_len, file_sync_);
    if (FLAGS_stop_logging_if_full_disk && errno == ENOSPC) {
      stop_writing.store(true, std::memory_order_relaxed);
      return;
    }
    file_length_ += static_cast<uint32_t>(message_len);
    bytes_since_flush_ += static_cast<uint32_t>(message_len);
  } else if (LogNowMicros() >= next_flush_time_) {
    stop_writing.store(false, std::memory_order_relaxed);
  }

  if (force_flush || bytes_since_flush_ >= kFlushBytes || LogNowMicros() >= next_flush_time_) {
    FlushUnlocked();
    // This runs only at kPageCacheStart or more, which also keeps the subtraction in
    // DropWrittenPages from going below zero.
    if (file_length_ >= kPageCacheStart && DropLogMemory()) DropWrittenPages();
  }
}

// Keeps the last megabyte in the page cache and releases the rest in steps of
// at least two megabytes.
void SyncLogFileObject::DropWrittenPages() {
  // For example, 5.5 MiB written rounds down to 5 MiB, and subtracting the kept 1 MiB gives 4 MiB.
  // With nothing dropped yet, that meets the 2 MiB step, so bytes 0 to 4 MiB are released.
  const uint32_t total = (file_length_ & ~(kPageCacheKeep - 1)) - kPageCacheKeep;
  if (total - dropped_mem_length_ >= kPageCacheStep) {
    posix_fadvise(fileno(file_sync_), dropped_mem_length_, total - dropped_mem_length_,
                  POSIX_FADV_DONTNEED);
    dropped_mem_length_ = total;
  }
}

}  // namespace logging
}  // namespace orvex
