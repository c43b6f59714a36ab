/*
 * Owns one libevent event base and runs it on the calling thread. Run first makes the process
 * ignore SIGHUP and SIGPIPE and installs LibEventLog, then dispatches. Stop chooses between
 * breaking the loop at once and exiting after the due callbacks.
 */
#include "media_server_library/base/event_loop.h"

#include <csignal>

#include "media_server_library/logging/log.h"

namespace orvex {
namespace base {

void LibEventLog(int severity, const char* msg) {
  switch (severity) {
    case EVENT_LOG_DEBUG:
      SAFE_LOG2(Debug) << msg;
      break;
    case EVENT_LOG_MSG:
      SAFE_LOG2(Info) << msg;
      break;
    case EVENT_LOG_WARN:
      SAFE_LOG2(Warn) << msg;
      break;
    // Every other value, including EVENT_LOG_ERR, is logged as Error.
    default:
      SAFE_LOG2(Error) << msg;
      break;
  }
}

EventLoop::EventLoop() : event_base_(event_base_new()) {
  if (event_base_ == nullptr) {
    SAFE_LOG2(Fatal) << "Failed to create an event_base";
  }
}

EventLoop::~EventLoop() {
  if (event_base_ != nullptr) {
    event_base_free(event_base_);
    event_base_ = nullptr;
  }
}

int EventLoop::Run() {
  // If the signal setup fails, Run returns -1 without dispatching.
  if (!Initialize()) return -1;
  return event_base_dispatch(event_base_);
}

int EventLoop::Stop(bool immediate) {
  // Stopping with no event base is a no-op that reports 0.
  if (event_base_ == nullptr) return 0;
  if (immediate) return event_base_loopbreak(event_base_);
  return event_base_loopexit(event_base_, nullptr);
}

bool EventLoop::Initialize() {
  if (std::signal(SIGHUP, SIG_IGN) == SIG_ERR) {
    LOG2(Error, "Ignore SIGHUP failed.");
    return false;
  }
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
    LOG2(Error, "Ignore SIGPIPE failed.");
    return false;
  }
  event_set_log_callback(&LibEventLog);
  return true;
}

}  // namespace base
}  // namespace orvex
