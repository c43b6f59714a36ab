/*
 * Logging threads append lines under `lock_` into current_buffer_. When a line does not fit, they
 * move on to the next buffer, or splice in a new one up to buffer_limit_ if the next is still
 * full. Persist runs on its own thread and follows behind at persist_buffer_, writing each full
 * buffer outside `lock_` but under persist_lock_. Drops are only counted under the lock, and the
 * writer reports them later. Drain and ForcedWrite wait for the ring to empty, but only up to a
 * deadline.
 */
#include "media_server_library/logging/fast_log.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <new>

#include "media_server_library/logging/log_clock.h"

namespace orvex {
namespace logging {
namespace {

// Takes `lock`, giving up at `deadline`: a writer stuck on a disk that takes
// nothing, or a thread that failed while holding the lock, must not hold back
// a process that is ending.
template <typename Lock>
bool LockBefore(Lock& lock, std::chrono::steady_clock::time_point deadline) {
  // Polling try_lock every millisecond works for any lock type, AdaptiveMutex included, without
  // needing a timed lock.
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void ReportDrop(unsigned count, const char* cause) {
  // A count of zero prints nothing.
  if (count == 1) {
    std::fprintf(stderr, "%s\n", cause);
  } else if (count > 1) {
    std::fprintf(stderr, "%u lines dropped: %s\n", count, cause);
  }
}

}  // namespace

// Out-of-class definitions of the constexpr static members, needed when they are odr-used before
// C++17.
constexpr uint32_t FastLog::buffer_len_;
constexpr int FastLog::max_buffer_cnt_;
constexpr std::chrono::milliseconds FastLog::kWriterWait;
constexpr std::chrono::milliseconds FastLog::kForcedDrainTimeout;

FastLog::FastLog(FastLogFile* file_object, int buffer_limit,
                 std::chrono::milliseconds drain_timeout, AdaptiveMutex* shared_lock)
    : lock_(shared_lock != nullptr ? *shared_lock : own_lock_),
      file_object_(file_object),
      buffer_limit_(buffer_limit),
      drain_timeout_(drain_timeout) {
  LogBuffer* first = new LogBuffer(buffer_len_);
  LogBuffer* last = first;
  // Builds a circle of five buffers with prev_ and next_ linked both ways. Current and persist
  // start on the same empty buffer.
  for (int i = 1; i < kInitialBuffers; ++i) {
    LogBuffer* buffer = new LogBuffer(buffer_len_);
    buffer->prev_ = last;
    last->next_ = buffer;
    last = buffer;
  }
  last->next_ = first;
  first->prev_ = last;
  buffer_cnt_ = kInitialBuffers;
  current_buffer_ = persist_buffer_ = first;
  // The writer starts last, once the ring is whole, because Persist reads it at once.
  tid_ = std::thread(&FastLog::Persist, this);
}

FastLog::~FastLog() {
  {
    std::lock_guard<AdaptiveMutex> lock(lock_);
    // Setting the flag under the lock means the writer cannot test its wait predicate and then
    // miss this notify.
    shutdown_.store(true);
  }
  cond_.notify_all();
  // The join returns only after Persist has written out the ring and released the file, so no
  // buffer is in use when freed.
  tid_.join();
  LogBuffer* buffer = current_buffer_;
  // Walks buffer_cnt_ steps around the circle. The count matches the links because growth changes
  // both under the lock.
  for (int i = 0; i < buffer_cnt_; ++i) {
    LogBuffer* next = buffer->next_;
    delete buffer;
    buffer = next;
  }
}

int FastLog::buffer_count() const {
  std::lock_guard<AdaptiveMutex> lock(lock_);
  return buffer_cnt_;
}

void FastLog::Write(bool force, const char* message, size_t len) {
  if (force) {
    ForcedWrite(message, len, std::chrono::steady_clock::now() + drain_timeout_);
    return;
  }
  Line line = {this, message, len, false};
  WriteEach(&line, 1);
}

void FastLog::WriteEach(Line* lines, size_t count) {
  if (count == 0) return;
  {
    // The first line's lock serves all of them. Every line must be on a ring that shares that
    // lock, which only the assert checks.
    std::lock_guard<AdaptiveMutex> lock(lines[0].log->lock_);
    for (size_t i = 0; i < count; ++i) {
      Line& line = lines[i];
      assert(&line.log->lock_ == &lines[0].log->lock_);
      line.wake_writer = false;
      line.log->AppendLocked(line.message, line.len, &line.wake_writer);
    }
  }
  // Notifying after the lock is released means a woken writer does not block on it at once.
  for (size_t i = 0; i < count; ++i) {
    if (lines[i].wake_writer) lines[i].log->cond_.notify_one();
  }
}

void FastLog::AppendLocked(const char* message, size_t len, bool* wake_writer) {
  // The writer has not freed this buffer yet, so the line is dropped, not queued.
  if (current_buffer_->full_) {
    ++drops_.ring_full;
    return;
  }
  // Lines are copied in whole or not at all.
  if (len <= current_buffer_->LeftSpace()) {
    current_buffer_->Write(message, len);
    return;
  }
  // A line of exactly buffer_len_ still passes here and fills an empty buffer alone; one byte more
  // can never fit anywhere.
  if (len > buffer_len_) {
    ++drops_.too_big;
    return;
  }
  LogBuffer* filled = current_buffer_;
  filled->full_ = true;
  *wake_writer = true;
  current_buffer_ = filled->next_;
  // Every buffer that is not full, other than the current one, is empty, so the line fits there.
  if (!current_buffer_->full_) {
    current_buffer_->Write(message, len);
    return;
  }
  LogBuffer* fresh = nullptr;
  // The new buffer is spliced in after the one just filled, ahead of the full buffers the writer
  // has still to reach. With A and B full and C just filled, a new D goes between C and A, and the
  // writer writes A, B, C, then D.
  if (buffer_cnt_ < buffer_limit_) {
    try {
      fresh = new LogBuffer(buffer_len_);
    } catch (const std::bad_alloc&) {
      fresh = nullptr;
    }
  }
  // Out of buffers or out of memory alike: this line is lost, later ones wait
  // for the writer to free a buffer.
  if (fresh == nullptr) {
    ++drops_.no_memory;
    return;
  }
  ++buffer_cnt_;
  fresh->prev_ = filled;
  fresh->next_ = filled->next_;
  filled->next_->prev_ = fresh;
  filled->next_ = fresh;
  current_buffer_ = fresh;
  fresh->Write(message, len);
}

void FastLog::Persist() {
  for (;;) {
    std::unique_lock<AdaptiveMutex> lock(lock_);
    if (!persist_buffer_->full_) {
      // Wakes for a full buffer, a drain or shutdown, or after kWriterWait, so a partly filled
      // buffer still reaches the file.
      cond_.wait_for(lock, kWriterWait, [this] {
        return persist_buffer_->full_ || drain_requested_ || shutdown_.load();
      });
    }
    const Drops drops = TakeDropsLocked();
    // An empty persist buffer means the whole ring is written, because the writer only ever lags
    // behind current. Shutdown therefore exits only after everything has been written.
    if (persist_buffer_->Empty()) {
      drain_requested_ = false;
      written_cond_.notify_all();
      lock.unlock();
      ReportDrops(drops);
      if (!shutdown_.load()) continue;
      std::lock_guard<std::mutex> persist(persist_lock_);
      file_object_->ReleaseFile();
      return;
    }
    if (!persist_buffer_->full_) {
      // A partly filled buffer is the one being filled: callers go on in the next.
      persist_buffer_->full_ = true;
      // This branch runs only when persist_buffer_ is current_buffer_, and all other buffers are
      // then empty, so the next one is free.
      current_buffer_ = current_buffer_->next_;
    }
    LogBuffer* buffer = persist_buffer_;
    lock.unlock();
    {
      // Logging threads keep appending to other buffers while this runs. persist_lock_ keeps a
      // forced write from landing inside this one.
      std::lock_guard<std::mutex> persist(persist_lock_);
      int fd = file_object_->PrepareFile(LogNowSeconds());
      if (fd >= 0) {
        buffer->Persist(fd);
        file_object_->Written(buffer->used_len_);
      }
    }
    ReportDrops(drops);
    lock.lock();
    // The reset happens under `lock_`, so AppendLocked sees full_ cleared only after the bytes are
    // out or discarded.
    buffer->Reset();
    persist_buffer_ = buffer->next_;
    written_cond_.notify_all();
  }
}

FastLog::Drops FastLog::TakeDropsLocked() {
  const Drops drops = drops_;
  drops_ = Drops();
  return drops;
}

// Written by the writer thread with no ring lock held: when standard error
// blocks, only this writer waits.
void FastLog::ReportDrops(const Drops& drops) {
  ReportDrop(drops.too_big, "message is too big");
  ReportDrop(drops.no_memory, "no more log memory space can use");
  ReportDrop(drops.ring_full, "wait for write disk");
}

void FastLog::Drain(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<AdaptiveMutex> lock(lock_, std::defer_lock);
  // Returns at once if the lock was not taken in time or there is nothing to wait for.
  if (!LockBefore(lock, deadline) || RingEmptyLocked()) return;
  // This makes the writer take a partly filled buffer now instead of after kWriterWait.
  drain_requested_ = true;
  cond_.notify_one();
  written_cond_.wait_until(lock, deadline, [this] { return RingEmptyLocked(); });
}

void FastLog::ForcedWrite(const char* message, size_t len,
                          std::chrono::steady_clock::time_point deadline) {
  // Draining first puts the forced line after every line appended before it.
  Drain(deadline);
  std::unique_lock<std::mutex> persist(persist_lock_, std::defer_lock);
  if (!LockBefore(persist, deadline)) return;
  int fd = file_object_->PrepareFile(LogNowSeconds());
  // The bytes skip the ring and are written on the caller's thread.
  if (fd >= 0 && len > 0) {
    ssize_t written = ::write(fd, message, len);
    (void)written;
    file_object_->Written(len);
  }
}

}  // namespace logging
}  // namespace orvex
