#include "media_server_library/logging/log_escape.h"

#include <cstdint>
#include <cstring>

namespace orvex {
namespace logging {
namespace {

bool IsEscapedByte(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

// The escape of byte `c`, one that needs it, in `out`; returns its length.
size_t EscapeOf(unsigned char c, char* out) {
  static const char kHex[] = "0123456789abcdef";
  out[0] = '\\';
  switch (c) {
    case '\\':
      out[1] = '\\';
      return 2;
    case '\n':
      out[1] = 'n';
      return 2;
    case '\r':
      out[1] = 'r';
      return 2;
    case '\t':
      out[1] = 't';
      return 2;
    default:
      out[1] = 'x';
      out[2] = kHex[c >> 4];
      out[3] = kHex[c & 0xf];
      return 4;
  }
}

}  // namespace

bool NeedsEscape(const char* text, size_t len) {
  // Eight bytes at a time: (w - n * kOnes) & ~w & kHighs is non-zero exactly
  // when some byte of w is below n (for n <= 0x80); 0x7f is the zero byte of
  // w ^ 0x7f..., and the backslash that of w ^ 0x5c... .
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= len; i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, text + i, sizeof(word));
    const uint64_t del = word ^ (kOnes * 0x7f);
    const uint64_t backslash = word ^ (kOnes * '\\');
    if ((((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del) | ((backslash - kOnes) & ~backslash)) &
        kHighs) {
      return true;
    }
  }
  unsigned char found = 0;
  for (; i < len; ++i) found |= IsEscapedByte(static_cast<unsigned char>(text[i]));
  return found != 0;
}

void AppendEscaped(const char* text, size_t len, size_t max_len, std::string* out) {
  const size_t start = out->size();
  if (start >= max_len) return;
  // Written in place, a few instructions a byte: room for four bytes a byte
  // within the limit, then cut to what was written.
  const size_t room = max_len - start;
  out->resize(start + (len > room / 4 ? room : len * 4));
  char* const begin = &(*out)[0];
  char* const end = begin + out->size();
  char* p = begin + start;
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsEscapedByte(c)) {
      if (p == end) break;
      *p++ = static_cast<char>(c);
      continue;
    }
    char escape[4];
    const size_t n = EscapeOf(c, escape);
    if (static_cast<size_t>(end - p) < n) break;
    std::memcpy(p, escape, n);
    p += n;
  }
  out->resize(static_cast<size_t>(p - begin));
}

}  // namespace logging
}  // namespace orvex
