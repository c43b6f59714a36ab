// Presence end to end: a wire client and a second user of the same SDK
// service see each other in a channel, find each other's channels and read
// and change each other's state, with the presence events that follow.
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-messages.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

namespace zyn = ::orvex::zyn;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using zyn_test::Parsed;

// Uri numbers as a client knows them.
constexpr int32_t kSubscribe = 0;
constexpr int32_t kWhereNow = 36;
constexpr int32_t kWhoNow = 37;
constexpr int32_t kSetState = 38;
constexpr int32_t kGetState = 39;
constexpr int32_t kRemoveState = 40;
constexpr int32_t kPresenceEvent = 41;

// Presence event types as the client receives them.
constexpr int32_t kSnapshot = 0;
constexpr int32_t kRemoteJoin = 2;
constexpr int32_t kStateChanged = 5;

constexpr int32_t kUserNotExist = 5;

// A user's state as "user{k=v,...}", the way the SDK's test handler writes it.
std::string Describe(const UserState& user) {
  std::string text = user.userid() + "{";
  for (int i = 0; i < user.items_size(); ++i) {
    text += (i ? "," : "") + user.items(i).key() + "=" + user.items(i).value();
  }
  return text + "}";
}

std::vector<std::string> Items(const google::protobuf::RepeatedPtrField<UserStateItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.key() + "=" + item.value());
  return out;
}

class PresenceE2eTest : public WireClientTest {
 protected:
  // Alice, the wire client, subscribes to `channel`.
  void Subscribe(int64_t seq_id, const std::string& channel, bool presence) {
    MessageSubReq sub;
    sub.set_channel(channel);
    sub.set_message(true);
    sub.set_presence(presence);
    ASSERT_EQ(alice_.Call(seq_id, kSubscribe, sub).errcode(), 0);
  }

  PresenceEvent TakePresenceEvent() { return Parsed<PresenceEvent>(alice_.TakeEvent(kPresenceEvent)); }

  PresenceWhoNowResp WhoNow(int64_t seq_id) {
    PresenceWhoNowReq req;
    req.set_channel("room");
    req.set_withuserid(true);
    req.set_withstate(true);
    const Header answer = alice_.Call(seq_id, kWhoNow, req);
    EXPECT_EQ(answer.errcode(), 0);
    return Parsed<PresenceWhoNowResp>(answer);
  }

  Header GetState(int64_t seq_id, const std::string& user) {
    PresenceGetStateReq req;
    req.set_channel("room");
    req.set_userid(user);
    return alice_.Call(seq_id, kGetState, req);
  }
};

