// Presence of the bridge object against the SDK double: request arguments,
// the answers built from the five results, and the presence events.
#include <cstdint>
#include <string>
#include <utility>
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
using ::testing::ElementsAre;

// Fixture that points the bridge's presence interface at presence_ before each test. Because
// presence_ is a StrictMock, any SDK call without a matching EXPECT_CALL fails the test.
class PresenceTest : public zyn_test::BridgeTest {
 protected:
  void SetUp() override { Peer::SetPresence(bridge(), &presence_); }

  StrictMock<MockZynPresence> presence_;
};

// Builds an SDK state item from two texts. Item(nullptr, nullptr) is used further down to feed
// null texts to the bridge.
zyn::StateItem Item(const char* key, const char* value) {
  zyn::StateItem item;
  item.key = key;
  item.value = value;
  return item;
}

// The returned user points into items' buffer, so items must outlive it. An empty vector gives a
// null list with count 0, which lets the tests cover the null-list case.
zyn::UserState SdkUser(const char* user_id, const std::vector<zyn::StateItem>& items) {
  zyn::UserState user;
  user.userId = user_id;
  user.states = items.empty() ? nullptr : items.data();
  user.statesCount = items.size();
  return user;
}

// Builds the wire form of a user with its items in the given order. With an empty id it serves
// only to build a repeated items field that is copied into other messages.
UserState WireUser(const std::string& user_id, const std::vector<std::pair<std::string, std::string>>& items) {
  UserState user;
  user.set_userid(user_id);
  for (const auto& kv : items) {
    UserStateItem* item = user.add_items();
    item->set_key(kv.first);
    item->set_value(kv.second);
  }
  return user;
}

// For each case, the mock checks the options, then hands back id as the SDK request id. The bridge
// must then hold the original request under that id, byte for byte. The ids run 10, 11, 12, so no
// case collides with the one before.
TEST_F(PresenceTest, WhoNowTakesFlagsAndPageFromTheRequest) {
  struct Case {
    const char* name;
    bool with_user_id, with_state;
    std::string page;
  };
  // The first case shows that unset flags reach the SDK as false and an absent page as an empty
  // text.
  const std::vector<Case> cases = {
      {"none given: both false, empty page, not the SDK's defaults", false, false, ""},
      {"all given", true, true, "page-2"},
      {"state only", false, true, ""},
  };
  uint64_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PresenceWhoNowReq req;
    req.set_channel("room");
    // Channel type 1 reaches the SDK as ZYN_CHANNEL_TYPE_STREAM, and 0 as ZYN_CHANNEL_TYPE_MESSAGE
    // (see the getState test).
    req.set_channeltype(1);
    req.set_withuserid(c.with_user_id);
    req.set_withstate(c.with_state);
    req.set_page(c.page);
    const Header request = Request(static_cast<int64_t>(id), UriPresenceWhoNow, req.SerializeAsString());
    EXPECT_CALL(presence_, whoNow(StrEq("room"), zyn::ZYN_CHANNEL_TYPE_STREAM, _, _))
        .WillOnce(Invoke([&](const char*, zyn::ZYN_CHANNEL_TYPE, const zyn::PresenceOptions& o, uint64_t& rid) {
          EXPECT_EQ(o.withUserId, c.with_user_id);
          EXPECT_EQ(o.withState, c.with_state);
          EXPECT_STREQ(o.page, c.page.c_str());  // never null
          // rid is the SDK's out-parameter; the bridge keys the pending request by whatever is
          // written here.
          rid = id;
          return 0;
        }));
    EXPECT_EQ(bridge().ReceivePacket(request), 0);
    // ASSERT stops the case before the dereference on the next line if nothing was stored.
    ASSERT_NE(Peer::PendingRequest(bridge(), id), nullptr);
    // The whole stored Header is compared as serialized bytes, so every field of the request must
    // survive unchanged.
    EXPECT_EQ(Peer::PendingRequest(bridge(), id)->SerializeAsString(), request.SerializeAsString());
    ::testing::Mock::VerifyAndClearExpectations(&presence_);
    ++id;
  }
}

