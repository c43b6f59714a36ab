#include "media_server_library/logging/log_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace logging {
namespace {

std::string Escaped(const std::string& text, size_t max_len = 1000) {
  std::string out;
  AppendEscaped(text.data(), text.size(), max_len, &out);
  return out;
}

TEST(LogEscapeTest, ControlBytesBecomeVisibleEscapesAndOtherBytesStay) {
  struct Case {
    std::string text;
    bool has_control;
    std::string escaped;
  };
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
      {"\x80\xff \xc3\xa9 back\\slash", false, "\x80\xff \xc3\xa9 back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasControlByte(c.text.data(), c.text.size()), c.has_control) << c.escaped;
    EXPECT_EQ(Escaped(c.text), c.escaped);
  }
}

TEST(LogEscapeTest, FindsAControlByteAnywhereInALongText) {
  std::string text(4099, 'x');
  for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{2048}, text.size() - 1}) {
    std::string with = text;
    with[at] = '\n';
    EXPECT_TRUE(HasControlByte(with.data(), with.size())) << at;
  }
  EXPECT_FALSE(HasControlByte(text.data(), text.size()));
}

TEST(LogEscapeTest, JudgesEveryByteValueAtEveryPlaceOfAWord) {
  // Neighbours that borrow or carry in word arithmetic: the lowest and highest
  // bytes that are no control byte.
  for (const char filler : {'x', ' ', '\x80', '\xff'}) {
    for (size_t at = 0; at < 17; ++at) {
      for (int value = 0; value < 256; ++value) {
        std::string text(17, filler);
        text[at] = static_cast<char>(value);
        const bool control = value < 0x20 || value == 0x7f;
        ASSERT_EQ(HasControlByte(text.data(), text.size()), control) << at << " " << value;
      }
    }
  }
}

TEST(LogEscapeTest, StopsAtTheLimitWithoutCuttingAnEscape) {
  std::string out = "pre";
  AppendEscaped("ab\x1b", 3, 8, &out);
  EXPECT_EQ(out, "preab");
  out = "pre";
  AppendEscaped("ab\x1b", 3, 9, &out);
  EXPECT_EQ(out, "preab\\x1b");
  EXPECT_EQ(Escaped("abcdef", 4), "abcd");
}

}  // namespace
}  // namespace logging
}  // namespace orvex
