// Helpers for the logging tests: a scratch directory, a settable log clock,
// file reading, standard error captured, a pipe that takes nothing until
// told and the decoding of escaped log text. Test code only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_server_library/logging/log_clock.h"

namespace orvex {
namespace logging {
namespace testing {

// A directory under /tmp removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/orvex_log_test_XXXXXX";
    path_ = mkdtemp(name);
  }
  ~ScratchDir() { RemoveTree(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  // Entry names in the directory, sorted; links included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Regular files whose name starts with `prefix`.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& name : Entries()) {
      struct stat st;
      if (name.compare(0, prefix.size(), prefix) == 0 &&
          lstat((path_ + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        out.push_back(name);
      }
    }
    return out;
  }

 private:
  static void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string full = path + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          RemoveTree(full);
        } else {
          unlink(full.c_str());
        }
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  }

  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string ReadLink(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof(buf));
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Seconds since the epoch of a local date and time.
inline time_t LocalTimeOf(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What a reader of the log gets back from an escaped text; nothing when the
// text holds a backslash that starts no escape.
inline std::optional<std::string> Decoded(const std::string& escaped) {
  std::string out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      out += escaped[i];
      continue;
    }
    if (++i == escaped.size()) return std::nullopt;
    switch (escaped[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        if (i + 2 >= escaped.size()) return std::nullopt;
        const int high = HexValue(escaped[i + 1]);
        const int low = HexValue(escaped[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// A clock the test sets; installed for its lifetime.
class FakeLogClock : public LogClock {
 public:
  explicit FakeLogClock(time_t seconds) : micros_(static_cast<int64_t>(seconds) * 1000000) {
    SetLogClock(this);
  }
  ~FakeLogClock() override { SetLogClock(nullptr); }
  int64_t NowMicros() const override { return micros_.load(); }
  void Set(time_t seconds) { micros_.store(static_cast<int64_t>(seconds) * 1000000); }
  void AdvanceMicros(int64_t micros) { micros_.fetch_add(micros); }

 private:
  std::atomic<int64_t> micros_;
};

// Sends everything written to standard error while it lives into a file.
class StderrCapture {
 public:
  StderrCapture() : path_(std::string(dir_.path()) + "/stderr") {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // What was written so far.
  std::string Text() {
    std::fflush(stderr);
    return ReadFile(path_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  ScratchDir dir_;
  std::string path_;
  int saved_ = -1;
};

// A pipe whose reading end takes nothing until StartTaking: a writer into it
// blocks once it is full. Thread contract: the test's thread; the reader
// thread only reads.
class StuckPipe {
 public:
  StuckPipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read_fd_ = fds[0];
      write_fd_ = fds[1];
    }
  }
  ~StuckPipe() {
    CloseWriteEnd();
    if (reader_.joinable()) reader_.join();
    if (read_fd_ >= 0) close(read_fd_);
  }
  StuckPipe(const StuckPipe&) = delete;
  StuckPipe& operator=(const StuckPipe&) = delete;

  int write_fd() const { return write_fd_; }
  // The reader sees the end once every copy of the writing end is closed.
  void CloseWriteEnd() {
    if (write_fd_ < 0) return;
    close(write_fd_);
    write_fd_ = -1;
  }

  void StartTaking() {
    reader_ = std::thread([this] {
      char buf[65536];
      ssize_t n;
      while ((n = read(read_fd_, buf, sizeof(buf))) > 0) taken_.append(buf, static_cast<size_t>(n));
    });
  }
  // After the writer is gone: everything it wrote.
  std::string Finish() {
    CloseWriteEnd();
    reader_.join();
    return taken_;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::thread reader_;
  std::string taken_;
};

}  // namespace testing
}  // namespace logging
}  // namespace orvex
