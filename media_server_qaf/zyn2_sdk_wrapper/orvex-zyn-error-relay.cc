/*
 * Carries inner-error reports from any thread onto the loop thread through a non-blocking eventfd
 * watched by the loop. Report adds the report to a pending list under a lock and writes to the
 * eventfd. When the loop sees the eventfd readable, OnWakeup calls Deliver. Deliver empties the
 * counter and takes the list under the same lock, then calls OnInnerError once for each report, in
 * the order the reports were queued.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-error-relay.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

namespace orvex {
namespace zyn_wrapper {

InnerErrorRelay::InnerErrorRelay(event_base* base, ZynRequestCallBack* callback) : callback_(callback) {
  // The eventfd's counter only wakes the loop: its value is read and thrown away, and the pending
  // list says what to deliver.
  event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (event_fd_ < 0) {
    LOG2(Fatal, "fail to create inner error event fd: %s", std::strerror(errno));
  }
  // EV_PERSIST keeps the event armed after each wake-up, so later reports wake the loop again
  // without being added a second time.
  event_ = event_new(base, event_fd_, EV_READ | EV_PERSIST, &InnerErrorRelay::OnWakeup, this);
  if (event_ == nullptr || event_add(event_, nullptr) != 0) {
    LOG2(Fatal, "fail to watch inner error event fd: %s", std::strerror(errno));
  }
}

InnerErrorRelay::~InnerErrorRelay() {
  if (event_ != nullptr) {
    event_del(event_);
    event_free(event_);
  }
  if (event_fd_ >= 0) close(event_fd_);
}

void InnerErrorRelay::Report(uint64_t term, int err) {
  std::lock_guard<std::mutex> lock(lock_);
  // Consecutive reports with the same term and code only raise the count. For example
  // (1,-1),(1,-1),(2,-1) becomes two entries with counts 2 and 1.
  if (!pending_.empty() && pending_.back().term == term && pending_.back().err == err) {
    ++pending_.back().count;
  } else {
    pending_.push_back({term, err, 1});
  }
  // The report is kept even if the wake-up fails: the next one delivers it.
  const uint64_t one = 1;
  // The write happens while the lock is held. A Deliver that has already taken the list therefore
  // cannot take in this report and then clear its wake-up.
  if (write(event_fd_, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
    LOG2(Warn, "fail to wake up the loop for an inner error: %s", std::strerror(errno));
  }
}

void InnerErrorRelay::OnWakeup(evutil_socket_t, short, void* context) {
  static_cast<InnerErrorRelay*>(context)->Deliver();
}

void InnerErrorRelay::Deliver() {
  std::vector<Pending> reports;
  {
    std::lock_guard<std::mutex> lock(lock_);
    uint64_t count = 0;
    ssize_t n;
    // Reading resets the counter, so the event does not fire again for reports taken here. EINTR
    // is retried; EAGAIN (nothing to read) is ignored.
    do {
      n = read(event_fd_, &count, sizeof(count));
    } while (n < 0 && errno == EINTR);
    reports.swap(pending_);
  }
  // The callbacks run after the lock is released, so a Report made from inside OnInnerError does
  // not block on lock_.
  for (const auto& r : reports) {
    for (uint64_t i = 0; i < r.count; ++i) callback_->OnInnerError(r.term, r.err);
  }
}

}  // namespace zyn_wrapper
}  // namespace orvex
