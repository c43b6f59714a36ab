/*
 * Tests FastLog with FixedFile, a file side that always hands over one descriptor: a real file, or
 * a StuckPipe that takes nothing until the test starts reading. Standard error is captured to
 * check the drop reports. Line gives every line the same length and a number, so LineNumbers can
 * check that each line is whole and where it falls in order. The cases cover the size limit of a
 * single line, growth of the ring behind a stalled writer, the ring's growth limit, forced writes,
 * and two rings sharing one lock.
 */
#include "media_server_library/logging/fast_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_server_library/logging/log_test_util.h"

namespace orvex {
namespace logging {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::StderrCapture;
using testing::StuckPipe;

// Hands the writer a fixed descriptor.
class FixedFile : public FastLogFile {
 public:
  explicit FixedFile(int fd) : fd_(fd) {}
  // The time is ignored, so the file never rolls.
  int PrepareFile(time_t) override { return fd_; }
  // Atomic because the writer thread sets it and the test thread reads it.
  void ReleaseFile() override { released_ = true; }
  bool released() const { return released_; }

 private:
  const int fd_;
  std::atomic<bool> released_{false};
};

// The number is padded to eight digits, so every line below 100000000 has the same length.
std::string Line(int number) {
  char text[128];
  std::snprintf(text, sizeof(text), "line %08d %s\n", number,
                "................................................................................");
  return text;
}

// The numbers of the lines in `text`; fails on any line that is not whole.
std::vector<int> LineNumbers(const std::string& text) {
  std::vector<int> numbers;
  std::istringstream in(text);
  std::string row;
  const std::string whole = Line(0);
  while (std::getline(in, row)) {
    // The row plus its newline must be exactly as long as a whole line.
    EXPECT_EQ(row.size() + 1, whole.size()) << "split line: " << row.substr(0, 40);
    EXPECT_EQ(row.compare(0, 5, "line "), 0);
    numbers.push_back(std::stoi(row.substr(5, 8)));
  }
  // Fails if the text does not end with a newline, which means the last line was cut.
  EXPECT_FALSE(!text.empty() && text.back() != '\n') << "last line cut";
  return numbers;
}

TEST(FastLogTest, LineOfExactlyOneBufferIsAcceptedAndOneByteMoreRefused) {
  ScratchDir dir;
  const std::string path = dir.path() + "/out";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  FixedFile file(fd);
  StderrCapture err;
  {
    FastLog log(&file);
    // "a\n" goes into the first buffer. The exact line does not fit what is left, so that buffer
    // closes and the exact line fills the second buffer completely. The over-long line exceeds
    // buffer_len_ and is dropped. "b\n" then closes the second buffer and goes into the third.
    log.Write(false, "a\n", 2);
    const std::string exact(FastLog::buffer_len_, 'x');
    const std::string over(FastLog::buffer_len_ + 1, 'y');
    log.Write(false, exact.data(), exact.size());
    log.Write(false, over.data(), over.size());
    log.Write(false, "b\n", 2);
  }
  close(fd);
  // Exactly one drop is reported, as the bare cause text.
  EXPECT_EQ(err.Text(), "message is too big\n");
  EXPECT_EQ(ReadFile(path), "a\n" + std::string(FastLog::buffer_len_, 'x') + "b\n");
  // The writer releases the file as it ends inside the FastLog destructor.
  EXPECT_TRUE(file.released());
}

TEST(FastLogTest, BurstLargerThanTheRingGrowsItWithNoLineLostOrSplit) {
  StuckPipe disk;  // a disk that takes nothing until the test reads from it
  FixedFile file(disk.write_fd());
  StderrCapture err;
  // Nine buffers' worth of lines, while the ring starts with five and the writer is stuck on its
  // first, so the ring has to grow.
  const int lines = static_cast<int>(9 * FastLog::buffer_len_ / Line(0).size());
  int buffers = 0;
  {
    FastLog log(&file);
    for (int i = 0; i < lines; ++i) {
      const std::string line = Line(i);
      log.Write(false, line.data(), line.size());
    }
    buffers = log.buffer_count();
    // Reading starts inside the block because the destructor waits until the writer has written
    // everything.
    disk.StartTaking();
  }
  const std::vector<int> numbers = LineNumbers(disk.Finish());
  EXPECT_GE(buffers, 9);
  // No drops, because growth below max_buffer_cnt_ absorbs the whole burst.
  EXPECT_EQ(err.Text(), "");
  ASSERT_EQ(numbers.size(), static_cast<size_t>(lines));
  for (int i = 0; i < lines; ++i) ASSERT_EQ(numbers[i], i);
}

TEST(FastLogTest, RingStopsGrowingAtItsLimitAndDropsWholeLines) {
  StuckPipe disk;  // a disk that takes nothing until the test reads from it
  FixedFile file(disk.write_fd());
  StderrCapture err;
  const int lines = static_cast<int>(10 * FastLog::buffer_len_ / Line(0).size());
  int buffers = 0;
  {
    // A limit of six buffers: once it is reached, the line that needed a new buffer counts as
    // no_memory and later ones as ring_full.
    FastLog log(&file, 6);
    for (int i = 0; i < lines; ++i) {
      const std::string line = Line(i);
      log.Write(false, line.data(), line.size());
    }
    buffers = log.buffer_count();
    disk.StartTaking();
  }
  const std::vector<int> numbers = LineNumbers(disk.Finish());
  EXPECT_EQ(buffers, 6);
  const std::string text = err.Text();
  // The no-memory drop happens first, and ReportDrops prints it before any ring-full count, so its
  // report comes first.
  EXPECT_EQ(text.find("no more log memory space can use\n"), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("wait for write disk\n"), std::string::npos);
  ASSERT_FALSE(numbers.empty());
  EXPECT_LT(numbers.size(), static_cast<size_t>(lines));
  // What was kept is the start of the burst, in order.
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i));
}

