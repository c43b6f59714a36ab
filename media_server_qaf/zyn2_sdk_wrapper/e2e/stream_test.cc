// Stream channels and topics end to end: a wire client of the in-process
// server joins a stream channel and its topics while a second user of the
// same SDK service publishes to it and follows it.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-messages.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

namespace zyn = ::orvex::zyn;
using zyn_test::OnTopic;
using zyn_test::Parsed;

// Uri numbers as a client knows them.
constexpr int32_t kJoin = 4;
constexpr int32_t kLeave = 5;
constexpr int32_t kJoinTopic = 6;
constexpr int32_t kLeaveTopic = 7;
constexpr int32_t kPublishTopic = 8;
constexpr int32_t kStreamMessage = 9;
constexpr int32_t kTopicEvent = 10;
constexpr int32_t kSubscribeTopic = 11;
constexpr int32_t kUnsubscribeTopic = 12;
constexpr int32_t kSubscribedUsers = 13;
constexpr int32_t kWhoNow = 37;
constexpr int32_t kLogout = 101;
constexpr int32_t kConnectionState = 102;
constexpr int32_t kSetParams = 103;
// Not a uri: the state a ConnectionStateChangeEvent reports when the session is down.
constexpr int32_t kDisconnected = 1;

// The second user in the channel "news", publisher on its topic "live".
class Bob {
 public:
  Bob() : user_("bob") {}
  // Releases the channel object when createStreamChannel gave one, even if joining it failed.
  ~Bob() {
    if (channel_ != nullptr) channel_->release();
  }

  // True when bob has joined "news" and its topic "live".
  bool Enter() {
    if (!user_.LoggedIn()) return false;
    // The channel is kept in channel_ before any join so the destructor releases it on every path.
    channel_ = user_.client()->createStreamChannel("news");
    uint64_t join = 0;
    uint64_t join_topic = 0;
    // Each request waits for its own result by id before the next goes out; the first failing step
    // ends the chain and returns false.
    return channel_ != nullptr && channel_->join(zyn::JoinChannelOptions(), join) == 0 &&
           user_.handler().WaitForId(join) &&
           channel_->joinTopic("live", zyn::JoinTopicOptions(), join_topic) == 0 &&
           user_.handler().WaitForId(join_topic) && user_.Settle();
  }

  SdkUser& user() { return user_; }
  zyn::IStreamChannel* channel() { return channel_; }

 private:
  SdkUser user_;
  zyn::IStreamChannel* channel_ = nullptr;
};

using StreamEndToEndTest = WireClientTest;

