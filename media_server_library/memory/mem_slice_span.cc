/*
 * Keeps MemSlices in order in a ring that starts in four inline slots and moves to a heap array
 * that doubles each time it fills, with a running byte total. The inline slots share a union with
 * the heap pointer, so placement new and explicit destructor calls manage them. TakeFrom expects
 * storage that holds nothing, which is why move assignment runs Clear first.
 */
#include "media_server_library/memory/mem_slice_span.h"

#include <limits>
#include <new>
#include <utility>

namespace orvex {
namespace memory {

namespace {

// Matches the uint8_t size_, so PushBack stops at 255 slices.
constexpr uint8_t kMaxBlocks = std::numeric_limits<uint8_t>::max();

}  // namespace

MemSliceSpan::MemSliceSpan() {
  for (MemSlice& slot : data_.inline_) {
    new (&slot) MemSlice();
  }
}

MemSliceSpan::MemSliceSpan(MemSliceSpan&& other) noexcept { TakeFrom(other); }

MemSliceSpan& MemSliceSpan::operator=(MemSliceSpan&& other) noexcept {
  if (this != &other) {
    Clear();
    TakeFrom(other);
  }
  return *this;
}

MemSliceSpan::~MemSliceSpan() { Clear(); }

void MemSliceSpan::PushBack(MemSlice slice) {
  ORVEX_CHECK(size_ < kMaxBlocks);
  // Written as a subtraction so the check itself cannot wrap: with byte_size_ at 4294967290, only
  // slices of up to 5 bytes fit.
  ORVEX_CHECK(slice.GetUsedSize() <= std::numeric_limits<uint32_t>::max() - byte_size_);
  if (size_ == capacity_) {
    Grow();
  }
  byte_size_ += slice.GetUsedSize();
  Slots()[RingIndex(size_)] = std::move(slice);
  ++size_;
}

MemSlice& MemSliceSpan::operator[](size_t i) {
  ORVEX_CHECK(i < size_);
  return Slots()[RingIndex(i)];
}

const MemSlice& MemSliceSpan::operator[](size_t i) const {
  ORVEX_CHECK(i < size_);
  return Slots()[RingIndex(i)];
}

size_t MemSliceSpan::RingIndex(size_t i) const {
  size_t pos = start_ + i;
  // start_ and i are both below capacity_, so one subtraction is enough to wrap: capacity 8, start
  // 6, i 3 gives 1.
  return pos >= capacity_ ? pos - capacity_ : pos;
}

void MemSliceSpan::Grow() {
  // Capacity goes 4, 8 and so on up to 256 once 128 slots fill, which is why a uint16_t is needed.
  const uint16_t new_capacity = static_cast<uint16_t>(capacity_ * 2);
  MemSlice* fresh = new MemSlice[new_capacity];
  MemSlice* old = Slots();
  for (size_t i = 0; i < size_; ++i) {
    fresh[i] = std::move(old[RingIndex(i)]);
  }
  // The slices are moved out before the old storage is destroyed. heap_ is written only after
  // that, because it shares the union's bytes with the inline slots.
  if (IsInline()) {
    for (MemSlice& slot : data_.inline_) {
      slot.~MemSlice();
    }
  } else {
    delete[] data_.heap_;
  }
  data_.heap_ = fresh;
  capacity_ = new_capacity;
  start_ = 0;
}

// Requires this span to hold no slices and no storage (fresh or cleared).
void MemSliceSpan::TakeFrom(MemSliceSpan& other) {
  byte_size_ = other.byte_size_;
  start_ = other.start_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  if (other.IsInline()) {
    for (size_t i = 0; i < kDefaultBlocks; ++i) {
      new (&data_.inline_[i]) MemSlice(std::move(other.data_.inline_[i]));
    }
  } else {
    data_.heap_ = other.data_.heap_;
    for (MemSlice& slot : other.data_.inline_) {
      new (&slot) MemSlice();
    }
  }
  other.byte_size_ = 0;
  other.start_ = 0;
  other.size_ = 0;
  other.capacity_ = kDefaultBlocks;
}

// Releases every slice and the heap array; leaves no storage constructed.
void MemSliceSpan::Clear() {
  if (IsInline()) {
    for (MemSlice& slot : data_.inline_) {
      slot.~MemSlice();
    }
  } else {
    delete[] data_.heap_;
  }
  byte_size_ = 0;
  start_ = 0;
  size_ = 0;
  capacity_ = kDefaultBlocks;
}

}  // namespace memory
}  // namespace orvex
