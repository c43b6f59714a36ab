/*
 * Tests the logging layer through its public switches. GuardTest runs every case twice, with
 * asynchronous and with synchronous log files; each case starts a LoggingGuard whose overload
 * points log_dir at a per-test scratch directory, then reads back file names, links, headers and
 * lines. Crash cases run in forked children (fast death tests or RunInChild), which inherit
 * g_log_dir and shared memory, so the parent can inspect what a child wrote before it died.
 * Flag-file cases feed ReadFlagsFiles scratch files, and any run that may end the process does so
 * in a child.
 */
#include "media_server_library/logging/glog_log.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/wrappers.pb.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "media_server_library/logging/fast_log.h"
#include "media_server_library/logging/log.h"
#include "media_server_library/logging/log_capture.h"
#include "media_server_library/logging/log_flags.h"
#include "media_server_library/logging/log_test_util.h"

DECLARE_int32(rolling_interval);

namespace orvex {
namespace logging {
namespace {

using testing::ReadFile;
using testing::ReadLink;
using testing::ScratchDir;

// Both globals are read by UseScratchDir inside the guard's constructor, so they must be set
// before a guard is created.
std::string g_log_dir;
bool g_sync_files = false;

void UseScratchDir() {
  FLAGS_log_dir = g_log_dir;
  // The test parameter true means synchronous files, so async_log is its negation.
  FLAGS_async_log = !g_sync_files;
}

// Runs the logging guard over a scratch log directory.
constexpr int kThreads = 4;
constexpr int kLines = 3000;

// kThreads threads each write kLines DEBUG lines numbered in order.
void LogFromThreads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LOG2(Debug, "thread %d line %d %s", t, i, "padding....");
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// `text` holds exactly the lines of LogFromThreads, each whole, each thread's in order.
void ExpectEveryThreadLineWholeAndInOrder(const std::string& text) {
  // A partial or interleaved line fails regex_match, so any torn line fails the assertion.
  std::regex pattern("D\\d{4} [0-9:.]+ +\\d+ glog_log_test\\.cc:\\d+\\] thread (\\d) line (\\d+) padding\\.\\.\\.\\.");
  std::istringstream in(text);
  // next[t] is the number expected from thread t; each match must equal it and then moves it on by
  // one.
  std::vector<int> next(kThreads, 0);
  std::string row;
  int rows = 0;
  while (std::getline(in, row)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(row, m, pattern)) << row;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << "lines of one thread out of order or lost";
    ++rows;
  }
  // 4 threads times 3000 lines means exactly 12000 rows; a lost line or an extra one breaks the
  // count.
  EXPECT_EQ(rows, kThreads * kLines);
}

class GuardTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // SetUp points the globals at this test's own directory and file kind before any guard runs.
    g_log_dir = dir_.path();
    g_sync_files = GetParam();
    // Children of death tests start the guard; the names come from the same argv.
    ReadGlobalProcNames();
  }

  // After ReadGlobalProcNames this is the name the log files and links are built from.
  std::string ShortName() const { return gflags::ProgramInvocationShortName(); }

  // The one regular file of this severity; fails the test unless exactly one.
  std::string OnlyFile(const std::string& severity) const {
    // Matches "<short name>.log.<SEVERITY>." only, so symlinks named "<short name>.<SEVERITY>" are
    // not counted.
    std::vector<std::string> files = dir_.FilesStartingWith(ShortName() + ".log." + severity + ".");
    EXPECT_EQ(files.size(), 1u) << severity;
    return files.empty() ? std::string() : files[0];
  }

  // Restores every flag changed by the test or by a guard when the fixture is destroyed.
  gflags::FlagSaver flags_;
  ScratchDir dir_;
};

int g_formatted = 0;
// Each call counts one evaluated argument; the count stays 0 unless a suppressed statement
// formats.
int Formatted() { return ++g_formatted; }

