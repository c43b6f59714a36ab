// PROVISIONAL: writes every line to standard error until the logging layer lands.
#include <atomic>
#include <cstdio>
#include <vector>

#include "media_server_library/logging/log.h"

namespace orvex {
namespace logging {

bool IsLogOn(int) { return true; }

LogMessage::LogMessage(const char* file, int line, int severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::~LogMessage() {
  static const char kLetters[] = "DIWEF";
  std::fprintf(stderr, "%c %s:%d] %s\n", kLetters[severity_], file_, line_, stream_.str().c_str());
  if (severity_ == kFatal) std::abort();
}

namespace detail {
std::string StringFormat(std::string fmt, ...) {
  std::vector<char> buf(2 * fmt.size() + 50);
  for (;;) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf.data(), buf.size(), fmt.c_str(), ap);
    va_end(ap);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(n >= 0 ? n + 1 : buf.size() * 2);
  }
}
}  // namespace detail

}  // namespace logging
}  // namespace orvex
