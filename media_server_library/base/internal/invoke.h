// Calls a callable with the elements of two tuples as its arguments: bound
// arguments first (passed as lvalues, so the call can be repeated), then the
// values of a second tuple, each moved.
#pragma once

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace orvex {
namespace base {
namespace internal {

template <bool IsMemberFunction>
struct InvokeHelper;

// A plain callable: a function, a function object or a lambda.
template <>
struct InvokeHelper<false> {
  template <typename F, typename... A>
  static void MakeCall(F&& f, A&&... args) {
    std::forward<F>(f)(std::forward<A>(args)...);
  }
};

// A member-function pointer: its object (pointer or reference) comes first.
template <>
struct InvokeHelper<true> {
  template <typename F, typename... A>
  static void MakeCall(F&& f, A&&... args) {
    std::invoke(std::forward<F>(f), std::forward<A>(args)...);
  }
};

template <typename F, typename... A>
void Invoke(F&& f, A&&... args) {
  InvokeHelper<std::is_member_function_pointer<std::decay_t<F>>::value>::MakeCall(
      std::forward<F>(f), std::forward<A>(args)...);
}

template <typename F, typename Bound, typename Values, size_t... I, size_t... J>
void ApplyTuplePairToFuncImpl(F&& f, Bound& bound, Values&& values, std::index_sequence<I...>,
                              std::index_sequence<J...>) {
  Invoke(std::forward<F>(f), std::get<I>(bound)..., std::get<J>(std::move(values))...);
}

template <typename F, typename Bound, typename Values>
void ApplyTuplePairToFunc(F&& f, Bound& bound, Values&& values) {
  ApplyTuplePairToFuncImpl(
      std::forward<F>(f), bound, std::forward<Values>(values),
      std::make_index_sequence<std::tuple_size<std::decay_t<Bound>>::value>(),
      std::make_index_sequence<std::tuple_size<std::decay_t<Values>>::value>());
}

}  // namespace internal
}  // namespace base
}  // namespace orvex