TEST_P(GuardTest, WritesDebugAndErrorFilesWithNamesHeadersLinksAndRouting) {
  const time_t start = time(nullptr);
  {
    LoggingGuard guard(&UseScratchDir);
    // The extension appears after the severity in every file name, e.g. "….log.DEBUG.4001-<slot>".
    SetLogFilenameExtension("4001-");
    // DEBUG is still off here, so this line must neither be written nor have its argument
    // evaluated.
    LOG2(Debug, "suppressed %d", Formatted());
    LOG2(Info, "info before debug is on");
    EnableDebugLogging(true);
    LOG2(Debug, "on packet receive %ld, %d", 7L, 8);
    LOG2(Warn, "a warning %s", "text");
    LOG2(Error, "an error %d", 3);
  }
  EXPECT_EQ(g_formatted, 0) << "a statement below minloglevel formatted its arguments";

  struct tm local;
  localtime_r(&start, &local);
  char slot[64];
  // The expected slot is "YYYYMMDD-HH.pid", with the hour rounded down to a multiple of three:
  // hour 14 gives "12" and hour 2 gives "00".
  std::snprintf(slot, sizeof(slot), "%04d%02d%02d-%02d.%d", 1900 + local.tm_year, 1 + local.tm_mon,
                local.tm_mday, local.tm_hour / 3 * 3, static_cast<int>(getpid()));
  const std::string debug_file = OnlyFile("DEBUG");
  const std::string error_file = OnlyFile("ERROR");
  EXPECT_EQ(debug_file, ShortName() + ".log.DEBUG.4001-" + slot);
  // The asynchronous ERROR file rolls daily, the synchronous one as the others.
  std::string error_slot = slot;
  // Index 9 is the first digit of the hour in "YYYYMMDD-HH.pid", so the hour becomes "00" for the
  // daily asynchronous ERROR file.
  if (!GetParam()) error_slot.replace(9, 2, "00");
  EXPECT_EQ(error_file, ShortName() + ".log.ERROR.4001-" + error_slot);
  EXPECT_TRUE(dir_.FilesStartingWith(ShortName() + ".log.INFO").empty());
  EXPECT_TRUE(dir_.FilesStartingWith(ShortName() + ".log.WARNING").empty());
  // Each link is named "<short name>.<SEVERITY>" and points at the bare file name, not at a path.
  EXPECT_EQ(ReadLink(dir_.path() + "/" + ShortName() + ".DEBUG"), debug_file);
  EXPECT_EQ(ReadLink(dir_.path() + "/" + ShortName() + ".ERROR"), error_file);

  // These are the three header lines the files start with; the last one ends in "msg\n", which
  // later tests use to skip the header.
  const std::string header_pattern =
      "Log file created at: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\n"
      "Running on machine: [^\n]+\n"
      "Log line format: \\[DIWEF\\]mmdd hh:mm:ss\\.uuuuuu threadid file:line\\] msg\n";
  // The body of a line after its severity letter: date, time with microseconds, thread id, then
  // the source position.
  const std::string line = "\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{6} +\\d+ glog_log_test\\.cc:\\d+\\] ";
  EXPECT_TRUE(std::regex_match(ReadFile(dir_.path() + "/" + debug_file),
                               std::regex(header_pattern + "I" + line + "info before debug is on\n" +
                                          "D" + line + "on packet receive 7, 8\n" + "W" + line +
                                          "a warning text\n" + "E" + line + "an error 3\n")))
      << ReadFile(dir_.path() + "/" + debug_file);
  EXPECT_TRUE(std::regex_match(ReadFile(dir_.path() + "/" + error_file),
                               std::regex(header_pattern + "E" + line + "an error 3\n")))
      << ReadFile(dir_.path() + "/" + error_file);
}

TEST_P(GuardTest, LinesOfManyThreadsAllReachTheDebugFileWhole) {
  {
    LoggingGuard guard(&UseScratchDir);
    EnableDebugLogging(true);
    LogFromThreads();
  }
  const std::string text = ReadFile(dir_.path() + "/" + OnlyFile("DEBUG"));
  // Everything up to and including the header's "msg\n" is cut, so only log lines are checked.
  ExpectEveryThreadLineWholeAndInOrder(text.substr(text.find("msg\n") + 4));
}

