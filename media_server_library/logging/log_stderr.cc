/*
 * Decides whether and how a log line is copied to standard error. The colour combines a TERM check
 * made once per process with the colorlogtostderr flag and the severity's colour.
 * ColoredWriteToStderr then writes either the plain bytes or the line wrapped in ANSI escape
 * codes, in a single fwrite.
 */
#include "media_server_library/logging/log_stderr.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvex {
namespace logging {
namespace {

bool TerminalSupportsColor() {
  // The static local runs the lambda once, on the first call, even when several threads make that
  // call together. A later change to TERM is not seen.
  static const bool supported = [] {
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') return false;
    for (const char* name : {"xterm", "xterm-color", "xterm-256color", "screen-256color", "konsole",
                             "konsole-16color", "konsole-256color", "screen", "linux", "cygwin"}) {
      if (std::strcmp(term, name) == 0) return true;
    }
    return false;
  }();
  return supported;
}

const char* AnsiColorCode(GLogColor color) {
  switch (color) {
    case COLOR_RED:
      return "1";
    case COLOR_GREEN:
      return "2";
    case COLOR_YELLOW:
      return "3";
    default:
      return "";
  }
}

}  // namespace

GLogColor StderrColor(LogSeverity severity) {
  return TerminalSupportsColor() && FLAGS_colorlogtostderr ? SeverityToColor(severity)
                                                           : COLOR_DEFAULT;
}

std::string ColoredLine(GLogColor color, const char* message, size_t len) {
  // Builds "\033[0;3" plus a digit plus "m", so red gives "\033[0;31m". The closing "\033[m"
  // resets the colour.
  std::string line = "\033[0;3";
  line += AnsiColorCode(color);
  line += 'm';
  line.append(message, len);
  line += "\033[m";
  return line;
}

void ColoredWriteToStderr(LogSeverity severity, const char* message, size_t len) {
  const GLogColor color = StderrColor(severity);
  if (color == COLOR_DEFAULT) {
    std::fwrite(message, len, 1, stderr);
    return;
  }
  const std::string line = ColoredLine(color, message, len);
  std::fwrite(line.data(), line.size(), 1, stderr);
}

bool WantsStderrCopy(LogSeverity severity) {
  return severity >= FLAGS_stderrthreshold || FLAGS_alsologtostderr;
}

}  // namespace logging
}  // namespace orvex
