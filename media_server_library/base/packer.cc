#include "media_server_library/base/packer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvex {
namespace base {

namespace {

constexpr uint32_t kMinSize = 64;
constexpr uint32_t kMaxTwoByteValue = 0x7FFF;
// Above this write position the frame takes a 3-byte prefix; the frame of
// 32768 bytes is thus never written, so every 2-byte length is at most 32767
// and every 3-byte length at least 32769.
constexpr uint32_t kTwoBytePrefixLimit = 0x8001;

void WriteUint16(char* at, uint16_t v) {
  at[0] = static_cast<char>(v & 0xFF);
  at[1] = static_cast<char>(v >> 8);
}

int WriteVariableUint32(char* at, uint32_t v) {
  if (v <= kMaxTwoByteValue) {
    WriteUint16(at, static_cast<uint16_t>(v));
    return 2;
  }
  WriteUint16(at, static_cast<uint16_t>((v & 0x7FFF) | 0x8000));
  at[2] = static_cast<char>((v >> 15) & 0xFF);
  return 3;
}

}  // namespace

constexpr uint32_t Packer::kDefaultSize;
constexpr uint32_t Packer::kMaxKeptSize;

Packer::Packer(uint32_t size)
    : initial_size_(std::max(size, kMinSize)), mem_(memory::MemBuf::Create(initial_size_)) {}

void Packer::Reset() {
  if (mem_->Capacity() > std::max(kMaxKeptSize, initial_size_)) {
    mem_.reset(memory::MemBuf::Create(initial_size_));
  }
  length_ = 0;
  position_ = 4;
}

void Packer::PushUint16(uint16_t v) {
  CheckSize(2, position_);
  WriteUint16(End(), v);
  position_ += 2;
}

int Packer::PushVariableUint32(uint32_t v) {
  CheckSize(3, position_);
  const int written = WriteVariableUint32(End(), v);
  position_ += written;
  return written;
}

void Packer::PushString(const std::string& s) {
  PushVariableUint32(static_cast<uint32_t>(s.size()));
  // The full size is checked: a string of 4 GiB or more must not pass as its
  // 32-bit remainder.
  CheckSize(s.size(), position_);
  if (!s.empty()) {
    std::memcpy(End(), s.data(), s.size());
    position_ += static_cast<uint32_t>(s.size());
  }
}

Packer& Packer::Pack() {
  ORVEX_CHECK(position_ < static_cast<uint32_t>(PacketLimit::kMaxPacketSize));
  const uint32_t start = position_ > kTwoBytePrefixLimit ? 1 : 2;
  length_ = position_ - start;
  WriteVariableUint32(Begin() + start, length_);
  position_ = start;
  return *this;
}

void Packer::GrowOrThrow(uint64_t needed, uint32_t position) {
  if (needed >= static_cast<uint64_t>(PacketLimit::kMaxPacketSize)) {
    throw std::overflow_error("packer buffer overflow!");
  }
  // Doubling, or straight to the needed size when that is larger. Only the
  // bytes written so far are carried over.
  const uint64_t doubled = uint64_t{mem_->Capacity()} * 2;
  const uint32_t grown = static_cast<uint32_t>(std::max(needed, doubled));
  mem_.reset(memory::MemBuf::Create(Begin(), position, grown));
}

Packer& operator<<(Packer& p, uint16_t v) {
  p.PushUint16(v);
  return p;
}

Packer& operator<<(Packer& p, const std::string& s) {
  p.PushString(s);
  return p;
}

}  // namespace base
}  // namespace orvex