TEST_P(GuardTest, FatalLineReachesTheFilesBeforeTheProcessEnds) {
  // The child must log into this test's directory: fork, do not re-run.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        LoggingGuard guard(&UseScratchDir);
        EnableDebugLogging(true);
        // More than one ring buffer is still waiting when the FATAL line comes.
        for (int i = 0; i < 3000; ++i) LOG2(Info, "line %04d of the run before the failure", i);
        LOG2(Fatal, "fail to listen port %d", 4001);
      },
      "fail to listen port 4001");
  const std::string debug_text = ReadFile(dir_.path() + "/" + OnlyFile("DEBUG"));
  EXPECT_NE(debug_text.find("line 0000 of the run"), std::string::npos);
  EXPECT_NE(debug_text.find("line 2999 of the run"), std::string::npos);
  EXPECT_NE(debug_text.find("] fail to listen port 4001\n"), std::string::npos);
  // The FATAL line is also expected in the ERROR file.
  EXPECT_NE(ReadFile(dir_.path() + "/" + OnlyFile("ERROR")).find("] fail to listen port 4001\n"),
            std::string::npos);
}

// The same scratch setup, plus a copy of every line on standard error.
void AlsoToStderr() {
  UseScratchDir();
  FLAGS_alsologtostderr = true;
}

TEST_P(GuardTest, CopiedToStandardErrorEveryLineOfManyThreadsArrivesWholeAndInOrder) {
  testing::StderrCapture err;
  {
    LoggingGuard guard(&AlsoToStderr);
    EnableDebugLogging(true);
    LogFromThreads();
  }
  // Standard error gets the same lines, so the same whole-and-in-order check applies to it.
  ExpectEveryThreadLineWholeAndInOrder(err.Text());
}

TEST_P(GuardTest, CopiedToStandardErrorTheFatalLineFollowsEveryEarlierLine) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        LoggingGuard guard(&AlsoToStderr);
        for (int i = 0; i < 3000; ++i) LOG2(Info, "line %04d of the run before the failure", i);
        LOG2(Fatal, "fail to listen port %d", 4001);
      },
      "line 0000 of the run.*line 2999 of the run before the failure\nF[^\n]*\\] fail to listen port 4001\n");
}

// Runs `body` in a child process whose standard error is `stderr_fd`; returns
// the child's wait status. A child still running after a minute is killed, so
// that a hang fails the test without leaving the child behind.
int RunInChild(void (*body)(int), int argument, int stderr_fd) {
  // Buffered output is flushed before fork so that the child does not write the parent's pending
  // output a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(stderr_fd, STDERR_FILENO);
    body(argument);
    // _exit leaves without running the parent's atexit handlers or static destructors in the
    // child.
    _exit(0);
  }
  // A pidfd becomes readable when the child ends, which lets poll wait with a timeout; waitpid
  // alone cannot do that.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  EXPECT_GE(pidfd, 0) << std::strerror(errno);
  pollfd ended = {pidfd, POLLIN, 0};
  // 60000 ms is the one-minute limit; if poll returns 0 on a timeout, or fails, the child is
  // killed.
  if (pidfd >= 0 && poll(&ended, 1, 60000) != 1) {
    ADD_FAILURE() << "the child did not end";
    kill(child, SIGKILL);
  }
  if (pidfd >= 0) close(pidfd);
  int status = 0;
  // waitpid also reaps a child that was killed, so no zombie is left behind.
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

int RunInChild(void (*body)(int), int argument, const std::string& stderr_path) {
  // The file is truncated for each run, so it holds only this child's standard error.
  const int fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int status = RunInChild(body, argument, fd);
  close(fd);
  return status;
}

constexpr int kLinesBeforeFailure = 3000;  // more than one ring buffer

// The child logs DEBUG lines into g_log_dir and then raises the given signal. The guard's
// destructor never runs, so only the failure path can write the lines out.
void LogThenFail(int signal_number) {
  LoggingGuard guard(&AlsoToStderr);
  EnableDebugLogging(true);
  for (int i = 0; i < kLinesBeforeFailure; ++i) {
    LOG2(Debug, "line %04d of the run before the failure", i);
  }
  raise(signal_number);
}

// The numbers of the "line NNNN of the run" lines in `text`, in order.
std::vector<int> RunLineNumbers(const std::string& text) {
  std::vector<int> numbers;
  // The line number is the 4 digits captured after "] ", so lines of both the file and standard
  // error can be compared with 0..2999.
  const std::regex pattern("\\] line (\\d{4}) of the run before the failure\n");
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    numbers.push_back(std::stoi((*it)[1]));
  }
  return numbers;
}

