// Small language helpers shared by the runtime library.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace orvex {
namespace base {

// Empty base that forbids copying and moving of the classes deriving from it.
// Thread contract: none (no state).
class NonCopyOrMovable {
 public:
  NonCopyOrMovable(const NonCopyOrMovable&) = delete;
  NonCopyOrMovable(NonCopyOrMovable&&) = delete;
  NonCopyOrMovable& operator=(const NonCopyOrMovable&) = delete;
  NonCopyOrMovable& operator=(NonCopyOrMovable&&) = delete;

 protected:
  NonCopyOrMovable() = default;
  ~NonCopyOrMovable() = default;
};

namespace internal {

[[noreturn]] inline void CheckFailed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: Check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace internal
}  // namespace base
}  // namespace orvex

// Guards an invariant that correct use never breaks; a violation stops the
// process, in every build type.
#define ORVEX_CHECK(condition)                                                      \
  ((condition) ? (void)0                                                           \
               : ::orvex::base::internal::CheckFailed(__FILE__, __LINE__, #condition))
