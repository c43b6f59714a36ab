/*
 * A fixed-size byte buffer that appends whole lines only, then writes its used bytes to a file
 * descriptor in a loop of write calls.
 */
#include "media_server_library/logging/log_buffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvex {
namespace logging {

LogBuffer::LogBuffer(uint32_t total_len) : total_len_(total_len), data_(new char[total_len]) {}

void LogBuffer::Write(const char* data, size_t len) {
  // A line longer than the space left is not written at all, so no partial line ever enters the
  // buffer.
  if (len > LeftSpace()) return;
  std::memcpy(data_.get() + used_len_, data, len);
  used_len_ += static_cast<uint32_t>(len);
}

void LogBuffer::Persist(int fd) const {
  const char* p = data_.get();
  size_t left = used_len_;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "write failed: %d\n", errno);
      return;
    }
    // After a short write, the loop continues with the bytes not yet written.
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace logging
}  // namespace orvex