TEST_P(GuardTest, FailureSignalWritesOutEveryQueuedLineBeforeTheProcessEnds) {
  // The full expected sequence, 0 to 2999, in order.
  std::vector<int> all(kLinesBeforeFailure);
  for (int i = 0; i < kLinesBeforeFailure; ++i) all[i] = i;
  for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchDir run;
    // A fresh directory for each signal, set before the fork so the child's UseScratchDir logs
    // there.
    g_log_dir = run.path();
    const std::string err_path = run.path() + "/stderr";
    const int status = RunInChild(&LogThenFail, signal_number, err_path);
    // Anything other than death by the same signal means the handler did not pass the signal on.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);

    const std::vector<std::string> files = run.FilesStartingWith(ShortName() + ".log.DEBUG.");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(RunLineNumbers(ReadFile(run.path() + "/" + files[0])), all);
    const std::string err = ReadFile(err_path);
    EXPECT_EQ(RunLineNumbers(err), all);
    // The lines come before the library's report of the failure.
    EXPECT_LT(err.find("line 2999 of the run"), err.find("*** "));
  }
}

// Noted by the child on the steady clock, in memory it shares with the test:
// just before its FATAL line, and when the failure reached the library's
// handler.
struct DrainTimes {
  // Both hold steady_clock ticks, and 0 means not noted yet.
  std::atomic<std::chrono::steady_clock::rep> fatal_line{0};
  std::atomic<std::chrono::steady_clock::rep> handed_on{0};
};
DrainTimes* g_drain_times = nullptr;

std::chrono::steady_clock::rep SteadyNow() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

// The library's first write of its failure dump comes right after the drain.
void NoteHandedOn(const char*, size_t) {
  std::chrono::steady_clock::rep unset = 0;
  // The compare-exchange from 0 keeps only the first call's time; later chunks of the dump leave
  // it unchanged.
  g_drain_times->handed_on.compare_exchange_strong(unset, SteadyNow());
}

void FailWhileStandardErrorTakesNothing(int) {
  LoggingGuard guard(&AlsoToStderr);
  // The dump would wait for the stuck standard error forever.
  google::InstallFailureWriter(&NoteHandedOn);
  // More than the pipe holds: the standard-error ring's writer blocks.
  for (int i = 0; i < kLinesBeforeFailure; ++i) {
    LOG2(Info, "line %04d of the run before the failure", i);
  }
  // Noted just before the FATAL line, so the time from here to handed_on covers the drain.
  g_drain_times->fatal_line = SteadyNow();
  LOG2(Fatal, "fail to listen port %d", 4001);
}

