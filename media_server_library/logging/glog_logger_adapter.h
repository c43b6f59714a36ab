// Carries the lines of the logging library's own statements into this
// layer's files. The library writes each line to its own severity's logger and
// to every lower one, so its INFO logger feeds the DEBUG file, its ERROR logger
// the ERROR file, and the others drop what they get. Any thread.
#pragma once

#include <glog/logging.h>

#include "media_server_library/logging/log_severity.h"

namespace orvex {
namespace logging {

class GlogLoggerAdapter : public google::base::Logger {
 public:
  // `target` -1: drop every line.
  explicit GlogLoggerAdapter(LogSeverity target) : target_(target) {}

  void Write(bool force_flush, time_t timestamp, const char* message, size_t len) override;
  void Flush() override;
  google::uint32 LogSize() override { return 0; }

  // Hands the library one adapter per severity (it owns and deletes them at
  // its shutdown). Main thread, after the library has started.
  static void Install();

 private:
  const LogSeverity target_;
};

}  // namespace logging
}  // namespace orvex
