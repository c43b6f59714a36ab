// Runs the server binary as a child process for a test: its standard output
// and standard error go to files in a private temporary directory, which is
// also its log directory where the system allows the test to mount it there.
// The destructor kills a child that still runs and removes the directory.
// One thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvex {
namespace zyn_wrapper {
namespace e2e {

class ServerProcess {
 public:
  // `args` are the command-line words after the program name.
  explicit ServerProcess(std::vector<std::string> args);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Start();
  // Sends `sig` to the child while it runs.
  void Signal(int sig);
  // The child's wait status once it has ended, or nullopt if it still runs
  // after `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

  std::string Stdout() const;
  std::string Stderr() const;
  // Polls the child's standard error until a line holds `text` (and, when
  // `severity` is given, starts with that severity letter).
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout, char severity = 0) const;
  // True when a log line on standard error holds `text` in its message (and
  // has `severity`, a letter of DIWEF, when it is given). A running server
  // writes its lines there from a writer thread, so they may come after its
  // answers: while it runs, WaitForLog is the reliable check.
  bool HasLog(const std::string& text, char severity = 0) const;

  // True when the server's log directory is this object's directory.
  bool HasPrivateLogDir() const;
  // Names of the log files in this object's directory.
  std::vector<std::string> LogFiles() const;

  const std::string& dir() const { return dir_; }

 private:
  std::string MarkerPath() const;

  std::vector<std::string> args_;
  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
