#include "media_server_library/logging/async_stderr_writer.h"

#include <unistd.h>

#include <string>

#include "media_server_library/logging/log_stderr.h"

namespace orvex {
namespace logging {

AsyncStderrWriter::AsyncStderrWriter(int buffer_limit)
    : fast_log_(new FastLog(this, buffer_limit)) {}

AsyncStderrWriter::~AsyncStderrWriter() { fast_log_.reset(); }

void AsyncStderrWriter::Write(LogSeverity severity, const char* message, size_t len) {
  const GLogColor color = StderrColor(severity);
  if (color == COLOR_DEFAULT) {
    fast_log_->Write(false, message, len);
    return;
  }
  const std::string line = ColoredLine(color, message, len);
  fast_log_->Write(false, line.data(), line.size());
}

void AsyncStderrWriter::Drain(std::chrono::steady_clock::time_point deadline) {
  fast_log_->Drain(deadline);
}

int AsyncStderrWriter::PrepareFile(time_t) { return STDERR_FILENO; }

}  // namespace logging
}  // namespace orvex
