// Cost of one log statement on the logging thread, through the asynchronous
// file objects (ring buffers and writer threads) and through the synchronous
// ones (stdio on the logging thread); "/stderr" also copies every line to
// standard error, as the server does, with standard error on /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "media_server_library/logging/glog_log.h"
#include "media_server_library/logging/log.h"
#include "media_server_library/logging/log_flags.h"
#include "media_server_library/logging/log_test_util.h"

namespace {

using orvex::logging::LoggingGuard;
using orvex::logging::testing::ScratchDir;

std::unique_ptr<ScratchDir> g_dir;
std::unique_ptr<LoggingGuard> g_guard;
bool g_async = true;
// Standard error as it was before a "/stderr" run; -1 outside one.
int g_saved_stderr = -1;

void UseBenchFlags() {
  FLAGS_log_dir = g_dir->path();
  FLAGS_async_log = g_async;
}

void StartLogging(bool async, bool stderr_copy) {
  g_async = async;
  g_dir.reset(new ScratchDir);
  g_guard.reset(new LoggingGuard(&UseBenchFlags));
  orvex::logging::SetLogFilenameExtension("4001-");
  orvex::logging::EnableDebugLogging(true);
  FLAGS_alsologtostderr = stderr_copy;
  if (stderr_copy) {
    g_saved_stderr = dup(STDERR_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
  }
}

void StartAsync(const benchmark::State&) { StartLogging(true, false); }
void StartSync(const benchmark::State&) { StartLogging(false, false); }
void StartAsyncStderr(const benchmark::State&) { StartLogging(true, true); }
void StartSyncStderr(const benchmark::State&) { StartLogging(false, true); }
void StopLogging(const benchmark::State&) {
  g_guard.reset();
  g_dir.reset();
  FLAGS_alsologtostderr = false;
  if (g_saved_stderr >= 0) {
    dup2(g_saved_stderr, STDERR_FILENO);
    close(g_saved_stderr);
    g_saved_stderr = -1;
  }
}

void BM_LogStatement(benchmark::State& state) {
  long packet = 0;
  for (auto _ : state) {
    LOG2(Debug, "on packet receive %ld, %d", packet, 1234);
    ++packet;
  }
  state.SetItemsProcessed(state.iterations());
}

// The same statement timed one by one: the slowest statements show whether the
// logging thread ever waited for the disk.
void BM_LogStatementWorstCase(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  long packet = 0;
  int64_t worst_ns = 0;
  int64_t over_20us = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    LOG2(Debug, "on packet receive %ld, %d", packet, 1234);
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    worst_ns = std::max(worst_ns, ns);
    if (ns > 20000) ++over_20us;
    ++packet;
  }
  state.counters["worst_us"] = benchmark::Counter(static_cast<double>(worst_ns) / 1000.0,
                                                  benchmark::Counter::kAvgThreads);
  state.counters["over_20us_per_M"] = benchmark::Counter(
      1e6 * static_cast<double>(over_20us) / static_cast<double>(state.iterations()),
      benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_LogStatement)->Name("Async/LOG2")->Setup(StartAsync)->Teardown(StopLogging)
    ->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LogStatement)->Name("Sync/LOG2")->Setup(StartSync)->Teardown(StopLogging)
    ->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LogStatement)->Name("Async/LOG2/stderr")->Setup(StartAsyncStderr)
    ->Teardown(StopLogging)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LogStatement)->Name("Sync/LOG2/stderr")->Setup(StartSyncStderr)
    ->Teardown(StopLogging)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LogStatementWorstCase)->Name("Async/LOG2/worst")->Setup(StartAsync)
    ->Teardown(StopLogging)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LogStatementWorstCase)->Name("Sync/LOG2/worst")->Setup(StartSync)
    ->Teardown(StopLogging)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
