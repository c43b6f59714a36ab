/*
 * Tests that reports from several threads each arrive once, on the loop thread, with their own
 * term. Reports from one thread keep their order, including repeats that the relay merges into one
 * entry.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-error-relay.h"

#include <event2/event.h>

#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media_server_library/base/event_loop.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-support.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

using zyn_test::RecordingRequestCallback;

TEST(InnerErrorRelayTest, EveryReportArrivesOnceOnTheLoopThreadWithItsTerm) {
  base::EventLoop loop;
  RecordingRequestCallback callback;
  InnerErrorRelay relay(loop.GetEventBase(), &callback);

  constexpr int kThreads = 4;
  constexpr int kReportsPerThread = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&relay, t] {
      // Each thread reports under its own term, 1 to 4, and alternates the code between -1 and -2.
      // Its consecutive reports therefore never merge, while a different term from another thread
      // can land between them.
      for (int i = 0; i < kReportsPerThread; ++i) relay.Report(static_cast<uint64_t>(t + 1), -1 - (i % 2));
    });
  }
  for (auto& th : threads) th.join();
  // Report never calls the callback itself. Nothing has arrived until the loop runs.
  EXPECT_TRUE(callback.inner_errors.empty());

  // A single non-blocking pass is enough: one wake-up delivers the whole pending list, which here
  // is 4 × 250 = 1000 reports.
  event_base_loop(loop.GetEventBase(), EVLOOP_NONBLOCK);
  ASSERT_EQ(callback.inner_errors.size(), static_cast<size_t>(kThreads * kReportsPerThread));
  std::map<uint64_t, int> per_term;
  for (const auto& e : callback.inner_errors) {
    EXPECT_EQ(e.thread, std::this_thread::get_id());
    EXPECT_TRUE(e.err == -1 || e.err == -2);
    ++per_term[e.term];
  }
  for (int t = 1; t <= kThreads; ++t) EXPECT_EQ(per_term[t], kReportsPerThread) << t;

  // Nothing is delivered twice.
  event_base_loop(loop.GetEventBase(), EVLOOP_NONBLOCK);
  EXPECT_EQ(callback.inner_errors.size(), static_cast<size_t>(kThreads * kReportsPerThread));
}

TEST(InnerErrorRelayTest, ReportsInOneThreadKeepTheirOrder) {
  base::EventLoop loop;
  RecordingRequestCallback callback;
  InnerErrorRelay relay(loop.GetEventBase(), &callback);
  relay.Report(1, -1);
  relay.Report(1, -1);
  // The first two reports merge into one entry with count 2. Term 2 starts a new entry, and the
  // last term 1 starts a third, so delivery gives 1, 1, 2, 1.
  relay.Report(2, -1);
  relay.Report(1, -1);
  event_base_loop(loop.GetEventBase(), EVLOOP_NONBLOCK);
  std::vector<uint64_t> terms;
  for (const auto& e : callback.inner_errors) terms.push_back(e.term);
  EXPECT_EQ(terms, (std::vector<uint64_t>{1, 1, 2, 1}));
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