TEST(FastLogTest, ForcedWriteFirstWritesOutTheRing) {
  ScratchDir dir;
  const std::string path = dir.path() + "/out";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  FixedFile file(fd);
  {
    FastLog log(&file);
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
      const std::string line = Line(i);
      log.Write(false, line.data(), line.size());
      expected += line;
    }
    // The file is read while the log still exists, so the forced write alone must have put the
    // whole ring and the forced line on disk.
    log.Write(true, "forced\n", 7);
    EXPECT_EQ(ReadFile(path), expected + "forced\n");
  }
  close(fd);
}

TEST(FastLogTest, ForcedWriteGivesUpWhenTheDiskTakesNothing) {
  StuckPipe disk;  // a disk that takes nothing until the test reads from it
  FixedFile file(disk.write_fd());
  std::string expected;
  {
    // A drain timeout of 100 ms, so the forced write gives up quickly.
    FastLog log(&file, FastLog::max_buffer_cnt_, std::chrono::milliseconds(100));
    for (int i = 0; i < 2000; ++i) {
      const std::string line = Line(i);
      log.Write(false, line.data(), line.size());
      expected += line;
    }
    // With length zero only the drain runs; nothing is written straight.
    log.Write(true, "", 0);  // returns although the writer is blocked
    disk.StartTaking();
  }
  // The forced write that gave up lost none of the ring's lines.
  EXPECT_EQ(disk.Finish(), expected);
}

// Threads writing each line to two rings on one lock: each file gets every
// line once, whole, and each thread's lines in their order.
TEST(FastLogTest, RingsOnOneSharedLockEachGetEveryLine) {
  ScratchDir dir;
  const std::string paths[2] = {dir.path() + "/first", dir.path() + "/second"};
  int fds[2];
  for (int i = 0; i < 2; ++i) fds[i] = open(paths[i].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  FixedFile files[2] = {FixedFile(fds[0]), FixedFile(fds[1])};
  constexpr int kThreads = 4;
  // Enough lines to fill several buffers, so that writers are woken.
  constexpr int kLinesPerThread = 5000;
  {
    // Declared before both rings, so it is destroyed after them and outlives them.
    AdaptiveMutex shared_lock;
    FastLog first(&files[0], FastLog::max_buffer_cnt_, FastLog::kForcedDrainTimeout, &shared_lock);
    FastLog second(&files[1], FastLog::max_buffer_cnt_, FastLog::kForcedDrainTimeout, &shared_lock);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLinesPerThread; ++i) {
          const std::string line = Line(t * kLinesPerThread + i);
          FastLog::Line lines[2] = {{&first, line.data(), line.size(), false},
                                    {&second, line.data(), line.size(), false}};
          // Both rings take the line under one acquisition of the shared lock, so the two files
          // receive the lines in the same order.
          FastLog::WriteEach(lines, 2);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (int f = 0; f < 2; ++f) {
    close(fds[f]);
    const std::vector<int> numbers = LineNumbers(ReadFile(paths[f]));
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kThreads * kLinesPerThread));
    std::vector<int> next(kThreads);
    for (int t = 0; t < kThreads; ++t) next[t] = t * kLinesPerThread;
    // Dividing a number by kLinesPerThread gives its thread, and the number must be the next one
    // expected for that thread.
    for (int number : numbers) ASSERT_EQ(number, next[number / kLinesPerThread]++);
  }
}

}  // namespace
}  // namespace logging
}  // namespace orvex
