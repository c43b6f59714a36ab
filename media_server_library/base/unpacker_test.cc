/*
 * Checks Unpacker against frames built by Packer and against hand-written bytes, in raw mode and,
 * where layout matters, in span mode over slices cut at chosen offsets. Frame packs five fields
 * for round trips, SpanOf rebuilds bytes as a slice span, and UnderflowText turns an underflow
 * into its message for comparison. The cases cover the variable-length integer, the length prefix
 * on initialize, Rewind and Reset, copy mode, failed pops that must not move, and slice boundaries
 * anywhere in a frame.
 */
#include "media_server_library/base/unpacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "media_server_library/base/packer.h"
#include "media_server_library/memory/mem_buf.h"
#include "media_server_library/memory/mem_slice.h"
#include "media_server_library/memory/mem_slice_span.h"

namespace orvex {
namespace base {
namespace {

using Bytes = std::vector<uint8_t>;

// Server type, uri, two strings and a trailing 16-bit field.
struct Fields {
  uint16_t server_type;
  uint16_t uri;
  std::string first;
  std::string second;
  uint16_t tail;

  bool operator==(const Fields& o) const {
    return server_type == o.server_type && uri == o.uri && first == o.first &&
           second == o.second && tail == o.tail;
  }
};

// Packs the five fields in order and copies out the packed bytes; the tests rely on the first
// variable-length integer being the whole frame's length.
Bytes Frame(const Fields& f) {
  Packer p(Packer::kDefaultSize);
  p << f.server_type << f.uri << f.first << f.second << f.tail;
  p.Pack();
  const auto* b = reinterpret_cast<const uint8_t*>(p.Buffer());
  return Bytes(b, b + p.Length());
}

Fields ReadFields(Unpacker* u) {
  Fields f;
  *u >> f.server_type >> f.uri >> f.first >> f.second >> f.tail;
  return f;
}

// The bytes cut at `cuts` (ascending, repeats give empty slices); each slice
// starts 3 bytes into its buffer.
memory::MemSliceSpan SpanOf(const Bytes& bytes, const std::vector<size_t>& cuts) {
  // Each slice skips three 0xEE filler bytes at the front of its buffer, so a read that ignored a
  // slice's start offset would pick up 0xEE instead of frame bytes.
  memory::MemSliceSpan span;
  size_t from = 0;
  auto add = [&](size_t to) {
    const uint32_t n = static_cast<uint32_t>(to - from);
    memory::MemBuf* buf = memory::MemBuf::Create(n + 3);
    std::memset(buf->Begin(), 0xEE, 3);
    if (n > 0) std::memcpy(buf->Begin() + 3, bytes.data() + from, n);
    span.PushBack(memory::MemSlice(buf, 3, 3 + n));
    from = to;
  };
  for (size_t cut : cuts) add(cut);
  add(bytes.size());
  return span;
}

std::string UnderflowText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::underflow_error& e) {
    return e.what();
  }
  return "no underflow";
}

TEST(UnpackerTest, ReadsTheSmallestFrameAndStopsAtItsEnd) {
  // Prefix 0x0006 is the frame's 6 bytes; then come server type 0 and 0x0FFF, read little-endian
  // as 4095, after which even a string's 2-byte length finds nothing left.
  const Bytes frame = {0x06, 0x00, 0x00, 0x00, 0xFF, 0x0F};
  Unpacker u(frame.data(), static_cast<uint32_t>(frame.size()), false, true);
  EXPECT_EQ(u.PopUint16(), 0);
  EXPECT_EQ(u.PopUint16(), 4095);
  EXPECT_EQ(UnderflowText([&] { u.PopUint16(); }), "Unpacker buffer underflow!");
  EXPECT_EQ(UnderflowText([&] { u.PopString(); }), "Unpacker buffer underflow!");
  u.Rewind();
  EXPECT_EQ(u.PopUint16(), 0);
}

TEST(UnpackerTest, DecodesVariableLengthIntegers) {
  struct Case {
    Bytes bytes;
    uint32_t value;
  };
  // A little-endian 16-bit word with its top bit clear is the value; otherwise a third byte times
  // 32768 is added to the low 15 bits. For 0x40 0x9C 0x01 that is 7232 + 32768 = 40000, and for
  // 0xFE 0xFB 0xFF it is 31742 + 255 * 32768 = 8387582.
  const Case cases[] = {
      {{0x06, 0x00}, 6},           {{0xFF, 0x7F}, 32767},       {{0x01, 0x80, 0x01}, 32769},
      {{0x40, 0x9C, 0x01}, 40000}, {{0xFE, 0xFB, 0xFF}, 8387582}, {{0xFF, 0xFF, 0xFF}, 8388607},
      {{0x00, 0x80, 0x00}, 0},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    // The trailer 0xAA 0xBB reads back as 0xBBAA only if the integer consumed exactly its own 2 or
    // 3 bytes.
    bytes.insert(bytes.end(), {0xAA, 0xBB});
    Unpacker u(bytes.data(), static_cast<uint32_t>(bytes.size()), false, false);
    EXPECT_EQ(u.PopVariableUint32(), c.value);
    EXPECT_EQ(u.PopUint16(), 0xBBAA) << c.value << " consumed a wrong number of bytes";
  }
}

// A failing pop throws before it moves: the next read sees the same bytes.
TEST(UnpackerTest, FailedPopLeavesTheReadPositionUnchanged) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<void(Unpacker*)> failing;
    uint16_t next_word;
  };
  // Each case follows a 0x1234 word; next_word is what the next pop sees once the failed pop
  // restored its position, e.g. 0xFFFF from a declared 8388607-byte string.
  const Case cases[] = {
      {"string longer than the rest", {0x05, 0x00, 'a', 'b'}, [](Unpacker* u) { u->PopString(); },
       0x0005},
      {"huge declared string", {0xFF, 0xFF, 0xFF, 'a'}, [](Unpacker* u) { u->PopString(); }, 0xFFFF},
      {"third length byte missing", {0x00, 0x80}, [](Unpacker* u) { u->PopVariableUint32(); },
       0x8000},
      {"string with third length byte missing", {0x00, 0x80}, [](Unpacker* u) { u->PopString(); },
       0x8000},
      {"one byte left", {0x01}, [](Unpacker* u) { u->PopUint16(); }, 0},
  };
  for (const Case& c : cases) {
    Bytes bytes = {0x34, 0x12};
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < bytes.size(); ++i) every_byte.push_back(i);

    Unpacker raw(bytes.data(), static_cast<uint32_t>(bytes.size()), false, false);
    Unpacker span(SpanOf(bytes, every_byte), false);
    for (Unpacker* u : {&raw, &span}) {
      ASSERT_EQ(u->PopUint16(), 0x1234) << c.name;
      EXPECT_EQ(UnderflowText([&] { c.failing(u); }), "Unpacker buffer underflow!") << c.name;
      if (c.bytes.size() >= 2) {
        EXPECT_EQ(u->PopUint16(), c.next_word) << c.name;
      } else {
        EXPECT_EQ(UnderflowText([&] { u->PopUint16(); }), "Unpacker buffer underflow!") << c.name;
      }
    }
  }
}

