/*
 * Checks that a span keeps slice order and the byte total while it grows from inline to heap
 * storage. It also checks that a move hands the slices over and leaves the source empty and usable
 * again, and that a broken precondition ends the process. A few MemBuf and MemSlice checks sit
 * alongside.
 */
#include "media_server_library/memory/mem_slice_span.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "media_server_library/memory/mem_buf.h"
#include "media_server_library/memory/mem_slice.h"

namespace orvex {
namespace memory {
namespace {

// The padding bytes sit outside the slice, so a slice that read past its bounds would show them in
// Texts.
MemSlice SliceOf(const std::string& text) {
  // One byte of padding on each side, outside the slice.
  const std::string padded = "<" + text + ">";
  MemBuf* buf = MemBuf::Create(padded.data(), static_cast<uint32_t>(padded.size()),
                               static_cast<uint32_t>(padded.size()));
  // Offsets 1 and size + 1 pick out just the text between the pads: for "ab" the buffer is "<ab>"
  // and the offsets are 1 and 3.
  return MemSlice(buf, 1, static_cast<uint32_t>(text.size()) + 1);
}

// Reads each slice through operator[], so every check also covers RingIndex.
std::vector<std::string> Texts(const MemSliceSpan& span) {
  std::vector<std::string> out;
  for (size_t i = 0; i < span.GetBlockCount(); ++i) {
    out.emplace_back(span[i].Begin(), span[i].GetUsedSize());
  }
  return out;
}

std::vector<std::string> Numbered(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("s" + std::to_string(i));
  return out;
}

TEST(MemBufTest, CreateCopiesThePrefixOfTheBytes) {
  MemBuf* buf = MemBuf::Create("abcdef", 3, 10);
  EXPECT_EQ(buf->Capacity(), 10u);
  EXPECT_EQ(std::string(buf->Begin(), 3), "abc");
  // The bytes start 8 bytes past the start of the MemBuf object itself.
  EXPECT_EQ(buf->Begin(), reinterpret_cast<char*>(buf) + 8);
  buf->Release();
}

TEST(MemSliceSpanTest, KeepsOrderAndByteCountWhileGrowing) {
  // 0 is empty, 4 fills the inline slots, 5 forces the first move to the heap, 9 a second doubling
  // to 16, and 255 is the largest count PushBack allows.
  for (size_t n : {0, 1, 4, 5, 9, 255}) {
    MemSliceSpan span;
    const std::vector<std::string> texts = Numbered(n);
    uint32_t bytes = 0;
    for (const std::string& t : texts) {
      span.PushBack(SliceOf(t));
      bytes += static_cast<uint32_t>(t.size());
    }
    EXPECT_EQ(span.GetBlockCount(), n);
    EXPECT_EQ(span.GetByteSize(), bytes);
    EXPECT_EQ(Texts(span), texts) << n << " slices";
  }
}

TEST(MemSliceSpanTest, MoveTakesTheSlicesAndLeavesAnEmptySpan) {
  for (size_t n : {3, 6}) {  // inline and heap storage
    MemSliceSpan source;
    for (const std::string& t : Numbered(n)) source.PushBack(SliceOf(t));

    MemSliceSpan moved(std::move(source));
    EXPECT_EQ(Texts(moved), Numbered(n));
    EXPECT_EQ(source.GetBlockCount(), 0);
    EXPECT_EQ(source.GetByteSize(), 0u);

    // The emptied source is usable again, and assigning over a span releases
    // what it held.
    for (const std::string& t : Numbered(5)) source.PushBack(SliceOf(t));
    // The assignment releases the slices moved in above, then takes the source's five, which sit
    // on the heap after its fifth push.
    moved = std::move(source);
    EXPECT_EQ(Texts(moved), Numbered(5));
    EXPECT_EQ(source.GetBlockCount(), 0);
  }
}

TEST(MemSliceTest, MoveLeavesTheSourceWithoutBuffer) {
  MemSlice a = SliceOf("xyz");
  MemSlice b(std::move(a));
  // A moved-from slice holds no buffer and counts zero bytes.
  EXPECT_EQ(a.Begin(), nullptr);
  EXPECT_EQ(a.GetUsedSize(), 0u);
  EXPECT_EQ(std::string(b.Begin(), b.GetUsedSize()), "xyz");
}

TEST(MemoryDeathTest, BrokenInvariantsStopTheProcess) {
  MemSliceSpan span;
  span.PushBack(SliceOf("a"));
  // The span holds one slice, so index 1 fails the i < size_ check.
  EXPECT_DEATH(span[1], "i < size_");
  // A size of 3 over a capacity of 2 breaks Create's precondition.
  EXPECT_DEATH(MemBuf::Create("abc", 3, 2), "size <= capacity");
}

}  // namespace
}  // namespace memory
}  // namespace orvex
