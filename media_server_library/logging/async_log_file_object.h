// The log file object that appends lines to a ring of 128 KiB buffers and
// leaves the file work to a writer thread of its own. The writer judges the
// time slot by the clock when it writes. Any thread; `lock_` guards the
// naming state and the file length, the writer's persist lock the descriptor;
// a line is appended without `lock_` and counted in the file length once the
// writer has written it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "media_server_library/logging/fast_log.h"
#include "media_server_library/logging/log_file_object.h"

namespace orvex {
namespace logging {

class AsyncLogFileObject : public LogFileObject, private FastLogFile {
 public:
  // `buffer_limit` and `drain_timeout` differ from FastLog's only in tests;
  // `shared_lock` as FastLog's.
  AsyncLogFileObject(LogSeverity severity, const char* base_filename,
                     int buffer_limit = FastLog::max_buffer_cnt_,
                     std::chrono::milliseconds drain_timeout = FastLog::kForcedDrainTimeout,
                     AdaptiveMutex* shared_lock = nullptr);
  // Lets the writer write out the ring and close the file first.
  ~AsyncLogFileObject() override;

  // The timestamp is not used. A forced write drains the ring first (bounded).
  void Write(bool force_flush, time_t timestamp, const char* message, size_t message_len) override;
  // The ring a plain write goes to; null while writing is switched off.
  FastLog* ring() {
    return disabled_.load(std::memory_order_relaxed) ? nullptr : fast_log_.get();
  }
  // Both keep the open file; the new name takes effect with the next file.
  void SetBasename(const char* basename) override;
  void SetExtension(const char* ext) override;
  // The writer thread decides when bytes reach the file.
  void FlushUnlocked() override {}
  void WriteForced(time_t timestamp, std::chrono::steady_clock::time_point deadline) override;
  void Drain(std::chrono::steady_clock::time_point deadline) override {
    fast_log_->Drain(deadline);
  }

  int buffer_count() const { return fast_log_->buffer_count(); }

 private:
  bool CreateLogfile(const std::string& time_pid_string) override;
  bool HasFile() const override { return file_ != -1; }
  void CloseFile() override;
  void WriteHeader(const std::string& header) override;
  int RollingIntervalFlag() const override;
  int PrepareFile(time_t now) override;
  void Written(size_t len) override;
  void ReleaseFile() override;

  int file_ = -1;
  // WritingDisabled() as of the last SetBasename, for writes that take no lock.
  std::atomic<bool> disabled_{false};
  std::unique_ptr<FastLog> fast_log_;
};

}  // namespace logging
}  // namespace orvex
