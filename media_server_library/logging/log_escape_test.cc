/*
 * Tests the escaping of log messages: what NeedsEscape reports and AppendEscaped writes for each
 * kind of byte, a random round trip through testing::Decoded, the eight-byte scan of NeedsEscape
 * at every byte position, and the length limit that never cuts an escape.
 */
#include "media_server_library/logging/log_escape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "media_server_library/logging/log_test_util.h"

namespace orvex {
namespace logging {
namespace {

// A limit of 1000 is far above four bytes a byte for any text in the table, so these cases never
// reach it.
std::string Escaped(const std::string& text, size_t max_len = 1000) {
  std::string out;
  AppendEscaped(text.data(), text.size(), max_len, &out);
  return out;
}

TEST(LogEscapeTest, ControlBytesAndBackslashesBecomeVisibleEscapesAndOtherBytesStay) {
  struct Case {
    std::string text;
    bool needs_escape;
    std::string escaped;
  };
  // With the newline escaped, the text after it can no longer pass as a new log line. 0x20 and
  // 0x7e are the edges of the bytes left as they are, and 0x80-0xff pass unchanged, so UTF-8 keeps
  // its bytes.
  const std::vector<Case> cases = {
      {"user abc", false, "user abc"},
      {"", false, ""},
      {"a\nE1214 10:00:00.000000  1 x.cc:1] forged", true,
       "a\\nE1214 10:00:00.000000  1 x.cc:1] forged"},
      {"cr\rtab\t", true, "cr\\rtab\\t"},
      {std::string("nul\0end", 7), true, "nul\\x00end"},
      {"\x1b[31mred", true, "\\x1b[31mred"},
      {"\x01\x1f\x7f", true, "\\x01\\x1f\\x7f"},
      {" ~\x20", false, " ~ "},
      {"\x80\xff \xc3\xa9 []", false, "\x80\xff \xc3\xa9 []"},
      {"back\\slash", true, "back\\\\slash"},
      // In pairs: the characters of an escape, then the byte it stands for.
      {"\\n", true, "\\\\n"},
      {"\n", true, "\\n"},
      {"\\x1b", true, "\\\\x1b"},
      {"\x1b", true, "\\x1b"},
      {"\\\\", true, "\\\\\\\\"},
      {"\\\n", true, "\\\\\\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeedsEscape(c.text.data(), c.text.size()), c.needs_escape) << c.escaped;
    EXPECT_EQ(Escaped(c.text), c.escaped);
  }
}

TEST(LogEscapeTest, DecodingTheEscapedTextGivesBackEveryByte) {
  // A fixed seed, so a failing round repeats on every run.
  std::mt19937 random(20240611);
  // Mostly the bytes that escapes are made of, so that they meet often.
  const std::string dense = "\\nrtx0f\n\r\t\x1b\x7f";
  std::uniform_int_distribution<size_t> length(0, 40);
  std::uniform_int_distribution<size_t> pick(0, dense.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 20000; ++round) {
    std::string text(length(random), '\0');
    for (char& c : text) c = round % 2 == 0 ? dense[pick(random)] : static_cast<char>(byte(random));
    // Four bytes a byte is exactly the worst case, every byte as "\xNN", so nothing is cut and the
    // whole text must come back; an empty text gives a limit of zero and an empty result.
    const std::string escaped = Escaped(text, text.size() * 4);
    EXPECT_TRUE(std::none_of(escaped.begin(), escaped.end(),
                             [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        << escaped;
    ASSERT_EQ(testing::Decoded(escaped), text) << escaped;
  }
}

TEST(LogEscapeTest, FindsAByteToEscapeAnywhereInALongText) {
  // 4099 bytes are 512 whole words for the eight-byte loop and three bytes for the byte loop;
  // positions 15 and 16 sit on either side of a word edge, and the last position lies in the tail.
  std::string text(4099, 'x');
  for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{2048}, text.size() - 1}) {
    std::string with = text;
    with[at] = '\n';
    EXPECT_TRUE(NeedsEscape(with.data(), with.size())) << at;
    with[at] = '\\';
    EXPECT_TRUE(NeedsEscape(with.data(), with.size())) << at;
  }
  EXPECT_FALSE(NeedsEscape(text.data(), text.size()));
}

TEST(LogEscapeTest, JudgesEveryByteValueAtEveryPlaceOfAWord) {
  // Neighbours that borrow or carry in word arithmetic: the lowest and highest
  // bytes that need no escape, and those next to the backslash.
  for (const char filler : {'x', ' ', '\x80', '\xff', '[', ']'}) {
    for (size_t at = 0; at < 17; ++at) {
      for (int value = 0; value < 256; ++value) {
        // Seventeen bytes are two words and one tail byte, so `at` visits each of the eight places
        // of a word in both words, and the tail loop as well.
        std::string text(17, filler);
        text[at] = static_cast<char>(value);
        const bool escaped = value < 0x20 || value == 0x7f || value == '\\';
        ASSERT_EQ(NeedsEscape(text.data(), text.size()), escaped) << at << " " << value;
      }
    }
  }
}

TEST(LogEscapeTest, StopsAtTheLimitWithoutCuttingAnEscape) {
  struct Case {
    std::string text;
    size_t max_len;
    std::string out;
  };
  // Each case appends to "pre", three bytes. With a limit of 8, five remain, "ab" takes two, and
  // the four-byte "\x1b" does not fit in three, so the output stops at "preab"; a limit of 9
  // leaves exactly room for it.
  const std::vector<Case> cases = {
      {"ab\x1b", 8, "preab"},
      {"ab\x1b", 9, "preab\\x1b"},
      {"ab\\", 6, "preab"},
      {"ab\\", 7, "preab\\\\"},
      {"ab\\\\", 8, "preab\\\\"},
      {"abcdef", 7, "preabcd"},
  };
  for (const Case& c : cases) {
    std::string out = "pre";
    AppendEscaped(c.text.data(), c.text.size(), c.max_len, &out);
    EXPECT_EQ(out, c.out) << c.text << " " << c.max_len;
  }
}

}  // namespace
}  // namespace logging
}  // namespace orvex
