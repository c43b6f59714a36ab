#include "media_server_library/logging/log_format.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace orvex {
namespace logging {
namespace {

enum class Length { kInt, kLong, kLongLong, kSize };

// Appends to a fixed buffer, dropping whatever does not fit.
class Output {
 public:
  Output(char* out, size_t limit) : begin_(out), next_(out), end_(out + limit) {}

  void Put(const char* text, size_t len) {
    const size_t left = static_cast<size_t>(end_ - next_);
    if (len > left) len = left;
    std::memcpy(next_, text, len);
    next_ += len;
  }
  void Put(char c) {
    if (next_ != end_) *next_++ = c;
  }
  // The digits of `value` in `base`, after a '-' when `negative`: straight
  // into the output when they fit, else cut like any other text.
  template <unsigned base>
  void PutUnsigned(uint64_t value, const char* digits, bool negative) {
    size_t len = negative ? 2 : 1;
    for (uint64_t rest = value / base; rest != 0; rest /= base) ++len;
    char text[24];
    const bool fits = len <= static_cast<size_t>(end_ - next_);
    char* p = (fits ? next_ : text) + len;
    do {
      *--p = digits[value % base];
      value /= base;
    } while (value != 0);
    if (negative) *--p = '-';
    if (fits) {
      next_ += len;
    } else {
      Put(text, len);
    }
  }
  size_t written() const { return static_cast<size_t>(next_ - begin_); }

 private:
  char* const begin_;
  char* next_;
  char* const end_;
};

uint64_t TakeUnsigned(va_list& args, Length length) {
  switch (length) {
    case Length::kLong:
      return va_arg(args, unsigned long);
    case Length::kLongLong:
      return va_arg(args, unsigned long long);
    case Length::kSize:
      return va_arg(args, size_t);
    case Length::kInt:
      break;
  }
  return va_arg(args, unsigned);
}

int64_t TakeSigned(va_list& args, Length length) {
  switch (length) {
    case Length::kLong:
      return va_arg(args, long);
    case Length::kLongLong:
      return va_arg(args, long long);
    case Length::kSize:
      return va_arg(args, ssize_t);
    case Length::kInt:
      break;
  }
  return va_arg(args, int);
}

// Reads the length modifier at `*p` (none, l, ll or z) and moves past it.
Length TakeLength(const char** p) {
  if (**p == 'z') {
    ++*p;
    return Length::kSize;
  }
  if (**p != 'l') return Length::kInt;
  ++*p;
  if (**p != 'l') return Length::kLong;
  ++*p;
  return Length::kLongLong;
}

// Writes one conversion that starts after its '%' at `*p`; false, with
// nothing written, when it is not one of the plain ones handled here.
bool PutConversion(const char** p, va_list& args, Output* out) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char* conversion = *p;
  const Length length = TakeLength(&conversion);
  switch (*conversion) {
    case 'd':
    case 'i': {
      const int64_t value = TakeSigned(args, length);
      // Negated in unsigned arithmetic: the most negative value has no positive twin.
      const uint64_t magnitude =
          value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
      out->PutUnsigned<10>(magnitude, kLower, value < 0);
      break;
    }
    case 'u':
      out->PutUnsigned<10>(TakeUnsigned(args, length), kLower, false);
      break;
    case 'x':
      out->PutUnsigned<16>(TakeUnsigned(args, length), kLower, false);
      break;
    case 'X':
      out->PutUnsigned<16>(TakeUnsigned(args, length), kUpper, false);
      break;
    case 's': {
      if (length != Length::kInt) return false;
      va_list peek;
      va_copy(peek, args);
      const char* text = va_arg(peek, const char*);
      va_end(peek);
      // vsnprintf writes its own text for a null string.
      if (text == nullptr) return false;
      va_arg(args, const char*);
      out->Put(text, std::strlen(text));
      break;
    }
    case 'c':
      if (length != Length::kInt) return false;
      out->Put(static_cast<char>(va_arg(args, int)));
      break;
    default:
      return false;
  }
  *p = conversion + 1;
  return true;
}

}  // namespace

size_t FormatLogText(char* out, size_t room, const char* format, va_list args) {
  // Read through a copy: `args` itself stays whole for vsnprintf.
  va_list ap;
  va_copy(ap, args);
  Output output(out, room - 1);
  const char* p = format;
  for (;;) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      output.Put(p, std::strlen(p));
      break;
    }
    output.Put(p, static_cast<size_t>(percent - p));
    p = percent + 1;
    if (*p == '%') {
      output.Put('%');
      ++p;
      continue;
    }
    if (!PutConversion(&p, ap, &output)) {
      // Flags, widths, precisions and other conversions: vsnprintf writes the
      // whole text again.
      va_end(ap);
      const int n = std::vsnprintf(out, room, format, args);
      if (n <= 0) return 0;
      return static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
    }
  }
  va_end(ap);
  return output.written();
}

}  // namespace logging
}  // namespace orvex
