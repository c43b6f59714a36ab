// Timers on the event loop: a repeating one bound to a callable, and a
// single-shot one that frees itself once it has fired.
#pragma once

#include <event2/event.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "media_server_library/base/cpp_feature.h"
#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/internal/timer_callback.h"

namespace orvex {
namespace base {

// Fires every interval, first one interval after construction, until cleared
// or destroyed. The event's context is the heap callback, not this object, so
// a move leaves the registration untouched. Loop thread only.
class RepeatedTimer {
 public:
  using TimerBase = internal::TimerBase;
  template <typename Callable>
  using TimerImpl = internal::TimerImpl<Callable>;

  RepeatedTimer() = default;

  template <typename Callable, typename... Args>
  RepeatedTimer(EventLoop* loop, uint32_t interval_ms, Callable&& f, Args&&... args)
      : RepeatedTimer(loop->GetEventBase(), interval_ms, std::forward<Callable>(f),
                      std::forward<Args>(args)...) {}

  // f is bound to args with std::bind; a member function takes its object
  // pointer as the first of args.
  template <typename Callable, typename... Args>
  RepeatedTimer(event_base* base, uint32_t interval_ms, Callable&& f, Args&&... args)
      : callback_(InternalMakeImpl(std::forward<Callable>(f), std::forward<Args>(args)...)) {
    CreateTimer(base, interval_ms);
  }

  ~RepeatedTimer();

  // The source is left empty.
  RepeatedTimer(RepeatedTimer&& other) noexcept;
  // Swaps with the source, which then cancels this timer's former event when
  // it is cleared or destroyed.
  RepeatedTimer& operator=(RepeatedTimer&& other) noexcept;
  RepeatedTimer(const RepeatedTimer&) = delete;
  RepeatedTimer& operator=(const RepeatedTimer&) = delete;

  // Cancels the timer; the callback object stays. Safe on an empty timer and
  // from inside the timer's own callback.
  void Clear();

  // libevent's shared timeout value for this interval on the loop's base.
  static const timeval* MakeCommonTimeout(EventLoop* loop, uint32_t interval_ms);

 private:
  template <typename Callable, typename... Args>
  static std::unique_ptr<TimerBase> InternalMakeImpl(Callable&& f, Args&&... args) {
    return internal::MakeTimerImpl(std::forward<Callable>(f), std::forward<Args>(args)...);
  }

  void CreateTimer(event_base* base, uint32_t interval_ms);
  void CreateTimer(event_base* base, const timeval* interval);
  static void TimerCallback(evutil_socket_t fd, short events, void* context);

  event* timer_ = nullptr;
  std::unique_ptr<TimerBase> callback_;
};

// Fires once, after_ms after creation, then deletes itself. Created only
// through Create; a timer still pending when its event base is freed is never
// released, so let it fire first. Loop thread only.
class OneShotTimer : public NonCopyOrMovable {
 public:
  using TimerBase = internal::TimerBase;
  using EventDeleter = internal::EventDeleter;

  // f is bound to args as for RepeatedTimer. Returns false, having logged an
  // ERROR, when the timer event cannot be registered; f then never runs.
  template <typename Callable, typename... Args>
  static bool Create(event_base* base, uint32_t after_ms, Callable&& f, Args&&... args) {
    auto* timer = new OneShotTimer(
        base, after_ms,
        internal::MakeTimerImpl(std::forward<Callable>(f), std::forward<Args>(args)...));
    if (timer->timer_ == nullptr) {
      delete timer;
      return false;
    }
    return true;
  }

 private:
  OneShotTimer(event_base* loop, uint32_t after_ms, std::unique_ptr<TimerBase> callback);
  ~OneShotTimer() = default;

  void CreateTimerInternal(event_base* base, uint32_t after_ms);
  static void TimerCallback(evutil_socket_t fd, short events, void* context);

  std::unique_ptr<event, EventDeleter> timer_;
  std::unique_ptr<TimerBase> callback_;
};

}  // namespace base
}  // namespace orvex
