// Lines still queued in the asynchronous rings when the process fails would be
// lost with it. This puts a handler in front of the logging library's failure
// signal handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: it writes
// out the rings of the files and of standard error (by the deadline shared
// with a FATAL line's drain), then hands the signal on, so the library dumps
// the failure and the process ends by the same signal as before.
#pragma once

namespace orvex {
namespace logging {

// Main thread, at start-up, after the library's handler is installed.
void InstallFailureSignalDrain();

}  // namespace logging
}  // namespace orvex
