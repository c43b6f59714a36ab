// Frame reader: pops fields out of one received frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "media_server_library/memory/mem_slice_span.h"

namespace orvex {
namespace base {

// Reads the encodings written by Packer, either over one run of bytes (raw
// mode) or over a span of slices (span mode). A pop that runs past the end
// throws std::underflow_error("Unpacker buffer underflow!") and leaves the
// read position unchanged. Not copyable or movable.
// Thread contract: one thread at a time (the event-loop thread).
class Unpacker {
 public:
  // Raw mode over `len` bytes at `buf`. With `copy` false the bytes must
  // outlive the unpacker; with `copy` true it reads its own copy. With `init`
  // true the frame's length prefix is skipped, so the next read is the server
  // type.
  Unpacker(const void* buf, uint32_t len, bool copy, bool init);
  Unpacker(const char* buf, uint32_t len, bool copy, bool init);
  // Span mode; the unpacker takes over the slices.
  Unpacker(memory::MemSliceSpan buf, bool init);
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;
  ~Unpacker();

  // Read position to the first byte of the frame.
  void Reset();
  // Read position just behind the length prefix, at the server type.
  Unpacker& Rewind();

  uint16_t PopUint16();
  uint32_t PopVariableUint32();
  std::string PopString();

 private:
  struct RawBuffer {
    const bool copy_;
    const uint32_t length_;
    const char* buffer_;
  };
  union Buffer {
    explicit Buffer(const RawBuffer& r) : raw(r) {}
    explicit Buffer(memory::MemSliceSpan&& s) : span(std::move(s)) {}
    ~Buffer() {}
    RawBuffer raw;
    memory::MemSliceSpan span;
  };
  enum class BufferType : uint32_t { kRaw = 0, kSpan = 1 };

  [[noreturn]] static void ThrowUnderflow();

  void Initialize();
  void ReleaseBuffer();
  // Initialize for a constructor: gives the buffer back before an exception leaves.
  void InitializeOrRelease();
  // Inline so that the raw-mode checks and copies of the pops reduce to a
  // compare and a load even in position-independent builds.
  void CheckSize(uint32_t more) const;
  void MemCopy(void* dest, uint32_t len, bool move);
  void CheckSpanSize(uint32_t more) const;
  void SpanCopy(void* dest, uint32_t len, bool move);

  Buffer buffer_;
  BufferType type_;
  uint32_t position_ = 0;
  std::pair<uint32_t, uint32_t> slice_index_{0, 0};
};

inline void Unpacker::CheckSize(uint32_t more) const {
  if (type_ == BufferType::kRaw) {
    if (uint64_t{position_} + more > buffer_.raw.length_) {
      ThrowUnderflow();
    }
    return;
  }
  CheckSpanSize(more);
}

inline void Unpacker::MemCopy(void* dest, uint32_t len, bool move) {
  if (type_ == BufferType::kSpan) {
    SpanCopy(dest, len, move);
    return;
  }
  if (len > 0) {
    std::memcpy(dest, buffer_.raw.buffer_ + position_, len);
  }
  if (move) {
    position_ += len;
  }
}

Unpacker& operator>>(Unpacker& p, uint16_t& v);
Unpacker& operator>>(Unpacker& p, std::string& s);

}  // namespace base
}  // namespace orvex
