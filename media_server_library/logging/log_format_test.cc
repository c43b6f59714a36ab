/*
 * Checks FormatLogText against vsnprintf byte for byte. Each case formats the same arguments
 * through both functions into '#'-filled buffers of equal room, then compares the kept text. The
 * cases cover the conversions the fast path writes itself and formats that must fall back to
 * vsnprintf with every argument still in place. They also try every room from 1 to 80 bytes, to
 * check where the text is cut.
 */
#include "media_server_library/logging/log_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvex {
namespace logging {
namespace {

// What FormatLogText and vsnprintf write into a buffer of `room` bytes.
struct Both {
  std::string ours;
  std::string theirs;
};

// The format attribute lets the compiler check each call's arguments against its format. `args`
// goes to FormatLogText and its copy goes to vsnprintf, because FormatLogText leaves `args`
// unusable.
__attribute__((format(printf, 2, 3))) Both FormatBoth(size_t room, const char* format, ...) {
  std::string ours(room, '#');
  std::string theirs(room, '#');
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  ours.resize(FormatLogText(&ours[0], room, format, args));
  va_end(args);
  const int n = std::vsnprintf(&theirs[0], room, format, copy);
  va_end(copy);
  // vsnprintf returns the length it would have written. Keeping at most room - 1 bytes matches
  // what actually landed before its NUL: n = 30 with room 10 keeps 9.
  theirs.resize(n <= 0 ? 0 : std::min(static_cast<size_t>(n), room - 1));
  return {ours, theirs};
}

// The do/while makes the macro act as one statement. On failure it prints the format and arguments
// as written.
#define EXPECT_SAME_AS_VSNPRINTF(room, ...)            \
  do {                                                 \
    const Both both = FormatBoth(room, __VA_ARGS__);   \
    EXPECT_EQ(both.ours, both.theirs) << #__VA_ARGS__; \
  } while (0)

TEST(LogFormatTest, PlainConversionsWriteWhatVsnprintfWrites) {
  const std::string long_text(300, 'z');
  EXPECT_SAME_AS_VSNPRINTF(256, "no conversion at all");
  EXPECT_SAME_AS_VSNPRINTF(256, "%s", "");
  EXPECT_SAME_AS_VSNPRINTF(256, "on packet receive %ld, %d", 123456789012L, 1234);
  EXPECT_SAME_AS_VSNPRINTF(256, "%d %d %d %i", 0, -1, INT_MIN, INT_MAX);
  EXPECT_SAME_AS_VSNPRINTF(256, "%ld %ld %lld %lld", LONG_MIN, LONG_MAX, LLONG_MIN, LLONG_MAX);
  EXPECT_SAME_AS_VSNPRINTF(256, "%u %lu %llu %zu", UINT_MAX, ULONG_MAX, ULLONG_MAX, SIZE_MAX);
  EXPECT_SAME_AS_VSNPRINTF(256, "%zd %zd", static_cast<ssize_t>(-5), static_cast<ssize_t>(7));
  EXPECT_SAME_AS_VSNPRINTF(256, "%x %X %lx %llX", 0xdeadbeefu, 0xabcu, 0x0ul, ~0ull);
  EXPECT_SAME_AS_VSNPRINTF(256, "%c%c%c", 'a', '\n', 0);
  EXPECT_SAME_AS_VSNPRINTF(256, "100%% of %s%%", "text");
  EXPECT_SAME_AS_VSNPRINTF(256, "%s|%s|", "a\x01 b", "\xc3\xa9");
}

TEST(LogFormatTest, OtherFormatsFallBackToVsnprintfWithEveryArgument) {
  const char* null_text = nullptr;
  // The first %d is written on the fast path before %04d forces the fall-back, which must still
  // start again from 7.
  EXPECT_SAME_AS_VSNPRINTF(256, "%d then %04d then %s", 7, 42, "end");
  EXPECT_SAME_AS_VSNPRINTF(256, "%s %p %p", "ptr", static_cast<void*>(&null_text), nullptr);
  EXPECT_SAME_AS_VSNPRINTF(256, "%ld %.3f %e", 5L, 2.5, 1e10);
  EXPECT_SAME_AS_VSNPRINTF(256, "%-5d|%5s|%.2s|%+d|% d|%#x", 3, "ab", "abc", 4, 5, 6);
  EXPECT_SAME_AS_VSNPRINTF(256, "%hd %hhu %jd", 70000, 300, INTMAX_MIN);
  EXPECT_SAME_AS_VSNPRINTF(256, "null %s here", null_text);
  EXPECT_SAME_AS_VSNPRINTF(256, "%*d", 6, 9);
  EXPECT_SAME_AS_VSNPRINTF(256, "%ls", L"wide");
}

TEST(LogFormatTest, TextIsCutAtEveryRoomAsVsnprintfCutsIt) {
  const std::string text(40, 's');
  for (size_t room = 1; room <= 80; ++room) {
    EXPECT_SAME_AS_VSNPRINTF(room, "head %s mid %ld %u tail%%", text.c_str(), -1234567L, 89u);
    EXPECT_SAME_AS_VSNPRINTF(room, "fallback %05d %s", 12, text.c_str());
  }
}

}  // namespace
}  // namespace logging
}  // namespace orvex
