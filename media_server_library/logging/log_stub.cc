// PROVISIONAL: writes every line to standard error until the logging layer lands.
#include <atomic>
#include <cstdio>
#include <vector>

#include <algorithm>
#include <mutex>

#include "media_server_library/logging/log.h"
#include "media_server_library/logging/log_capture.h"

namespace orvex {
namespace logging {

// Reports every level as on, whatever its argument.
bool IsLogOn(int) { return true; }

namespace {
// Guards g_captures. It stays held while lines are recorded, so a capture cannot be destroyed in
// the middle of a Record.
std::mutex g_capture_mu;
std::vector<ScopedLogCapture*> g_captures;
}  // namespace

ScopedLogCapture::ScopedLogCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mu);
  g_captures.push_back(this);
}

ScopedLogCapture::~ScopedLogCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mu);
  g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), this), g_captures.end());
}

std::vector<CapturedLine> ScopedLogCapture::Lines() const {
  // Returns a copy taken under the capture's own lock, so callers can read it while other threads
  // log.
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool ScopedLogCapture::Contains(int severity, const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& l : lines_)
    if (l.severity == severity && l.text.find(needle) != std::string::npos) return true;
  return false;
}

void ScopedLogCapture::Record(int severity, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back({severity, text});
}

LogMessage::LogMessage(const char* file, int line, int severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::~LogMessage() {
  static const char kLetters[] = "DIWEF";
  {
    std::lock_guard<std::mutex> lock(g_capture_mu);
    // Each live capture gets the bare message text, without letter, file or line, before the line
    // is printed.
    for (auto* c : g_captures) c->Record(severity_, stream_.str());
  }
  std::fprintf(stderr, "%c %s:%d] %s\n", kLetters[severity_], file_, line_, stream_.str().c_str());
  // Aborts only after the captures and the stderr write, so a fatal line is still seen.
  if (severity_ == kFatal) std::abort();
}

namespace detail {
// First tries a buffer of twice the format length plus 50. It then retries with the exact size
// vsnprintf reported, or with double the size when vsnprintf reports an error.
std::string StringFormat(std::string fmt, ...) {
  std::vector<char> buf(2 * fmt.size() + 50);
  for (;;) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf.data(), buf.size(), fmt.c_str(), ap);
    va_end(ap);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(n >= 0 ? n + 1 : buf.size() * 2);
  }
}
}  // namespace detail

}  // namespace logging
}  // namespace orvex
