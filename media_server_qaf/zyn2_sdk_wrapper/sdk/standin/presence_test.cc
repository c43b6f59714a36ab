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

// Each presence event as "type publisher state..." or, for a snapshot,
// "0 user{state} ...".
std::vector<std::string> PresenceEvents(const User& user) {
  std::vector<std::string> events;
  for (const Record& record : user.handler.Named("onPresenceEvent")) {
    std::string text = std::to_string(record.code);
    if (record.code == ZYN_PRESENCE_EVENT_TYPE_SNAPSHOT) {
      // For a snapshot, the record's extra field holds one "user{key=value...}" entry per present
      // user.
      for (const std::string& present : record.extra) text += " " + present;
    } else {
      // Other events give the publishing user, then its state items as key=value.
      text += " " + record.user;
      for (const std::string& item : record.list) text += " " + item;
    }
    events.push_back(text);
  }
  return events;
}

class PresenceTest : public SdkTest {
 protected:
  static Record Await(User& user, uint64_t id) {
    EXPECT_TRUE(user.handler.WaitForId(id));
    return user.handler.ById(id);
  }

  static OPERATION_ERROR_CODE SetState(User& user, const char* channel, const char* key,
                                       const char* value) {
    StateItem item;
    item.key = key;
    item.value = value;
    uint64_t id = 0;
    // Sets exactly one item on the message channel and returns the result code, awaited by id.
    EXPECT_EQ(0, user.client->getPresence()->setState(channel, ZYN_CHANNEL_TYPE_MESSAGE, &item, 1, id));
    return static_cast<OPERATION_ERROR_CODE>(Await(user, id).code);
  }

  static Record WhoNow(User& user, const char* channel, bool withUserId, bool withState) {
    PresenceOptions options;
    options.withUserId = withUserId;
    options.withState = withState;
    uint64_t id = 0;
    EXPECT_EQ(0, user.client->getPresence()->whoNow(channel, ZYN_CHANNEL_TYPE_MESSAGE, options, id));
    return Await(user, id);
  }
};

TEST_F(PresenceTest, JoinStateAndLeaveEventsBetweenTwoUsers) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  Subscribe(alice, "room");
  Subscribe(bob, "room");
  ASSERT_EQ(OPERATION_ERROR_OK, SetState(bob, "room", "mood", "calm"));

  uint64_t id = 0;
  ASSERT_EQ(0, alice.client->getPresence()->getState("room", ZYN_CHANNEL_TYPE_MESSAGE, "bob", id));
  const Record state = Await(alice, id);
  EXPECT_EQ(OPERATION_ERROR_OK, state.code);
  EXPECT_EQ("bob", state.user);
  EXPECT_THAT(state.list, ElementsAre("mood=calm"));

  const char* keys[] = {"mood"};
  ASSERT_EQ(0, bob.client->getPresence()->removeState("room", ZYN_CHANNEL_TYPE_MESSAGE, keys, 1, id));
  EXPECT_EQ(OPERATION_ERROR_OK, Await(bob, id).code);
  ASSERT_EQ(0, bob.client->unsubscribe("room"));
  Sync(alice);
  Sync(bob);
  // Alice subscribed first, so her snapshot shows only herself. She then gets one event for each
  // of bob's arrival, state set, state removal and unsubscribe. The state event carries mood=calm,
  // and the later ones carry none.
  EXPECT_THAT(PresenceEvents(alice), ElementsAre("0 alice{}", "2 bob", "5 bob mood=calm", "5 bob", "3 bob"));
  // Bob's snapshot already lists both users, sorted.
  EXPECT_THAT(PresenceEvents(bob), ElementsAre("0 alice{} bob{}"));

  ASSERT_EQ(0, alice.client->getPresence()->getState("room", ZYN_CHANNEL_TYPE_MESSAGE, "bob", id));
  const Record gone = Await(alice, id);
  // Once bob has left, getState fails but still names him, with no state.
  EXPECT_EQ(OPERATION_ERROR_USER_NOT_EXIST, gone.code);
  EXPECT_EQ("bob", gone.user);
  EXPECT_THAT(gone.list, IsEmpty());
}

