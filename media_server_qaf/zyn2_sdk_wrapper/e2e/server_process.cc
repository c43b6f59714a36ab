#include "media_server_qaf/zyn2_sdk_wrapper/e2e/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace orvex {
namespace zyn_wrapper {
namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kServerLogDir[] = "/var/log/orvex";

// In the child, before the exec: gives the server a mount namespace of its
// own in which its fixed log directory is `dir`, so that test runs leave no
// files behind. Needs the right to mount; without it the server logs where
// it always does. Leaves a marker file in `dir` when it worked.
void UsePrivateLogDir(const char* dir, const char* marker) {
  if (unshare(CLONE_NEWNS) != 0) return;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  if (access(kServerLogDir, F_OK) != 0) {
    if (mount("tmpfs", "/var/log", "tmpfs", 0, nullptr) != 0) return;
    if (mkdir(kServerLogDir, 0755) != 0) return;
  }
  if (mount(dir, kServerLogDir, nullptr, MS_BIND, nullptr) != 0) return;
  int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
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

  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    UsePrivateLogDir(dir_.c_str(), marker.c_str());
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  return true;
}

void ServerProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

std::optional<int> ServerProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return status;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string ServerProcess::Stdout() const { return ReadFile(dir_ + "/stdout"); }

std::string ServerProcess::Stderr() const { return ReadFile(dir_ + "/stderr"); }

std::string ServerProcess::MarkerPath() const { return dir_ + "/.private-log-dir"; }

bool ServerProcess::HasPrivateLogDir() const { return access(MarkerPath().c_str(), F_OK) == 0; }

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
  // file:line] and the message. Other output may precede it on a line.
  static const std::regex kLine(R"(([DIWEF])\d{4} [0-9:.]+ +\d+ [^ \]]+:\d+\] (.*))");
  std::istringstream in(Stderr());
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, kLine)) continue;
    if (severity != 0 && m[1].str()[0] != severity) continue;
    if (m[2].str().find(text) != std::string::npos) return true;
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

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
