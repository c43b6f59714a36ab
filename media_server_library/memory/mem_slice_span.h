// An ordered sequence of slices kept in a ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media_server_library/memory/mem_slice.h"

namespace orvex {
namespace memory {

// Up to kDefaultBlocks slices live inline; more move the ring to a heap array
// of twice the capacity. At most 255 slices and 4 GiB - 1 bytes in total.
// Movable, not copyable. Thread contract: one thread at a time.
class MemSliceSpan {
 public:
  static constexpr uint16_t kDefaultBlocks = 4;

  MemSliceSpan();
  // Takes over the slices of `other`, which is left empty with inline storage.
  MemSliceSpan(MemSliceSpan&& other) noexcept;
  MemSliceSpan& operator=(MemSliceSpan&& other) noexcept;
  MemSliceSpan(const MemSliceSpan&) = delete;
  MemSliceSpan& operator=(const MemSliceSpan&) = delete;
  ~MemSliceSpan();

  void PushBack(MemSlice slice);

  // Requires i < GetBlockCount().
  MemSlice& operator[](size_t i);
  const MemSlice& operator[](size_t i) const;

  uint8_t GetBlockCount() const { return size_; }
  uint32_t GetByteSize() const { return byte_size_; }

 private:
  bool IsInline() const { return capacity_ == kDefaultBlocks; }
  MemSlice* Slots() { return IsInline() ? data_.inline_ : data_.heap_; }
  const MemSlice* Slots() const { return IsInline() ? data_.inline_ : data_.heap_; }
  size_t RingIndex(size_t i) const;
  void Grow();
  void TakeFrom(MemSliceSpan& other);
  void Clear();

  union Data {
    Data() : heap_(nullptr) {}
    ~Data() {}
    MemSlice inline_[kDefaultBlocks];
    MemSlice* heap_;
  };

  uint32_t byte_size_ = 0;
  uint8_t start_ = 0;
  uint8_t size_ = 0;
  uint16_t capacity_ = kDefaultBlocks;
  Data data_;
};

}  // namespace memory
}  // namespace orvex
