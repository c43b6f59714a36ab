#include "media_server_library/base/unpacker.h"

#include <cstring>
#include <stdexcept>

#include "media_server_library/base/cpp_feature.h"

namespace orvex {
namespace base {

namespace {

uint16_t LoadUint16(const unsigned char* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

}  // namespace

Unpacker::Unpacker(const void* buf, uint32_t len, bool copy, bool init)
    : Unpacker(static_cast<const char*>(buf), len, copy, init) {}

Unpacker::Unpacker(const char* buf, uint32_t len, bool copy, bool init)
    : buffer_(RawBuffer{copy, len, buf}), type_(BufferType::kRaw) {
  // The copy is taken whether or not the prefix is skipped: the destructor
  // frees the bytes whenever `copy` is set.
  if (copy) {
    char* own = new char[len];
    if (len > 0) {
      std::memcpy(own, buf, len);
    }
    buffer_.raw.buffer_ = own;
  }
  Reset();
  if (init) InitializeOrRelease();
}

Unpacker::Unpacker(memory::MemSliceSpan buf, bool init)
    : buffer_(std::move(buf)), type_(BufferType::kSpan) {
  Reset();
  if (init) InitializeOrRelease();
}

Unpacker::~Unpacker() { ReleaseBuffer(); }

void Unpacker::InitializeOrRelease() {
  // The destructor does not run when a constructor throws.
  try {
    Initialize();
  } catch (...) {
    ReleaseBuffer();
    throw;
  }
}

void Unpacker::ReleaseBuffer() {
  if (type_ == BufferType::kRaw) {
    if (buffer_.raw.copy_) {
      delete[] buffer_.raw.buffer_;
    }
  } else {
    buffer_.span.~MemSliceSpan();
  }
}

void Unpacker::Initialize() { PopVariableUint32(); }

void Unpacker::Reset() {
  position_ = 0;
  slice_index_ = {0, 0};
}

Unpacker& Unpacker::Rewind() {
  Reset();
  PopVariableUint32();
  return *this;
}

uint16_t Unpacker::PopUint16() {
  CheckSize(2);
  unsigned char b[2];
  MemCopy(b, 2, true);
  return LoadUint16(b);
}

uint32_t Unpacker::PopVariableUint32() {
  CheckSize(2);
  unsigned char b[3];
  MemCopy(b, 2, false);
  const uint16_t word = LoadUint16(b);
  if ((word & 0x8000) == 0) {
    MemCopy(b, 2, true);
    return word;
  }
  CheckSize(3);
  MemCopy(b, 3, true);
  return (static_cast<uint32_t>(b[2]) << 15) + (word & 0x7FFFu);
}

std::string Unpacker::PopString() {
  const uint32_t saved_position = position_;
  const std::pair<uint32_t, uint32_t> saved_slice_index = slice_index_;
  const uint32_t len = PopVariableUint32();
  try {
    CheckSize(len);
  } catch (const std::underflow_error&) {
    // A failed pop leaves the read position where it was, prefix included.
    position_ = saved_position;
    slice_index_ = saved_slice_index;
    throw;
  }
  if (type_ == BufferType::kRaw) {
    std::string s(buffer_.raw.buffer_ + position_, len);
    position_ += len;
    return s;
  }
  std::string s(len, '\0');
  MemCopy(&s[0], len, true);
  return s;
}

void Unpacker::ThrowUnderflow() { throw std::underflow_error("Unpacker buffer underflow!"); }

void Unpacker::CheckSpanSize(uint32_t more) const {
  const memory::MemSliceSpan& span = buffer_.span;
  uint32_t index = slice_index_.first;
  uint32_t offset = slice_index_.second;
  for (;;) {
    if (index >= span.GetBlockCount()) {
      ThrowUnderflow();
    }
    const uint32_t left = span[index].GetUsedSize() - offset;
    if (left >= more) {
      return;
    }
    more -= left;
    ++index;
    offset = 0;
  }
}

// A copy ending exactly at the end of a slice stays on that slice, so that an
// empty read at the very end still finds a slice to check against.
void Unpacker::SpanCopy(void* dest, uint32_t len, bool move) {
  ORVEX_CHECK(type_ == BufferType::kSpan);
  const memory::MemSliceSpan& span = buffer_.span;
  char* out = static_cast<char*>(dest);
  uint32_t index = slice_index_.first;
  uint32_t offset = slice_index_.second;
  while (len > 0) {
    const memory::MemSlice& slice = span[index];
    const uint32_t left = slice.GetUsedSize() - offset;
    if (left == 0) {
      ++index;
      offset = 0;
      continue;
    }
    const uint32_t n = left < len ? left : len;
    std::memcpy(out, slice.Begin() + offset, n);
    out += n;
    offset += n;
    len -= n;
  }
  if (move) {
    slice_index_ = {index, offset};
  }
}

Unpacker& operator>>(Unpacker& p, uint16_t& v) {
  v = p.PopUint16();
  return p;
}

Unpacker& operator>>(Unpacker& p, std::string& s) {
  s = p.PopString();
  return p;
}

}  // namespace base
}  // namespace orvex