// The FATAL line's drain uses up the whole deadline on a standard error that
// takes nothing; the drain of the SIGABRT that follows must not start another.
TEST(FinalDrainTest, FatalLineAndTheFailureSignalAfterItShareOneDeadline) {
  ScratchDir run;
  g_log_dir = run.path();
  // Asynchronous files give standard error its own ring, which is the thing this test drains.
  g_sync_files = false;  // a synchronous standard error has no ring to drain
  // MAP_SHARED memory stays shared across fork, so the parent reads the times the child stores.
  void* shared = mmap(nullptr, sizeof(DrainTimes), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  // Placement new builds the atomics in the shared mapping, with both set to zero.
  g_drain_times = new (shared) DrainTimes;
  testing::StuckPipe stderr_pipe;
  const int status = RunInChild(&FailWhileStandardErrorTakesNothing, 0, stderr_pipe.write_fd());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;

  const std::chrono::steady_clock::rep fatal_line = g_drain_times->fatal_line;
  const std::chrono::steady_clock::rep handed_on = g_drain_times->handed_on;
  g_drain_times = nullptr;
  munmap(shared, sizeof(DrainTimes));

  ASSERT_NE(fatal_line, 0);
  ASSERT_NE(handed_on, 0) << "the failure was not handed on";
  // Both values are ticks of the same steady clock, so their difference is the duration of the
  // drain.
  const std::chrono::steady_clock::duration drained(handed_on - fatal_line);
  const int64_t drained_ms = std::chrono::duration_cast<std::chrono::milliseconds>(drained).count();
  const int64_t deadline_ms = FastLog::kForcedDrainTimeout.count();
  // Shorter: standard error was not stuck and the test proves nothing.
  EXPECT_GE(drained_ms, deadline_ms);
  // A second deadline would take at least as long again.
  EXPECT_LT(drained_ms, 2 * deadline_ms);
}

TEST_P(GuardTest, ProtobufRuntimeMessagesReachTheLogNamingTheField) {
  ScopedLogCapture capture;
  {
    LoggingGuard guard(&UseScratchDir);
    google::protobuf::StringValue value;
    // Only the byte values are given; the parse must fail on them.
    const std::string wire("\x0a\x02\xc3\x28", 4);  // field 1, two bytes, not UTF-8
    EXPECT_FALSE(value.ParseFromString(wire));
  }
  // The lambda only lists the captured lines, as the message shown on failure.
  EXPECT_TRUE(capture.Contains(kError, "google.protobuf.StringValue.value")) << [&] {
    std::string all;
    for (const CapturedLine& line : capture.Lines()) all += line.text + "\n";
    return all;
  }();
  // Besides the capture, the message must also reach the ERROR file, which shows that protobuf's
  // log goes through the same files.
  EXPECT_NE(ReadFile(dir_.path() + "/" + OnlyFile("ERROR")).find("google.protobuf.StringValue.value"),
            std::string::npos);
}

TEST_P(GuardTest, LinesOfTheLoggingLibraryItselfReachOurFiles) {
  {
    LoggingGuard guard(&UseScratchDir);
    EnableDebugLogging(true);
    // These are the logging library's own macros, not LOG2, yet they must end up in the same
    // files.
    LOG(WARNING) << "library warning";
    LOG(ERROR) << "library error";
  }
  const std::string debug_text = ReadFile(dir_.path() + "/" + OnlyFile("DEBUG"));
  EXPECT_NE(debug_text.find("] library warning\n"), std::string::npos);
  EXPECT_NE(debug_text.find("] library error\n"), std::string::npos);
  const std::string error_text = ReadFile(dir_.path() + "/" + OnlyFile("ERROR"));
  EXPECT_EQ(error_text.find("library warning"), std::string::npos);
  EXPECT_NE(error_text.find("] library error\n"), std::string::npos);
  // The file must not get the library's default "<name>.ERROR." naming.
  EXPECT_TRUE(dir_.FilesStartingWith(ShortName() + ".ERROR.").empty()) << "a file of the library's own naming";
}

TEST_P(GuardTest, ExplicitPrefixAndLinkNamesAndSwitchedOffFiles) {
  const std::string prefix = dir_.path() + "/custom.";
  {
    LoggingGuard guard(&UseScratchDir);
    // The prefix is a full path; the DEBUG file is named from it, no longer from the short name.
    SetLogDestination(GLOG_RDEBUG, prefix.c_str());
    SetLogSymlink(GLOG_RDEBUG, "zyn");
    // An empty prefix switches the ERROR file off, so no ERROR file may appear.
    SetLogDestination(GLOG_ERROR, "");
    LOG2(Error, "to the debug file only");
    // Flushes the DEBUG file before the guard is destroyed.
    FlushLogFiles(GLOG_RDEBUG);
  }
  const std::vector<std::string> files = dir_.FilesStartingWith("custom.");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(ReadFile(dir_.path() + "/" + files[0]).find("] to the debug file only\n"),
            std::string::npos);
  // The link is made in the log directory under the given name plus ".DEBUG".
  EXPECT_EQ(ReadLink(dir_.path() + "/zyn.DEBUG"), files[0]);
  EXPECT_TRUE(dir_.FilesStartingWith(ShortName() + ".log.ERROR").empty());
}

TEST_P(GuardTest, OutsideDaemonModeLinesGoToStandardErrorOnly) {
  // The change is undone by the fixture's FlagSaver; it must be in place before the guard reads
  // it.
  FLAGS_daemon = false;
  testing::StderrCapture err;
  {
    LoggingGuard guard(&UseScratchDir);
    LOG2(Info, "to the terminal");
    // Debug logging was never enabled, so this line must not appear.
    LOG2(Debug, "below the level");
  }
  EXPECT_TRUE(std::regex_search(err.Text(), std::regex("I\\d{4} [^\n]+\\] to the terminal\n")))
      << err.Text();
  EXPECT_EQ(err.Text().find("below the level"), std::string::npos);
  // No file may start with the short name: no log files and no links.
  EXPECT_TRUE(dir_.FilesStartingWith(ShortName()).empty());
}

INSTANTIATE_TEST_SUITE_P(FileKinds, GuardTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Case names end in "/Async" or "/Sync" after the parameter.
                           return info.param ? "Sync" : "Async";
                         });

