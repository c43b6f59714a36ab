/*
 * A mutex-guarded registry of live captures, plus an atomic count that lets RecordCapturedLine
 * return after one load when there are none. Each capture keeps its lines under its own mutex,
 * which Lines, Contains and Record all take.
 */
#include "media_server_library/logging/log_capture.h"

#include <algorithm>
#include <atomic>

namespace orvex {
namespace logging {
namespace {

std::mutex g_capture_mu;
std::vector<ScopedLogCapture*> g_captures;
// Kept beside the vector so the logging path can read it without taking g_capture_mu.
std::atomic<int> g_capture_count{0};

}  // namespace

ScopedLogCapture::ScopedLogCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mu);
  g_captures.push_back(this);
  g_capture_count.fetch_add(1);
}

ScopedLogCapture::~ScopedLogCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mu);
  g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), this), g_captures.end());
  g_capture_count.fetch_sub(1);
}

std::vector<CapturedLine> ScopedLogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool ScopedLogCapture::Contains(int severity, const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const CapturedLine& line) {
    return line.severity == severity && line.text.find(needle) != std::string::npos;
  });
}

void ScopedLogCapture::Record(int severity, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back({severity, text});
}

namespace internal {

void RecordCapturedLine(int severity, const char* text, size_t len) {
  if (g_capture_count.load(std::memory_order_acquire) == 0) return;
  // The text is copied once, outside the lock, and that one string is recorded by every capture.
  const std::string line(text, len);
  std::lock_guard<std::mutex> lock(g_capture_mu);
  // Lock order is g_capture_mu, then each capture's mu_. Because a capture's destructor also takes
  // g_capture_mu, no capture can be destroyed while it is recording here.
  for (ScopedLogCapture* capture : g_captures) capture->Record(severity, line);
}

}  // namespace internal
}  // namespace logging
}  // namespace orvex
