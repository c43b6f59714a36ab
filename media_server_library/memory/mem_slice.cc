/*
 * Holds one reference to a MemBuf together with an offset range into it, and gives that reference
 * up on destruction or when overwritten by a move.
 */
#include "media_server_library/memory/mem_slice.h"

namespace orvex {
namespace memory {

MemSlice::MemSlice(const MemBuf* buffer, uint32_t begin_offset, uint32_t end_offset)
    : buffer_(buffer), begin_offset_(begin_offset), end_offset_(end_offset) {
  ORVEX_CHECK(buffer != nullptr);
  ORVEX_CHECK(begin_offset <= end_offset && end_offset <= buffer->Capacity());
}

MemSlice::MemSlice(MemSlice&& other) noexcept
    : buffer_(other.buffer_), begin_offset_(other.begin_offset_), end_offset_(other.end_offset_) {
  // Emptying the source keeps its destructor from releasing the reference that now belongs to this
  // slice.
  other.buffer_ = nullptr;
  other.begin_offset_ = 0;
  other.end_offset_ = 0;
}

MemSlice& MemSlice::operator=(MemSlice&& other) noexcept {
  // A self-move would otherwise drop the reference and then copy the now-null pointer back.
  if (this != &other) {
    ReleaseBuffer();
    buffer_ = other.buffer_;
    begin_offset_ = other.begin_offset_;
    end_offset_ = other.end_offset_;
    other.buffer_ = nullptr;
    other.begin_offset_ = 0;
    other.end_offset_ = 0;
  }
  return *this;
}

MemSlice::~MemSlice() { ReleaseBuffer(); }

const char* MemSlice::Begin() const {
  return buffer_ == nullptr ? nullptr : buffer_->Begin() + begin_offset_;
}

void MemSlice::ReleaseBuffer() {
  if (buffer_ != nullptr) {
    buffer_->Release();
    buffer_ = nullptr;
  }
}

}  // namespace memory
}  // namespace orvex