TEST(UnpackerTest, SkipsTheLengthPrefixOnInitializeAndRewind) {
  struct Case {
    const char* name;
    Fields fields;
    size_t prefix;
  };
  const Case cases[] = {
      {"2-byte prefix", {7, 9, "a", "", 1}, 2},
      {"3-byte prefix", {7, 9, std::string(32770, 'z'), std::string("\0\0", 2), 1}, 3},
  };
  for (const Case& c : cases) {
    const Bytes frame = Frame(c.fields);
    // Byte 1 is the prefix word's high byte, so its top bit marks the 3-byte form; the 32770-byte
    // string pushes the frame past 32767 bytes.
    ASSERT_EQ(frame[1] >= 0x80, c.prefix == 3) << c.name;
    Unpacker u(frame.data(), static_cast<uint32_t>(frame.size()), false, true);
    EXPECT_EQ(ReadFields(&u), c.fields) << c.name;
    u.Rewind();
    EXPECT_EQ(ReadFields(&u), c.fields) << c.name;
    u.Reset();
    EXPECT_EQ(u.PopVariableUint32(), frame.size()) << c.name;
  }
}

TEST(UnpackerTest, CopyModeReadsItsOwnBytes) {
  const Fields fields = {1, 2, "abc", "def", 3};
  for (bool init : {true, false}) {
    Bytes frame = Frame(fields);
    Unpacker u(frame.data(), static_cast<uint32_t>(frame.size()), true, init);
    // Zeroing and freeing the caller's bytes before reading proves the unpacker reads its own
    // copy; without init, Rewind skips the prefix instead.
    std::fill(frame.begin(), frame.end(), 0);
    frame.clear();
    frame.shrink_to_fit();
    if (!init) u.Rewind();
    EXPECT_EQ(ReadFields(&u), fields) << "init " << init;
  }
}

