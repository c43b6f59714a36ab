// Bounded hand-off of values from any thread onto the event-loop thread.
#pragma once

#include <event2/event.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "media_server_library/base/cpp_feature.h"
#include "media_server_library/base/internal/invoke.h"
#include "media_server_library/logging/log.h"

namespace orvex {
namespace base {

// Producers append to a mutex-protected FIFO and add 1 to a counter-mode
// eventfd; the loop wakes once per burst, takes every queued element under
// the lock and hands them to the handler one by one, in push order, outside
// the lock.
//
// Guarantees: a push that returns true reaches the handler exactly once, on
// the loop thread, after every element accepted before it; a push that
// returns false queues nothing and leaves the counter alone; the handler never
// runs after Close, even when Close (or the destruction of the queue) happens
// inside the handler.
//
// Thread contract: Push from any thread; everything else (construction,
// Close, destruction) on the loop thread. No thread may push once the
// destruction has begun.
template <typename... Elem>
class EventQueue : public NonCopyOrMovable {
 public:
  using ValueType = std::tuple<Elem...>;

  static constexpr size_t kDefaultSize = 102400;

  class CallbackBase {
   public:
    virtual ~CallbackBase() = default;
    virtual void Callback(ValueType&& value) = 0;
  };

  // Calls f_ with the bound arguments, then the elements of the value, moved.
  template <typename Functor, typename... Args>
  class CallbackImpl : public CallbackBase {
   public:
    template <typename F, typename... A>
    explicit CallbackImpl(F&& f, A&&... args)
        : f_(std::forward<F>(f)), args_(std::forward<A>(args)...) {}

    void Callback(ValueType&& value) override {
      internal::ApplyTuplePairToFunc(f_, args_, std::move(value));
    }

   private:
    Functor f_;
    std::tuple<Args...> args_;
  };

  // args are bound to the handler and passed before the elements. Ends the
  // process with a FATAL line when the eventfd cannot be created or watched.
  template <typename Functor, typename... Args>
  EventQueue(event_base* base, size_t max_size, Functor&& handler, Args&&... args)
      : max_size_(max_size),
        base_(base),
        handler_(MakeCallbackInternal(std::forward<Functor>(handler), std::forward<Args>(args)...)) {
    CreateEventInternal();
  }

  ~EventQueue() { Close(); }

  // One argument per element type. False, with a log line, when the queue is
  // closed or full, or the wake-up cannot be signalled. Any thread.
  template <typename... U>
  bool Push(U&&... elem) {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_.load(std::memory_order_relaxed)) {
      LOG2(Warn, " You should not push an element after this queue was closed!");
      return false;
    }
    if (q_.size() >= max_size_) {
      LOG2(Debug, "Too many packets in queue: %d", static_cast<int>(q_.size()));
      return false;
    }
    const uint64_t one = 1;
    if (write(event_fd_, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
      LOG2(Warn, " Failed to write an increment into the event fd");
      return false;
    }
    q_.emplace(std::forward<U>(elem)...);
    return true;
  }

  // Stops the queue: later pushes are refused, queued elements are dropped
  // undelivered and a delivery in progress ends after the running handler
  // call. Idempotent. Loop thread only.
  void Close() {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_.load(std::memory_order_relaxed)) return;
    if (!q_.empty()) {
      LOG2(Warn, " You should close this queue after taking all the elements!");
    }
    closed_.store(true, std::memory_order_relaxed);
    if (delivering_ != nullptr) {
      *delivering_ = false;
      delivering_ = nullptr;
    }
    event_del(event_);
    event_free(event_);
    event_ = nullptr;
    close(event_fd_);
    event_fd_ = -1;
  }

 private:
  template <typename Functor, typename... Args>
  static std::unique_ptr<CallbackBase> MakeCallbackInternal(Functor&& f, Args&&... args) {
    using Impl = CallbackImpl<std::decay_t<Functor>, std::decay_t<Args>...>;
    return std::make_unique<Impl>(std::forward<Functor>(f), std::forward<Args>(args)...);
  }

  void CreateEventInternal() {
    closed_.store(false, std::memory_order_relaxed);
    event_fd_ = eventfd(0, EFD_NONBLOCK);
    if (event_fd_ < 0) {
      LOG2(Fatal, " Failed to create an event fd: %s", std::strerror(errno));
    }
    event_ = event_new(base_, event_fd_, EV_READ | EV_PERSIST, &EventQueue::ReadCallback, this);
    if (event_ == nullptr || event_add(event_, nullptr) != 0) {
      LOG2(Fatal, "Failed to add an eventfd into libevent, %s", std::strerror(errno));
    }
  }

  static void ReadCallback(evutil_socket_t fd, short, void* context) {
    auto* p = static_cast<EventQueue*>(context);
    ORVEX_CHECK(fd == p->event_fd_);
    p->HandleEvents();
  }

  void HandleEvents() {
    std::vector<ValueType> values;
    if (TakeAll(&values) == 0) return;
    // Cleared by Close, which the handler may reach (directly or by
    // destroying this queue); nothing of this object is touched after that.
    bool open = true;
    delivering_ = &open;
    for (size_t i = 0; i < values.size(); ++i) {
      handler_->Callback(std::move(values[i]));
      if (!open) {
        LOG_IF2(Warn, i + 1 < values.size(), "Dropped %zu elements: the queue was closed while delivering them",
                values.size() - i - 1);
        return;
      }
    }
    delivering_ = nullptr;
  }

  size_t TakeAll(std::vector<ValueType>* out) {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_.load(std::memory_order_relaxed)) {
      LOG2(Warn, " This queue has been closed. ");
      return 0;
    }
    uint64_t count = 0;
    ssize_t readed;
    do {
      readed = read(event_fd_, &count, sizeof(count));
    } while (readed < 0 && errno == EINTR);
    if (readed < 0) {
      if (errno != EAGAIN) {
        LOG2(Error, "Failed to read the event fd %d, %s", event_fd_, std::strerror(errno));
      }
      return 0;
    }
    if (readed != static_cast<ssize_t>(sizeof(count))) {
      LOG2(Fatal, "Partial read from the event fd %d, %s", event_fd_, std::strerror(errno));
    }
    const size_t n = q_.size();
    if (n != count) {
      LOG2(Warn, "Inconsistent data: %ld, %ld", static_cast<long>(n), static_cast<long>(count));
    }
    out->reserve(out->size() + n);
    while (!q_.empty()) {
      out->push_back(std::move(q_.front()));
      q_.pop();
    }
    return n;
  }

  size_t max_size_;
  event_base* base_;
  std::unique_ptr<CallbackBase> handler_;
  event* event_ = nullptr;
  int event_fd_ = -1;
  std::atomic<bool> closed_{false};
  std::mutex lock_;
  std::queue<ValueType, std::deque<ValueType>> q_;
  // Loop thread only: the flag of the delivery in progress, if any.
  bool* delivering_ = nullptr;
};

}  // namespace base
}  // namespace orvex