TEST(SplitCommandLineTest, SplitsTheFirstLineAtEveryNul) {
  struct Case {
    std::string content;
    std::vector<std::string> words;
  };
  // The length is given explicitly so that the embedded NULs stay in the string; after a newline
  // nothing is split, and if the first line is empty there are no words at all.
  const std::vector<Case> cases = {
      {std::string("/usr/bin/zyn\0--port\0" "4001\0", 25), {"/usr/bin/zyn", "--port", "4001"}},
      {std::string("a\0\0b\0", 5), {"a", "", "b"}},
      {std::string("a\0b", 3), {"a", "b"}},
      {std::string("prog\0x\ny\0z\0", 11), {"prog", "x"}},
      {std::string("\nprog\0", 6), {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::SplitCommandLine(c.content), c.words);
}

class FlagsFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    // Writes the file under the scratch directory, replacing any earlier content.
    std::ofstream(dir_.path() + "/" + name) << text;
  }
  // Ends with "/" because ReadFlagsFiles adds the file names directly.
  std::string Dir() const { return dir_.path() + "/"; }

  // FlagSaver restores the flags that the files set.
  gflags::FlagSaver flags_;
  ScratchDir dir_;
};

TEST_F(FlagsFileTest, ProgramFileOverridesGlobalFile) {
  // The values set here are overwritten by the files, except where a file leaves a flag alone.
  FLAGS_rolling_interval = 3;
  FLAGS_errorlog_rolling_interval = 24;
  Write("global.flags", "--rolling_interval=5\n--errorlog_rolling_interval=12\n");
  Write("zyn2_sdk_wrapper.flags", "--rolling_interval=7\n");
  // rolling_interval comes from the program's file (7), errorlog_rolling_interval from the global
  // file only (12).
  detail::ReadFlagsFiles(Dir(), "zyn2_sdk_wrapper");
  EXPECT_EQ(FLAGS_rolling_interval, 7);
  EXPECT_EQ(FLAGS_errorlog_rolling_interval, 12);
}

TEST_F(FlagsFileTest, MissingFilesAreSkipped) {
  FLAGS_rolling_interval = 3;
  // Neither file exists, so the value set before the call stays.
  detail::ReadFlagsFiles(Dir(), "zyn2_sdk_wrapper");
  EXPECT_EQ(FLAGS_rolling_interval, 3);
}

TEST_F(FlagsFileTest, BadValueEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // A fault ends the process, so the call runs in a death-test child.
  Write("global.flags", "--rolling_interval=abc\n");
  EXPECT_EXIT(detail::ReadFlagsFiles(Dir(), "zyn2_sdk_wrapper"), ::testing::ExitedWithCode(1),
              "illegal value 'abc'");
}

TEST_F(FlagsFileTest, EveryFaultEndsTheProcessWithStatusOneNamingTheFileAndTheFlag) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* what;
    std::string text;  // of global.flags
    std::string message;
  };
  // Every message must name this path.
  const std::string file = Dir() + "global.flags";
  // "nodeamon" does not become a negated "deamon", because no such flag exists; "nolog_dir" is
  // refused, because log_dir is not bool. The last case shows that another program's section hides
  // its unknown flag, while the section naming this program makes its flags count again.
  const std::vector<Case> cases = {
      {"unknown flag", "--rolling_interval=5\n--rolling_intervall=5\n",
       "unknown flag 'rolling_intervall' in flag file " + file},
      {"unknown bool after no", "--nodeamon\n", "unknown flag 'nodeamon' in flag file " + file},
      {"no on a flag that is not bool", "--nolog_dir\n",
       "unknown flag 'nolog_dir' in flag file " + file},
      {"flag without its value", "--log_dir\n",
       "flag 'log_dir' without a value in flag file " + file},
      {"bad number", "--rolling_interval=abc\n",
       "illegal value 'abc' for flag 'rolling_interval' in flag file " + file},
      {"bad bool", "-daemon=maybe\n", "illegal value 'maybe' for flag 'daemon' in flag file " + file},
      {"unknown flag in a section for this program",
       "other_program\n--other_flag=1\n" + std::string(gflags::ProgramInvocationShortName()) +
           "\n--unknown_here=1\n",
       "unknown flag 'unknown_here' in flag file " + file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("global.flags", c.text);
    EXPECT_EXIT(detail::ReadFlagsFiles(Dir(), "zyn2_sdk_wrapper"), ::testing::ExitedWithCode(1),
                c.message);
  }
  // The file is replaced by a directory of the same name: opening it succeeds, reading it fails
  // with "Is a directory".
  unlink(file.c_str());
  mkdir(file.c_str(), 0755);
  EXPECT_EXIT(detail::ReadFlagsFiles(Dir(), "zyn2_sdk_wrapper"), ::testing::ExitedWithCode(1),
              "cannot read flag file " + file + ": Is a directory");
}

