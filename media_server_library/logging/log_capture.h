// Test support: records every log line written while an instance lives, in
// addition to the normal destinations. Any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace orvex {
namespace logging {

struct CapturedLine {
  int severity;
  std::string text;  // the message without the line prefix and final newline
};

class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<CapturedLine> Lines() const;
  // True when some line of this severity contains `needle`.
  bool Contains(int severity, const std::string& needle) const;

  // Called by the logging layer for every written line.
  void Record(int severity, const std::string& text);

 private:
  mutable std::mutex mu_;
  std::vector<CapturedLine> lines_;
};

namespace internal {
// Hands a written line to every live capture; costs one load when there is none.
void RecordCapturedLine(int severity, const char* text, size_t len);
}  // namespace internal

}  // namespace logging
}  // namespace orvex
