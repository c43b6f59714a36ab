/*
 * Feeds standard-error copies of log lines into a FastLog ring of its own, with this object as the
 * ring's file side. The ring's writer thread asks PrepareFile for a descriptor before each buffer
 * it writes. Write builds one line with LineFor and appends it with WriteEach. A caller holding
 * lines for other rings on the same shared lock can pass them all to one WriteEach call.
 */
#include "media_server_library/logging/async_stderr_writer.h"

#include <unistd.h>

#include "media_server_library/logging/log_stderr.h"

namespace orvex {
namespace logging {

AsyncStderrWriter::AsyncStderrWriter(int buffer_limit, AdaptiveMutex* shared_lock)
    : fast_log_(new FastLog(this, buffer_limit, FastLog::kForcedDrainTimeout, shared_lock)) {}

// The ring's destructor writes out the rest of the ring, through this object's PrepareFile, before
// the ring is freed.
AsyncStderrWriter::~AsyncStderrWriter() { fast_log_.reset(); }

void AsyncStderrWriter::Write(LogSeverity severity, const char* message, size_t len) {
  std::string colored;
  FastLog::Line line = LineFor(severity, message, len, &colored);
  FastLog::WriteEach(&line, 1);
}

FastLog::Line AsyncStderrWriter::LineFor(LogSeverity severity, const char* message, size_t len,
                                         std::string* colored) {
  const GLogColor color = StderrColor(severity);
  // In the default colour the caller's bytes go in as they are, with no copy. Otherwise the
  // coloured copy lives in `*colored`, which must outlive the WriteEach that reads it.
  if (color == COLOR_DEFAULT) return {fast_log_.get(), message, len, false};
  *colored = ColoredLine(color, message, len);
  return {fast_log_.get(), colored->data(), colored->size(), false};
}

void AsyncStderrWriter::Drain(std::chrono::steady_clock::time_point deadline) {
  fast_log_->Drain(deadline);
}

// The time is ignored because standard error never rolls.
int AsyncStderrWriter::PrepareFile(time_t) { return STDERR_FILENO; }

}  // namespace logging
}  // namespace orvex