TEST_F(StreamEndToEndTest, JoinSubscribeReceiveListLeave) {
  Bob bob;
  ASSERT_TRUE(bob.Enter());

  StreamJoinReq join;
  join.set_channel("news");
  // With presence set, the join is followed by a snapshot event of the channel's topics and their
  // publishers, here bob on live.
  join.set_presence(true);
  // Seq ids are written out by hand in this file, rising within each test or case.
  EXPECT_EQ(alice_.Call(2, kJoin, join).errcode(), 0);
  const StreamTopicEvent snapshot = Parsed<StreamTopicEvent>(alice_.TakeEvent(kTopicEvent));
  EXPECT_EQ(snapshot.type(), static_cast<int32_t>(TopicEventSnapshot));
  EXPECT_EQ(snapshot.channel(), "news");
  ASSERT_EQ(snapshot.infos_size(), 1);
  EXPECT_EQ(snapshot.infos(0).topic(), "live");
  ASSERT_EQ(snapshot.infos(0).publishers_size(), 1);
  EXPECT_EQ(snapshot.infos(0).publishers(0).userid(), "bob");

  // Alice publishes on her own topic "mine"; bob follows it below.
  StreamJoinTopicReq join_topic = OnTopic<StreamJoinTopicReq>("news", "mine");
  join_topic.set_meta("alice-meta");
  EXPECT_EQ(alice_.Call(3, kJoinTopic, join_topic).errcode(), 0);

  StreamSubTopicReq subscribe = OnTopic<StreamSubTopicReq>("news", "live");
  subscribe.add_userids("bob");
  // The answer lists, per user, whether the subscription took: bob in succeed, nobody in failed.
  const Header subscribed = alice_.Call(4, kSubscribeTopic, subscribe);
  EXPECT_EQ(subscribed.errcode(), 0);
  const StreamSubTopicResp sub_resp = Parsed<StreamSubTopicResp>(subscribed);
  EXPECT_EQ(sub_resp.channel(), "news");
  EXPECT_EQ(sub_resp.topic(), "live");
  ASSERT_EQ(sub_resp.succeed_size(), 1);
  EXPECT_EQ(sub_resp.succeed(0), "bob");
  EXPECT_EQ(sub_resp.failed_size(), 0);

  // 8 bytes with a NUL in the middle, so the test shows the payload isn't cut at the NUL on its
  // way to alice.
  const std::string payload("hi\0there", 8);
  ASSERT_EQ(bob.channel()->publishTopicMessage("live", payload.data(), payload.size(), zyn::PublishOptions()), 0);
  const StreamMessageEvent message = Parsed<StreamMessageEvent>(alice_.TakeEvent(kStreamMessage));
  EXPECT_EQ(message.channel(), "news");
  EXPECT_EQ(message.topic(), "live");
  EXPECT_EQ(message.publisher(), "bob");
  EXPECT_EQ(message.message(), payload);

  uint64_t bob_left = 0;
  // bob leaving his topic reaches alice as a leave event naming him and the topic.
  ASSERT_EQ(bob.channel()->leaveTopic("live", bob_left), 0);
  const StreamTopicEvent left = Parsed<StreamTopicEvent>(alice_.TakeEvent(kTopicEvent));
  EXPECT_EQ(left.type(), static_cast<int32_t>(TopicEventLeave));
  EXPECT_EQ(left.userid(), "bob");
  ASSERT_EQ(left.infos_size(), 1);
  EXPECT_EQ(left.infos(0).topic(), "live");

  // bob stays in alice's subscriber list for live after he left it.
  const Header listed = alice_.Call(5, kSubscribedUsers, OnTopic<StreamSubListReq>("news", "live"));
  EXPECT_EQ(listed.errcode(), 0);
  const StreamSubListResp list = Parsed<StreamSubListResp>(listed);
  EXPECT_EQ(list.channel(), "news");
  EXPECT_EQ(list.topic(), "live");
  ASSERT_EQ(list.userids_size(), 1);
  EXPECT_EQ(list.userids(0), "bob");

  // Bob follows alice on her topic and receives what she publishes.
  zyn::TopicOptions follow_alice;
  const char* alice_id = "alice";
  // users takes an array of user ids; here one, alice.
  follow_alice.users = &alice_id;
  follow_alice.userCount = 1;
  uint64_t bob_follows = 0;
  ASSERT_EQ(bob.channel()->subscribeTopic("mine", follow_alice, bob_follows), 0);
  ASSERT_TRUE(bob.user().handler().WaitForId(bob_follows));
  StreamMessageReq publish = OnTopic<StreamMessageReq>("news", "mine");
  // A leading NUL, 7 bytes, checks the binary payload reaches bob whole.
  publish.set_message(std::string("\0to bob", 7));
  EXPECT_EQ(alice_.Call(6, kPublishTopic, publish).errcode(), 0);
  ASSERT_TRUE(bob.user().handler().WaitForCount("onMessageEvent", 1));
  const auto received = bob.user().handler().Named("onMessageEvent");
  EXPECT_EQ(received.at(0).topic, "mine");
  EXPECT_EQ(received.at(0).user, "alice");
  EXPECT_EQ(received.at(0).text, std::string("\0to bob", 7));

  // Alice undoes her steps in reverse: the subscription, her topic, then the channel.
  EXPECT_EQ(alice_.Call(7, kUnsubscribeTopic, OnTopic<StreamUnsubTopicReq>("news", "live")).errcode(), 0);
  EXPECT_EQ(alice_.Call(8, kLeaveTopic, OnTopic<StreamLeaveTopicReq>("news", "mine")).errcode(), 0);
  StreamLeaveReq leave;
  leave.set_channel("news");
  EXPECT_EQ(alice_.Call(9, kLeave, leave).errcode(), 0);

  // The channel has left the table: nothing reaches the SDK any more.
  struct AfterLeave {
    int32_t uri;
    std::string message;
  };
  // Every stream request, a second leave among them, is replayed against the left channel.
  const AfterLeave after_leave[] = {
      {kLeave, leave.SerializeAsString()},
      {kJoinTopic, join_topic.SerializeAsString()},
      {kLeaveTopic, OnTopic<StreamLeaveTopicReq>("news", "mine").SerializeAsString()},
      {kPublishTopic, publish.SerializeAsString()},
      {kSubscribeTopic, subscribe.SerializeAsString()},
      {kUnsubscribeTopic, OnTopic<StreamUnsubTopicReq>("news", "live").SerializeAsString()},
      {kSubscribedUsers, OnTopic<StreamSubListReq>("news", "live").SerializeAsString()},
  };
  // Seq ids go on from 10 so no answer is mistaken for an earlier one.
  int64_t seq_id = 10;
  for (const AfterLeave& request : after_leave) {
    SCOPED_TRACE(request.uri);
    const Header answer = alice_.Call(seq_id++, request.uri, request.message);
    // 998 with no message is the answer for a channel not in the table, given without reaching the
    // SDK.
    EXPECT_EQ(answer.errcode(), 998);
    EXPECT_TRUE(answer.message().empty());
  }
}

