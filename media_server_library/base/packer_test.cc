/*
 * Checks the bytes Packer writes: whole Packet frames, the 2- or 3-byte variable-length values,
 * which prefix is chosen around the 2-byte limit, the throw when a push reaches
 * PacketLimit::kMaxPacketSize, reuse after Reset, and the growth steps of the buffer. FrameOf
 * reads a finished frame through Buffer and Length, so it is meaningful only after Pack.
 * PushContent sizes one string so that the content behind the 4 reserved bytes has an exact
 * length, which puts the write position at a chosen value before Pack or an overflowing push.
 */
#include "media_server_library/base/packer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "media_server_library/base/packet.h"

namespace orvex {
namespace base {
namespace {

using Bytes = std::vector<uint8_t>;

// 0x7FFC00, that is 8387584; a push whose end reaches this write position throws.
constexpr uint32_t kMax = static_cast<uint32_t>(PacketLimit::kMaxPacketSize);

Bytes FrameOf(const Packer& p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p.Buffer());
  return Bytes(b, b + p.Length());
}

// A packet whose body is a list of strings.
class StringsPacket : public Packet {
 public:
  StringsPacket(uint16_t server_type, uint16_t uri, std::vector<std::string> body)
      : Packet(server_type, uri), body_(std::move(body)) {}
  // The base Marshall pushes the server type and uri first; each string follows as a count and its
  // bytes.
  void Marshall(Packer* p) const override {
    Packet::Marshall(p);
    for (const std::string& s : body_) *p << s;
  }

