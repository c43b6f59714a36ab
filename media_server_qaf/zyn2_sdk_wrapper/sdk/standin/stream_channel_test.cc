#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IOrvexZynClient.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/sdk_fixture.h"

namespace orvex {
namespace zyn {
namespace sdk_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StreamChannelTest : public SdkTest {
 protected:
  static void JoinTopic(User& user, IStreamChannel* channel, const char* topic,
                        const char* meta = "") {
    JoinTopicOptions options;
    options.meta = meta;
    uint64_t id = 0;
    ASSERT_EQ(0, channel->joinTopic(topic, options, id));
    ASSERT_TRUE(user.handler.WaitForId(id));
  }

  static void Follow(User& user, IStreamChannel* channel, const char* topic,
                     std::vector<const char*> publishers) {
    TopicOptions options;
    // The options borrow the vector parameter's array, which lives until the helper returns.
    options.users = publishers.data();
    options.userCount = publishers.size();
    uint64_t id = 0;
    ASSERT_EQ(0, channel->subscribeTopic(topic, options, id));
    ASSERT_TRUE(user.handler.WaitForId(id));
  }

  static std::vector<std::string> Followed(IStreamChannel* channel, const char* topic) {
    UserList list;
    EXPECT_EQ(0, channel->getSubscribedUserList(topic, &list));
    std::vector<std::string> users;
    // The strings are copied because the list points into the channel's own storage, which the
    // next getSubscribedUserList call replaces.
    for (size_t i = 0; i < list.userCount; ++i) users.push_back(list.users[i]);
    return users;
  }
};

TEST_F(StreamChannelTest, JoinAndLeaveReportTheirResults) {
  User& alice = LoggedIn("alice");
  IStreamChannel* channel = alice.client->createStreamChannel("stream");
  uint64_t joined = 0;
  ASSERT_EQ(0, channel->join(JoinChannelOptions(), joined));
  uint64_t left = 0;
  ASSERT_EQ(0, channel->leave(left));
  // Only the leave id is waited for. The expected name order has the join result and the presence
  // and topic events recorded ahead of it.
  ASSERT_TRUE(alice.handler.WaitForId(left));
  const Record join = alice.handler.ById(joined);
  EXPECT_EQ("onJoinResult", join.name);
  EXPECT_EQ("stream", join.channel);
  EXPECT_EQ("alice", join.user);
  EXPECT_EQ(ZYN_CHANNEL_ERROR_OK, join.code);
  EXPECT_THAT(alice.handler.Names(),
              ElementsAre("onJoinResult", "onPresenceEvent", "onTopicEvent", "onLeaveResult"));
  EXPECT_EQ(ZYN_CHANNEL_ERROR_OK, alice.handler.ById(left).code);
  uint64_t id = 0;
  // After leaving, the membership check refuses topic calls.
  EXPECT_EQ(ZYN_REFUSAL_NOT_JOINED, channel->joinTopic("topic", JoinTopicOptions(), id));
  EXPECT_EQ(0, channel->release());
}

TEST_F(StreamChannelTest, TopicMessageReachesOnlySubscribersOfItsPublisher) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  User& carol = LoggedIn("carol");
  IStreamChannel* aliceChannel = Join(alice, "stream");
  IStreamChannel* bobChannel = Join(bob, "stream");
  IStreamChannel* carolChannel = Join(carol, "stream");
  JoinTopic(alice, aliceChannel, "topic");
  JoinTopic(bob, bobChannel, "topic");
  // Carol follows alice and bob follows himself, so alice's message should reach only carol and
  // bob's only bob. Alice follows nobody and gets nothing.
  Follow(carol, carolChannel, "topic", {"alice"});
  Follow(bob, bobChannel, "topic", {"bob"});
  // Three bytes with a zero in the middle, checking that publish keeps the given length rather
  // than stopping at the zero.
  const std::string payload("a\0b", 3);
  PublishOptions options;
  options.type = ZYN_MESSAGE_TYPE_STRING;
  ASSERT_EQ(0, aliceChannel->publishTopicMessage("topic", payload.data(), payload.size(), options));
  ASSERT_EQ(0, bobChannel->publishTopicMessage("topic", "from-bob", 8, PublishOptions()));
  // A topic never joined is refused.
  EXPECT_EQ(ZYN_REFUSAL_TOPIC_NOT_JOINED,
            aliceChannel->publishTopicMessage("other", "x", 1, PublishOptions()));
  for (User* user : {&alice, &bob, &carol}) {
    uint64_t probe = 0;
    // Each user waits for a whereNow result posted after the messages before the message records
    // are read.
    ASSERT_EQ(0, user->client->getPresence()->whereNow("alice", probe));
    ASSERT_TRUE(user->handler.WaitForId(probe));
  }
  EXPECT_THAT(Texts(alice, "onMessageEvent"), IsEmpty());
  EXPECT_THAT(Texts(bob, "onMessageEvent"), ElementsAre("from-bob"));
  ASSERT_THAT(Texts(carol, "onMessageEvent"), ElementsAre(payload));
  const Record message = carol.handler.Named("onMessageEvent")[0];
  // The record keeps the channel type in detail and the message type in code.
  EXPECT_EQ(ZYN_CHANNEL_TYPE_STREAM, message.detail);
  EXPECT_EQ(ZYN_MESSAGE_TYPE_STRING, message.code);
  EXPECT_EQ("stream", message.channel);
  EXPECT_EQ("topic", message.topic);
  EXPECT_EQ("alice", message.user);
}

TEST_F(StreamChannelTest, TopicCallsNeedTheTopicJoined) {
  User& alice = LoggedIn("alice");
  IStreamChannel* channel = Join(alice, "stream");
  // Refused calls must leave this value as it was.
  uint64_t id = 777;
  EXPECT_EQ(ZYN_REFUSAL_TOPIC_NOT_JOINED, channel->publishTopicMessage("topic", "x", 1, PublishOptions()));
  EXPECT_EQ(ZYN_REFUSAL_TOPIC_NOT_JOINED, channel->leaveTopic("topic", id));
  EXPECT_EQ(ZYN_REFUSAL_INVALID_ARGUMENT, channel->joinTopic("", JoinTopicOptions(), id));
  EXPECT_EQ(777u, id);
  JoinTopic(alice, channel, "topic", "meta");
  // A null message with length 0 is accepted.
  EXPECT_EQ(0, channel->publishTopicMessage("topic", nullptr, 0, PublishOptions()));
  ASSERT_EQ(0, channel->leaveTopic("topic", id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  const Record left = alice.handler.ById(id);
  EXPECT_EQ("onLeaveTopicResult", left.name);
  EXPECT_EQ("topic", left.topic);
  // The meta given at joinTopic comes back in the leave result.
  EXPECT_EQ("meta", left.text);
  EXPECT_EQ(ZYN_REFUSAL_TOPIC_NOT_JOINED, channel->publishTopicMessage("topic", "x", 1, PublishOptions()));
}

TEST_F(StreamChannelTest, SubscribeTopicReportsTheUsersAndTheListFollowsThem) {
  User& alice = LoggedIn("alice");
  IStreamChannel* channel = Join(alice, "stream");
  // The empty id should fail while the other two succeed.
  std::vector<const char*> publishers{"bob", "alice", ""};
  TopicOptions options;
  options.users = publishers.data();
  options.userCount = publishers.size();
  uint64_t id = 0;
  ASSERT_EQ(0, channel->subscribeTopic("topic", options, id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  const Record result = alice.handler.ById(id);
  EXPECT_EQ("onSubscribeTopicResult", result.name);
  EXPECT_EQ("topic", result.topic);
  // Succeeded users keep request order, but the list read back below is sorted.
  EXPECT_THAT(result.list, ElementsAre("bob", "alice"));
  EXPECT_THAT(result.extra, ElementsAre(""));
  EXPECT_THAT(Followed(channel, "topic"), ElementsAre("alice", "bob"));
  // A topic never subscribed gives an empty list.
  EXPECT_THAT(Followed(channel, "elsewhere"), IsEmpty());

  options.users = publishers.data();
  // Only the first entry, "bob", is unsubscribed.
  options.userCount = 1;
  ASSERT_EQ(0, channel->unsubscribeTopic("topic", options));
  EXPECT_THAT(Followed(channel, "topic"), ElementsAre("alice"));
  options.users = nullptr;
  // A null array with a nonzero count is malformed.
  options.userCount = 2;
  EXPECT_EQ(ZYN_REFUSAL_INVALID_ARGUMENT, channel->subscribeTopic("topic", options, id));
  EXPECT_EQ(ZYN_REFUSAL_INVALID_ARGUMENT, channel->getSubscribedUserList("topic", nullptr));
}

// Each topic event as "type user topic:publisher=meta,...".
std::vector<std::string> TopicEvents(const User& user) {
  std::vector<std::string> events;
  for (const Record& record : user.handler.Named("onTopicEvent")) {
    std::string text = std::to_string(record.code) + " " + record.user;
    for (const std::string& topic : record.list) text += " " + topic;
    events.push_back(text);
  }
  return events;
}

TEST_F(StreamChannelTest, MembersSeeSnapshotsAndOtherUsersJoiningAndLeavingTopics) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  IStreamChannel* aliceChannel = Join(alice, "stream");
  Join(bob, "stream");
  Settle(alice);
  Settle(bob);
  JoinTopic(alice, aliceChannel, "topic", "m1");
  uint64_t id = 0;
  ASSERT_EQ(0, aliceChannel->leaveTopic("topic", id));
  JoinTopic(alice, aliceChannel, "topic", "m2");
  User& carol = LoggedIn("carol");
  Join(carol, "stream");
  ASSERT_EQ(0, aliceChannel->leave(id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  Sync(bob);
  Sync(carol);
  // NotifyTopic skips members with the acting user's id, so alice hears none of her own topic
  // joins and leaves.
  EXPECT_THAT(TopicEvents(alice), IsEmpty());
  // Bob sees alice join with m1, leave with m1, join with m2, and then leave with m2 when she
  // leaves the channel.
  EXPECT_THAT(TopicEvents(bob), ElementsAre("1 alice topic:alice=m1", "2 alice topic:alice=m1",
                                            "1 alice topic:alice=m2", "2 alice topic:alice=m2"));
  // Carol joins after alice rejoined with m2. She first gets an event carrying her own id with
  // alice as publisher with m2, then alice's leave.
  EXPECT_THAT(TopicEvents(carol), ElementsAre("0 carol topic:alice=m2", "2 alice topic:alice=m2"));
}

TEST_F(StreamChannelTest, ObjectsOfOneNameShareTheMembership) {
  User& alice = LoggedIn("alice");
  IStreamChannel* first = Join(alice, "stream");
  // A second handle on the same name that never calls join.
  IStreamChannel* second = alice.client->createStreamChannel("stream");
  ASSERT_NE(first, second);
  // Releasing one handle does not end the membership, which belongs to the client and name. The
  // never-joined second handle therefore passes the membership checks.
  EXPECT_EQ(0, first->release());
  uint64_t id = 0;
  EXPECT_EQ(0, second->joinTopic("topic", JoinTopicOptions(), id));
  EXPECT_EQ(0, second->renewToken("fresh"));
}

}  // namespace
}  // namespace sdk_test
}  // namespace zyn
}  // namespace orvex