// The request has seqid 7 and the SDK id is 21. The answer takes channel and channel type from the
// stored request, and users, count and next page from the SDK result. The SDK's error code is
// passed through even though data is present.
TEST_F(PresenceTest, WhoNowAnswerCarriesUsersWithStatesCountAndNextPage) {
  PresenceWhoNowReq req;
  req.set_channel("room");
  req.set_channeltype(1);
  // Argument 3 is the request-id out-parameter, so the pending request is stored under 21.
  EXPECT_CALL(presence_, whoNow(_, _, _, _)).WillOnce(DoAll(SetArgReferee<3>(21), Return(0)));
  ASSERT_EQ(bridge().ReceivePacket(Request(7, UriPresenceWhoNow, req.SerializeAsString())), 0);

  const std::vector<zyn::StateItem> alice_items = {Item("mood", "calm"), Item("seat", "3")};
  const std::vector<zyn::StateItem> none;
  FromSdkThread([&] {
    // bob has an empty item list, so his states are null with count 0. He must still appear in the
    // answer, with no items.
    const zyn::UserState users[] = {SdkUser("alice", alice_items), SdkUser("bob", none)};
    bridge().onWhoNowResult(21, users, 2, "next", zyn::OPERATION_ERROR_TIMEOUT);
  });

  // The answer is matched by the client's seqid 7, not by the SDK id 21, and carries the timeout
  // code.
  const Header& h = OnlyAnswer(UriPresenceWhoNow, 7, zyn::OPERATION_ERROR_TIMEOUT);
  PresenceWhoNowResp expected;
  expected.set_channel("room");
  expected.set_channeltype(1);
  *expected.add_users() = WireUser("alice", {{"mood", "calm"}, {"seat", "3"}});
  *expected.add_users() = WireUser("bob", {});
  // The count comes from the SDK's count argument, here 2.
  expected.set_count(2);
  expected.set_nextpage("next");
  // Comparing serialized bytes catches both extra and missing fields, and any change in user or
  // item order.
  EXPECT_EQ(Parsed<PresenceWhoNowResp>(h).SerializeAsString(), expected.SerializeAsString());
}

// A null user list with count 5 gives no users, but the answer keeps 5 as its count, and a null
// next page becomes "".
TEST_F(PresenceTest, WhoNowWithANullListKeepsTheSdksCountAndAnEmptyPage) {
  // The request is stored directly, with no whoNow call and an empty body, so only the SDK result
  // shapes the answer.
  Peer::StorePendingRequest(bridge(), 22, Request(8, UriPresenceWhoNow));
  FromSdkThread([&] { bridge().onWhoNowResult(22, nullptr, 5, nullptr, zyn::OPERATION_ERROR_OK); });

  const PresenceWhoNowResp got = Parsed<PresenceWhoNowResp>(OnlyAnswer(UriPresenceWhoNow, 8, 0));
  EXPECT_EQ(got.users_size(), 0);
  EXPECT_EQ(got.count(), 5);
  EXPECT_EQ(got.nextpage(), "");
}

// The answer's user id is the one the SDK reports ("reported"), not the one asked for ("asked").
// The channel name comes from the request, and channel type 0 reaches the SDK as MESSAGE.
TEST_F(PresenceTest, GetStateAnswerTakesTheUserFromTheSdkAndTheChannelFromTheRequest) {
  PresenceGetStateReq req;
  req.set_channel("room");
  req.set_channeltype(0);
  req.set_userid("asked");
  EXPECT_CALL(presence_, getState(StrEq("room"), zyn::ZYN_CHANNEL_TYPE_MESSAGE, StrEq("asked"), _))
      .WillOnce(DoAll(SetArgReferee<3>(31), Return(0)));
  ASSERT_EQ(bridge().ReceivePacket(Request(9, UriPresenceGetState, req.SerializeAsString())), 0);

  const std::vector<zyn::StateItem> items = {Item("k1", "v1"), Item("k2", "v2")};
  FromSdkThread([&] {
    // A USER_NOT_EXIST code still carries the items the SDK passed.
    bridge().onPresenceGetStateResult(31, SdkUser("reported", items), zyn::OPERATION_ERROR_USER_NOT_EXIST);
  });

  const Header& h = OnlyAnswer(UriPresenceGetState, 9, zyn::OPERATION_ERROR_USER_NOT_EXIST);
  PresenceGetStateResp expected;
  expected.set_channel("room");
  expected.set_userid("reported");
  *expected.mutable_items() = WireUser("", {{"k1", "v1"}, {"k2", "v2"}}).items();
  EXPECT_EQ(Parsed<PresenceGetStateResp>(h).SerializeAsString(), expected.SerializeAsString());
}

