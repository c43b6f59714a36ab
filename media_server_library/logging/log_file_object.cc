/*
 * Shared logic of both log file kinds, run with `lock_` held. On each line CheckLogfileLocked
 * decides whether the open file still belongs to the current local-time slot and process, closes
 * it when not, and asks RolloverLog for a new one; RolloverLog names it by slot and process id and
 * lets the subclass's CreateLogfile open it, after which the header is written. A failed creation
 * is tried again only on every 32nd check.
 */
#include "media_server_library/logging/log_file_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media_server_library/logging/log_file_env.h"
#include "media_server_library/logging/log_flags.h"

namespace orvex {
namespace logging {
namespace {

// A link that cannot be made is not the log's concern: the file itself is there.
void ReplaceLink(const char* target, const std::string& linkpath) {
  // symlink() fails when the path exists, so the old link is removed first.
  unlink(linkpath.c_str());
  int result = symlink(target, linkpath.c_str());
  (void)result;
}

unsigned SlotStartHour(const tm& tm_time, int interval) {
  // Integer division floors to the slot start: hour 14 with interval 3 gives 12, hour 23 with
  // interval 5 gives 20.
  return static_cast<unsigned>(tm_time.tm_hour / interval * interval);
}

}  // namespace

LogFileObject::LogFileObject(LogSeverity severity, const char* base_filename)
    : base_filename_selected_(base_filename != nullptr && base_filename[0] != '\0'),
      base_filename_(base_filename ? base_filename : ""),
      symlink_basename_(ProgramShortName()),
      severity_(severity) {
  // `severity_` indexes LogSeverityNames when file and link names are built.
  assert(severity >= 0 && severity < NUM_SEVERITIES);
}

LogFileObject::~LogFileObject() = default;

void LogFileObject::Flush() {
  std::lock_guard<std::mutex> lock(lock_);
  FlushUnlocked();
}

google::uint32 LogFileObject::LogSize() {
  std::lock_guard<std::mutex> lock(lock_);
  return file_length_;
}

void LogFileObject::SetSymlinkBasename(const char* symlink_basename) {
  std::lock_guard<std::mutex> lock(lock_);
  symlink_basename_ = symlink_basename;
}

int LogFileObject::RollingIntervalFlag() const { return FLAGS_rolling_interval; }

void LogFileObject::CheckLogfileLocked(time_t timestamp) {
  if (WritingDisabled()) return;
  // The slot arithmetic divides by the interval; below one hour means one hour.
  int interval = RollingIntervalFlag();
  if (interval < 1) interval = 1;
  struct tm tm_time;
  localtime_r(&timestamp, &tm_time);
  // Any other slot, earlier ones included: a clock set back must not keep
  // growing the file of a slot that is not now.
  const bool stale = static_cast<unsigned>(tm_time.tm_year) != last_year_ ||
                     static_cast<unsigned>(tm_time.tm_mon) != last_month_ ||
                     static_cast<unsigned>(tm_time.tm_mday) != last_day_ ||
                     SlotStartHour(tm_time, interval) != last_hour_ || file_pid_ != CurrentPid();
  if (stale) {
    if (HasFile()) CloseFile();
    file_length_ = 0;
    // One below the frequency, so the next RolloverLog call tries at once instead of waiting out
    // the count.
    rollover_attempt_ = kRolloverAttemptFrequency - 1;
  }
  if (HasFile()) return;
  // On failure no file is open; RolloverLog has already recorded the slot and pid, so the
  // following checks are not stale and only advance the counter towards the next try.
  if (!RolloverLog(tm_time, interval)) return;

  char header[512];
  int n = std::snprintf(header, sizeof(header),
                        "Log file created at: %04d/%02d/%02d %02d:%02d:%02d\n"
                        "Running on machine: %s\n"
                        "Log line format: [DIWEF]mmdd hh:mm:ss.uuuuuu threadid file:line] msg\n",
                        1900 + tm_time.tm_year, 1 + tm_time.tm_mon, tm_time.tm_mday,
                        tm_time.tm_hour, tm_time.tm_min, tm_time.tm_sec, LogHostName().c_str());
  if (n < 0) return;
  // snprintf returns the length it wanted, which may exceed the buffer; the copy is cut to what
  // was actually stored.
  std::string text(header, std::min(static_cast<size_t>(n), sizeof(header) - 1));
  WriteHeader(text);
  file_length_ += static_cast<google::uint32>(text.size());
}

bool LogFileObject::RolloverLog(const tm& tm_time, const int& interval) {
  // A counter of 31 after a stale check becomes 32 and a try follows; after a try it is 0, so the
  // next 31 calls return false.
  if (++rollover_attempt_ != kRolloverAttemptFrequency) return false;
  rollover_attempt_ = 0;
  last_year_ = static_cast<unsigned>(tm_time.tm_year);
  last_month_ = static_cast<unsigned>(tm_time.tm_mon);
  last_day_ = static_cast<unsigned>(tm_time.tm_mday);
  last_hour_ = SlotStartHour(tm_time, interval);
  file_pid_ = CurrentPid();

  char time_pid[64];
  std::snprintf(time_pid, sizeof(time_pid), "%04u%02u%02u-%02u.%d", 1900 + last_year_,
                1 + last_month_, last_day_, last_hour_, static_cast<int>(file_pid_));
  const std::string time_pid_string(time_pid);

  // With an explicit base the file goes there or nowhere; without one each directory is tried in
  // order, and base_filename_ keeps the one that worked, or the last one tried.
  if (base_filename_selected_) {
    if (!CreateLogfile(time_pid_string)) {
      std::perror("Could not create log file");
      std::fprintf(stderr, "COULD NOT CREATE LOGFILE '%s'!\n", time_pid_string.c_str());
      return false;
    }
    return true;
  }
  const std::string stripped =
      ProgramShortName() + ".log." + LogSeverityNames[severity_] + '.';
  for (const std::string& dir : LoggingDirectories()) {
    base_filename_ = dir + "/" + stripped;
    if (CreateLogfile(time_pid_string)) return true;
  }
  std::perror("Could not create logging file");
  std::fprintf(stderr, "COULD NOT CREATE A LOGGINGFILE %s!\n", time_pid_string.c_str());
  return false;
}

int LogFileObject::OpenExclusive(std::string* filename) {
  for (int suffix = 0; suffix <= kMaxNameSuffix; ++suffix) {
    // Suffix 0 is the plain name, then ".1" up to ".99": when the name and ".1" exist, ".2" is
    // opened.
    const std::string name = suffix == 0 ? *filename : *filename + '.' + std::to_string(suffix);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(FLAGS_logfile_mode));
    if (fd != -1) {
      *filename = name;
      return fd;
    }
    // Only a taken name moves on to the next suffix; any other error, such as a missing directory,
    // ends the search.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool LogFileObject::CreateSymlink(const char* filename) {
  if (symlink_basename_.empty()) return true;
  const std::string linkname = symlink_basename_ + '.' + LogSeverityNames[severity_];
  const char* slash = std::strrchr(filename, '/');
  // The link sits in the file's own directory and holds the bare file name; the log_link copy
  // holds the full path.
  std::string linkpath = slash ? std::string(filename, static_cast<size_t>(slash - filename + 1)) : "";
  linkpath += linkname;
  ReplaceLink(slash ? slash + 1 : filename, linkpath);
  if (!FLAGS_log_link.empty()) ReplaceLink(filename, FLAGS_log_link + "/" + linkname);
  return true;
}

}  // namespace logging
}  // namespace orvex
