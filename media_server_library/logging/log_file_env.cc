/*
 * Answers the log files' questions about the process: the process id, cached in an atomic that a
 * fork handler clears so that a child looks its own id up again, the host name read once, and the
 * directories to try in order.
 */
#include "media_server_library/logging/log_file_env.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

namespace orvex {
namespace logging {

std::atomic<bool> stop_writing{false};

namespace {

std::atomic<pid_t> g_pid{0};

void ForgetPid() { g_pid.store(0, std::memory_order_relaxed); }

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ProgramShortName() { return gflags::ProgramInvocationShortName(); }

pid_t CurrentPid() {
  // Registered on the first call only; in a child of fork() ForgetPid zeroes the cache, so the
  // next call fetches the child's id instead of returning the parent's.
  static const bool registered = pthread_atfork(nullptr, nullptr, &ForgetPid) == 0;
  (void)registered;
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

const std::string& LogHostName() {
  static const std::string name = [] {
    struct utsname buf;
    return uname(&buf) == 0 ? std::string(buf.nodename) : std::string("(unknown)");
  }();
  return name;
}

std::vector<std::string> LoggingDirectories() {
  // A set log_dir is used alone even when it does not exist: a file that cannot be made there is
  // not tried elsewhere.
  if (!FLAGS_log_dir.empty()) return {FLAGS_log_dir};
  std::vector<std::string> dirs;
  for (const char* var : {"TEST_TMPDIR", "TMPDIR", "TMP"}) {
    const char* dir = std::getenv(var);
    if (dir && *dir && IsDirectory(dir)) dirs.emplace_back(dir);
  }
  if (IsDirectory("/tmp")) dirs.emplace_back("/tmp");
  dirs.emplace_back("./");
  return dirs;
}

}  // namespace logging
}  // namespace orvex