 private:
  std::vector<std::string> body_;
};

// Pushes one string so that the content behind the 4 reserved bytes has
// exactly `content` bytes (content >= 2).
void PushContent(Packer* p, uint32_t content) {
  // A string costs its count (2 bytes while its size is at most 0x7FFF, else 3) plus its bytes;
  // for content 40000, the body is 39997 with a 3-byte count.
  const uint32_t body = content - 2 <= 0x7FFF ? content - 2 : content - 3;
  p->PushString(std::string(body, 'x'));
}

// Returns the what() text of a std::overflow_error thrown by f, or "no overflow"; any other
// exception passes through.
template <typename F>
std::string OverflowText(F&& f) {
  try {
    f();
  } catch (const std::overflow_error& e) {
    return e.what();
  }
  return "no overflow";
}

TEST(PackerTest, PacketsPackToExactBytes) {
  struct Case {
    const char* name;
    StringsPacket packet;
    Bytes frame;
  };
  // For "no body" the write position ends at 4+2+2=8, Pack puts the prefix at offset 2, and the
  // length is 8-2=6, prefix included; uri 4095 is written as FF 0F.
  const Case cases[] = {
      {"no body", StringsPacket(0, 4095, {}), {0x06, 0x00, 0x00, 0x00, 0xFF, 0x0F}},
      {"empty string", StringsPacket(0, 4095, {""}), {0x08, 0x00, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00}},
      {"server type and uri little-endian", StringsPacket(0x1234, 0xABCD, {"hi"}),
       {0x0A, 0x00, 0x34, 0x12, 0xCD, 0xAB, 0x02, 0x00, 'h', 'i'}},
      {"zero bytes kept", StringsPacket(0, 1, {std::string("\0a\0", 3)}),
       {0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 'a', 0x00}},
  };
  for (const Case& c : cases) {
    Packer p(Packer::kDefaultSize);
    c.packet.Pack(&p);
    EXPECT_EQ(FrameOf(p), c.frame) << c.name;
  }
}

TEST(PackerTest, VariableLengthEncoding) {
  struct Case {
    uint32_t value;
    Bytes bytes;
  };
  // The low 15 bits go out with the top bit set, then bits 15 to 22 in a third byte: 40000 is
  // 0x9C40, giving 40 9C, and 40000>>15 is 1.
  const Case cases[] = {
      {0, {0x00, 0x00}},          {6, {0x06, 0x00}},
      {32767, {0xFF, 0x7F}},      {32768, {0x00, 0x80, 0x01}},
      {32769, {0x01, 0x80, 0x01}}, {40000, {0x40, 0x9C, 0x01}},
      {8387582, {0xFE, 0xFB, 0xFF}}, {8388607, {0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    // A size of 0 still gets the 64-byte minimum buffer.
    Packer p(0);
    EXPECT_EQ(p.PushVariableUint32(c.value), static_cast<int>(c.bytes.size())) << c.value;
    p.Pack();
    const Bytes frame = FrameOf(p);
    // With a write position this small Pack uses a 2-byte prefix, so the value starts at the
    // frame's third byte.
    EXPECT_EQ(Bytes(frame.begin() + 2, frame.end()), c.bytes) << c.value;
  }
}

// The prefix is chosen from the content size alone, and no frame is ever
// 32768 bytes long.
TEST(PackerTest, PrefixSizeAroundTheTwoByteLimit) {
  struct Case {
    uint32_t content;
    uint32_t length;
    Bytes prefix;
  };
  // Content 32765 ends at write position 32769, which is not above 0x8001, so the length is 32767
  // with 2 bytes. Content 32766 ends at 32770, so the prefix takes 3 bytes and the length becomes
  // 32769.
  const Case cases[] = {
      {32764, 32766, {0xFE, 0x7F}},
      {32765, 32767, {0xFF, 0x7F}},
      {32766, 32769, {0x01, 0x80, 0x01}},
      {32767, 32770, {0x02, 0x80, 0x01}},
      {8387579, 8387582, {0xFE, 0xFB, 0xFF}},
  };
  for (const Case& c : cases) {
    Packer p(Packer::kDefaultSize);
    PushContent(&p, c.content);
    p.Pack();
    ASSERT_EQ(p.Length(), c.length) << c.content;
    const Bytes frame = FrameOf(p);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + c.prefix.size()), c.prefix) << c.content;
    EXPECT_EQ(frame.back(), 'x') << c.content;
  }
}

TEST(PackerTest, PushesReachingTheLimitOverflow) {
  // Write position 8387582: a 16-bit push would end at the limit.
  Packer at_limit(0);
  // Content 8387578 behind 4 reserved bytes gives write position 8387582; 2 more bytes would end
  // at 8387584, the limit.
  PushContent(&at_limit, kMax - 2 - 4);
  EXPECT_EQ(OverflowText([&] { at_limit.PushUint16(1); }), "packer buffer overflow!");

  // Write position 8387581: a 16-bit push still fits, a variable-length one
  // always asks for 3 bytes and does not.
  Packer varint(0);
  PushContent(&varint, kMax - 3 - 4);
  EXPECT_EQ(OverflowText([&] { varint.PushVariableUint32(1); }), "packer buffer overflow!");
  varint.PushUint16(1);
  varint.Pack();
  // Write position 8387583 with a 3-byte prefix gives length 8387582, encoded as FE FB FF.
  EXPECT_EQ(varint.Length(), kMax - 1 - 1);

  Packer too_long(0);
  // The 3-byte count fits, then the full string size is checked and reaches the limit.
  EXPECT_EQ(OverflowText([&] { too_long.PushString(std::string(kMax, 'y')); }),
            "packer buffer overflow!");
}

TEST(PackerTest, ResetPacksTheNextFrameAsAFreshPackerWould) {
  const StringsPacket small(0x1234, 7, {"hi"});
  Packer fresh(Packer::kDefaultSize);
  small.Pack(&fresh);
  const Bytes expected = FrameOf(fresh);

  Packer reused(Packer::kDefaultSize);
  // This frame ends with a 3-byte prefix, so its Buffer starts one byte earlier than a small
  // frame's; Reset must restore the write position of 4.
  StringsPacket(1, 2, {std::string(40000, 'a')}).Pack(&reused);  // a 3-byte prefix
  reused.Reset();
  small.Pack(&reused);
  EXPECT_EQ(FrameOf(reused), expected);

  reused.Reset();
  // The push throws after its count was written; Reset still recovers the packer for a normal
  // frame.
  EXPECT_EQ(OverflowText([&] { PushContent(&reused, kMax); }), "packer buffer overflow!");
  reused.Reset();
  small.Pack(&reused);
  EXPECT_EQ(FrameOf(reused), expected);
}

TEST(PackerTest, ResetGivesBackABufferGrownPastTheKeptSize) {
  Packer p(Packer::kDefaultSize);
  // From write position 7, the string needs 65536, more than twice 1024, so the buffer becomes
  // exactly 65536; that is not above kMaxKeptSize, so Reset keeps it.
  PushContent(&p, Packer::kMaxKeptSize - 4);
  p.Reset();
  EXPECT_EQ(p.Capacity(), Packer::kMaxKeptSize);
  // Needs 65540, doubling gives 131072, which is above kMaxKeptSize, so Reset goes back to the
  // starting 1024.
  PushContent(&p, Packer::kMaxKeptSize);
  p.Reset();
  EXPECT_EQ(p.Capacity(), Packer::kDefaultSize);
}

TEST(PackerTest, GrowsByDoublingOrToTheNeededSize) {
  Packer p(10);
  EXPECT_EQ(p.Capacity(), 64u);
  const std::string first(98, 'a');
  const std::string second(1000, 'b');
  p.PushString(first);  // write position 4 -> 104, inside 2 x 64
  EXPECT_EQ(p.Capacity(), 128u);
  p.PushString(second);  // 104 -> 1106, beyond 2 x 128
  EXPECT_EQ(p.Capacity(), 1106u);
  p.PushUint16(7);  // 1106 -> 1108, inside 2 x 1106
  EXPECT_EQ(p.Capacity(), 2212u);

  // The content survives every move to a bigger buffer.
  p.Pack();
  const Bytes frame = FrameOf(p);
  ASSERT_EQ(frame.size(), 1108u - 2);
  // The frame starts 2 bytes into the buffer, so the first string's bytes sit at frame offsets 4
  // to 101 behind its 2-byte count.
  EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 102), first);
  EXPECT_EQ(std::string(frame.begin() + 104, frame.begin() + 1104), second);
  EXPECT_EQ(frame[1104], 7);
}

}  // namespace
}  // namespace base
}  // namespace orvex
