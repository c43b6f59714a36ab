// printf-style formatting into a string. Any thread.
#pragma once

#include <cstdarg>
#include <string>

namespace orvex {
namespace logging {
namespace detail {

std::string StringFormat(std::string fmt, ...);

}  // namespace detail
}  // namespace logging
}  // namespace orvex
