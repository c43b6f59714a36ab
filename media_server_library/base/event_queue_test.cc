/*
 * Drives EventQueue on a real EventLoop that the test thread runs, and checks what each wake-up
 * delivers and in what order. It also checks when a push is refused because the queue is full or
 * closed, and what becomes of pending elements when the queue is closed or destroyed, including
 * from inside its own handler. Handlers are tried as lambdas, with leading bound arguments, and as
 * a member function with its object. ScopedLogCapture collects the log, so the debug and warning
 * lines the queue writes are asserted next to the delivered values.
 */
#include "media_server_library/base/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/timer.h"
#include "media_server_library/logging/log.h"
#include "media_server_library/logging/log_capture.h"

namespace orvex {
namespace base {
namespace {

using logging::ScopedLogCapture;

// Warning texts the queue writes, looked up in the captured log with Contains.
constexpr char kPushAfterClose[] = " You should not push an element after this queue was closed!";
constexpr char kCloseWithPending[] = " You should close this queue after taking all the elements!";

// Each test gets a fresh loop and an empty received_, so the delivery records of one test never
// leak into the next.
class EventQueueTest : public ::testing::Test {
 protected:
  EventLoop loop_;
  std::vector<int> received_;
};

TEST_F(EventQueueTest, BurstIsDeliveredInOneWakeUpAndHandlerPushesWaitForTheNext) {
  ScopedLogCapture capture;
  EventQueue<int> queue(loop_.GetEventBase(), 10, [&](int v) {
    received_.push_back(v);
    if (v == 1) {
      // This push from inside the handler is accepted, but the elements of the current wake-up are
      // already fixed, so 4 waits for the next Run.
      EXPECT_TRUE(queue.Push(4));
      // The loop ends after this wake-up: whatever it delivers is the burst.
      loop_.Stop(true);
    }
  });
  // All three are pushed before Run, so the first wake-up finds them together.
  for (int v : {1, 2, 3}) ASSERT_TRUE(queue.Push(v));

  EXPECT_EQ(loop_.Run(), 0);
  EXPECT_EQ(received_, (std::vector<int>{1, 2, 3}));

  // The second Run delivers the element pushed by the handler and then returns 0.
  loop_.Stop(false);
  EXPECT_EQ(loop_.Run(), 0);
  EXPECT_EQ(received_, (std::vector<int>{1, 2, 3, 4}));
  // The whole sequence writes no log line at all.
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(EventQueueTest, TwoProducersKeepTheirOrderAndLoseNothing) {
  constexpr int kPerThread = 20000;
  // Holds, for each producer, the sequence number it should deliver next.
  std::vector<int> next(2, 0);
  int total = 0;
  bool in_order = true;
  EventQueue<int, int> queue(loop_.GetEventBase(), EventQueue<int, int>::kDefaultSize,
                             [&](int producer, int seq) {
                               // Once a gap or reordering is seen, in_order stays false; the order
                               // is only required within one producer.
                               in_order = in_order && seq == next[producer];
                               next[producer] = seq + 1;
                               ++total;
                             });
  std::atomic<int> accepted{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 2; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerThread; ++i) {
        if (queue.Push(p, i)) accepted.fetch_add(1);
      }
      finished.fetch_add(1);
    });
  }
  // Both this timer and the handler run on the loop thread, so total needs no atomic. The loop
  // stops only after both producers are done and every accepted element has been handled.
  RepeatedTimer until_drained(&loop_, 1, [&] {
    if (finished.load() == 2 && total == accepted.load()) loop_.Stop(true);
  });
  EXPECT_EQ(loop_.Run(), 0);
  // Joining after Run is fine: the timer stops the loop only once both producers have finished.
  for (auto& t : producers) t.join();
  EXPECT_EQ(accepted.load(), 2 * kPerThread);
  EXPECT_TRUE(in_order);
  // Together with in_order, reaching kPerThread for both producers shows that nothing was lost or
  // duplicated.
  EXPECT_EQ(next, (std::vector<int>{kPerThread, kPerThread}));
}

TEST_F(EventQueueTest, FullQueueRefusesUntilDelivered) {
  ScopedLogCapture capture;
  // Capacity 2: the third pending push must be refused.
  EventQueue<int> queue(loop_.GetEventBase(), 2, [&](int v) {
    received_.push_back(v);
    // Stops the first Run after the burst of 1 and 2, and the second Run on 4.
    if (received_.size() == 2 || v == 4) loop_.Stop(true);
  });
  EXPECT_TRUE(queue.Push(1));
  EXPECT_TRUE(queue.Push(2));
  EXPECT_FALSE(queue.Push(3));
  EXPECT_TRUE(capture.Contains(logging::kDebug, "Too many packets in queue: 2"));

  EXPECT_EQ(loop_.Run(), 0);
  EXPECT_EQ(received_, (std::vector<int>{1, 2}));
  // The refused push left the counter alone: the counter matched the queue.
  EXPECT_FALSE(capture.Contains(logging::kWarning, "Inconsistent data"));

  // Once the loop has delivered both elements there is room again.
  EXPECT_TRUE(queue.Push(4));
  EXPECT_EQ(loop_.Run(), 0);
  EXPECT_EQ(received_, (std::vector<int>{1, 2, 4}));
}

TEST_F(EventQueueTest, ClosedQueueDropsPendingAndRefusesPushes) {
  ScopedLogCapture capture;
  // The weak_ptr shows whether the queue still holds the pushed element.
  auto element = std::make_shared<int>(7);
  std::weak_ptr<int> watch = element;
  EventQueue<std::shared_ptr<int>> queue(loop_.GetEventBase(), 10,
                                         [&](std::shared_ptr<int>) { ADD_FAILURE(); });
  ASSERT_TRUE(queue.Push(std::move(element)));
  queue.Close();
  EXPECT_TRUE(capture.Contains(logging::kWarning, kCloseWithPending));

  EXPECT_FALSE(queue.Push(std::make_shared<int>(8)));
  EXPECT_TRUE(capture.Contains(logging::kWarning, kPushAfterClose));
  // A second Close is made here, and nothing after it depends on what it logs.
  queue.Close();

  // The read event is gone: the loop has nothing left to wait for.
  EXPECT_EQ(loop_.Run(), 1);
  // Close by itself keeps the pending element alive; the next test shows that destroying the queue
  // releases it.
  EXPECT_FALSE(watch.expired());
}

TEST_F(EventQueueTest, DestroyedQueueReleasesPendingElements) {
  ScopedLogCapture capture;
  std::weak_ptr<int> watch;
  {
    EventQueue<std::shared_ptr<int>> queue(loop_.GetEventBase(), 10,
                                           [&](std::shared_ptr<int>) { ADD_FAILURE(); });
    auto element = std::make_shared<int>(7);
    watch = element;
    ASSERT_TRUE(queue.Push(std::move(element)));
  }
  EXPECT_TRUE(watch.expired());
  // Destruction with an element pending logs the same warning as Close.
  EXPECT_TRUE(capture.Contains(logging::kWarning, kCloseWithPending));
  EXPECT_EQ(loop_.Run(), 1);
}

// The handler may end the queue in the middle of a burst; the rest of the
// burst is not delivered but counted, and the queue is not touched after its
// end.
TEST_F(EventQueueTest, HandlerEndingTheQueueStopsTheBurst) {
  // The same scenario runs twice: once ending the queue with Close and once by destroying it
  // inside its own handler.
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "closed");
    ScopedLogCapture capture;
    received_.clear();
    // Declared before it is assigned, so that the handler lambda can capture the pointer by
    // reference and end the queue through it.
    std::unique_ptr<EventQueue<int>> queue;
    queue = std::make_unique<EventQueue<int>>(loop_.GetEventBase(), 10, [&](int v) {
      received_.push_back(v);
      if (destroy) {
        queue.reset();
      } else {
        queue->Close();
      }
    });
    // With three pending and the queue ended after 1, the warning counts the 2 undelivered
    // elements.
    for (int v : {1, 2, 3}) ASSERT_TRUE(queue->Push(v));
    // Once the queue has ended the loop has no events and returns.
    EXPECT_EQ(loop_.Run(), 1);
    EXPECT_EQ(received_, (std::vector<int>{1}));
    EXPECT_TRUE(capture.Contains(logging::kWarning,
                                 "Dropped 2 elements: the queue was closed while delivering them"));
  }
}