TEST_F(StreamEndToEndTest, JoinSentWithALeaveInOneWriteKeepsTheChannel) {
  StreamJoinReq join;
  join.set_channel("s1");
  StreamLeaveReq leave;
  leave.set_channel("s1");
  ASSERT_EQ(alice_.Call(2, kJoin, join).errcode(), 0);

  // Both reach the SDK before the leave's result: the leave is accepted
  // first, the join after it.
  ASSERT_TRUE(
      alice_.client().SendRaw(EncodeCommonReq(MakeRequest(3, kLeave, leave.SerializeAsString()).SerializeAsString()) +
                              EncodeCommonReq(MakeRequest(4, kJoin, join.SerializeAsString()).SerializeAsString())));
  EXPECT_EQ(alice_.AnswerTo(3, kLeave).errcode(), 0);
  EXPECT_EQ(alice_.AnswerTo(4, kJoin).errcode(), 0);

  PresenceWhoNowReq who;
  who.set_channel("s1");
  who.set_channeltype(zyn::ZYN_CHANNEL_TYPE_STREAM);
  who.set_withuserid(true);
  // Who-now on s1 as a stream channel lists alice alone, so she is still in it.
  const PresenceWhoNowResp present = Parsed<PresenceWhoNowResp>(alice_.Call(5, kWhoNow, who));
  ASSERT_EQ(present.users_size(), 1);
  EXPECT_EQ(present.users(0).userid(), "alice");
  // The channel is still in the table: a topic join on it goes through.
  EXPECT_EQ(alice_.Call(6, kJoinTopic, OnTopic<StreamJoinTopicReq>("s1", "t")).errcode(), 0);

  // A leave after the last join does free the channel.
  EXPECT_EQ(alice_.Call(7, kLeave, leave).errcode(), 0);
  // 998: the table no longer holds s1.
  EXPECT_EQ(alice_.Call(8, kJoinTopic, OnTopic<StreamJoinTopicReq>("s1", "t")).errcode(), 998);
}