TEST(UnpackerTest, FrameTooShortForItsPrefixFailsConstruction) {
  const uint8_t one = 0x06;
  for (bool copy : {false, true}) {
    // One byte cannot hold the 2-byte prefix, so construction itself throws, whether the buffer is
    // borrowed, copied or a span.
    EXPECT_EQ(UnderflowText([&] { Unpacker u(&one, 1, copy, true); }), "Unpacker buffer underflow!");
  }
  EXPECT_EQ(UnderflowText([&] { Unpacker u(SpanOf({0x06}, {}), true); }),
            "Unpacker buffer underflow!");
}

// Span mode reads the same fields as raw mode wherever the slices are cut,
// including empty slices and more slices than fit inline.
TEST(UnpackerTest, SpanModeReadsAcrossSliceBoundaries) {
  const Fields small = {0x0102, 0x0304, "hello", "", 0xBEEF};
  const Bytes frame = Frame(small);
  // Every pair of cuts i <= j is tried, so empty first, middle and last slices all occur; i = j =
  // 0 gives two empty slices ahead of the whole frame.
  for (size_t i = 0; i <= frame.size(); ++i) {
    for (size_t j = i; j <= frame.size(); ++j) {
      Unpacker u(SpanOf(frame, {i, j}), true);
      ASSERT_EQ(ReadFields(&u), small) << "cuts " << i << " " << j;
      EXPECT_EQ(UnderflowText([&] { u.PopUint16(); }), "Unpacker buffer underflow!");
    }
  }

  std::vector<size_t> every_byte;
  for (size_t i = 1; i < frame.size(); ++i) every_byte.push_back(i);
  Unpacker per_byte(SpanOf(frame, every_byte), true);
  EXPECT_EQ(ReadFields(&per_byte), small);
  per_byte.Rewind();
  EXPECT_EQ(ReadFields(&per_byte), small);

  const Fields large = {1, 2, std::string(40000, 'q'), "tail", 3};
  const Bytes big = Frame(large);
  // This frame exceeds 32767 bytes, so its prefix has 3 bytes, which {1, 2, 3} splits into
  // single-byte slices; {7, 8, 8, 9} puts an empty slice among one-byte ones, and the other sets
  // cut inside the long string and the bytes around its end.
  for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{
           {1, 2, 3}, {7, 8, 8, 9}, {20000, 40007}, {40008, 40009, 40010, 40011, 40012, 40013}}) {
    Unpacker u(SpanOf(big, cuts), true);
    EXPECT_EQ(ReadFields(&u), large) << "first cut " << cuts[0];
  }
}

}  // namespace
}  // namespace base
}  // namespace orvex
