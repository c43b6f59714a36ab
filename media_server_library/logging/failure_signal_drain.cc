#include "media_server_library/logging/failure_signal_drain.h"

#include <signal.h>

#include <cstddef>

#include "media_server_library/logging/log_destination.h"

namespace orvex {
namespace logging {
namespace {

constexpr int kFailureSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof(kFailureSignals) / sizeof(kFailureSignals[0]);

// The handlers this one runs before, by the index in kFailureSignals.
struct sigaction g_next[kSignalCount];

void DrainThenHandOn(int signal_number, siginfo_t* info, void* ucontext) {
  LogDestination::DrainAllUnsafe();
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kFailureSignals[i] != signal_number) continue;
    const struct sigaction& next = g_next[i];
    if ((next.sa_flags & SA_SIGINFO) != 0) {
      next.sa_sigaction(signal_number, info, ucontext);
    } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
      next.sa_handler(signal_number);
    } else {
      // The default action ends the process; a failure cannot be ignored.
      signal(signal_number, SIG_DFL);
      raise(signal_number);
    }
    return;
  }
}

}  // namespace

void InstallFailureSignalDrain() {
  struct sigaction action = {};
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = &DrainThenHandOn;
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction previous;
    sigaction(kFailureSignals[i], &action, &previous);
    // Installed twice without the library's handler in between: keep handing
    // on to the library, not to this handler itself.
    if ((previous.sa_flags & SA_SIGINFO) == 0 || previous.sa_sigaction != &DrainThenHandOn) {
      g_next[i] = previous;
    }
  }
}

}  // namespace logging
}  // namespace orvex
