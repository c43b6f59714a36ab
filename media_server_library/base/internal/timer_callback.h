// Callback objects that the timers keep on the heap, so that a timer event can
// carry a context that stays put while the timer object itself moves.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace orvex {
namespace base {
namespace internal {

// What runs at each firing. Loop thread only.
class TimerBase {
 public:
  virtual ~TimerBase() = default;
  virtual void OnTimer() = 0;
};

template <typename Callable>
class TimerImpl : public TimerBase {
 public:
  explicit TimerImpl(Callable f) : f_(std::move(f)) {}
  void OnTimer() override { f_(); }

 private:
  Callable f_;
};

// Binds f to args (a member function to its object pointer, for instance) and
// wraps the result, whose own result is discarded.
template <typename Callable, typename... Args>
std::unique_ptr<TimerBase> MakeTimerImpl(Callable&& f, Args&&... args) {
  auto bound = std::bind<void>(std::forward<Callable>(f), std::forward<Args>(args)...);
  return std::make_unique<TimerImpl<decltype(bound)>>(std::move(bound));
}

}  // namespace internal
}  // namespace base
}  // namespace orvex
