// The process's single libevent event base and the loop that runs it.
#pragma once

#include <event2/event.h>

namespace orvex {
namespace base {

// Routes one libevent log message into our log, at the matching severity.
// Any thread (libevent calls it from wherever it logs).
void LibEventLog(int severity, const char* msg);

// Owns the event base on which every listener, connection, timer and queue
// wake-up is registered. Not thread safe: construct, run, stop and destroy it
// on the thread that runs the loop; libevent is used without its locking.
class EventLoop {
 public:
  // Ends the process with a FATAL line when no event base can be created.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Ignores SIGHUP and SIGPIPE, routes libevent's messages into our log, then
  // dispatches on the calling thread until stopped or out of events. Returns
  // libevent's result, or -1 when the signals could not be ignored.
  int Run();

  // immediate: stop after the running callback; otherwise after every
  // callback already due. Returns libevent's result. Loop thread only.
  int Stop(bool immediate);

  event_base* GetEventBase() const { return event_base_; }

 private:
  bool Initialize();

  event_base* event_base_;
};

namespace internal {

// Deleter for an owning pointer to a libevent event: unregisters, then frees.
struct EventDeleter {
  void operator()(event* ev) const {
    if (ev != nullptr) {
      event_del(ev);
      event_free(ev);
    }
  }
};

}  // namespace internal
}  // namespace base
}  // namespace orvex
