// Facts about the process that the log files need: program name, process id,
// host name, where log files may go, and the shared disk-full switch.
// Any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

namespace orvex {
namespace logging {

// The program's short name (text after the last '/' of its first word).
std::string ProgramShortName();

// The process id, kept current across fork() without a system call per line.
pid_t CurrentPid();

// Host name for the file header.
const std::string& LogHostName();

// `log_dir` alone when it is set; otherwise the temporary directories that
// exist (TEST_TMPDIR, TMPDIR, TMP, /tmp) and then "./".
std::vector<std::string> LoggingDirectories();

// Turned on by a synchronous file object when the disk is full; lines are then
// dropped until some object reaches its flush time.
extern std::atomic<bool> stop_writing;

}  // namespace logging
}  // namespace orvex
