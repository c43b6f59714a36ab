// The log file object that writes through a stdio stream on the logging
// thread. Flushes every 1000000 bytes or `logbufsecs` seconds and releases
// written pages from the page cache. Any thread; each operation takes `lock_`.
#pragma once

#include <cstdint>
#include <cstdio>

#include "media_server_library/logging/log_file_object.h"

namespace orvex {
namespace logging {

class SyncLogFileObject : public LogFileObject {
 public:
  SyncLogFileObject(LogSeverity severity, const char* base_filename);
  ~SyncLogFileObject() override;

  void Write(bool force_flush, time_t timestamp, const char* message, size_t message_len) override;
  void SetBasename(const char* basename) override;
  void SetExtension(const char* ext) override;
  void FlushUnlocked() override;
  void WriteForced(time_t timestamp, std::chrono::steady_clock::time_point) override {
    Write(true, timestamp, "", 0);
  }
  // Lines are written on the logging thread: nothing is queued.
  void Drain(std::chrono::steady_clock::time_point) override {}

 private:
  bool CreateLogfile(const std::string& time_pid_string) override;
  bool HasFile() const override { return file_sync_ != nullptr; }
  void CloseFile() override;
  void WriteHeader(const std::string& header) override;
  void DropWrittenPages();

  FILE* file_sync_ = nullptr;
  uint32_t bytes_since_flush_ = 0;
  uint32_t dropped_mem_length_ = 0;
  int64_t next_flush_time_ = 0;  // microseconds of the log clock
};

}  // namespace logging
}  // namespace orvex
