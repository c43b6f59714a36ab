// The SDK takes every text as a NUL-terminated string, so a wire text that
// holds a zero byte would reach it cut short. This finds such a text in a
// parsed request.
#pragma once

#include <string>

#include <google/protobuf/message.h>

namespace orvex {
namespace zyn_wrapper {

// The path of the first text field of `msg` that holds a zero byte, nested
// messages included ("items[1].value"); empty when there is none. Byte fields
// are payloads, not texts, and are not looked at. Any thread.
std::string TextFieldWithZeroByte(const google::protobuf::Message& msg);

}  // namespace zyn_wrapper
}  // namespace orvex
