// The ring of line buffers behind an asynchronous log file object, and its
// writer thread. Logging threads only copy a line into the ring under a short
// lock; the writer thread does all file work, so no logging thread waits for
// the disk. When the writer falls behind, the ring grows instead of blocking.
// Rings built on one shared lock take a line for each of them under that lock
// taken once (WriteEach). Write, WriteEach, ForcedWrite, Drain and
// buffer_count: any thread. Construction and destruction: the owning file
// object, while no Write runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <thread>

#include "media_server_library/logging/adaptive_mutex.h"
#include "media_server_library/logging/log_buffer.h"

namespace orvex {
namespace logging {

// The file side of a FastLog. Called under the FastLog's persist lock, from its
// writer thread or from a forced write.
class FastLogFile {
 public:
  virtual ~FastLogFile() = default;
  // Starts or rolls the file as due at `now`; returns its descriptor, or -1.
  virtual int PrepareFile(time_t now) = 0;
  // `len` bytes went to the descriptor PrepareFile returned.
  virtual void Written(size_t) {}
  // The writer is ending: close the descriptor.
  virtual void ReleaseFile() = 0;
};

class FastLog {
 public:
  static constexpr uint32_t buffer_len_ = 131072;
  static constexpr int max_buffer_cnt_ = 4096;
  static constexpr int kInitialBuffers = 5;
  static constexpr std::chrono::milliseconds kWriterWait{100};
  static constexpr std::chrono::milliseconds kForcedDrainTimeout{3000};

  // One line bound for one ring, for WriteEach.
  struct Line {
    FastLog* log;
    const char* message;
    size_t len;
    // Set by WriteEach: the line filled a buffer, the ring's writer is due.
    bool wake_writer;
  };

  // Starts the writer thread. `buffer_limit` and `drain_timeout` differ from
  // the defaults only in tests. `shared_lock`, when given, guards this ring
  // and every other ring built on it, and outlives them; otherwise the ring
  // has a lock of its own.
  explicit FastLog(FastLogFile* file_object, int buffer_limit = max_buffer_cnt_,
                   std::chrono::milliseconds drain_timeout = kForcedDrainTimeout,
                   AdaptiveMutex* shared_lock = nullptr);
  // Lets the writer write out the whole ring, then ends it.
  ~FastLog();
  FastLog(const FastLog&) = delete;
  FastLog& operator=(const FastLog&) = delete;

  // Any thread. A plain write appends the line to the ring; a line that does
  // not fit is counted, and the writer thread reports the count on standard
  // error, so a logging thread never waits for standard error either. A forced
  // write (the one that follows a FATAL line) first waits, at most
  // `drain_timeout`, for the writer to write out the ring, then lets the file
  // be started and writes the bytes straight to it.
  void Write(bool force, const char* message, size_t len);
  // Plain writes of `count` lines, each to its ring, all rings built on one
  // shared lock: one lock taken per call instead of one per ring.
  static void WriteEach(Line* lines, size_t count);
  // The forced write with a deadline of the caller's.
  void ForcedWrite(const char* message, size_t len,
                   std::chrono::steady_clock::time_point deadline);
  // Waits, at most until `deadline`, until the writer has written out every
  // line appended so far. Any thread, the failure signal handler included: no
  // lock is waited for past the deadline.
  void Drain(std::chrono::steady_clock::time_point deadline);

  // Buffers in the ring. Any thread.
  int buffer_count() const;

 private:
  // Lines dropped since the last report, by cause.
  struct Drops {
    unsigned too_big = 0;
    unsigned no_memory = 0;
    unsigned ring_full = 0;
  };

  void Persist();
  Drops TakeDropsLocked();
  static void ReportDrops(const Drops& drops);
  bool RingEmptyLocked() const { return persist_buffer_->Empty(); }
  void AppendLocked(const char* message, size_t len, bool* wake_writer);

  AdaptiveMutex own_lock_;
  // Held by logging threads only while a line is copied in.
  AdaptiveMutex& lock_;
  std::condition_variable_any cond_;
  std::condition_variable_any written_cond_;
  std::mutex persist_lock_;
  int buffer_cnt_ = 0;
  std::atomic<bool> shutdown_{false};
  bool drain_requested_ = false;
  Drops drops_;
  LogBuffer* current_buffer_ = nullptr;
  LogBuffer* persist_buffer_ = nullptr;
  FastLogFile* const file_object_;
  const int buffer_limit_;
  const std::chrono::milliseconds drain_timeout_;
  std::thread tid_;
};

}  // namespace logging
}  // namespace orvex
