// What both kinds of log file object share: file naming, exclusive creation,
// the {short name}.{SEVERITY} links, the header, and the local-time slots that
// decide when a new file starts. Every operation takes `lock_`; any thread.
#pragma once

#include <glog/logging.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>

#include "media_server_library/logging/log_severity.h"

namespace orvex {
namespace logging {

class LogFileObject : public google::base::Logger {
 public:
  static constexpr unsigned kRolloverAttemptFrequency = 32;
  // Highest <n> tried for a file name already taken.
  static constexpr int kMaxNameSuffix = 99;

  // `base_filename` null or empty: no explicit base, the name is chosen per file.
  LogFileObject(LogSeverity severity, const char* base_filename);
  ~LogFileObject() override;
  LogFileObject(const LogFileObject&) = delete;
  LogFileObject& operator=(const LogFileObject&) = delete;

  void Flush() override;
  google::uint32 LogSize() override;

  virtual void SetBasename(const char* basename) = 0;
  virtual void SetExtension(const char* ext) = 0;
  void SetSymlinkBasename(const char* symlink_basename);
  // Without `lock_`: for the failure signal handler only.
  virtual void FlushUnlocked() = 0;
  // After a FATAL line: writes out what is still queued and starts the file
  // when due, giving up at `deadline`.
  virtual void WriteForced(time_t timestamp, std::chrono::steady_clock::time_point deadline) = 0;
  // On a failure signal: writes out what is still queued, giving up at
  // `deadline`; waits for no lock past it.
  virtual void Drain(std::chrono::steady_clock::time_point deadline) = 0;

 protected:
  // Everything below runs with `lock_` held.
  // Starts, rolls or re-creates the file as due at `timestamp`.
  void CheckLogfileLocked(time_t timestamp);
  bool RolloverLog(const tm& tm_time, const int& interval);
  bool CreateSymlink(const char* filename);
  // Opens `*filename` exclusively with `logfile_mode`, close-on-exec; -1 on
  // failure. A name already taken (the clock came back to a slot this process
  // has written, or an earlier process had the same id) is never appended to:
  // the first free "<name>.<n>" is opened instead and `*filename` names it.
  static int OpenExclusive(std::string* filename);
  // Writing is switched off by an explicit but empty base name.
  bool WritingDisabled() const { return base_filename_selected_ && base_filename_.empty(); }

  virtual bool CreateLogfile(const std::string& time_pid_string) = 0;
  virtual bool HasFile() const = 0;
  // Closes the open file and zeroes the per-file counters.
  virtual void CloseFile() = 0;
  virtual void WriteHeader(const std::string& header) = 0;
  virtual int RollingIntervalFlag() const;

  std::mutex lock_;
  bool base_filename_selected_;
  std::string base_filename_;
  std::string symlink_basename_;
  std::string filename_extension_;
  const LogSeverity severity_;
  google::uint32 file_length_ = 0;
  unsigned rollover_attempt_ = kRolloverAttemptFrequency - 1;
  unsigned last_year_ = 0, last_month_ = 0, last_day_ = 0, last_hour_ = 0;
  pid_t file_pid_ = 0;
};

}  // namespace logging
}  // namespace orvex
