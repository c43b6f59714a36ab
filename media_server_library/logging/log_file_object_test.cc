/*
 * Drives both file-object kinds through a scratch log_dir and a fake clock and reads the results
 * back from disk: names built from slot and process id, header, the DEBUG link, new files on slot
 * changes and on a clock set back, creation beside taken names, retries after a failed creation, a
 * forked child's own file, the flush timing of the synchronous kind and the daily rolling of the
 * asynchronous error file.
 */
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "media_server_library/logging/async_log_file_object.h"
#include "media_server_library/logging/log_file_env.h"
#include "media_server_library/logging/log_flags.h"
#include "media_server_library/logging/log_test_util.h"
#include "media_server_library/logging/sync_log_file_object.h"

namespace orvex {
namespace logging {
namespace {

using testing::FakeLogClock;
using testing::LocalTimeOf;
using testing::ReadFile;
using testing::ReadLink;
using testing::ScratchDir;

// Regular files in `dir`, sorted.
std::vector<std::string> ScratchDirFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      struct stat st;
      // lstat, so the {short name}.{SEVERITY} links are left out and only the log files themselves
      // are listed.
      if (lstat((dir + "/" + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        names.push_back(entry->d_name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string SlotText(int year, int month, int day, int hour, pid_t pid = CurrentPid()) {
  // The name part RolloverLog writes: date, slot start hour and process id.
  char text[64];
  std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d.%d", year, month, day, hour,
                static_cast<int>(pid));
  return text;
}

std::string Header(int year, int month, int day, int hour, int minute, int second) {
  char text[128];
  std::snprintf(text, sizeof(text), "Log file created at: %04d/%02d/%02d %02d:%02d:%02d\n", year,
                month, day, hour, minute, second);
  // The header text CheckLogfileLocked writes, with this host's name.
  return text + std::string("Running on machine: ") + LogHostName() +
         "\nLog line format: [DIWEF]mmdd hh:mm:ss.uuuuuu threadid file:line] msg\n";
}

// Runs each case against both kinds of file object (parameter: asynchronous).
class FileObjectTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // With log_dir set, LoggingDirectories returns the scratch directory alone; `flags_` restores
    // every flag after the test.
    FLAGS_log_dir = dir_.path();
    FLAGS_rolling_interval = 3;
    FLAGS_errorlog_rolling_interval = 24;
  }

  std::unique_ptr<LogFileObject> Make(LogSeverity severity) const {
    // A null base name, so each file's name is built from log_dir.
    if (GetParam()) return std::unique_ptr<LogFileObject>(new AsyncLogFileObject(severity, nullptr));
    return std::unique_ptr<LogFileObject>(new SyncLogFileObject(severity, nullptr));
  }

  // Writes a line as of local time `t`. The asynchronous writer judges the slot
  // by the clock when it writes: the forced write makes it write out now.
  void WriteAt(LogFileObject* file, time_t t, const std::string& line) {
    clock_.Set(t);
    file->Write(false, t, line.data(), line.size());
    if (GetParam()) file->Write(true, t, "", 0);
    // Flushed so that the bytes are on disk before the test reads the file.
    file->Flush();
  }

  std::string Prefix(LogSeverity severity) const {
    return ProgramShortName() + ".log." + LogSeverityNames[severity] + ".";
  }

  gflags::FlagSaver flags_;
  ScratchDir dir_;
  FakeLogClock clock_{LocalTimeOf(2026, 12, 14, 12, 0)};
};

TEST_P(FileObjectTest, NamesTheFileAndWritesHeaderLineAndLink) {
  std::unique_ptr<LogFileObject> file = Make(GLOG_RDEBUG);
  file->SetExtension("4001-");
  WriteAt(file.get(), LocalTimeOf(2026, 12, 14, 14, 3, 7), "hello\n");
  // 14:03:07 with interval 3 lies in the slot starting at hour 12, so the name says 12 while the
  // header keeps the exact time; the extension goes between prefix and slot.
  const std::string name = Prefix(GLOG_RDEBUG) + "4001-" + SlotText(2026, 12, 14, 12);
  EXPECT_EQ(dir_.FilesStartingWith(Prefix(GLOG_RDEBUG)), std::vector<std::string>{name});
  EXPECT_EQ(ReadFile(dir_.path() + "/" + name), Header(2026, 12, 14, 14, 3, 7) + "hello\n");
  // The link holds the bare name, relative to its own directory.
  EXPECT_EQ(ReadLink(dir_.path() + "/" + ProgramShortName() + ".DEBUG"), name);
}

TEST_P(FileObjectTest, StartsFilesByLocalTimeSlots) {
  struct Case {
    const char* what;
    int interval;
    std::vector<time_t> times;
    std::vector<std::string> slots;  // one per file, oldest first
  };
  // With interval 5 the last slot runs only from 20 to 23, since 23 / 5 * 5 = 20.
  const std::vector<Case> cases = {
      {"interval 3 at 08:59 and 09:00",
       3,
       {LocalTimeOf(2026, 12, 14, 8, 59), LocalTimeOf(2026, 12, 14, 9, 0)},
       {SlotText(2026, 12, 14, 6), SlotText(2026, 12, 14, 9)}},
      {"interval 5: the last slot runs to midnight",
       5,
       {LocalTimeOf(2026, 12, 14, 20, 0), LocalTimeOf(2026, 12, 14, 23, 59)},
       {SlotText(2026, 12, 14, 20)}},
      {"month rolls from the 31st to the 1st",
       3,
       {LocalTimeOf(2026, 1, 31, 23, 0), LocalTimeOf(2026, 2, 1, 0, 30)},
       {SlotText(2026, 1, 31, 21), SlotText(2026, 2, 1, 0)}},
      {"clock set back within the slot",
       3,
       {LocalTimeOf(2026, 12, 14, 10, 30), LocalTimeOf(2026, 12, 14, 9, 10)},
       {SlotText(2026, 12, 14, 9)}},
      {"interval 0 counts as 1",
       0,
       {LocalTimeOf(2026, 12, 14, 10, 30), LocalTimeOf(2026, 12, 14, 10, 59),
        LocalTimeOf(2026, 12, 14, 11, 0)},
       {SlotText(2026, 12, 14, 10), SlotText(2026, 12, 14, 11)}},
      {"negative interval counts as 1",
       -4,
       {LocalTimeOf(2026, 12, 14, 10, 30), LocalTimeOf(2026, 12, 14, 11, 0)},
       {SlotText(2026, 12, 14, 10), SlotText(2026, 12, 14, 11)}},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a directory of its own, so files from earlier cases are not counted.
    const std::string dir = dir_.path() + "/" + std::to_string(row++);
    mkdir(dir.c_str(), 0755);
    FLAGS_log_dir = dir;
    FLAGS_rolling_interval = c.interval;
    std::vector<std::string> expected;
    {
      std::unique_ptr<LogFileObject> file = Make(GLOG_RDEBUG);
      for (size_t i = 0; i < c.times.size(); ++i) {
        WriteAt(file.get(), c.times[i], "line " + std::to_string(i) + "\n");
      }
    }
    // The object was destroyed at the end of the block above, so all its lines are written and the
    // file closed before the listing.
    for (const std::string& slot : c.slots) expected.push_back(Prefix(GLOG_RDEBUG) + slot);
    std::vector<std::string> files;
    for (const std::string& name : ScratchDirFiles(dir)) files.push_back(name);
    EXPECT_EQ(files, expected);
    if (!expected.empty()) {
      EXPECT_EQ(ReadLink(dir + "/" + ProgramShortName() + ".DEBUG"), expected.back());
      const std::string last = ReadFile(dir + "/" + expected.back());
      // The newest file, the link's target, holds the last line written.
      EXPECT_NE(last.find("line " + std::to_string(c.times.size() - 1) + "\n"), std::string::npos);
    }
  }
}

TEST_P(FileObjectTest, ClockSetBackToAnEarlierSlotStartsANewFile) {
  std::unique_ptr<LogFileObject> file = Make(GLOG_RDEBUG);
  WriteAt(file.get(), LocalTimeOf(2026, 12, 14, 10, 30), "before the clock went back\n");
  // A day back is stale by date: slot hour 21 of that day starts a second file, and 22:00 falls in
  // the same slot, so its line goes there too.
  WriteAt(file.get(), LocalTimeOf(2026, 12, 13, 23, 0), "a day back\n");
  WriteAt(file.get(), LocalTimeOf(2026, 12, 13, 22, 0), "same earlier slot\n");
  // Forward again into a slot this process has a file of already.
  WriteAt(file.get(), LocalTimeOf(2026, 12, 14, 10, 40), "forward again\n");
  const std::string first = Prefix(GLOG_RDEBUG) + SlotText(2026, 12, 14, 9);
  const std::string earlier = Prefix(GLOG_RDEBUG) + SlotText(2026, 12, 13, 21);
  // Back at 10:40 the slot is 9 again, but this process's first file has that name; OpenExclusive
  // never appends, so ".1" is made.
  const std::string again = first + ".1";
  EXPECT_EQ(ScratchDirFiles(dir_.path()), (std::vector<std::string>{earlier, first, again}));
  auto body = [this](const std::string& name) {
    const std::string text = ReadFile(dir_.path() + "/" + name);
    // Each header ends with the "... msg\n" format line, so the body is what follows it.
    return text.substr(text.find("msg\n") + 4);
  };
  EXPECT_EQ(body(first), "before the clock went back\n");
  EXPECT_EQ(body(earlier), "a day back\nsame earlier slot\n");
  EXPECT_EQ(body(again), "forward again\n");
  EXPECT_EQ(ReadLink(dir_.path() + "/" + ProgramShortName() + ".DEBUG"), again);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileObjectTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Async" : "Sync";
                         });

class SyncFileObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLAGS_log_dir = dir_.path();
    FLAGS_rolling_interval = 3;
  }
  void Write(LogFileObject* file, const std::string& line) {
    // The fake clock's time in whole seconds as the line's timestamp.
    file->Write(false, clock_.NowMicros() / 1000000, line.data(), line.size());
  }
  std::string FileName(pid_t pid = CurrentPid()) const {
    return ProgramShortName() + ".log.DEBUG." + SlotText(2026, 12, 14, 12, pid);
  }

