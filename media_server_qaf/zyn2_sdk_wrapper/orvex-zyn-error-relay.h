// Carries the bridge object's inner-error reports onto the event-loop thread.
#pragma once

#include <event2/event.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "media_server_library/base/cpp_feature.h"

namespace orvex {
namespace zyn_wrapper {

class ZynRequestCallBack;

// A report raised on any thread (an SDK callback whose answer the result
// queue refused) must reach the callback on the loop thread, after the
// operation that raised it has returned, and even when the bridge object that
// raised it is gone by then. The relay therefore belongs to the controller,
// outlives every bridge object and has a wake-up of its own: a non-blocking
// eventfd watched by the loop. Each Report gives exactly one OnInnerError.
//
// Thread contract: Report from any thread; construction, destruction and the
// delivery on the loop thread that owns `base`.
class InnerErrorRelay : public base::NonCopyOrMovable {
 public:
  // Ends the process with a FATAL line when the wake-up cannot be set up.
  InnerErrorRelay(event_base* base, ZynRequestCallBack* callback);
  // Reports not yet delivered are dropped.
  ~InnerErrorRelay();

  // Any thread. Never calls the callback itself.
  void Report(uint64_t term, int err);

 private:
  struct Pending {
    uint64_t term;
    int err;
    uint64_t count;
  };

  static void OnWakeup(evutil_socket_t fd, short events, void* context);
  void Deliver();

  ZynRequestCallBack* const callback_;
  int event_fd_ = -1;
  event* event_ = nullptr;
  std::mutex lock_;
  // Consecutive reports of one term and code share an entry.
  std::vector<Pending> pending_;
};

}  // namespace zyn_wrapper
}  // namespace orvex
