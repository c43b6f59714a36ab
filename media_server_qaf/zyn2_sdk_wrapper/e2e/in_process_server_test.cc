// The in-process server serves a wire client while another user of the same
// SDK service talks to it, and stops cleanly whether a client is connected
// or not.
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"

#include <gtest/gtest.h>

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

constexpr int32_t kSubscribe = 0;
constexpr int32_t kMessageEvent = 3;

TEST(InProcessServerTest, WireClientReceivesWhatAnotherUserPublishes) {
  InProcessServer server;
  ASSERT_TRUE(server.Start());
  WireSession session;
  ASSERT_TRUE(session.Connect(server.port()));
  session.LoginOk("alice");
  MessageSubReq sub;
  sub.set_channel("room");
  sub.set_message(true);
  ASSERT_EQ(session.Call(2, kSubscribe, sub).errcode(), 0);

  SdkUser bob("bob");
  ASSERT_TRUE(bob.LoggedIn());
  uint64_t request_id = 0;
  ASSERT_EQ(bob.client()->publish("room", "hi\0there", 8, orvex::zyn::PublishOptions(), request_id), 0);

  MessageEvent event;
  ASSERT_TRUE(event.ParseFromString(session.TakeEvent(kMessageEvent).message()));
  EXPECT_EQ(event.channel(), "room");
  EXPECT_EQ(event.publisher(), "bob");
  EXPECT_EQ(event.message(), std::string("hi\0there", 8));
}

TEST(InProcessServerTest, StopsWithoutAClient) {
  InProcessServer server;
  ASSERT_TRUE(server.Start());
  server.Stop();
  TestClient late;
  EXPECT_FALSE(late.Connect("127.0.0.1", server.port()));
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
