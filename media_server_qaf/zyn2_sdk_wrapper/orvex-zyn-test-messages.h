// Wire messages in the bridge's unit and end-to-end tests: reading the one a
// Header carries, and building a topic request.
// Thread contract: any thread; they touch nothing but their arguments.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace zyn_test {

// The message `header` carries, read as Msg; a failure when it does not parse.
template <typename Msg>
Msg Parsed(const Header& header) {
  Msg msg;
  EXPECT_TRUE(msg.ParseFromString(header.message()));
  return msg;
}

// A topic request of any kind on `channel` and `topic`.
template <typename Req>
Req OnTopic(const std::string& channel, const std::string& topic) {
  Req req;
  req.set_channel(channel);
  req.set_topic(topic);
  return req;
}

}  // namespace zyn_test
}  // namespace zyn_wrapper
}  // namespace orvex
