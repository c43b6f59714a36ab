// Reference-counted byte buffer living in one heap block with its header.
#pragma once

#include <cstdint>

#include "media_server_library/base/cpp_feature.h"

namespace orvex {
namespace memory {

// A header (reference count, capacity) followed directly by `capacity` bytes,
// all in one malloc'd block. Made only by Create, ended only by Release.
// Thread contract: one thread at a time; the count is not atomic.
class MemBuf : public base::NonCopyOrMovable {
 public:
  // Uninitialised bytes. Throws std::bad_alloc when the block cannot be had.
  static MemBuf* Create(uint32_t capacity);
  // The first `size` bytes are copied from `data`; requires size <= capacity.
  static MemBuf* Create(const void* data, uint32_t size, uint32_t capacity);

  // Frees the block when the count before the decrement is 1 or less, so the
  // only owner of a fresh buffer (count 0) frees it with one call.
  void Release() const;

  char* Begin() { return reinterpret_cast<char*>(this + 1); }
  const char* Begin() const { return reinterpret_cast<const char*>(this + 1); }
  uint32_t Capacity() const { return capacity_; }

 private:
  explicit MemBuf(uint32_t capacity) : ref_cnt_(0), capacity_(capacity) {}
  ~MemBuf() = default;

  mutable int32_t ref_cnt_;
  uint32_t capacity_;
};

}  // namespace memory
}  // namespace orvex