// The request's items reach the SDK as one array whose count equals the request's item count, in
// request order. An empty request still calls the SDK, with count 0, and an empty value passes as
// an empty text.
TEST_F(PresenceTest, SetStatePassesTheItemsInRequestOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> items;
  };
  const std::vector<Case> cases = {
      {"no items: the SDK is still called, with a count of 0", {}},
      {"two items", {{"b", "2"}, {"a", ""}}},
  };
  uint64_t id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PresenceSetStateReq req;
    req.set_channel("room");
    req.set_channeltype(1);
    *req.mutable_items() = WireUser("", c.items).items();
    // The expected count, c.items.size(), is 0 for the first case and 2 for the second.
    EXPECT_CALL(presence_, setState(StrEq("room"), zyn::ZYN_CHANNEL_TYPE_STREAM, _, c.items.size(), _))
        .WillOnce(Invoke([&](const char*, zyn::ZYN_CHANNEL_TYPE, const zyn::StateItem* items, size_t count,
                             uint64_t& rid) {
          std::vector<std::pair<std::string, std::string>> got;
          // Reads the SDK array back into strings so the order {b,2},{a,""} can be checked as
          // sent, not sorted.
          for (size_t i = 0; i < count; ++i) got.emplace_back(items[i].key, items[i].value);
          EXPECT_EQ(got, c.items);
          rid = id;
          return 0;
        }));
    EXPECT_EQ(bridge().ReceivePacket(Request(static_cast<int64_t>(id), UriPresenceSetState, req.SerializeAsString())),
              0);
    // Each accepted call must leave a pending request under the id the SDK returned (40, then 41).
    EXPECT_NE(Peer::PendingRequest(bridge(), id), nullptr);
    ::testing::Mock::VerifyAndClearExpectations(&presence_);
    ++id;
  }
}

// Keys reach the SDK as an array of texts, in request order, with the empty key kept. The request
// sets no channel type, and the SDK still gets ZYN_CHANNEL_TYPE_MESSAGE, the type for 0.
TEST_F(PresenceTest, RemoveStatePassesTheKeysInRequestOrder) {
  const std::vector<std::vector<std::string>> cases = {{}, {"z", "", "a"}};
  uint64_t id = 50;
  for (const auto& keys : cases) {
    // The key count (0 or 3) tells the two cases apart in a failure message.
    SCOPED_TRACE(keys.size());
    PresenceRemoveStateReq req;
    req.set_channel("room");
    for (const auto& key : keys) req.add_keys(key);
    EXPECT_CALL(presence_, removeState(StrEq("room"), zyn::ZYN_CHANNEL_TYPE_MESSAGE, _, keys.size(), _))
        .WillOnce(Invoke([&](const char*, zyn::ZYN_CHANNEL_TYPE, const char** sdk_keys, size_t count,
                             uint64_t& rid) {
          // Builds strings from the SDK's key pointers, which must stay valid for the length of
          // the call.
          EXPECT_EQ(std::vector<std::string>(sdk_keys, sdk_keys + count), keys);
          rid = id;
          return 0;
        }));
    EXPECT_EQ(
        bridge().ReceivePacket(Request(static_cast<int64_t>(id), UriPresenceRemoveState, req.SerializeAsString())),
        0);
    EXPECT_NE(Peer::PendingRequest(bridge(), id), nullptr);
    ::testing::Mock::VerifyAndClearExpectations(&presence_);
    ++id;
  }
}

