// Message channels of the bridge object against the SDK double: subscribe,
// unsubscribe and publish arguments, their answers, and the message events.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_library/logging/log_capture.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-support.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

using namespace zyn_test::names;

using MessageChannelTest = zyn_test::BridgeTest;

// Builds a subscribe request with only the channel set, leaving every flag false.
MessageSubReq Sub(const std::string& channel) {
  MessageSubReq req;
  req.set_channel(channel);
  return req;
}

TEST_F(MessageChannelTest, SubscribeTakesEveryFlagFromTheRequest) {
  struct Case {
    const char* name;
    bool message, metadata, presence, lock;
  };
  // The all-false case shows the bridge applies no defaults of its own; mixed flags show each one
  // is mapped to its own option.
  const std::vector<Case> cases = {
      {"none given: all false, not the SDK's defaults", false, false, false, false},
      {"all given", true, true, true, true},
      {"metadata and lock only", false, true, false, true},
  };
  // Each case gets its own SDK request id, starting at 100, so a header stored by an earlier case
  // cannot satisfy a later case's lookup.
  uint64_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageSubReq req = Sub("room");
    req.set_message(c.message);
    req.set_metadata(c.metadata);
    req.set_presence(c.presence);
    req.set_lock(c.lock);
    const Header request = Request(static_cast<int64_t>(id), UriMessageSubscribe, req.SerializeAsString());
    // The lambda checks the options exactly as the SDK receives them. It then hands back id as the
    // request id, which the bridge must use as the key of the pending header.
    EXPECT_CALL(client(), subscribe(StrEq("room"), _, _))
        .WillOnce(Invoke([&](const char*, const zyn::SubscribeOptions& o, uint64_t& request_id) {
          EXPECT_EQ(o.withMessage, c.message);
          EXPECT_EQ(o.withMetadata, c.metadata);
          EXPECT_EQ(o.withPresence, c.presence);
          EXPECT_EQ(o.withLock, c.lock);
          request_id = id;
          return 0;
        }));
    EXPECT_EQ(bridge().ReceivePacket(request), 0);
    // The stored header must be the received request byte for byte, so the later answer can echo
    // its seqid and uri.
    ASSERT_NE(Peer::PendingRequest(bridge(), id), nullptr);
    EXPECT_EQ(Peer::PendingRequest(bridge(), id)->SerializeAsString(), request.SerializeAsString());
    ::testing::Mock::VerifyAndClearExpectations(&client());
    ++id;
  }
}

TEST_F(MessageChannelTest, SubscribeAndPublishAreAnsweredWhenTheirResultsArrive) {
  // Subscribe gets SDK id 41 and publish gets 42. Neither is answered when accepted, only when the
  // SDK reports its result.
  EXPECT_CALL(client(), subscribe(_, _, _)).WillOnce(DoAll(SetArgReferee<2>(41), Return(0)));
  EXPECT_CALL(client(), publish(_, _, _, _, _)).WillOnce(DoAll(SetArgReferee<4>(42), Return(0)));
  ASSERT_EQ(bridge().ReceivePacket(Request(7, UriMessageSubscribe, Sub("room").SerializeAsString())), 0);
  // With no payload given, the publish request parses as all defaults and still reaches the SDK.
  ASSERT_EQ(bridge().ReceivePacket(Request(8, UriMessagePublish)), 0);
  h_.Drain();
  // Nothing is answered yet because neither result has arrived.
  EXPECT_TRUE(responses().empty());

  // Results arrive in the opposite order to the requests, so answers follow result order: publish
  // first, then subscribe.
  FromSdkThread([this] {
    bridge().onPublishResult(42, zyn::ZYN_CHANNEL_ERROR_PUBLISH_MESSAGE_TIMEOUT);
    bridge().onSubscribeResult(41, nullptr, zyn::ZYN_CHANNEL_ERROR_SUBSCRIBE_FAILED);
  });

  ASSERT_EQ(responses().size(), 2u);
  const Header& published = responses()[0].header;
  EXPECT_EQ(published.uri(), static_cast<int32_t>(UriMessagePublish));
  EXPECT_EQ(published.seqid(), 8);
  // The publish timeout reaches the client as errcode 4, and the subscribe failure below as 5.
  EXPECT_EQ(published.errcode(), 4);
  EXPECT_TRUE(published.ack());
  EXPECT_TRUE(published.message().empty());
  const Header& subscribed = responses()[1].header;
  EXPECT_EQ(subscribed.uri(), static_cast<int32_t>(UriMessageSubscribe));
  EXPECT_EQ(subscribed.seqid(), 7);
  EXPECT_EQ(subscribed.errcode(), 5);
  EXPECT_TRUE(subscribed.message().empty());
  // Both results used up their pending entries.
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  EXPECT_TRUE(HasLine(capture_, kDebug, "on response err : 5 requestId : 41 uri : 0"));
}

