/*
 * Allocates a MemBuf header and its bytes as one malloc block, and frees that block through the
 * header's reference count.
 */
#include "media_server_library/memory/mem_buf.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orvex {
namespace memory {

// Begin() relies on this, since the bytes start at this + 1.
static_assert(sizeof(MemBuf) == 8, "the bytes follow an 8-byte header");

MemBuf* MemBuf::Create(uint32_t capacity) {
  // The sum is taken in 64 bits so that a capacity near UINT32_MAX plus the 8-byte header cannot
  // wrap.
  const uint64_t block = uint64_t{sizeof(MemBuf)} + capacity;
  void* raw = std::malloc(static_cast<size_t>(block));
  if (raw == nullptr) {
    throw std::bad_alloc();
  }
  return new (raw) MemBuf(capacity);
}

MemBuf* MemBuf::Create(const void* data, uint32_t size, uint32_t capacity) {
  ORVEX_CHECK(size <= capacity);
  MemBuf* buf = Create(capacity);
  if (size > 0) {
    std::memcpy(buf->Begin(), data, size);
  }
  return buf;
}

void MemBuf::Release() const {
  if (ref_cnt_-- <= 1) {
    MemBuf* self = const_cast<MemBuf*>(this);
    self->~MemBuf();
    std::free(self);
  }
}

}  // namespace memory
}  // namespace orvex
