#include "media_server_library/logging/log.h"

#include <glog/logging.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <streambuf>
#include <string>

#include "media_server_library/logging/log_capture.h"
#include "media_server_library/logging/log_clock.h"
#include "media_server_library/logging/log_destination.h"
#include "media_server_library/logging/log_escape.h"
#include "media_server_library/logging/log_format.h"
#include "media_server_library/logging/log_prefix.h"
#include "media_server_library/logging/log_stderr.h"

namespace orvex {
namespace logging {
namespace internal {

// Longest line, prefix included; longer text is cut (as the logging library does).
constexpr size_t kMaxLogMessageLen = 30000;

// A fixed buffer that keeps one byte free for the final newline.
class LogStreamBuf : public std::streambuf {
 public:
  LogStreamBuf(char* buffer, size_t len) { setp(buffer, buffer + len - 1); }
  void Restart() { setp(pbase(), epptr()); }
  size_t used() const { return static_cast<size_t>(pptr() - pbase()); }
  // Where the next byte goes, and the room left there.
  char* next() const { return pptr(); }
  size_t left() const { return static_cast<size_t>(epptr() - pptr()); }
  // Counts bytes placed at next() directly.
  void Advance(size_t n) { pbump(static_cast<int>(n)); }
};

struct LogMessageData {
  LogMessageData() : buf(text, sizeof(text)), stream(&buf), default_flags(stream.flags()) {}

  void Restart() {
    buf.Restart();
    stream.clear();
    stream.flags(default_flags);
    stream.fill(' ');
    stream.width(0);
    stream.precision(6);
  }

