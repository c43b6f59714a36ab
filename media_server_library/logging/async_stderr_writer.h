// The standard-error copy of log lines when logging is asynchronous: lines go
// into a ring like an asynchronous log file's, and its writer thread hands them
// to standard error in large writes, so a logging thread never waits for the
// terminal or pipe behind it. Lines keep their order and are never split.
// Write and Drain: any thread. Construction and destruction: while no Write runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "media_server_library/logging/fast_log.h"
#include "media_server_library/logging/log_severity.h"

namespace orvex {
namespace logging {

class AsyncStderrWriter : private FastLogFile {
 public:
  // `buffer_limit` differs from FastLog's only in tests; `shared_lock` as
  // FastLog's.
  explicit AsyncStderrWriter(int buffer_limit = FastLog::max_buffer_cnt_,
                             AdaptiveMutex* shared_lock = nullptr);
  // Writes out the whole ring first.
  ~AsyncStderrWriter() override;
  AsyncStderrWriter(const AsyncStderrWriter&) = delete;
  AsyncStderrWriter& operator=(const AsyncStderrWriter&) = delete;

  // Appends the line, coloured as the terminal allows.
  void Write(LogSeverity severity, const char* message, size_t len);
  // The line for FastLog::WriteEach: `message` itself, or its coloured form
  // kept in `*colored`.
  FastLog::Line LineFor(LogSeverity severity, const char* message, size_t len,
                        std::string* colored);
  // Waits, at most until `deadline`, until every line appended so far has been
  // written: before the process ends on a FATAL line or a failure signal.
  void Drain(std::chrono::steady_clock::time_point deadline);

 private:
  // Standard error as it is when the writer writes.
  int PrepareFile(time_t now) override;
  void ReleaseFile() override {}

  std::unique_ptr<FastLog> fast_log_;
};

}  // namespace logging
}  // namespace orvex