TEST_F(EventQueueTest, HandlerEndingTheQueueOnTheLastElementDropsNothing) {
  ScopedLogCapture capture;
  std::unique_ptr<EventQueue<int>> queue;
  queue = std::make_unique<EventQueue<int>>(loop_.GetEventBase(), 10, [&](int v) {
    received_.push_back(v);
    // Closing on the last element of the burst leaves nothing undelivered, so no Dropped warning
    // is expected.
    if (v == 2) queue->Close();
  });
  for (int v : {1, 2}) ASSERT_TRUE(queue->Push(v));
  EXPECT_EQ(loop_.Run(), 1);
  EXPECT_EQ(received_, (std::vector<int>{1, 2}));
  EXPECT_FALSE(capture.Contains(logging::kWarning, "Dropped"));
}

// Records each call as tag:text:n, so one string shows the argument order.
struct Sink {
  void Take(const std::string& tag, std::unique_ptr<std::string> text, int n) {
    got.push_back(tag + ":" + *text + ":" + std::to_string(n));
  }
  std::vector<std::string> got;
};

TEST_F(EventQueueTest, BoundArgumentsComeFirstAndElementsAreMovedIn) {
  Sink sink;
  // &sink and "q" are bound and come before the pushed values; the unique_ptr shows that pushed
  // elements are moved into the handler.
  EventQueue<std::unique_ptr<std::string>, int> queue(
      loop_.GetEventBase(), 10,
      [this](Sink* s, const std::string& tag, std::unique_ptr<std::string> text, int n) {
        s->Take(tag, std::move(text), n);
        if (s->got.size() == 2) loop_.Stop(true);
      },
      &sink, std::string("q"));
  ASSERT_TRUE(queue.Push(std::make_unique<std::string>("a"), 1));
  ASSERT_TRUE(queue.Push(std::make_unique<std::string>("b"), 2));
  EXPECT_EQ(loop_.Run(), 0);
  EXPECT_EQ(sink.got, (std::vector<std::string>{"q:a:1", "q:b:2"}));
}

TEST_F(EventQueueTest, MemberFunctionHandlerWithItsObject) {
  Sink sink;
  // The member function pointer takes &sink as its object, followed by the three pushed values.
  EventQueue<std::string, std::unique_ptr<std::string>, int> queue(loop_.GetEventBase(), 10,
                                                                   &Sink::Take, &sink);
  ASSERT_TRUE(queue.Push(std::string("m"), std::make_unique<std::string>("x"), 3));
  ASSERT_TRUE(queue.Push(std::string("m"), std::make_unique<std::string>("y"), 4));
  // As in the first test, Stop(false) before Run lets this one Run deliver both elements and
  // return 0.
  loop_.Stop(false);
  EXPECT_EQ(loop_.Run(), 0);
  EXPECT_EQ(sink.got, (std::vector<std::string>{"m:x:3", "m:y:4"}));
}

}  // namespace
}  // namespace base
}  // namespace orvex
