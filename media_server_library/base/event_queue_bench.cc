// Throughput of the cross-thread queue with the loop draining it, next to a
// bare mutex + deque hand-off that has no wake-up descriptor.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/event_queue.h"

namespace orvex {
namespace base {
namespace {

// The size and make-up of the wire envelope that the server queues.
struct HeaderLike {
  int64_t seq_id = 0;
  int32_t uri = 0;
  uint64_t conn_index = 0;
  std::string message;
  bool ack = false;
  int32_t err_code = 0;
};

// Total elements per timed round, split evenly over the producers; with 4 producers each pushes
// 25000.
constexpr int64_t kPerRound = 100000;
// Producers set uri to their index, which is never negative, so only the stop element carries -1.
constexpr int32_t kStopUri = -1;

// Pushes kPerRound elements split over `producers` threads and returns
// whether every push was accepted.
template <typename PushFn>
bool ProduceRound(int producers, PushFn push) {
  // Atomic because every producer thread may write it.
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    // Captures by reference, except p, which is copied so that each thread keeps its own index.
    threads.emplace_back([&, p] {
      // Integer division drops any remainder, which is why the callers compute per_round the same
      // way.
      for (int64_t i = 0; i < kPerRound / producers; ++i) {
        HeaderLike h;
        h.seq_id = i;
        h.uri = p;
        h.ack = true;
        // A refused push is only recorded; the thread keeps pushing the rest of its share.
        if (!push(std::move(h))) ok.store(false);
      }
    });
  }
  for (auto& t : threads) t.join();
  return ok.load();
}

// Spins until the consumer's count reaches target; the acquire load pairs with the consumer's
// release increment. It never returns if the count cannot reach target.
void WaitFor(const std::atomic<int64_t>& counter, int64_t target) {
  while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

void BM_EventQueue(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  // 100000 / 4 * 4 = 100000 here, but 3 producers would give 99999, matching what ProduceRound
  // pushes.
  const int64_t per_round = kPerRound / producers * producers;
  EventLoop loop;
  std::atomic<int64_t> delivered{0};
  EventQueue<HeaderLike> queue(loop.GetEventBase(), EventQueue<HeaderLike>::kDefaultSize,
                               [&](HeaderLike h) {
                                 // The stop element ends the loop and is not counted as delivered.
                                 if (h.uri == kStopUri) {
                                   loop.Stop(true);
                                   return;
                                 }
                                 delivered.fetch_add(1, std::memory_order_release);
                               });
  std::thread loop_thread([&] { loop.Run(); });

  // Grows by one round per iteration, because delivered is never reset.
  int64_t target = 0;
  for (auto _ : state) {
    if (!ProduceRound(producers, [&](HeaderLike&& h) { return queue.Push(std::move(h)); })) {
      state.SkipWithError("a push was refused");
      // After the break the stop element is still pushed, so the loop thread can be joined.
      break;
    }
    target += per_round;
    // Each round is fully delivered before the next starts, so no round's elements are left in the
    // queue.
    WaitFor(delivered, target);
  }
  HeaderLike stop;
  stop.uri = kStopUri;
  while (!queue.Push(std::move(stop))) std::this_thread::yield();
  loop_thread.join();
  state.SetItemsProcessed(delivered.load());
}

// The bare hand-off: the consumer polls the deque and swaps it out whole.
void BM_MutexDeque(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const int64_t per_round = kPerRound / producers * producers;
  std::mutex mu;
  std::deque<HeaderLike> fifo;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> delivered{0};
  std::thread consumer([&] {
    // Kept across polls; the swap takes the whole pending deque under the lock in constant time.
    std::deque<HeaderLike> taken;
    // Stop is set only after the last round has been counted, so nothing is left in fifo then.
    while (!stop.load(std::memory_order_acquire)) {
      {
        std::lock_guard<std::mutex> lock(mu);
        taken.swap(fifo);
      }
      if (taken.empty()) {
        std::this_thread::yield();
        continue;
      }
      // Touches every element so that the drain cannot be optimised away.
      for (auto& h : taken) benchmark::DoNotOptimize(h.seq_id);
      delivered.fetch_add(static_cast<int64_t>(taken.size()), std::memory_order_release);
      // The cleared deque goes back to the producers on the next swap.
      taken.clear();
    }
  });

  int64_t target = 0;
  for (auto _ : state) {
    // This push never fails, so the result of ProduceRound is not checked.
    ProduceRound(producers, [&](HeaderLike&& h) {
      std::lock_guard<std::mutex> lock(mu);
      fifo.push_back(std::move(h));
      return true;
    });
    target += per_round;
    WaitFor(delivered, target);
  }
  stop.store(true, std::memory_order_release);
  consumer.join();
  state.SetItemsProcessed(delivered.load());
}

// Wall time, because the pushing and delivering happen on other threads than the one being timed.
BENCHMARK(BM_EventQueue)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexDeque)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace base
}  // namespace orvex

BENCHMARK_MAIN();
