/*
 * Checks RetryFormat's sequence of buffer sizes against a scripted printer, then StringFormat on
 * short, padded and very long outputs.
 */
#include "media_server_library/logging/safe_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace logging {
namespace detail {
namespace {

TEST(RetryFormatTest, TriesTheSizesOfTheRetryRule) {
  struct Case {
    const char* what;
    int first_size;
    std::vector<int> results;  // what each pass of the printer reports
    std::vector<int> sizes;    // the buffer sizes it must be given
  };
  // Each case scripts the lengths the printer reports. A result equal to the size counts as cut
  // because vsnprintf needs a byte for the terminating null, and a negative result doubles the
  // size.
  const std::vector<Case> cases = {
      {"fits on the first pass", 54, {6}, {54}},
      {"cut output retried at n + 1", 70, {100, 100}, {70, 101}},
      {"exactly full is cut", 70, {70, 70}, {70, 71}},
      {"output error doubles", 50, {-1, -1, 10}, {50, 100, 200}},
  };
  for (const Case& c : cases) {
    std::vector<int> sizes;
    size_t pass = 0;
    std::string out = RetryFormat(c.first_size, [&](char* buffer, int size) {
      sizes.push_back(size);
      int n = c.results[pass++];
      // Like vsnprintf, the fake writes its text only when it fits, so the final pass yields
      // results.back() 'x' characters.
      if (n >= 0 && n < size) std::string(static_cast<size_t>(n), 'x').copy(buffer, static_cast<size_t>(n));
      return n;
    });
    EXPECT_EQ(sizes, c.sizes) << c.what;
    EXPECT_EQ(out, std::string(static_cast<size_t>(c.results.back()), 'x')) << c.what;
  }
}

TEST(StringFormatTest, FormatsWhateverTheLength) {
  EXPECT_EQ(StringFormat(""), "");
  EXPECT_EQ(StringFormat("%d", 123456), "123456");
  EXPECT_EQ(StringFormat("on packet receive %ld, %d", 42L, -7), "on packet receive 42, -7");
  // Ten characters of format, 104 of output: second pass.
  EXPECT_EQ(StringFormat("%-100s|abc", "v"), "v" + std::string(99, ' ') + "|abc");
  const std::string big(100000, 'z');
  // A four-character format first gets 58 bytes; the 100002-character output is then retried at
  // 100003.
  EXPECT_EQ(StringFormat("<%s>", big.c_str()), "<" + big + ">");
  EXPECT_EQ(StringFormat("%s and %s", "first", "second"), "first and second");
}

}  // namespace
}  // namespace detail
}  // namespace logging
}  // namespace orvex
