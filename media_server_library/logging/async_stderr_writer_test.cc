/*
 * Tests the standard-error writer with descriptor 2 redirected. Lines from many threads must come
 * out whole and in order, and Drain must have written everything out before the capture is read.
 * When standard error is a pipe nobody reads, Drain must give up in time, and logging threads must
 * drop lines and count them rather than block. Line gives every line the same shape, so the reader
 * can parse out the thread and number and rebuild the line to compare.
 */
#include "media_server_library/logging/async_stderr_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_server_library/logging/log_stderr.h"
#include "media_server_library/logging/log_test_util.h"

namespace orvex {
namespace logging {
namespace {

using testing::StderrCapture;
using testing::StuckPipe;

// The number is zero-padded, so every line a thread writes below a million has the same length,
// and a split line shows up as a mismatch with the rebuilt one.
std::string Line(int thread, int number) {
  char text[128];
  std::snprintf(text, sizeof(text), "thread %d line %06d ........................................\n",
                thread, number);
  return text;
}

TEST(AsyncStderrWriterTest, LinesOfManyThreadsReachStandardErrorWholeAndInOrder) {
  constexpr int kThreads = 4;
  constexpr int kLines = 5000;  // several ring buffers' worth
  StderrCapture err;
  {
    AsyncStderrWriter writer;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < kLines; ++i) {
          const std::string line = Line(t, i);
          writer.Write(kDebug, line.data(), line.size());
        }
      });
    }
    // Leaving the block destroys the writer, which writes out the whole ring before the capture is
    // read below.
    for (std::thread& thread : threads) thread.join();
  }
  std::istringstream in(err.Text());
  std::vector<int> next(kThreads, 0);
  std::string row;
  int rows = 0;
  while (std::getline(in, row)) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(row.c_str(), "thread %d line %d", &t, &i), 2) << row;
    ASSERT_TRUE(t >= 0 && t < kThreads) << row;
    // Comparing with the rebuilt line catches a line cut short or mixed with another thread's
    // bytes.
    ASSERT_EQ(row + "\n", Line(t, i)) << "split line";
    // Only per-thread order is checked: lines of different threads may interleave in any way.
    EXPECT_EQ(i, next[t]++) << "lines of one thread out of order or lost";
    ++rows;
  }
  EXPECT_EQ(rows, kThreads * kLines);
}

TEST(AsyncStderrWriterTest, DrainWritesOutEveryLineAppendedSoFar) {
  StderrCapture err;
  AsyncStderrWriter writer;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = Line(0, i);
    writer.Write(kError, line.data(), line.size());
    expected += line;
  }
  // The writer is still alive here, so only this Drain guarantees that the capture holds every
  // line.
  writer.Drain(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  EXPECT_EQ(err.Text(), expected);
}

// Standard error as a pipe nobody reads until the test says so.
class StuckStderr {
 public:
  StuckStderr() {
    saved_ = dup(STDERR_FILENO);
    // From here descriptor 2 writes into the pipe. Restoring it is what lets the pipe's reader see
    // the end.
    dup2(pipe_.write_fd(), STDERR_FILENO);
    pipe_.CloseWriteEnd();
  }
  // Standard error back first, so that the pipe's reader sees the end.
  ~StuckStderr() { Restore(); }

  void StartTaking() { pipe_.StartTaking(); }
  // After the writer is gone: everything it wrote.
  std::string Finish() {
    Restore();
    return pipe_.Finish();
  }

 private:
  void Restore() {
    // Finish and the destructor may both call this; the negative `saved_` makes the second call do
    // nothing.
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  StuckPipe pipe_;
  int saved_ = -1;
};

TEST(AsyncStderrWriterTest, DrainGivesUpWhenStandardErrorTakesNothing) {
  StuckStderr err;
  std::string expected;
  {
    AsyncStderrWriter writer;
    for (int i = 0; i < 3000; ++i) {  // more than a pipe holds
      const std::string line = Line(1, i);
      writer.Write(kInfo, line.data(), line.size());
      expected += line;
    }
    // Returns although the writer is blocked.
    writer.Drain(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    // The pipe is read only after Drain has returned, so Drain ran while the writer could not
    // finish. The writer's destructor then writes the rest.
    err.StartTaking();
  }
  // A Drain that gives up loses nothing: the lines stay in the ring until the writer can write
  // them.
  EXPECT_EQ(err.Finish(), expected);
}

// The numbers of the whole lines of thread 2 in `text`, in order, and the
// number of lines the drop reports count.
void ReadKeptAndDropped(const std::string& text, std::vector<int>* kept, long* dropped) {
  std::istringstream in(text);
  std::string row;
  while (std::getline(in, row)) {
    int t = -1, i = -1;
    long count = 0;
    char cause[64];
    // A report for a single dropped line is the bare cause text; for more than one it starts with
    // the count, as ReportDrop prints them.
    if (std::sscanf(row.c_str(), "thread %d line %d", &t, &i) == 2) {
      ASSERT_EQ(row + "\n", Line(t, i)) << "split line";
      kept->push_back(i);
    } else if (std::sscanf(row.c_str(), "%ld lines dropped: %63[^\n]", &count, cause) == 2) {
      *dropped += count;
    } else {
      ASSERT_TRUE(row == "no more log memory space can use" || row == "wait for write disk") << row;
      *dropped += 1;
    }
  }
}

TEST(AsyncStderrWriterTest, PipeNobodyReadsNeverBlocksALoggingThreadAndDropsAreCounted) {
  // Ten buffers' worth of lines go into a ring allowed only six buffers, so lines must be dropped
  // while the pipe is stuck.
  const int lines = static_cast<int>(10 * FastLog::buffer_len_ / Line(2, 0).size());
  StuckStderr err;
  {
    AsyncStderrWriter writer(6);
    std::future<void> logging = std::async(std::launch::async, [&writer, lines] {
      for (int i = 0; i < lines; ++i) {
        const std::string line = Line(2, i);
        writer.Write(kDebug, line.data(), line.size());
      }
    });
    // Only a logging thread stuck on standard error makes this wait run out.
    const bool returned = logging.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Reading starts whether or not the wait succeeded, so the logging thread and the writer can
    // both finish.
    err.StartTaking();
    logging.wait();
    EXPECT_TRUE(returned) << "a logging thread waited for standard error";
  }
  std::vector<int> kept;
  long dropped = 0;
  ReadKeptAndDropped(err.Finish(), &kept, &dropped);
  ASSERT_FALSE(kept.empty());
  EXPECT_GT(dropped, 0);
  // Every line is either written or counted in a report; none vanishes uncounted.
  EXPECT_EQ(static_cast<long>(kept.size()) + dropped, lines);
  // Kept lines must be numbered 0, 1, 2 and so on with no gap: the start of the burst, in order.
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], static_cast<int>(i));
}

TEST(ColoredLineTest, WrapsTheWholeLineInTheTerminalCodes) {
  // The colour code goes before the whole 14-byte line, newline included, and the reset code goes
  // after the newline.
  EXPECT_EQ(ColoredLine(COLOR_YELLOW, "W1214 x] text\n", 14), "\033[0;33mW1214 x] text\n\033[m");
  EXPECT_EQ(ColoredLine(COLOR_RED, "E\n", 2), "\033[0;31mE\n\033[m");
}

}  // namespace
}  // namespace logging
}  // namespace orvex