TEST_F(PresenceE2eTest, TwoUsersSeeEachOtherAndEachOthersState) {
  Subscribe(2, "room", true);
  Subscribe(3, "lobby", false);
  const PresenceEvent snapshot = TakePresenceEvent();
  EXPECT_EQ(snapshot.eventtype(), kSnapshot);
  EXPECT_EQ(snapshot.channel(), "room");
  ASSERT_EQ(snapshot.snapshot_size(), 1);
  EXPECT_EQ(Describe(snapshot.snapshot(0)), "alice{}");

  SdkUser bob("bob");
  ASSERT_TRUE(bob.LoggedIn());
  zyn::SubscribeOptions options;
  options.withPresence = true;
  uint64_t id = 0;
  ASSERT_EQ(bob.client()->subscribe("room", options, id), 0);
  ASSERT_TRUE(bob.handler().WaitForId(id));
  const PresenceEvent joined = TakePresenceEvent();
  EXPECT_EQ(joined.eventtype(), kRemoteJoin);
  EXPECT_EQ(joined.publisher(), "bob");
  ASSERT_TRUE(bob.Settle());

  // Who-now lists both, sorted, with the request's channel.
  PresenceWhoNowResp who = WhoNow(4);
  EXPECT_EQ(who.channel(), "room");
  EXPECT_EQ(who.channeltype(), 0);
  EXPECT_EQ(who.count(), 2);
  ASSERT_EQ(who.users_size(), 2);
  EXPECT_EQ(Describe(who.users(0)), "alice{}");
  EXPECT_EQ(Describe(who.users(1)), "bob{}");

  // Where-now lists both of alice's channels and names her.
  PresenceWhereNowReq where_req;
  where_req.set_userid("alice");
  const Header where_answer = alice_.Call(5, kWhereNow, where_req);
  EXPECT_EQ(where_answer.errcode(), 0);
  const PresenceWhereNowResp where = Parsed<PresenceWhereNowResp>(where_answer);
  EXPECT_EQ(where.userid(), "alice");
  std::vector<std::string> channels;
  for (const auto& c : where.channels()) channels.push_back(c.channel() + "/" + std::to_string(c.channeltype()));
  EXPECT_THAT(channels, UnorderedElementsAre("room/0", "lobby/0"));

  // Bob's state reaches alice as an event and through get-state.
  zyn::StateItem mood;
  mood.key = "mood";
  mood.value = "happy";
  ASSERT_EQ(bob.client()->getPresence()->setState("room", zyn::ZYN_CHANNEL_TYPE_MESSAGE, &mood, 1, id), 0);
  ASSERT_TRUE(bob.handler().WaitForId(id));
  EXPECT_EQ(bob.handler().ById(id).code, 0);
  const PresenceEvent changed = TakePresenceEvent();
  EXPECT_EQ(changed.eventtype(), kStateChanged);
  EXPECT_EQ(changed.channel(), "room");
  EXPECT_EQ(changed.publisher(), "bob");
  EXPECT_THAT(Items(changed.items()), ElementsAre("mood=happy"));
  const Header got = GetState(6, "bob");
  EXPECT_EQ(got.errcode(), 0);
  const PresenceGetStateResp bob_state = Parsed<PresenceGetStateResp>(got);
  EXPECT_EQ(bob_state.channel(), "room");
  EXPECT_EQ(bob_state.userid(), "bob");
  EXPECT_THAT(Items(bob_state.items()), ElementsAre("mood=happy"));

  // Alice's state reaches bob as an event, and who-now shows both states.
  PresenceSetStateReq set;
  set.set_channel("room");
  UserStateItem* seat = set.add_items();
  seat->set_key("seat");
  seat->set_value("3");
  const Header set_answer = alice_.Call(7, kSetState, set);
  EXPECT_EQ(set_answer.errcode(), 0);
  EXPECT_TRUE(set_answer.message().empty());
  ASSERT_TRUE(bob.handler().WaitForCount("onPresenceEvent", 1));
  const auto bob_events = bob.handler().Named("onPresenceEvent");
  EXPECT_EQ(bob_events[0].code, kStateChanged);
  EXPECT_EQ(bob_events[0].user, "alice");
  EXPECT_THAT(bob_events[0].list, ElementsAre("seat=3"));
  who = WhoNow(8);
  ASSERT_EQ(who.users_size(), 2);
  EXPECT_EQ(Describe(who.users(0)), "alice{seat=3}");
  EXPECT_EQ(Describe(who.users(1)), "bob{mood=happy}");

  // Removing it tells bob again, now with no items.
  PresenceRemoveStateReq remove;
  remove.set_channel("room");
  remove.add_keys("seat");
  const Header remove_answer = alice_.Call(9, kRemoveState, remove);
  EXPECT_EQ(remove_answer.errcode(), 0);
  EXPECT_TRUE(remove_answer.message().empty());
  ASSERT_TRUE(bob.handler().WaitForCount("onPresenceEvent", 2));
  const auto after_remove = bob.handler().Named("onPresenceEvent")[1];
  EXPECT_EQ(after_remove.code, kStateChanged);
  EXPECT_TRUE(after_remove.list.empty());
}

TEST_F(PresenceE2eTest, GetStateOfAnAbsentUserFailsButNamesTheChannel) {
  Subscribe(2, "room", false);
  const Header got = GetState(3, "carol");
  EXPECT_EQ(got.errcode(), kUserNotExist);
  const PresenceGetStateResp state = Parsed<PresenceGetStateResp>(got);
  EXPECT_EQ(state.channel(), "room");
  EXPECT_EQ(state.userid(), "carol");
  EXPECT_EQ(state.items_size(), 0);
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
