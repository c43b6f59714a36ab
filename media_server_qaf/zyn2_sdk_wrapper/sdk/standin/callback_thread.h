#ifndef ORVEX_ZYN_STANDIN_CALLBACK_THREAD_H_
#define ORVEX_ZYN_STANDIN_CALLBACK_THREAD_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvex {
namespace zyn {
namespace standin {

// One thread that runs posted tasks one at a time, in the order they were
// posted, each no earlier than the delay in force when it was posted allows.
// Tasks run with no lock of this class held.
class CallbackThread {
 public:
  using Task = std::function<void()>;

  CallbackThread();
  ~CallbackThread();
  CallbackThread(const CallbackThread&) = delete;
  CallbackThread& operator=(const CallbackThread&) = delete;

  // Any thread. Ignored once Stop has begun.
  void Post(Task task);
  // Any thread: tasks posted from now on wait this long, never overtaking
  // earlier ones.
  void SetDelay(std::chrono::milliseconds delay);
  // Any thread but this one: waits for the running task, drops the pending
  // ones and ends the thread. Idempotent.
  void Stop();
  // Any thread.
  bool IsCurrent() const;

 private:
  using Clock = std::chrono::steady_clock;

  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<Clock::time_point, Task>> tasks_;
  Clock::time_point last_due_;
  std::chrono::milliseconds delay_{0};
  bool stopping_ = false;
  std::thread::id id_;
  std::thread thread_;
};

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_CALLBACK_THREAD_H_
