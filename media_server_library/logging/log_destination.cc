/*
 * Owns one lazily created file destination per severity and an optional asynchronous
 * standard-error writer, both reached through atomic pointers that are built under creation_mutex_
 * with double-checked locking. FLAGS_async_log, read when a destination is created, chooses
 * between an asynchronous ring-buffered file object and a synchronous one. Writing and
 * configuration calls hold log_mutex shared. DeleteLogDestinations holds it exclusively, so it
 * waits for every locked caller to finish. LogToFilesAndStderr gathers the ring lines of all its
 * targets and passes them to a single FastLog::WriteEach call.
 */
#include "media_server_library/logging/log_destination.h"

#include <string>

#include "media_server_library/logging/async_log_file_object.h"
#include "media_server_library/logging/async_stderr_writer.h"
#include "media_server_library/logging/fast_log.h"
#include "media_server_library/logging/log_flags.h"
#include "media_server_library/logging/log_stderr.h"
#include "media_server_library/logging/sync_log_file_object.h"

namespace orvex {
namespace logging {

std::mutex LogDestination::creation_mutex_;
// Indexed by severity; a slot stays null until that severity is first used.
std::atomic<LogDestination*> LogDestination::log_destinations_[NUM_SEVERITIES];
std::atomic<AsyncStderrWriter*> LogDestination::stderr_writer_;

std::shared_mutex& LogDestination::log_mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

AdaptiveMutex& LogDestination::ring_lock() {
  // Never deleted, so this lock, which every async file object and the stderr writer share, stays
  // valid through program exit.
  static AdaptiveMutex* const lock = new AdaptiveMutex;
  return *lock;
}

LogDestination::LogDestination(LogSeverity severity) {
  // Decided once, when the destination is created; changing the flag later does not change the
  // kind of an existing destination.
  if (FLAGS_async_log) {
    // async_file_ is a raw view of the object that fileobject_ owns, and WriteOrAdd uses it to
    // reach the ring.
    async_file_ = new AsyncLogFileObject(severity, nullptr, FastLog::max_buffer_cnt_,
                                         FastLog::kForcedDrainTimeout, &ring_lock());
    fileobject_.reset(async_file_);
  } else {
    fileobject_.reset(new SyncLogFileObject(severity, nullptr));
  }
}

LogDestination::~LogDestination() = default;

LogDestination* LogDestination::log_destination(LogSeverity severity) {
  // The fast path is one acquire load; only the first use of a severity goes to CreateDestination.
  LogDestination* destination = log_destinations_[severity].load(std::memory_order_acquire);
  return destination != nullptr ? destination : CreateDestination(severity);
}

LogDestination* LogDestination::CreateDestination(LogSeverity severity) {
  std::lock_guard<std::mutex> lock(creation_mutex_);
  // Checked again under the mutex, so two threads racing on first use build only one destination.
  LogDestination* destination = log_destinations_[severity].load(std::memory_order_relaxed);
  if (destination == nullptr) {
    destination = new LogDestination(severity);
    log_destinations_[severity].store(destination, std::memory_order_release);
  }
  return destination;
}

AsyncStderrWriter* LogDestination::stderr_writer() {
  AsyncStderrWriter* writer = stderr_writer_.load(std::memory_order_acquire);
  // With async logging off and no writer yet, null is returned and callers fall back to
  // ColoredWriteToStderr. Once a writer exists, it is returned even if the flag has since changed.
  return writer != nullptr || !FLAGS_async_log ? writer : CreateStderrWriter();
}

AsyncStderrWriter* LogDestination::CreateStderrWriter() {
  std::lock_guard<std::mutex> lock(creation_mutex_);
  AsyncStderrWriter* writer = stderr_writer_.load(std::memory_order_relaxed);
  if (writer == nullptr) {
    writer = new AsyncStderrWriter(FastLog::max_buffer_cnt_, &ring_lock());
    stderr_writer_.store(writer, std::memory_order_release);
  }
  return writer;
}

void LogDestination::LogToStderr(LogSeverity severity, const char* message, size_t len) {
  if (AsyncStderrWriter* writer = stderr_writer()) {
    writer->Write(severity, message, len);
  } else {
    ColoredWriteToStderr(severity, message, len);
  }
}

void LogDestination::LogToFilesAndStderr(LogSeverity severity, time_t timestamp,
                                         const char* message, size_t len, bool stderr_copy) {
  // Room for at most three ring lines: the ERROR file, the RDEBUG file and the standard-error
  // copy.
  FastLog::Line lines[3];
  size_t count = 0;
  // Only severities above GLOG_WARNING also reach the ERROR destination. An ERROR line with a
  // stderr copy can therefore fill all three slots.
  if (severity > GLOG_WARNING) {
    log_destination(GLOG_ERROR)->WriteOrAdd(timestamp, message, len, lines, &count);
  }
  log_destination(GLOG_RDEBUG)->WriteOrAdd(timestamp, message, len, lines, &count);
  // Declared at function scope so that any text LineFor builds in it stays alive until WriteEach
  // below.
  std::string colored;
  if (stderr_copy) {
    if (AsyncStderrWriter* writer = stderr_writer()) {
      lines[count++] = writer->LineFor(severity, message, len, &colored);
    } else {
      ColoredWriteToStderr(severity, message, len);
    }
  }
  // The synchronous writes have already happened inside WriteOrAdd; only the gathered ring lines
  // are written here, all in one call.
  FastLog::WriteEach(lines, count);
}

void LogDestination::WriteOrAdd(time_t timestamp, const char* message, size_t len,
                                FastLog::Line* lines, size_t* count) {
  // A synchronous object writes at once. An async one only adds its ring's line, and adds nothing
  // when ring() returns null.
  if (async_file_ == nullptr) {
    fileobject_->Write(false, timestamp, message, len);
  } else if (FastLog* ring = async_file_->ring()) {
    lines[(*count)++] = {ring, message, len, false};
  }
}

std::chrono::steady_clock::time_point LogDestination::FinalDrainDeadline() {
  using Clock = std::chrono::steady_clock;
  // Lock-free and constant-initialised: safe in a signal handler.
  static std::atomic<Clock::rep> deadline{0};
  // Every caller computes its own candidate, but only the first compare-exchange from 0 stores
  // one. Later callers get that first deadline, so all final drains share one time limit.
  const Clock::rep mine = (Clock::now() + FastLog::kForcedDrainTimeout).time_since_epoch().count();
  Clock::rep first = 0;
  if (deadline.compare_exchange_strong(first, mine)) first = mine;
  return Clock::time_point(Clock::duration(first));
}

void LogDestination::WriteForcedToAll(time_t timestamp,
                                      std::chrono::steady_clock::time_point deadline) {
  // Only reads the slots and creates nothing, so severities that were never used are skipped.
  for (auto& slot : log_destinations_) {
    if (LogDestination* destination = slot.load(std::memory_order_acquire)) {
      destination->fileobject_->WriteForced(timestamp, deadline);
    }
  }
}

void LogDestination::DrainStderr(std::chrono::steady_clock::time_point deadline) {
  if (AsyncStderrWriter* writer = stderr_writer_.load(std::memory_order_acquire)) {
    writer->Drain(deadline);
  }
}

// Takes no log_mutex. It drains every created destination and then the stderr writer, all against
// the one shared deadline.
void LogDestination::DrainAllUnsafe() {
  const std::chrono::steady_clock::time_point deadline = FinalDrainDeadline();
  for (auto& slot : log_destinations_) {
    if (LogDestination* destination = slot.load(std::memory_order_acquire)) {
      destination->fileobject_->Drain(deadline);
    }
  }
  DrainStderr(deadline);
}

void LogDestination::SetLogFilenameExtension(const char* ext) {
  std::shared_lock<std::shared_mutex> lock(log_mutex());
  // Unlike the flush calls, this creates any missing destination, so every severity gets the
  // extension.
  for (int severity = 0; severity < NUM_SEVERITIES; ++severity) {
    log_destination(severity)->fileobject_->SetExtension(ext);
  }
}

void LogDestination::SetLogDestination(LogSeverity severity, const char* base_filename) {
  std::shared_lock<std::shared_mutex> lock(log_mutex());
  // Creates the destination first if it does not exist yet.
  log_destination(severity)->fileobject_->SetBasename(base_filename);
}

void LogDestination::SetLogSymlink(LogSeverity severity, const char* symlink_basename) {
  std::shared_lock<std::shared_mutex> lock(log_mutex());
  log_destination(severity)->fileobject_->SetSymlinkBasename(symlink_basename);
}

void LogDestination::FlushLogFiles(LogSeverity min_severity) {
  std::shared_lock<std::shared_mutex> lock(log_mutex());
  // Flushes min_severity and every higher index. Destinations not yet created are skipped, not
  // built.
  for (int severity = min_severity; severity < NUM_SEVERITIES; ++severity) {
    if (LogDestination* destination = log_destinations_[severity].load(std::memory_order_acquire)) {
      destination->fileobject_->Flush();
    }
  }
}

void LogDestination::FlushLogFilesUnsafe(LogSeverity min_severity) {
  for (int severity = min_severity; severity < NUM_SEVERITIES; ++severity) {
    if (LogDestination* destination = log_destinations_[severity].load(std::memory_order_acquire)) {
      // Same walk as FlushLogFiles, but without log_mutex and through each object's FlushUnlocked.
      destination->fileobject_->FlushUnlocked();
    }
  }
}

void LogDestination::WriteToFile(LogSeverity severity, bool force_flush, time_t timestamp,
                                 const char* message, size_t len) {
  // With the lock held shared, concurrent writers proceed together; only DeleteLogDestinations
  // shuts them out.
  std::shared_lock<std::shared_mutex> lock(log_mutex());
  log_destination(severity)->fileobject_->Write(force_flush, timestamp, message, len);
}

void LogDestination::DeleteLogDestinations() {
  std::unique_lock<std::shared_mutex> lock(log_mutex());
  // Each slot is cleared before its object is deleted, so a later log_destination or stderr_writer
  // call builds a new object instead of reaching a freed one.
  for (auto& slot : log_destinations_) delete slot.exchange(nullptr);
  delete stderr_writer_.exchange(nullptr);
}

}  // namespace logging
}  // namespace orvex