// Each file is read in a child: one the reader refused would end the test
// process, not just fail the case.
TEST_F(FlagsFileTest, CommentsBareAndNegatedBoolsOtherProgramsSectionsAndCrlfAreAccepted) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* what;
    std::string text;  // of zyn2_sdk_wrapper.flags
    std::string flags;  // as the child prints them
  };
  // The "*_tool" section's rolling_interval=9 must not apply, since 6 is expected; "\r\n" ends are
  // cut at the "\r".
  const std::vector<Case> cases = {
      {"comments, a negated bool and another program's section",
       "# comment\n\n  --rolling_interval=6\n--nodaemon\n"
       "other_program *_tool\n--only_the_other_program_knows=1\n--rolling_interval=9\n",
       "rolling_interval=6 daemon=0 async_log=0"},
      {"bare bool", "--async_log\n", "rolling_interval=3 daemon=1 async_log=1"},
      {"CRLF line ends", "# comment\r\n--rolling_interval=6\r\n--async_log\r\n--nodaemon\r\n",
       "rolling_interval=6 daemon=0 async_log=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in the parent before each fork, so every child starts from the same values.
    FLAGS_rolling_interval = 3;
    FLAGS_daemon = true;
    FLAGS_async_log = false;
    Write("zyn2_sdk_wrapper.flags", c.text);
    // The child prints the flags it ended with, and the expected text matches that line on its
    // standard error.
    EXPECT_EXIT(
        {
          detail::ReadFlagsFiles(Dir(), "zyn2_sdk_wrapper");
          std::fprintf(stderr, "rolling_interval=%d daemon=%d async_log=%d\n",
                       FLAGS_rolling_interval, FLAGS_daemon, FLAGS_async_log);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), c.flags);
  }
}

TEST(EnvFlagTest, ReadsBooleansAndNumbersAsTheLibraryDoes) {
  struct BoolCase {
    const char* value;
    bool expected;
  };
  for (const BoolCase& c : std::vector<BoolCase>{{"", true}, {"1", true}, {"true", true},
                                                 {"Yes", true}, {"0", false}, {"n", false},
                                                 {"f", false}, {"false", false}}) {
    // Each case uses the opposite default, so the result must come from the value: an empty value
    // reads true.
    setenv("ORVEX_TEST_FLAG", c.value, 1);
    EXPECT_EQ(EnvToBool("ORVEX_TEST_FLAG", !c.expected), c.expected) << '"' << c.value << '"';
  }
  setenv("ORVEX_TEST_FLAG", "12", 1);
  EXPECT_EQ(EnvToInt("ORVEX_TEST_FLAG", 3), 12);
  setenv("ORVEX_TEST_FLAG", "abc", 1);
  // A value that is not a number gives 0, not the default.
  EXPECT_EQ(EnvToInt("ORVEX_TEST_FLAG", 3), 0);
  unsetenv("ORVEX_TEST_FLAG");
  // With the variable unset, both functions return their defaults.
  EXPECT_TRUE(EnvToBool("ORVEX_TEST_FLAG", true));
  EXPECT_EQ(EnvToInt("ORVEX_TEST_FLAG", 3), 3);
}

TEST(EnableDebugLoggingTest, SwitchesDebugStatementsOnAndOff) {
  gflags::FlagSaver flags;
  int formatted = 0;
  EnableDebugLogging(false);
  EXPECT_FALSE(LOG_IS_ON(Debug));
  // The argument is not evaluated while the statement is off, so formatted stays 0.
  LOG2(Debug, "%d", ++formatted);
  EXPECT_EQ(formatted, 0);
  EnableDebugLogging(true);
  EXPECT_TRUE(LOG_IS_ON(Debug));
  LOG2(Debug, "%d", ++formatted);
  EXPECT_EQ(formatted, 1);
}

}  // namespace
}  // namespace logging
}  // namespace orvex