// A set-state or remove-state result yields an answer carrying only the SDK code, with an empty
// message, plus one debug line. A member-function pointer lets one loop drive both callbacks.
TEST_F(PresenceTest, StateChangesAreAnsweredWithTheirCodeAndNoMessage) {
  struct Case {
    int32_t uri;
    void (OrvexZyn::*result)(const uint64_t, zyn::OPERATION_ERROR_CODE);
  };
  for (const Case& c : {Case{UriPresenceSetState, &OrvexZyn::onPresenceSetStateResult},
                        Case{UriPresenceRemoveState, &OrvexZyn::onPresenceRemoveStateResult}}) {
    SCOPED_TRACE(c.uri);
    // Clearing the answers lets the second case expect exactly one answer of its own.
    responses().clear();
    // A negative seqid, -4, must come back unchanged in the answer.
    Peer::StorePendingRequest(bridge(), 60, Request(-4, c.uri, "request"));
    FromSdkThread([&] { (bridge().*c.result)(60, zyn::OPERATION_ERROR_EXCEED_LIMITATION); });
    EXPECT_TRUE(OnlyAnswer(c.uri, -4, zyn::OPERATION_ERROR_EXCEED_LIMITATION).message().empty());
    // The debug line has the form "on response err : <code> requestId : <sdk id> uri : <uri>".
    EXPECT_TRUE(HasLine(capture_, kDebug,
                        "on response err : " + std::to_string(zyn::OPERATION_ERROR_EXCEED_LIMITATION) +
                            " requestId : 60 uri : " + std::to_string(c.uri)));
  }
}

// The answer takes the user id from the request and the channels in SDK order. A null channel name
// becomes "". The debug lines start with one summary, code then count, followed by one line per
// channel giving type then name.
TEST_F(PresenceTest, WhereNowLogsTheSummaryAndEveryChannel) {
  PresenceWhereNowReq req;
  req.set_userid("alice");
  EXPECT_CALL(presence_, whereNow(StrEq("alice"), _)).WillOnce(DoAll(SetArgReferee<1>(70), Return(0)));
  ASSERT_EQ(bridge().ReceivePacket(Request(11, UriPresenceWhereNow, req.SerializeAsString())), 0);

  FromSdkThread([&] {
    const zyn::ChannelInfo channels[] = {
        {"lobby", zyn::ZYN_CHANNEL_TYPE_MESSAGE}, {nullptr, zyn::ZYN_CHANNEL_TYPE_STREAM},
        {"stage", zyn::ZYN_CHANNEL_TYPE_STREAM}};
    // The SDK id 70 must match the id set by the mocked whereNow call, or no pending request is
    // found.
    bridge().onWhereNowResult(70, channels, 3, zyn::OPERATION_ERROR_OK);
  });

  const Header& h = OnlyAnswer(UriPresenceWhereNow, 11, 0);
  PresenceWhereNowResp expected;
  expected.set_userid("alice");
  for (const auto& c : std::vector<std::pair<std::string, int32_t>>{{"lobby", 0}, {"", 1}, {"stage", 1}}) {
    ChannelInfo* info = expected.add_channels();
    info->set_channel(c.first);
    info->set_channeltype(c.second);
  }
  EXPECT_EQ(Parsed<PresenceWhereNowResp>(h).SerializeAsString(), expected.SerializeAsString());
  std::vector<std::string> lines;
  for (const auto& line : capture_.Lines()) {
    // rfind with position 0 is a prefix test, so only the where-now lines are kept.
    if (line.severity == kDebug && line.text.rfind("on where now result", 0) == 0) lines.push_back(line.text);
  }
  // "0 3" is the OK code (0, as the answer's errcode shows) and three channels. The null name
  // leaves the line ending after its space.
  EXPECT_THAT(lines, ElementsAre("on where now result 0 3", "on where now result 0 lobby",
                                 "on where now result 1 ", "on where now result 0 stage"));
}

// A null channel list with count 2 yields no channels in the answer. The summary line still
// reports the SDK's count of 2.
TEST_F(PresenceTest, WhereNowWithANullListAnswersNoChannels) {
  Peer::StorePendingRequest(bridge(), 71, Request(12, UriPresenceWhereNow));
  FromSdkThread([&] { bridge().onWhereNowResult(71, nullptr, 2, zyn::OPERATION_ERROR_FAILURE); });
  EXPECT_EQ(Parsed<PresenceWhereNowResp>(OnlyAnswer(UriPresenceWhereNow, 12, zyn::OPERATION_ERROR_FAILURE))
                .channels_size(),
            0);
  EXPECT_TRUE(HasLine(capture_, kDebug, "on where now result 1 2"));
}

