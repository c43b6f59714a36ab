// One link of an asynchronous writer's ring of line buffers. Links and fields
// are guarded by the owning FastLog's lock; the bytes of a full buffer belong
// to the writer thread until it resets the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvex {
namespace logging {

class LogBuffer {
 public:
  explicit LogBuffer(uint32_t total_len);
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  uint32_t LeftSpace() const { return total_len_ - used_len_; }
  bool Empty() const { return used_len_ == 0; }
  // Appends when the bytes fit; otherwise does nothing.
  void Write(const char* data, size_t len);
  void Reset() {
    used_len_ = 0;
    full_ = false;
  }
  // Writes the used bytes to `fd`, repeating writes cut by a signal. A failed
  // write is reported on standard error and the rest of the buffer abandoned.
  void Persist(int fd) const;

  LogBuffer* prev_ = nullptr;
  LogBuffer* next_ = nullptr;
  bool full_ = false;
  const uint32_t total_len_;
  uint32_t used_len_ = 0;
  std::unique_ptr<char[]> data_;
};

}  // namespace logging
}  // namespace orvex
