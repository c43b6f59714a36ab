// Runs the server binary as a child process for a test: its standard output
// and standard error go to files in a private temporary directory, which is
// also its log directory where the system allows the test to mount it there.
// The destructor kills a child that still runs and removes the directory.
// One thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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
  // When the last Start forked the child.
  std::chrono::steady_clock::time_point started() const { return started_; }
  // Sends `sig` to the child while it runs.
  void Signal(int sig);
  // The child's wait status once it has ended, or nullopt if it still runs
  // after `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

  // The addresses on which the child itself (not another process that got
  // the same port) listens on `port`.
  std::vector<std::string> ListeningAddresses(uint16_t port) const;
  // True once the child itself listens on `port`; false as soon as the child
  // has ended, or after `timeout`.
  bool WaitUntilListening(uint16_t port, std::chrono::milliseconds timeout);
  // The child's peak resident memory (VmHWM) while it runs.
  std::optional<size_t> PeakResidentBytes() const;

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

  // True when the server's log directory is this object's directory;
  // otherwise PrivateLogDirFailure tells which step the system refused.
  bool HasPrivateLogDir() const;
  std::string PrivateLogDirFailure() const;
  // Names of the log files in this object's directory.
  std::vector<std::string> LogFiles() const;

  const std::string& dir() const { return dir_; }

 private:
  std::string MarkerPath() const;
  std::string FailurePath() const;
  // Reaps the child when it has ended and keeps its status.
  bool Ended();

  std::vector<std::string> args_;
  std::string dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point started_;
};

// A server child that listens, on the port it was started with.
struct ListeningServer {
  std::unique_ptr<ServerProcess> process;
  uint16_t port = 0;
};

// Starts the server with "--port" and a free port before `args`, and waits
// until the child itself listens there. Another process may take the port
// between the pick and the child's bind; the child then fails to listen and
// a fresh port is tried. `port` is 0 when no attempt came to listen;
// `process` is then the last attempt, to tell why.
ListeningServer StartOnFreePort(const std::vector<std::string>& args, std::chrono::milliseconds timeout);

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
