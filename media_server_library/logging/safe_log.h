// printf-style formatting into a string. Any thread (reentrant).
#pragma once

#include <string>

namespace orvex {
namespace logging {
namespace detail {

constexpr int MAGIC_LENGH = 50;

// Runs `print(buffer, capacity)` (a vsnprintf-like call returning the full
// length it wanted, or a negative value on an output error) into buffers of
// growing size until the whole text fits. The first buffer holds `first_size`.
template <typename Print>
std::string RetryFormat(int first_size, Print&& print) {
  int size = first_size;
  std::string result;
  for (;;) {
    result.resize(static_cast<size_t>(size));
    int n = print(&result[0], size);
    if (n >= 0 && n < size) {
      result.resize(static_cast<size_t>(n));
      return result;
    }
    size = n >= 0 ? n + 1 : 2 * size;
  }
}

// The printf conversions of the system library; never fails.
std::string StringFormat(std::string fmt, ...);

}  // namespace detail
}  // namespace logging
}  // namespace orvex
