#include "media_server_qaf/zyn2_sdk_wrapper/e2e/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kServerLogDir[] = "/var/log/orvex";

// Writes "<step> <errno>" to `path`. Only async-signal-safe calls: the
// child of a threaded process may make no others before its exec.
void NoteFailure(const char* path, const char* step) {
  const int err = errno;
  char digits[16];
  size_t n = 0;
  unsigned value = static_cast<unsigned>(err);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < sizeof(digits));
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = write(fd, step, strlen(step)) >= 0 && write(fd, " ", 1) == 1;
  while (ok && n > 0) ok = write(fd, &digits[--n], 1) == 1;
  close(fd);
}

// In the child, before the exec: gives the server a mount namespace of its
// own in which its fixed log directory is `dir`, so that test runs leave no
// files behind. Needs the right to mount; without it the server logs where
// it always does and `failure` names the refused step. Leaves a marker file
// in `dir` when it worked.
void UsePrivateLogDir(const char* dir, const char* marker, const char* failure) {
  if (unshare(CLONE_NEWNS) != 0) return NoteFailure(failure, "unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return NoteFailure(failure, "mount private");
  if (access(kServerLogDir, F_OK) != 0) {
    if (mount("tmpfs", "/var/log", "tmpfs", 0, nullptr) != 0) return NoteFailure(failure, "mount tmpfs");
    if (mkdir(kServerLogDir, 0755) != 0) return NoteFailure(failure, "mkdir");
  }
  if (mount(dir, kServerLogDir, nullptr, MS_BIND, nullptr) != 0) return NoteFailure(failure, "mount bind");
  int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return NoteFailure(failure, "marker");
  close(fd);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> args) : args_(std::move(args)) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zyn2_e2e_XXXXXX").string();
  if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool ServerProcess::Start() {
  if (dir_.empty() || pid_ > 0) return false;
  std::string out_path = dir_ + "/stdout";
  std::string err_path = dir_ + "/stderr";
  std::vector<std::string> words{ZYN2_SERVER_BINARY};
  words.insert(words.end(), args_.begin(), args_.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string marker = MarkerPath();
  const std::string failure = FailurePath();

  started_ = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    // The server holds no socket of the test's.
    close_range(3, ~0U, 0);
    UsePrivateLogDir(dir_.c_str(), marker.c_str(), failure.c_str());
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  status_.reset();
  return true;
}

void ServerProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

bool ServerProcess::Ended() {
  if (pid_ <= 0) return status_.has_value();
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  status_ = status;
  return true;
}

std::optional<int> ServerProcess::WaitExit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!Ended()) {
    if (pid_ <= 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status_;
}

std::vector<std::string> ServerProcess::ListeningAddresses(uint16_t port) const {
  std::vector<std::string> out;
  if (pid_ <= 0) return out;
  // Before its exec the child still holds the test's descriptors.
  const std::string proc = "/proc/" + std::to_string(pid_);
  std::error_code ec;
  if (std::filesystem::read_symlink(proc + "/exe", ec) != std::filesystem::weakly_canonical(ZYN2_SERVER_BINARY, ec)) {
    return out;
  }
  // The child's own sockets, by inode: a listener of another process that
  // got the same port is not ours.
  std::set<std::string> sockets;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    std::error_code link_ec;
    sockets.insert(std::filesystem::read_symlink(entry.path(), link_ec).string());
  }
  for (const Listener& l : ListenersOn(port)) {
    if (sockets.count("socket:[" + std::to_string(l.inode) + "]") != 0) out.push_back(l.address);
  }
  return out;
}

bool ServerProcess::WaitUntilListening(uint16_t port, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (ListeningAddresses(port).empty()) {
    if (Ended() || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::optional<size_t> ServerProcess::PeakResidentBytes() const {
  if (pid_ <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    size_t kib = 0;
    if (std::sscanf(line.c_str(), "VmHWM: %zu kB", &kib) == 1) return kib * 1024;
  }
  return std::nullopt;
}

std::string ServerProcess::Stdout() const { return ReadFile(dir_ + "/stdout"); }

std::string ServerProcess::Stderr() const { return ReadFile(dir_ + "/stderr"); }

std::string ServerProcess::MarkerPath() const { return dir_ + "/.private-log-dir"; }

std::string ServerProcess::FailurePath() const { return dir_ + "/.private-log-dir-failure"; }

bool ServerProcess::HasPrivateLogDir() const { return access(MarkerPath().c_str(), F_OK) == 0; }

std::string ServerProcess::PrivateLogDirFailure() const {
  std::istringstream in(ReadFile(FailurePath()));
  std::string step;
  int err = 0;
  if (!(in >> step >> err)) return "no private log directory: the child did not say why";
  return "no private log directory: " + step + " refused: " + std::strerror(err);
}

std::vector<std::string> ServerProcess::LogFiles() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    std::string name = entry.path().filename().string();
    if (name.find(".log.") != std::string::npos) names.push_back(name);
  }
  return names;
}

bool ServerProcess::HasLog(const std::string& text, char severity) const {
  // A log line on standard error: severity letter, date, time, thread,
  // file:line] and the message. Other output may precede it on a line. The
  // message is what follows the match: a pattern that spans a line of the
  // longest length would recurse too deep.
  static const std::regex kLine(R"(([DIWEF])\d{4} [0-9:.]+ +\d+ [^ \]]+:\d+\] )");
  std::istringstream in(Stderr());
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, kLine)) continue;
    if (severity != 0 && m[1].str()[0] != severity) continue;
    if (m.suffix().str().find(text) != std::string::npos) return true;
  }
  return false;
}

bool ServerProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout, char severity) const {
  auto deadline = Clock::now() + timeout;
  while (!HasLog(text, severity)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ListeningServer StartOnFreePort(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  ListeningServer started;
  started.port = ListenOnFreePort([&](uint16_t port) {
    std::vector<std::string> words{"--port", std::to_string(port)};
    words.insert(words.end(), args.begin(), args.end());
    started.process = std::make_unique<ServerProcess>(words);
    return started.process->Start() && started.process->WaitUntilListening(port, timeout);
  });
  return started;
}

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