  gflags::FlagSaver flags_;
  ScratchDir dir_;
  FakeLogClock clock_{LocalTimeOf(2026, 12, 14, 12, 0)};
};

TEST_F(SyncFileObjectTest, MissingDirectoryDropsLinesAndRetriesEvery32ndCheck) {
  // log_dir is used alone even when missing, so creation fails instead of falling back to a
  // temporary directory.
  FLAGS_log_dir = dir_.path() + "/missing";
  SyncLogFileObject file(GLOG_RDEBUG, nullptr);
  testing::StderrCapture err;
  // The first check is stale, sets the counter to 31 and tries at once; the failure is reported on
  // standard error and the line is dropped.
  Write(&file, "dropped 0\n");
  EXPECT_EQ(err.Text(), "Could not create logging file: No such file or directory\n"
                        "COULD NOT CREATE A LOGGINGFILE " + SlotText(2026, 12, 14, 12) + "!\n");
  mkdir(FLAGS_log_dir.c_str(), 0755);
  // These checks raise the counter from 0 to 31 without a try, though the directory now exists.
  for (int i = 1; i <= 31; ++i) Write(&file, "dropped " + std::to_string(i) + "\n");
  EXPECT_TRUE(ScratchDirFiles(FLAGS_log_dir).empty()) << "tried before the 32nd check";
  // The 32nd check after the failed try creates the file.
  Write(&file, "kept\n");
  file.Flush();
  const std::vector<std::string> files = ScratchDirFiles(FLAGS_log_dir);
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadFile(FLAGS_log_dir + "/" + files[0]);
  EXPECT_EQ(text.substr(text.find("msg\n") + 4), "kept\n");
}

TEST_F(SyncFileObjectTest, ExistingFileIsNeverAppendedTo) {
  const std::string path = dir_.path() + "/" + FileName();
  // The name and ".1" are taken, so the new file is ".2" and both old files stay untouched.
  std::ofstream(path) << "old\n";
  std::ofstream(path + ".1") << "older\n";
  testing::StderrCapture err;
  SyncLogFileObject file(GLOG_RDEBUG, nullptr);
  Write(&file, "new\n");
  file.Flush();
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(ReadFile(path + ".1"), "older\n");
  const std::string text = ReadFile(path + ".2");
  EXPECT_EQ(text.substr(text.find("msg\n") + 4), "new\n");
  // A taken name is not an error: nothing goes to standard error.
  EXPECT_EQ(err.Text(), "");
}

TEST_F(SyncFileObjectTest, NewProcessStartsItsOwnFileInTheSameSlot) {
  SyncLogFileObject file(GLOG_RDEBUG, nullptr);
  Write(&file, "parent\n");
  file.Flush();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In the child CurrentPid returns the child's id, the file's pid no longer matches, and the
    // check starts a new file named with the child's id.
    Write(&file, "child\n");
    file.Flush();
    // _exit, so that the child runs no exit handlers or static destructors.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string parent_text = ReadFile(dir_.path() + "/" + FileName());
  const std::string child_text = ReadFile(dir_.path() + "/" + FileName(child));
  EXPECT_EQ(parent_text.substr(parent_text.find("msg\n") + 4), "parent\n");
  EXPECT_EQ(child_text.substr(child_text.find("msg\n") + 4), "child\n");
}

TEST_F(SyncFileObjectTest, FlushesTheFirstLineAtOnceThenEveryLogbufsecs) {
  FLAGS_logbufsecs = 30;
  SyncLogFileObject file(GLOG_RDEBUG, nullptr);
  const std::string path = dir_.path() + "/" + FileName();
  Write(&file, "first\n");
  // The first line of a file is flushed at once.
  EXPECT_NE(ReadFile(path).find("first\n"), std::string::npos);
  clock_.AdvanceMicros(29 * 1000000);
  Write(&file, "second\n");
  // 29 seconds later the second line is still held in the buffer.
  EXPECT_EQ(ReadFile(path).find("second\n"), std::string::npos);
  clock_.AdvanceMicros(1 * 1000000);
  Write(&file, "third\n");
  // At 30 seconds, logbufsecs reached, the third write flushes both buffered lines.
  EXPECT_NE(ReadFile(path).find("second\nthird\n"), std::string::npos);
}

TEST(AsyncErrorFileTest, RollsOnlyWithTheDate) {
  gflags::FlagSaver flags;
  ScratchDir dir;
  FLAGS_log_dir = dir.path();
  FLAGS_errorlog_rolling_interval = 24;
  FakeLogClock clock(LocalTimeOf(2026, 12, 14, 1, 0));
  // With the interval at 24 every hour maps to slot hour 0 (13 / 24 * 24 = 0), so only the change
  // of day starts a second file.
  const std::vector<time_t> times = {LocalTimeOf(2026, 12, 14, 13, 0),
                                     LocalTimeOf(2026, 12, 14, 23, 30),
                                     LocalTimeOf(2026, 12, 15, 0, 10)};
  {
    AsyncLogFileObject file(GLOG_ERROR, nullptr);
    for (time_t t : times) {
      clock.Set(t);
      file.Write(false, t, "e\n", 2);
      // A forced empty write after each line, as in WriteAt.
      file.Write(true, t, "", 0);
    }
  }
  const std::string prefix = ProgramShortName() + ".log.ERROR.";
  EXPECT_EQ(dir.FilesStartingWith(prefix),
            (std::vector<std::string>{prefix + SlotText(2026, 12, 14, 0),
                                      prefix + SlotText(2026, 12, 15, 0)}));
}

}  // namespace
}  // namespace logging
}  // namespace orvex