// The table follows the joins the SDK accepted, not their results: after a
// failed join the channel's requests reach the SDK, which refuses them as not
// joined (3), until a join of it succeeds.
TEST_F(StreamEndToEndTest, AJoinWhoseResultFailedKeepsTheChannelForTheSdkToRefuse) {
  SetParamsReq rule;
  // A params rule sets the result of every join to 7 until it is set back to 0.
  rule.set_params(R"({"sim.result": {"join": 7}})");
  ASSERT_EQ(alice_.Call(2, kSetParams, rule).errcode(), 0);
  StreamJoinReq join;
  join.set_channel("s1");
  StreamLeaveReq leave;
  leave.set_channel("s1");
  // The join's failed result comes back to alice as its errcode.
  EXPECT_EQ(alice_.Call(3, kJoin, join).errcode(), 7);
  // s1 stayed in the table, so both requests reach the SDK and get 3.
  EXPECT_EQ(alice_.Call(4, kJoinTopic, OnTopic<StreamJoinTopicReq>("s1", "t")).errcode(), 3);
  EXPECT_EQ(alice_.Call(5, kLeave, leave).errcode(), 3);

  rule.set_params(R"({"sim.result": {"join": 0}})");
  ASSERT_EQ(alice_.Call(6, kSetParams, rule).errcode(), 0);
  // Once a join succeeds, topic join and leave work, and the leave frees s1.
  EXPECT_EQ(alice_.Call(7, kJoin, join).errcode(), 0);
  EXPECT_EQ(alice_.Call(8, kJoinTopic, OnTopic<StreamJoinTopicReq>("s1", "t")).errcode(), 0);
  EXPECT_EQ(alice_.Call(9, kLeave, leave).errcode(), 0);
}

// Whatever ends the SDK's session ends its stream channels: a logout, a login
// while logged in, and a login whose initialize the SDK refuses.
TEST_F(StreamEndToEndTest, EndOfTheSessionEndsEveryStreamChannelAndAJoinAfterTheNextLoginWorks) {
  // Each case ends alice's session its own way; captureless lambdas fill the function pointer.
  struct Case {
    const char* name;
    void (*end)(WireSession& alice);
  };
  const Case cases[] = {
      {"a logout, then a login",
       [](WireSession& alice) {
         // The logout's answer is followed by a disconnected state event; a new login follows.
         ASSERT_EQ(alice.Call(4, kLogout).errcode(), 0);
         EXPECT_EQ(Parsed<ConnectionStateChangeEvent>(alice.TakeEvent(kConnectionState)).state(), kDisconnected);
         alice.LoginOk("alice");
       }},
      {"a login while logged in",
       [](WireSession& alice) {
         // A second login on a live session, with the same seq id the other cases use.
         ASSERT_EQ(alice.Login(4, "alice").errcode(), 0);
         // DISCONNECTED, CONNECTING, CONNECTED.
         EXPECT_EQ(Parsed<ConnectionStateChangeEvent>(alice.TakeEvent(kConnectionState)).state(), kDisconnected);
         // The two state events after DISCONNECTED are taken off and not checked.
         for (int i = 0; i < 2; ++i) alice.TakeEvent(kConnectionState);
       }},
      {"a login whose initialize is refused, then a login",
       [](WireSession& alice) {
         // An empty user id makes the login fail with 1; the session that held s1 is gone all the
         // same.
         EXPECT_EQ(alice.Login(4, "").errcode(), 1);
         alice.LoginOk("alice");
       }},
  };
  StreamJoinReq join;
  join.set_channel("s1");
  StreamLeaveReq leave;
  leave.set_channel("s1");
  // Each case reuses seq ids 2 to 9, starting from a session with no stream channel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(alice_.Call(2, kJoin, join).errcode(), 0);
    ASSERT_EQ(alice_.Call(3, kJoinTopic, OnTopic<StreamJoinTopicReq>("s1", "t")).errcode(), 0);
    c.end(alice_);
    // Events left from the session change are dropped so the next checks and case start from none.
    alice_.events().clear();

    // The channel went with the session: no stale object answers for it.
    EXPECT_EQ(alice_.Call(5, kJoinTopic, OnTopic<StreamJoinTopicReq>("s1", "t")).errcode(), 998);
    EXPECT_EQ(alice_.Call(6, kLeave, leave).errcode(), 998);
    // A fresh join of s1 in the new session works, and its leave frees it for the next case.
    EXPECT_EQ(alice_.Call(7, kJoin, join).errcode(), 0);
    EXPECT_EQ(alice_.Call(8, kJoinTopic, OnTopic<StreamJoinTopicReq>("s1", "t")).errcode(), 0);
    EXPECT_EQ(alice_.Call(9, kLeave, leave).errcode(), 0);
    alice_.events().clear();
  }
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