  char text[kMaxLogMessageLen];
  // The line with its escapes, for the few lines that need any.
  std::string escaped;
  LogStreamBuf buf;
  std::ostream stream;
  const std::ios_base::fmtflags default_flags;
  LogSeverity severity = 0;
  int64_t micros = 0;
  size_t prefix_len = 0;
};

}  // namespace internal

namespace {

using internal::LogMessageData;

// Per thread: the message storage, whether a statement of this thread uses it
// (a statement inside another one's arguments gets its own), the thread id,
// and the prefix parts of that id and of the last second seen.
struct ThreadState {
  std::unique_ptr<LogMessageData> data;
  bool data_in_use = false;
  uint32_t tid = 0;
  time_t cached_second = -1;
  LogPrefixParts prefix;
};

thread_local ThreadState t_state;

// In a forked child the forking thread has a new id.
void ForgetThreadId() {
  t_state.tid = 0;
}
const bool g_fork_handler = pthread_atfork(nullptr, nullptr, &ForgetThreadId) == 0;

std::atomic<bool> g_warned_before_init{false};

// This thread's prefix parts, brought up to `second` and to its id.
const LogPrefixParts& PrefixParts(time_t second) {
  if (t_state.tid == 0) {
    t_state.tid = static_cast<uint32_t>(syscall(SYS_gettid));
    t_state.prefix.SetThread(t_state.tid);
  }
  if (second != t_state.cached_second) {
    struct tm tm_time;
    localtime_r(&second, &tm_time);
    t_state.prefix.SetTime(tm_time);
    t_state.cached_second = second;
  }
  return t_state.prefix;
}

// The finished line in `*line`, `*len`: the message's control bytes and
// backslashes escaped, its own last newline among them (taken as the line's
// end, it would be lost), then the line's newline.
void FinishLine(LogMessageData& d, const char** line, size_t* len) {
  size_t end = d.buf.used();
  const char* message = d.text + d.prefix_len;
  const size_t message_len = end - d.prefix_len;
  if (!NeedsEscape(message, message_len)) {
    // The buffer keeps a byte free for this.
    d.text[end++] = '\n';
    *line = d.text;
    *len = end;
    return;
  }
  d.escaped.assign(d.text, d.prefix_len);
  AppendEscaped(message, message_len, internal::kMaxLogMessageLen - 1, &d.escaped);
  d.escaped += '\n';
  *line = d.escaped.data();
  *len = d.escaped.size();
}

// Caller holds the log mutex. The finished line to the captures and to where
// the flags send it.
void RouteLocked(const LogMessageData& d, const char* line, size_t len, time_t timestamp) {
  internal::RecordCapturedLine(d.severity, line + d.prefix_len, len - d.prefix_len - 1);
  if (!google::IsGoogleLoggingInitialized()) {
    if (!g_warned_before_init.exchange(true)) {
      std::fputs("WARNING: Logging before InitGoogleLogging() is written to STDERR\n", stderr);
    }
    ColoredWriteToStderr(d.severity, line, len);
  } else if (FLAGS_logtostderr) {
    LogDestination::LogToStderr(d.severity, line, len);
  } else {
    LogDestination::LogToFilesAndStderr(d.severity, timestamp, line, len,
                                        WantsStderrCopy(d.severity));
  }
}

}  // namespace

LogMessage::LogMessage(const char* file, int line, LogSeverity severity) {
  const char* base = ConstBasename(file);
  Start(base, std::strlen(base), line, severity);
}

LogMessage::LogMessage(const char* basename, size_t basename_len, int line,
                       LogSeverity severity) {
  Start(basename, basename_len, line, severity);
}

void LogMessage::Start(const char* basename, size_t basename_len, int line,
                       LogSeverity severity) {
  (void)g_fork_handler;
  if (!t_state.data_in_use) {
    if (!t_state.data) t_state.data.reset(new LogMessageData);
    data_ = t_state.data.get();
    t_state.data_in_use = true;
    owns_data_ = false;
  } else {
    data_ = new LogMessageData;
    owns_data_ = true;
  }
  data_->Restart();
  stream_ = &data_->stream;
  data_->severity = severity;
  data_->micros = LogNowMicros();

  const time_t second = static_cast<time_t>(data_->micros / 1000000);
  const size_t room = internal::kMaxLogMessageLen - 1 - kMaxPrefixWithoutFile;
  if (basename_len > room) basename_len = room;
  data_->prefix_len = PrefixParts(second).Format(
      data_->text, severity, static_cast<int>(data_->micros % 1000000), basename, basename_len, line);
  data_->buf.Advance(data_->prefix_len);
}

LogMessage::~LogMessage() {
  Send();
  if (owns_data_) {
    delete data_;
  } else {
    t_state.data_in_use = false;
  }
}

LogMessage& LogMessage::Printf(const char* format, ...) {
  internal::LogStreamBuf& buf = data_->buf;
  // The byte kept free for the newline takes the terminating NUL meanwhile.
  const size_t room = buf.left() + 1;
  va_list args;
  va_start(args, format);
  buf.Advance(FormatLogText(buf.next(), room, format, args));
  va_end(args);
  return *this;
}

void LogMessage::Append(const char* bytes, size_t len) {
  internal::LogStreamBuf& buf = data_->buf;
  const size_t n = std::min(len, buf.left());
  std::memcpy(buf.next(), bytes, n);
  buf.Advance(n);
}

void LogMessage::Send() {
  LogMessageData& d = *data_;
  const char* line;
  size_t len;
  FinishLine(d, &line, &len);
  const time_t timestamp = static_cast<time_t>(d.micros / 1000000);
  if (d.severity != GLOG_FATAL) {
    std::shared_lock<std::shared_mutex> shared(LogDestination::log_mutex());
    RouteLocked(d, line, len, timestamp);
    return;
  }
  // A FATAL line holds every other line back while the rings are written out.
  std::unique_lock<std::shared_mutex> exclusive(LogDestination::log_mutex());
  RouteLocked(d, line, len, timestamp);
  const std::chrono::steady_clock::time_point deadline = LogDestination::FinalDrainDeadline();
  if (!FLAGS_logtostderr) LogDestination::WriteForcedToAll(timestamp, deadline);
  LogDestination::DrainStderr(deadline);
  exclusive.unlock();
  std::abort();
}

}  // namespace logging
}  // namespace orvex