// The event is sent unprompted, with seqid 0, errcode 0 and ack set. It carries the publisher's
// items, the joined, left and timeout lists and the snapshot users with their states. The
// interval's user states (dave's "secret") are left out.
TEST_F(PresenceTest, EventCarriesEverythingButTheIntervalsUserStates) {
  const std::vector<zyn::StateItem> publisher_items = {Item("mood", "calm")};
  const std::vector<zyn::StateItem> hidden = {Item("secret", "x")};
  const std::vector<zyn::StateItem> carol_items = {Item("seat", "4"), Item("hand", "up")};
  const char* joined[] = {"dave", "erin"};
  const char* left[] = {"frank"};
  const char* timeout[] = {"gina", "hal", "ivy"};
  FromSdkThread([&] {
    const zyn::UserState interval_states[] = {SdkUser("dave", hidden)};
    // bob's {} builds a temporary empty vector; since an empty list stores a null pointer, nothing
    // points into it after this line.
    const zyn::UserState snapshot[] = {SdkUser("carol", carol_items), SdkUser("bob", {})};
    zyn::IZynEventHandler::PresenceEvent e;
    e.type = zyn::ZYN_PRESENCE_EVENT_TYPE_INTERVAL;
    e.channelType = zyn::ZYN_CHANNEL_TYPE_STREAM;
    e.channelName = "room";
    e.publisher = "bob";
    e.stateItems = publisher_items.data();
    e.stateItemCount = publisher_items.size();
    e.interval.joinUserList.users = joined;
    // Each count is set apart from its array and must match that array's length: 2, 1 and 3.
    e.interval.joinUserList.userCount = 2;
    e.interval.leaveUserList.users = left;
    e.interval.leaveUserList.userCount = 1;
    e.interval.timeoutUserList.users = timeout;
    e.interval.timeoutUserList.userCount = 3;
    e.interval.userStateList = interval_states;
    e.interval.userStateCount = 1;
    e.snapshot.userStateList = snapshot;
    e.snapshot.userCount = 2;
    bridge().onPresenceEvent(e);
  });

  ASSERT_EQ(responses().size(), 1u);
  const Header& h = responses()[0].header;
  EXPECT_EQ(h.uri(), static_cast<int32_t>(UriPresenceEvent));
  EXPECT_EQ(h.seqid(), 0);
  EXPECT_EQ(h.errcode(), 0);
  EXPECT_TRUE(h.ack());
  PresenceEvent expected;
  expected.set_channel("room");
  expected.set_channeltype(1);
  // INTERVAL becomes event type 1 and STREAM becomes channel type 1 on the wire.
  expected.set_eventtype(1);
  expected.set_publisher("bob");
  *expected.mutable_items() = WireUser("", {{"mood", "calm"}}).items();
  for (const char* u : joined) expected.add_joined(u);
  for (const char* u : left) expected.add_left(u);
  for (const char* u : timeout) expected.add_timeout(u);
  *expected.add_snapshot() = WireUser("carol", {{"seat", "4"}, {"hand", "up"}});
  *expected.add_snapshot() = WireUser("bob", {});
  EXPECT_EQ(Parsed<PresenceEvent>(h).SerializeAsString(), expected.SerializeAsString());
}

