// Frame writer: builds one length-prefixed frame in a growable buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media_server_library/base/cpp_feature.h"
#include "media_server_library/memory/mem_buf.h"

namespace orvex {
namespace base {

enum class PacketLimit : uint32_t {
  // The write position (4 reserved bytes plus the content) stays below this.
  kMaxPacketSize = 0x7FFC00,
};

// Frame layout: a 2- or 3-byte total length, then the pushed content. Fields
// are little-endian; strings are a variable-length count and their bytes.
// The content is written behind 4 reserved bytes and the length prefix, whose
// size is known only at the end, is put in front of it by Pack(), so the
// content is never moved.
//
// A push whose end would reach PacketLimit::kMaxPacketSize throws
// std::overflow_error("packer buffer overflow!"); the packer is then to be
// discarded. Thread contract: one thread at a time (the event-loop thread).
class Packer : public NonCopyOrMovable {
 public:
  static constexpr uint32_t kDefaultSize = 1024;
  static constexpr uint32_t kMaxKeptSize = 64 * 1024;

  // The buffer starts at max(size, 64) bytes.
  explicit Packer(uint32_t size);

  void PushUint16(uint16_t v);
  // Returns the number of bytes written, 2 or 3. Always needs room for 3.
  int PushVariableUint32(uint32_t v);
  void PushString(const std::string& s);

  // Finishes the frame; called once, after the last push.
  Packer& Pack();

  // Starts the next frame in the same buffer, also after a push threw. A
  // buffer grown beyond kMaxKeptSize is given back for one of the starting
  // size, so that one large frame does not pin its memory.
  void Reset();

  // After Pack(): the first byte of the frame and its length.
  const char* Buffer() const { return Begin() + position_; }
  uint32_t Length() const { return length_; }
  // Current size of the buffer; it grows by doubling, or straight to the
  // needed size when that is larger.
  uint32_t Capacity() const { return mem_->Capacity(); }

 private:
  struct MemBufDeleter {
    void operator()(memory::MemBuf* buf) const { buf->Release(); }
  };

  // Inline so that a push with room reduces to a compare even in
  // position-independent builds; the rest is in GrowOrThrow.
  void CheckSize(uint64_t more, uint32_t position);
  void GrowOrThrow(uint64_t needed, uint32_t position);
  char* Begin() { return mem_->Begin(); }
  const char* Begin() const { return mem_->Begin(); }
  char* End() { return Begin() + position_; }

  const uint32_t initial_size_;
  std::unique_ptr<memory::MemBuf, MemBufDeleter> mem_;
  uint32_t length_ = 0;
  uint32_t position_ = 4;
};

inline void Packer::CheckSize(uint64_t more, uint32_t position) {
  const uint64_t needed = uint64_t{position} + more;
  if (needed >= static_cast<uint64_t>(PacketLimit::kMaxPacketSize) || needed > mem_->Capacity()) {
    GrowOrThrow(needed, position);
  }
}

Packer& operator<<(Packer& p, uint16_t v);
Packer& operator<<(Packer& p, const std::string& s);

}  // namespace base
}  // namespace orvex
