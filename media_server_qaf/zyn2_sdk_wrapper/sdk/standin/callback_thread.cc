/*
 * Runs posted tasks one at a time on a thread of its own, in posting order, each no earlier than
 * its due time. Post stamps the due time from the current delay, and Stop ends the loop and
 * discards tasks still queued.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/callback_thread.h"

#include <utility>

namespace orvex {
namespace zyn {
namespace standin {

CallbackThread::CallbackThread() : thread_([this] { Run(); }) {
  std::lock_guard<std::mutex> lock(mutex_);
  id_ = thread_.get_id();
}

CallbackThread::~CallbackThread() { Stop(); }

void CallbackThread::Post(Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  Clock::time_point due = Clock::now() + delay_;
  // Due times never go backwards, so the queue stays sorted and its front is the earliest. For
  // example, a post at 0 ms with a 100 ms delay is due at 100; if the delay is then set to 0, a
  // post at 10 ms is also due at 100.
  if (due < last_due_) due = last_due_;
  last_due_ = due;
  tasks_.emplace_back(due, std::move(task));
  wake_.notify_one();
}

void CallbackThread::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ = delay;
}

void CallbackThread::Stop() {
  std::deque<std::pair<Clock::time_point, Task>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  // The lock is declared after dropped, so it is released before the leftover tasks are destroyed.
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(tasks_);
}

bool CallbackThread::IsCurrent() const {
  return std::this_thread::get_id() == id_;
}

void CallbackThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    if (Clock::now() < tasks_.front().first) {
      wake_.wait_until(lock, tasks_.front().first);
      continue;
    }
    Task task = std::move(tasks_.front().second);
    tasks_.pop_front();
    // Running the task unlocked lets it call Post without deadlock.
    lock.unlock();
    task();
    // The task's captures are freed before the mutex is retaken.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