// In the first event every array is null while its count is not (3, 2 and 4), and it must yield no
// entries. In the second, null texts must arrive as empty strings: item keys and values, a joined
// user name and a snapshot user id.
TEST_F(PresenceTest, NullDataFromTheSdkArrivesEmpty) {
  const std::vector<zyn::StateItem> null_texts = {Item(nullptr, nullptr)};
  FromSdkThread([&] {
    zyn::IZynEventHandler::PresenceEvent e;
    e.type = zyn::ZYN_PRESENCE_EVENT_TYPE_REMOTE_STATE_CHANGED;
    e.stateItemCount = 3;
    e.interval.joinUserList.userCount = 2;
    e.snapshot.userCount = 4;
    bridge().onPresenceEvent(e);
    // One joined user whose name is null, with count 1.
    const char* users[] = {nullptr};
    e.type = zyn::ZYN_PRESENCE_EVENT_TYPE_SNAPSHOT;
    e.stateItems = null_texts.data();
    e.stateItemCount = 1;
    e.interval.joinUserList.users = users;
    e.interval.joinUserList.userCount = 1;
    // A snapshot user with a null id and one item whose key and value are both null.
    const zyn::UserState snapshot[] = {SdkUser(nullptr, null_texts)};
    e.snapshot.userStateList = snapshot;
    e.snapshot.userCount = 1;
    bridge().onPresenceEvent(e);
  });

  ASSERT_EQ(responses().size(), 2u);
  PresenceEvent no_arrays;
  // REMOTE_STATE_CHANGED becomes event type 5; a null channel name and publisher leave their
  // fields empty.
  no_arrays.set_eventtype(5);
  EXPECT_EQ(Parsed<PresenceEvent>(responses()[0].header).SerializeAsString(), no_arrays.SerializeAsString());
  PresenceEvent empty_texts;
  // The second event sets no event type, because SNAPSHOT becomes 0, the default. The default item
  // stands for the null key and value.
  empty_texts.add_items();
  empty_texts.add_joined("");
  empty_texts.add_snapshot()->add_items();
  EXPECT_EQ(Parsed<PresenceEvent>(responses()[1].header).SerializeAsString(), empty_texts.SerializeAsString());
}

// Pairs each request uri with the error line logged when its body won't parse.
struct HandlerCase {
  int32_t uri;
  const char* parse_failure;
};
// The order matters to RefusedCallsAreReturnedAndStoreNothing, which expects return codes -2 to -6
// in this order.
const HandlerCase kHandlers[] = {
    {UriPresenceWhereNow, "fail to parse where now request"},
    {UriPresenceWhoNow, "fail to parse who now request"},
    {UriPresenceSetState, "fail to parse set state request"},
    {UriPresenceGetState, "fail to parse get state request"},
    {UriPresenceRemoveState, "fail to parse remove state request"},
};

// A body that won't parse is refused with kRefusedByBridge, logs that uri's own error line, and
// stores nothing.
TEST_F(PresenceTest, UnparsableRequestsAreRefusedWithTheirOwnLine) {
  for (const HandlerCase& c : kHandlers) {
    SCOPED_TRACE(c.parse_failure);
    logging::ScopedLogCapture capture;
    EXPECT_EQ(bridge().ReceivePacket(Request(5, c.uri, "\xff\xff")), kRefusedByBridge);
    EXPECT_TRUE(HasLine(capture, kError, c.parse_failure));
  }
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
}

// With no presence interface, every presence uri is refused before the SDK is reached, with one
// shared error line.
TEST_F(PresenceTest, WithoutAPresenceInterfaceEveryRequestIsRefused) {
  Peer::SetPresence(bridge(), nullptr);
  for (const HandlerCase& c : kHandlers) {
    SCOPED_TRACE(c.uri);
    logging::ScopedLogCapture capture;
    EXPECT_EQ(bridge().ReceivePacket(Request(5, c.uri)), kRefusedByBridge);
    EXPECT_TRUE(HasLine(capture, kError, "no presence interface from the zyn client, reject request"));
  }
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
}

// A negative return from the SDK is handed back unchanged by ReceivePacket, and neither a pending
// request nor an answer follows. An empty body is not refused at parsing, so each call reaches the
// SDK.
TEST_F(PresenceTest, RefusedCallsAreReturnedAndStoreNothing) {
  EXPECT_CALL(presence_, whereNow(_, _)).WillOnce(Return(-2));
  EXPECT_CALL(presence_, whoNow(_, _, _, _)).WillOnce(Return(-3));
  EXPECT_CALL(presence_, setState(_, _, _, _, _)).WillOnce(Return(-4));
  EXPECT_CALL(presence_, getState(_, _, _, _)).WillOnce(Return(-5));
  EXPECT_CALL(presence_, removeState(_, _, _, _, _)).WillOnce(Return(-6));
  // Follows kHandlers' order: whereNow -2, whoNow -3, setState -4, getState -5, removeState -6.
  int expected = -2;
  for (const HandlerCase& c : kHandlers) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(bridge().ReceivePacket(Request(5, c.uri)), expected--);
  }
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
