// A view of bytes [begin, end) of one MemBuf.
#pragma once

#include <cstdint>

#include "media_server_library/memory/mem_buf.h"

namespace orvex {
namespace memory {

// Owns one reference to its buffer and releases it when destroyed; hence
// movable but not copyable. Thread contract: one thread at a time.
class MemSlice {
 public:
  MemSlice() = default;
  // Takes over the caller's reference to `buffer`; requires
  // begin_offset <= end_offset <= buffer->Capacity().
  MemSlice(const MemBuf* buffer, uint32_t begin_offset, uint32_t end_offset);
  MemSlice(MemSlice&& other) noexcept;
  MemSlice& operator=(MemSlice&& other) noexcept;
  MemSlice(const MemSlice&) = delete;
  MemSlice& operator=(const MemSlice&) = delete;
  ~MemSlice();

  // Null for a slice without a buffer.
  const char* Begin() const;
  uint32_t GetUsedSize() const { return end_offset_ - begin_offset_; }

 private:
  void ReleaseBuffer();

  const MemBuf* buffer_ = nullptr;
  uint32_t begin_offset_ = 0;
  uint32_t end_offset_ = 0;
};

}  // namespace memory
}  // namespace orvex
