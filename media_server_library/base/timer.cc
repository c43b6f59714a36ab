/*
 * Registers libevent timers for both timer classes through one helper that creates a persistent
 * event with no descriptor and adds it with the interval. A RepeatedTimer hands its heap callback
 * object to libevent as context, so the static trampoline calls OnTimer on it directly and moving
 * the timer needs no re-registration. A OneShotTimer hands itself as context, and its trampoline
 * runs the callback once and then deletes the whole object.
 */
#include "media_server_library/base/timer.h"

#include "media_server_library/base/internal/milliseconds.h"
#include "media_server_library/logging/log.h"

namespace orvex {
namespace base {
namespace {

// Registers a pure timer (no descriptor) that fires every interval. Null, with
// an ERROR line, when libevent refuses it.
event* NewPersistentTimer(event_base* base, const timeval* interval, event_callback_fn cb,
                          void* context) {
  // Descriptor -1 makes a pure timeout, and EV_PERSIST re-adds it with the same interval after
  // each firing, so it recurs until deleted.
  event* ev = event_new(base, -1, EV_READ | EV_PERSIST, cb, context);
  if (ev == nullptr) {
    LOG2(Error, "Failed to create a timer event");
    return nullptr;
  }
  if (event_add(ev, interval) != 0) {
    LOG2(Error, "Failed to add a timer event");
    event_free(ev);
    return nullptr;
  }
  return ev;
}

}  // namespace

RepeatedTimer::~RepeatedTimer() { Clear(); }

RepeatedTimer::RepeatedTimer(RepeatedTimer&& other) noexcept {
  std::swap(timer_, other.timer_);
  std::swap(callback_, other.callback_);
}

RepeatedTimer& RepeatedTimer::operator=(RepeatedTimer&& other) noexcept {
  std::swap(timer_, other.timer_);
  std::swap(callback_, other.callback_);
  return *this;
}

void RepeatedTimer::Clear() {
  if (timer_ != nullptr) {
    event_del(timer_);
    event_free(timer_);
    timer_ = nullptr;
  }
}

const timeval* RepeatedTimer::MakeCommonTimeout(EventLoop* loop, uint32_t interval_ms) {
  const timeval tv = internal::MillisecondsToTimeval(interval_ms);
  return event_base_init_common_timeout(loop->GetEventBase(), &tv);
}

void RepeatedTimer::CreateTimer(event_base* base, uint32_t interval_ms) {
  const timeval tv = internal::MillisecondsToTimeval(interval_ms);
  CreateTimer(base, &tv);
}

void RepeatedTimer::CreateTimer(event_base* base, const timeval* interval) {
  // callback_ is already set by the constructor's initializer when this runs; a failed
  // registration leaves timer_ null, which Clear ignores.
  timer_ = NewPersistentTimer(base, interval, &RepeatedTimer::TimerCallback, callback_.get());
}

void RepeatedTimer::TimerCallback(evutil_socket_t, short, void* context) {
  static_cast<TimerBase*>(context)->OnTimer();
}

OneShotTimer::OneShotTimer(event_base* loop, uint32_t after_ms,
                           std::unique_ptr<TimerBase> callback)
    : callback_(std::move(callback)) {
  CreateTimerInternal(loop, after_ms);
}

void OneShotTimer::CreateTimerInternal(event_base* base, uint32_t after_ms) {
  const timeval tv = internal::MillisecondsToTimeval(after_ms);
  timer_.reset(NewPersistentTimer(base, &tv, &OneShotTimer::TimerCallback, this));
}

void OneShotTimer::TimerCallback(evutil_socket_t, short, void* context) {
  auto* self = static_cast<OneShotTimer*>(context);
  self->callback_->OnTimer();
  // The object, its callback and its event owner are gone after this line, so nothing that touches
  // self may follow it.
  delete self;
}

}  // namespace base
}  // namespace orvex