// SDK refusals come back unchanged as the packet's return value. Nothing is stored and no answer
// is sent, and that includes unsubscribe.
TEST_F(MessageChannelTest, RefusedCallsAreReturnedAndLeaveNothingBehind) {
  EXPECT_CALL(client(), subscribe(_, _, _)).WillOnce(Return(-5));
  EXPECT_CALL(client(), publish(_, _, _, _, _)).WillOnce(Return(-2));
  EXPECT_CALL(client(), unsubscribe(_)).WillOnce(Return(-2));
  EXPECT_EQ(bridge().ReceivePacket(Request(1, UriMessageSubscribe, Sub("room").SerializeAsString())), -5);
  EXPECT_EQ(bridge().ReceivePacket(Request(2, UriMessagePublish)), -2);
  EXPECT_EQ(bridge().ReceivePacket(Request(3, UriMessageUnsubscribe)), -2);
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

TEST_F(MessageChannelTest, PublishPassesPayloadByLengthAndOptionsBitForBit) {
  struct Case {
    const char* name;
    std::string payload;
    int32_t type;
    int64_t send_ts;
    uint64_t expected_ts;
  };
  // Expected send times trace the wrap: -1 gives the uint64 maximum, and the lowest int64 gives 1
  // << 63. Type 77 shows there is no range check.
  const std::vector<Case> cases = {
      {"zero bytes inside", std::string("a\0\0b\0", 5), 0, 0, 0},
      {"empty payload", std::string(), 1, 12345, 12345},
      {"string type, negative send time", "text", 1, -1, std::numeric_limits<uint64_t>::max()},
      {"type out of range, lowest send time", "x", 77, std::numeric_limits<int64_t>::min(), uint64_t{1} << 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessagePublishReq req;
    req.set_channel("room");
    req.set_message(c.payload);
    req.set_type(c.type);
    req.set_sendts(c.send_ts);
    EXPECT_CALL(client(), publish(StrEq("room"), _, _, _, _))
        .WillOnce(Invoke([&](const char*, const char* message, size_t length, const zyn::PublishOptions& o,
                             uint64_t& request_id) {
          // Building the string from pointer and length catches both truncation at a zero byte and
          // an extra trailing byte.
          EXPECT_EQ(std::string(message, length), c.payload);
          EXPECT_EQ(static_cast<int32_t>(o.type), c.type);
          EXPECT_EQ(o.sendTs, c.expected_ts);
          request_id = 9;
          return 0;
        }));
    EXPECT_EQ(bridge().ReceivePacket(Request(1, UriMessagePublish, req.SerializeAsString())), 0);
    ::testing::Mock::VerifyAndClearExpectations(&client());
  }
}

// Unsubscribe leaves no pending entry, and its answer is ready as soon as the packet returns. The
// answer echoes a negative seqid, and the test expects connindex 0 even though the request carried
// 5.
TEST_F(MessageChannelTest, AcceptedUnsubscribeIsAnsweredOnceAtOnce) {
  MessageUnsubReq req;
  req.set_channel("room");
  Header request = Request(-3, UriMessageUnsubscribe, req.SerializeAsString());
  request.set_connindex(5);
  EXPECT_CALL(client(), unsubscribe(StrEq("room"))).WillOnce(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(request), 0);
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  h_.Drain();
  ASSERT_EQ(responses().size(), 1u);
  const Header& answer = responses()[0].header;
  EXPECT_EQ(answer.uri(), static_cast<int32_t>(UriMessageUnsubscribe));
  EXPECT_EQ(answer.seqid(), -3);
  EXPECT_EQ(answer.errcode(), 0);
  EXPECT_EQ(answer.connindex(), 0u);
  EXPECT_TRUE(answer.ack());
  EXPECT_TRUE(answer.message().empty());
}

// A payload that fails to parse stops each channel request before the SDK. Each request returns
// -999 with its own error line and sends no answer.
TEST_F(MessageChannelTest, UnparsableRequestsAreRefusedWithTheirOwnLine) {
  struct Case {
    int32_t uri;
    const char* line;
  };
  // Zero expected calls prove parsing is checked before any SDK call.
  EXPECT_CALL(client(), subscribe(_, _, _)).Times(0);
  EXPECT_CALL(client(), unsubscribe(_)).Times(0);
  EXPECT_CALL(client(), publish(_, _, _, _, _)).Times(0);
  for (const Case& c : {Case{UriMessageSubscribe, "fail to parse message subscribe request"},
                        Case{UriMessageUnsubscribe, "fail to parse message unsubscribe request"},
                        Case{UriMessagePublish, "fail to parse publish request"}}) {
    SCOPED_TRACE(c.line);
    logging::ScopedLogCapture capture;
    EXPECT_EQ(bridge().ReceivePacket(Request(5, c.uri, "\xff\xff")), -999);
    EXPECT_TRUE(HasLine(capture, kError, c.line));
  }
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

// Builds an SDK event on channel "room" with topic, publisher and string type set. message points
// into payload, so payload must outlive each use of the event.
zyn::IZynEventHandler::MessageEvent SdkEvent(zyn::ZYN_CHANNEL_TYPE channel_type, const std::string& payload) {
  zyn::IZynEventHandler::MessageEvent e;
  e.channelType = channel_type;
  e.messageType = zyn::ZYN_MESSAGE_TYPE_STRING;
  e.channelName = "room";
  e.channelTopic = "topic-a";
  e.message = payload.data();
  e.messageLength = payload.size();
  e.publisher = "bob";
  return e;
}

// A message-channel event becomes UriMessageEvent with seqid 0, errcode 0 and ack set. Comparing
// serialized bytes shows that no topic or other extra field is added.
TEST_F(MessageChannelTest, MessageOnAMessageChannelArrivesWholeWithoutTopic) {
  // Zero bytes at the start and in the middle check that the payload is copied by length.
  const std::string payload("\0x\0\0y", 5);
  FromSdkThread([&] { bridge().onMessageEvent(SdkEvent(zyn::ZYN_CHANNEL_TYPE_MESSAGE, payload)); });

  ASSERT_EQ(responses().size(), 1u);
  const Header& h = responses()[0].header;
  EXPECT_EQ(h.uri(), static_cast<int32_t>(UriMessageEvent));
  EXPECT_EQ(h.seqid(), 0);
  EXPECT_EQ(h.errcode(), 0);
  EXPECT_TRUE(h.ack());
  MessageEvent expected;
  expected.set_channel("room");
  expected.set_publisher("bob");
  expected.set_type(1);
  expected.set_message(payload);
  MessageEvent got;
  ASSERT_TRUE(got.ParseFromString(h.message()));
  EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString());
  EXPECT_TRUE(HasLine(capture_, kDebug, "on message event channel type : 0, message type : 1"));
}

// Stream-channel events go out as UriStreamEvent with the topic included, and the payload again
// keeps its leading zero byte.
TEST_F(MessageChannelTest, MessageOnAStreamChannelCarriesItsTopic) {
  const std::string payload("\0z", 2);
  FromSdkThread([&] { bridge().onMessageEvent(SdkEvent(zyn::ZYN_CHANNEL_TYPE_STREAM, payload)); });

  ASSERT_EQ(responses().size(), 1u);
  const Header& h = responses()[0].header;
  EXPECT_EQ(h.uri(), static_cast<int32_t>(UriStreamEvent));
  EXPECT_EQ(h.seqid(), 0);
  StreamMessageEvent expected;
  expected.set_channel("room");
  expected.set_type(1);
  expected.set_message(payload);
  expected.set_topic("topic-a");
  expected.set_publisher("bob");
  StreamMessageEvent got;
  ASSERT_TRUE(got.ParseFromString(h.message()));
  EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString());
}

// With every pointer left null, each channel type still pushes one event. Each parsed event
// serializes to nothing, so every field arrived empty or zero.
TEST_F(MessageChannelTest, NullTextsAndPayloadFromTheSdkArriveEmpty) {
  FromSdkThread([&] {
    for (auto type : {zyn::ZYN_CHANNEL_TYPE_MESSAGE, zyn::ZYN_CHANNEL_TYPE_STREAM}) {
      zyn::IZynEventHandler::MessageEvent e;
      e.channelType = type;
      e.messageLength = 4;  // with a null pointer there is nothing to read
      bridge().onMessageEvent(e);
    }
  });
  ASSERT_EQ(responses().size(), 2u);
  MessageEvent message;
  ASSERT_TRUE(message.ParseFromString(responses()[0].header.message()));
  // An empty serialization means no field was set, including message despite the nonzero length.
  EXPECT_EQ(message.SerializeAsString(), "");
  StreamMessageEvent stream;
  ASSERT_TRUE(stream.ParseFromString(responses()[1].header.message()));
  EXPECT_EQ(stream.SerializeAsString(), "");
}

// Type 5 matches neither handled case, so it is logged at debug and warning level but pushes
// nothing. The valid event after it still goes out, which shows a drop does not block later
// events.
TEST_F(MessageChannelTest, MessageOfAnUnknownChannelTypeIsLoggedAndDropped) {
  const std::string payload = "p";
  FromSdkThread([&] {
    bridge().onMessageEvent(SdkEvent(static_cast<zyn::ZYN_CHANNEL_TYPE>(5), payload));
    bridge().onMessageEvent(SdkEvent(zyn::ZYN_CHANNEL_TYPE_MESSAGE, payload));
  });
  ASSERT_EQ(responses().size(), 1u);
  EXPECT_EQ(responses()[0].header.uri(), static_cast<int32_t>(UriMessageEvent));
  EXPECT_TRUE(HasLine(capture_, kDebug, "on message event channel type : 5, message type : 1"));
  EXPECT_TRUE(HasLine(capture_, kWarning, "unknown channel type 5 of message event, drop it"));
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
