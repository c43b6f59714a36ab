/*
 * Starts and stops the logging layer on top of the flags and logging libraries. LoggingGuard's
 * constructor runs its steps in a fixed order: it takes the argument vector from /proc, sets
 * defaults according to daemon mode, reads the flag files, runs the caller's overload and only
 * then starts the library and installs the failure handling. The destructor reverses the routing
 * and shutdown. The free functions below are thin setters over flags, the library or
 * LogDestination.
 */
#include "media_server_library/logging/glog_log.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "media_server_library/logging/failure_signal_drain.h"
#include "media_server_library/logging/flag_file.h"
#include "media_server_library/logging/glog_logger_adapter.h"
#include "media_server_library/logging/log_destination.h"
#include "media_server_library/logging/protobuf_log_routing.h"

// With the default true, lines go to files only; false sends them to standard error only, in
// colour, from INFO up.
DEFINE_bool(daemon, true, "if programm run in daemon mode");

namespace orvex {
namespace logging {
namespace {

const char kFlagsDir[] = "/etc/nesko/";
const char kLogDir[] = "/var/log/orvex";

// stat succeeds for any entry, a directory included, so a directory with a flag-file name still
// reaches ApplyFlagFile, which then ends the process.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The failure signal handler's dump goes to standard error; the synchronous
// log files are flushed with it so that the lines before the crash are kept.
void WriteFailureDump(const char* data, size_t size) {
  ssize_t written = write(STDERR_FILENO, data, size);
  (void)written;
  LogDestination::FlushLogFilesUnsafe(GLOG_RDEBUG);
}

}  // namespace

namespace detail {

// getline stops at the first newline, so only the text before it is split. For example, "a\0\0b\0"
// gives "a", "", "b": the trailing NUL adds no empty word, because the next getline finds the end.
std::vector<std::string> SplitCommandLine(const std::string& content) {
  std::istringstream in(content);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> words;
  std::istringstream line_in(line);
  std::string word;
  while (std::getline(line_in, word, '\0')) words.push_back(word);
  return words;
}

void ReadFlagsFiles(const std::string& dir, const std::string& short_name) {
  // The global file is applied first, so a flag set in both files keeps the program file's value
  // (7 over 5 in the tests).
  for (const std::string& path : {dir + "global.flags", dir + short_name + ".flags"}) {
    if (FileExists(path)) ApplyFlagFile(path, short_name);
  }
}

}  // namespace detail

void ReadGlobalProcNames() {
  std::ifstream in("/proc/" + std::to_string(getpid()) + "/cmdline");
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> words = detail::SplitCommandLine(line);
  // The flags library needs at least one word; without any it keeps its own name.
  if (words.empty()) return;
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  // Sets argv0 and the invocation names, which later give the flag-file name and argv0 to
  // InitGoogleLogging.
  gflags::SetArgv(static_cast<int>(argv.size()), argv.data());
}

LoggingGuard::LoggingGuard(void (*overload)()) {
  // This must come first, because ReadFlagsFromFile picks its file by the short name that it sets.
  ReadGlobalProcNames();
  // The defaults are set before the flag files and the overload run, so that either of them can
  // override any default.
  if (FLAGS_daemon) {
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
  } else {
    FLAGS_logtostderr = true;
    FLAGS_colorlogtostderr = true;
    FLAGS_stderrthreshold = GLOG_INFO;
  }
  FLAGS_minloglevel = GLOG_INFO;
  FLAGS_logbuflevel = 3;
  FLAGS_v = 0;
  FLAGS_max_log_size = 3;
  FLAGS_stop_logging_if_full_disk = true;
  FLAGS_log_dir = kLogDir;
  ReadFlagsFromFile();
  if (overload) overload();
  // The library starts only after every flag source has had its turn, so it sees the final values.
  google::InitGoogleLogging(gflags::GetArgv0());
  // The order matters: WriteFailureDump, installed last, replaces the library's dump writer, so
  // each dump is followed by a flush of the files.
  google::InstallFailureSignalHandler();
  InstallFailureSignalDrain();
  google::InstallFailureWriter(&WriteFailureDump);
  GlogLoggerAdapter::Install();
  RouteProtobufLogs();
}

LoggingGuard::~LoggingGuard() {
  // Routing is undone first, while the library is still running.
  StopRoutingProtobufLogs();
  google::ShutdownGoogleLogging();
  LogDestination::DeleteLogDestinations();
}

void LoggingGuard::ReadFlagsFromFile() {
  detail::ReadFlagsFiles(kFlagsDir, gflags::ProgramInvocationShortName());
}

// GLOG_RDEBUG is the level that lets the DEBUG statements through.
void EnableDebugLogging(bool enabled) { FLAGS_minloglevel = enabled ? GLOG_RDEBUG : GLOG_INFO; }

void SetGlobalVerboseLevel(int lvl) { FLAGS_v = lvl; }

void SetModuleVerboseLevel(const char* module, int lvl) { google::SetVLOGLevel(module, lvl); }

void SetLogFilenameExtension(const char* ext) { LogDestination::SetLogFilenameExtension(ext); }

void SetLogDestination(LogSeverity severity, const char* base_filename) {
  LogDestination::SetLogDestination(severity, base_filename);
}

void SetLogSymlink(LogSeverity severity, const char* symlink_basename) {
  LogDestination::SetLogSymlink(severity, symlink_basename);
}

void FlushLogFiles(LogSeverity min_severity) { LogDestination::FlushLogFiles(min_severity); }

}  // namespace logging
}  // namespace orvex