TEST_F(PresenceTest, OnlyMembersThatAskedForPresenceAreTold) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  SubscribeOptions quiet;
  quiet.withPresence = false;
  Subscribe(alice, "room", quiet);
  Subscribe(bob, "room");
  Sync(alice);
  // Alice subscribed without presence hears nothing of bob's arrival, yet whoNow still counts both
  // members.
  EXPECT_THAT(PresenceEvents(alice), IsEmpty());
  EXPECT_EQ(2, WhoNow(alice, "room", true, false).detail);
}

TEST_F(PresenceTest, WhoNowListsPresentUsersSortedWithStatesOnRequest) {
  User& carol = LoggedIn("carol");
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  for (User* user : {&carol, &alice, &bob}) Subscribe(*user, "room");
  ASSERT_EQ(OPERATION_ERROR_OK, SetState(bob, "room", "k", "v"));

  Record all = WhoNow(alice, "room", true, true);
  // The users subscribed in the order carol, alice, bob, yet come back sorted, each with its own
  // state.
  EXPECT_THAT(all.list, ElementsAre("alice{}", "bob{k=v}", "carol{}"));
  EXPECT_EQ(3, all.detail);
  // The unused fourth argument of the whoNow result is null.
  EXPECT_EQ("(null)", all.text);
  EXPECT_THAT(WhoNow(alice, "room", true, false).list, ElementsAre("alice{}", "bob{}", "carol{}"));
  Record countOnly = WhoNow(alice, "room", false, false);
  EXPECT_THAT(countOnly.list, IsEmpty());
  // Without ids the list is empty, but the count stays 3.
  EXPECT_EQ(3, countOnly.detail);
  Record nobody = WhoNow(alice, "empty", true, true);
  EXPECT_THAT(nobody.list, IsEmpty());
  // A channel nobody joined reports count 0, not an error.
  EXPECT_EQ(0, nobody.detail);
}

TEST_F(PresenceTest, WhereNowListsTheChannelsOfAUser) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  Subscribe(alice, "room");
  Join(alice, "stage");
  uint64_t id = 0;
  ASSERT_EQ(0, bob.client->getPresence()->whereNow("alice", id));
  // Both the subscribed message channel and the joined stream channel are listed.
  EXPECT_THAT(Await(bob, id).list, ElementsAre("0:room", "1:stage"));
  ASSERT_EQ(0, bob.client->getPresence()->whereNow("nobody", id));
  // An unknown user yields an empty list, not a failure.
  EXPECT_THAT(Await(bob, id).list, IsEmpty());
}

TEST_F(PresenceTest, StateNeedsTheCallerPresent) {
  User& alice = LoggedIn("alice");
  EXPECT_EQ(OPERATION_ERROR_USER_NOT_EXIST, SetState(alice, "room", "k", "v"));
  uint64_t id = 0;
  // A null key array with count 0 is accepted, and the call still fails because alice is in no
  // channel.
  ASSERT_EQ(0, alice.client->getPresence()->removeState("room", ZYN_CHANNEL_TYPE_MESSAGE, nullptr, 0, id));
  EXPECT_EQ(OPERATION_ERROR_USER_NOT_EXIST, Await(alice, id).code);
}

TEST_F(PresenceTest, LogoutLeavesEveryChannelAndForgetsTheState) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  for (const char* channel : {"one", "two"}) {
    Subscribe(alice, channel);
    Subscribe(bob, channel);
  }
  ASSERT_EQ(OPERATION_ERROR_OK, SetState(bob, "one", "k", "v"));
  Settle(alice);
  ASSERT_EQ(0, bob.client->logout());
  ASSERT_EQ(0, bob.client->login("token"));
  Subscribe(bob, "one");
  Sync(alice);
  std::vector<std::string> leaves;
  for (const Record& record : alice.handler.Named("onPresenceEvent")) {
    leaves.push_back(std::to_string(record.code) + " " + record.channel + " " + record.user);
  }
  // Bob's logout sends alice one leave per channel, and his new subscribe sends a fresh join of
  // "one".
  EXPECT_THAT(leaves, ElementsAre("3 one bob", "3 two bob", "2 one bob"));
  uint64_t id = 0;
  ASSERT_EQ(0, alice.client->getPresence()->getState("one", ZYN_CHANNEL_TYPE_MESSAGE, "bob", id));
  // The state bob set before logging out is gone after he subscribes again.
  EXPECT_THAT(Await(alice, id).list, IsEmpty());
}

}  // namespace
}  // namespace sdk_test
}  // namespace zyn
}  // namespace orvex
