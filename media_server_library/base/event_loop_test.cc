/*
 * Checks that libevent severities map to the log's levels. Checks that Run makes the process
 * ignore SIGHUP and SIGPIPE and routes libevent's own warnings into the log. A test parameterized
 * on the stop mode shows how many due callbacks run after Stop.
 */
#include "media_server_library/base/event_loop.h"

#include <event2/util.h>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "media_server_library/base/timer.h"
#include "media_server_library/logging/log.h"
#include "media_server_library/logging/log_capture.h"

namespace orvex {
namespace base {
namespace {

using logging::ScopedLogCapture;

// A null new action only reads the current disposition; it changes nothing.
bool IsIgnored(int sig) {
  struct sigaction current = {};
  sigaction(sig, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

TEST(LibEventLogTest, MapsLibeventSeverities) {
  struct Case {
    int libevent_severity;
    int log_severity;
  };
  const std::vector<Case> cases = {{EVENT_LOG_DEBUG, logging::kDebug},
                                   {EVENT_LOG_MSG, logging::kInfo},
                                   {EVENT_LOG_WARN, logging::kWarning},
                                   {EVENT_LOG_ERR, logging::kError},
                                   {7, logging::kError}};
  // The last case uses a value outside libevent's four named severities, which must fall to Error.
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    LibEventLog(c.libevent_severity, "libevent says hello");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u) << "libevent severity " << c.libevent_severity;
    EXPECT_EQ(lines[0].severity, c.log_severity) << "libevent severity " << c.libevent_severity;
    EXPECT_EQ(lines[0].text, "libevent says hello");
  }
}

TEST(EventLoopTest, RunIgnoresHangupAndPipeAndRoutesLibeventMessages) {
  // Restores the default dispositions first, so the checks below show that Run itself set SIG_IGN.
  std::signal(SIGHUP, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  EventLoop loop;
  // No events registered: the loop returns at once.
  EXPECT_EQ(loop.Run(), 1);
  EXPECT_TRUE(IsIgnored(SIGHUP));
  EXPECT_TRUE(IsIgnored(SIGPIPE));

  ScopedLogCapture capture;
  // This libevent call fails on fd -1, and its warning must come through the callback that Run
  // installed.
  EXPECT_EQ(evutil_make_socket_nonblocking(-1), -1);
  EXPECT_TRUE(capture.Contains(logging::kWarning, "fcntl(-1, F_GETFL)"));
}

// Two timers fall due in the same loop iteration (created together inside a
// callback, they share the loop's cached time); the first to fire stops the
// loop.
class StopTest : public ::testing::TestWithParam<bool> {
 public:
  // Only the first firing calls Stop, so any later firing shows how far the loop went on.
  void OnDue() {
    if (++fired_ == 1) loop_.Stop(GetParam());
  }

 protected:
  EventLoop loop_;
  int fired_ = 0;
  RepeatedTimer first_;
  RepeatedTimer second_;
};

TEST_P(StopTest, StopsAfterTheRunningCallbackOrAfterAllDue) {
  ASSERT_TRUE(OneShotTimer::Create(loop_.GetEventBase(), 0, [this] {
    first_ = RepeatedTimer(&loop_, 10, &StopTest::OnDue, this);
    second_ = RepeatedTimer(&loop_, 10, &StopTest::OnDue, this);
  }));
  // Dispatch returns 0 when the loop ends through a stop request.
  EXPECT_EQ(loop_.Run(), 0);
  const bool immediate = GetParam();
  // An immediate stop ends after the running callback, so the second due timer never fires. A
  // non-immediate stop lets it fire too.
  EXPECT_EQ(fired_, immediate ? 1 : 2);
}

// Runs the stop test once with immediate true and once with it false.
INSTANTIATE_TEST_SUITE_P(Immediate, StopTest, ::testing::Bool());

}  // namespace
}  // namespace base
}  // namespace orvex
