// Metadata storage end to end: a wire client of the in-process server sets,
// updates, removes and gets channel and user metadata against the SDK
// stand-in, and receives the storage events that another user's changes
// raise.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-messages.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

namespace zyn = ::orvex::zyn;
using zyn_test::Parsed;

// Codes the answers carry, as the tests draw them out: 4 when an item's or the store's revision
// doesn't match, 2 for an UPDATE of a key not stored, and 999 for a raw unknown op type, a keyless
// item or a get too large for one frame.
constexpr int32_t kOutdatedRevision = 4;
constexpr int32_t kInvalidArgument = 2;
constexpr int32_t kRefusedByBridgeCode = 999;

// rev 0 isn't matched by the store: the REMOVE of k2 at rev 0 below succeeds against a stored rev
// 1.
MetadataItem Item(const std::string& key, const std::string& value, int64_t rev = 0) {
  MetadataItem item;
  item.set_key(key);
  item.set_value(value);
  item.set_rev(rev);
  return item;
}

// Items as "key=value#rev", in the order they came.
std::vector<std::string> Summary(const google::protobuf::RepeatedPtrField<MetadataItem>& items) {
  std::vector<std::string> out;
  for (const MetadataItem& item : items) {
    out.push_back(item.key() + "=" + item.value() + "#" + std::to_string(item.rev()));
  }
  return out;
}

// Every channel change targets the message channel "room", the one GetChannel reads; items keep
// their given order.
StorageChannelReq ChannelChange(MetadataOpType op, std::vector<MetadataItem> items, int64_t major_rev = 0) {
  StorageChannelReq req;
  req.set_channel("room");
  req.set_channeltype(zyn::ZYN_CHANNEL_TYPE_MESSAGE);
  req.set_optype(op);
  for (auto& item : items) *req.add_items() = std::move(item);
  req.set_majorrev(major_rev);
  return req;
}

// major_rev 0 isn't matched either: alice's UPDATE at major 0 succeeds while her store is at 1.
StorageUserReq UserChange(const std::string& user, MetadataOpType op, std::vector<MetadataItem> items,
                          int64_t major_rev = 0) {
  StorageUserReq req;
  req.set_userid(user);
  req.set_optype(op);
  for (auto& item : items) *req.add_items() = std::move(item);
  req.set_majorrev(major_rev);
  return req;
}

class StorageEndToEndTest : public WireClientTest {
 protected:
  // A change's answer carries no message, success or not; only the errcode is returned for the
  // tests to compare.
  int32_t Change(const google::protobuf::Message& req, int32_t uri) {
    const Header answer = alice_.Call(++seq_, uri, req);
    EXPECT_TRUE(answer.message().empty());
    return answer.errcode();
  }
  int32_t ChangeChannel(const StorageChannelReq& req) { return Change(req, UriStorageOpChannelMetaData); }
  int32_t ChangeUser(const StorageUserReq& req) { return Change(req, UriStorageOpUserMetaData); }

  // A non-zero errcode is recorded but the answer is still parsed, so a test that expects a
  // failing get calls alice_.Call itself.
  StorageChannelGetResp GetChannel() {
    StorageChannelGetReq req;
    req.set_channel("room");
    req.set_channeltype(zyn::ZYN_CHANNEL_TYPE_MESSAGE);
    const Header answer = alice_.Call(++seq_, UriStorageGetChannelMetaData, req);
    EXPECT_EQ(answer.errcode(), 0);
    return Parsed<StorageChannelGetResp>(answer);
  }
  StorageUserGetResp GetUser(const std::string& user) {
    StorageUserGetReq req;
    req.set_userid(user);
    const Header answer = alice_.Call(++seq_, UriStorageGetUserMetaData, req);
    EXPECT_EQ(answer.errcode(), 0);
    return Parsed<StorageUserGetResp>(answer);
  }

  // The other user changes metadata through its own SDK client: `send` gets a
  // container holding one item and returns the call's code; the result's
  // code, or -1 when the call was refused or no result came.
  static int64_t AsSdkUser(SdkUser& user, const char* key, const char* value,
                           const std::function<int(const zyn::IMetadata*, uint64_t&)>& send) {
    zyn::IMetadata* data = user.client()->getStorage()->createMetadata();
    if (data == nullptr) return -1;
    zyn::MetadataItem item;
    item.key = key;
    item.value = value;
    item.revision = 0;
    data->setMetadataItem(item);
    uint64_t request_id = 0;
    const int ret = send(data, request_id);
    // The container is released right after send, whatever send returned, before the result is
    // awaited.
    data->release();
    // The id is only waited on when send accepted the call; the handler's record for that id holds
    // the result code.
    if (ret != 0 || !user.handler().WaitForId(request_id)) return -1;
    return user.handler().ById(request_id).code;
  }

  // Incremented before each call, so the first call here goes out with seq id 2.
  int64_t seq_ = 1;
};

TEST_F(StorageEndToEndTest, ChannelMetadataKeepsRevisionsThroughSetUpdateRemoveAndGet) {
  StorageChannelReq set = ChannelChange(SET, {Item("k1", "v1"), Item("k2", "v2")});
  // With both record flags the get reports an author and an update time; the user test's plain SET
  // leaves them empty and 0.
  set.set_recordts(true);
  set.set_recorduid(true);
  ASSERT_EQ(ChangeChannel(set), 0);
  StorageChannelGetResp got = GetChannel();
  EXPECT_EQ(got.channel(), "room");
  EXPECT_EQ(got.channeltype(), zyn::ZYN_CHANNEL_TYPE_MESSAGE);
  EXPECT_EQ(got.majorrev(), 1);
  EXPECT_EQ(Summary(got.items()), (std::vector<std::string>{"k1=v1#1", "k2=v2#1"}));
  ASSERT_EQ(got.items_size(), 2);
  EXPECT_EQ(got.items(0).author(), "alice");
  EXPECT_GT(got.items(0).updatets(), 0);

  // Trace: the store is at major 1 with k1 and k2 at rev 1; this UPDATE matches both, so k1
  // becomes v1b at rev 2 and the store moves to major 2.
  EXPECT_EQ(ChangeChannel(ChannelChange(UPDATE, {Item("k1", "v1b", 1)}, 1)), 0);
  // k1 is now rev 2, so rev 1 is outdated; k2's update below carries the old major 1 against the
  // store's 2.
  EXPECT_EQ(ChangeChannel(ChannelChange(UPDATE, {Item("k1", "stale", 1)})), kOutdatedRevision);
  EXPECT_EQ(ChangeChannel(ChannelChange(UPDATE, {Item("k2", "stale")}, 1)), kOutdatedRevision);
  // An unknown key gives 2 rather than 4.
  EXPECT_EQ(ChangeChannel(ChannelChange(UPDATE, {Item("k9", "new")})), kInvalidArgument);
  EXPECT_EQ(ChangeChannel(ChannelChange(static_cast<MetadataOpType>(3), {Item("k1", "x")})), kRefusedByBridgeCode);
  got = GetChannel();
  EXPECT_EQ(got.majorrev(), 2);
  EXPECT_EQ(Summary(got.items()), (std::vector<std::string>{"k1=v1b#2", "k2=v2#1"}));

  // Item rev 0 against k2's stored rev 1 still removes it; major goes from 2 to 3.
  EXPECT_EQ(ChangeChannel(ChannelChange(REMOVE, {Item("k2", "")}, 2)), 0);
  got = GetChannel();
  EXPECT_EQ(got.majorrev(), 3);
  EXPECT_EQ(Summary(got.items()), (std::vector<std::string>{"k1=v1b#2"}));
}

TEST_F(StorageEndToEndTest, UserMetadataKeepsRevisionsThroughSetUpdateRemoveAndGet) {
  ASSERT_EQ(ChangeUser(UserChange("alice", SET, {Item("mood", "calm"), Item("city", "Oslo")})), 0);
  StorageUserGetResp got = GetUser("alice");
  EXPECT_EQ(got.userid(), "alice");
  EXPECT_EQ(got.majorrev(), 1);
  // The get lists city before mood, the reverse of the set's order.
  EXPECT_EQ(Summary(got.items()), (std::vector<std::string>{"city=Oslo#1", "mood=calm#1"}));
  ASSERT_EQ(got.items_size(), 2);
  EXPECT_EQ(got.items(0).author(), "");
  EXPECT_EQ(got.items(0).updatets(), 0);

  // major_rev 0 here against the store's 1 still succeeds; mood moves to rev 2, so the rev 1 below
  // is stale.
  EXPECT_EQ(ChangeUser(UserChange("alice", UPDATE, {Item("mood", "glad", 1)})), 0);
  EXPECT_EQ(ChangeUser(UserChange("alice", UPDATE, {Item("mood", "sad", 1)})), kOutdatedRevision);
  // A SET is checked like an UPDATE: major 1 against the store's 2 is outdated.
  EXPECT_EQ(ChangeUser(UserChange("alice", SET, {Item("mood", "sad")}, 1)), kOutdatedRevision);
  EXPECT_EQ(ChangeUser(UserChange("alice", static_cast<MetadataOpType>(7), {})), kRefusedByBridgeCode);
  got = GetUser("alice");
  // The refused op 7 left the store as it was: only the one UPDATE counted.
  EXPECT_EQ(got.majorrev(), 2);
  EXPECT_EQ(Summary(got.items()), (std::vector<std::string>{"city=Oslo#1", "mood=glad#2"}));

  // A remove without items removes them all.
  EXPECT_EQ(ChangeUser(UserChange("alice", REMOVE, {})), 0);
  got = GetUser("alice");
  // Removing every item still counts as one change, from major 2 to 3.
  EXPECT_EQ(got.majorrev(), 3);
  EXPECT_EQ(got.items_size(), 0);
  // Alice subscribed to nothing here, and her own changes raised no event for her.
  EXPECT_TRUE(alice_.events().empty());
}

TEST_F(StorageEndToEndTest, SubscriptionDeliversAnotherUsersChangesUntilUnsubscribed) {
  SdkUser bob("bob");
  ASSERT_TRUE(bob.LoggedIn());
  StorageUserSubReq sub;
  sub.set_userid("bob");
  ASSERT_EQ(alice_.Call(++seq_, UriStorageSubscribeUserMetaData, sub).errcode(), 0);

  const auto set_own = [&bob](const zyn::IMetadata* data, uint64_t& id) {
    return bob.client()->getStorage()->setUserMetadata("bob", data, zyn::MetadataOptions(), id);
  };
  // 0 is the result the SDK reported for bob's request, not just the call's return.
  ASSERT_EQ(AsSdkUser(bob, "status", "away", set_own), 0);
  const Header event = alice_.TakeEvent(UriStorageUserEvent);
  // Events come with seqid 0, which no request here uses, since seq ids start at 2.
  EXPECT_EQ(event.seqid(), 0);
  const StorageUserEvent changed = Parsed<StorageUserEvent>(event);
  EXPECT_EQ(changed.userid(), "bob");
  EXPECT_EQ(changed.majorrev(), 1);
  EXPECT_EQ(Summary(changed.items()), (std::vector<std::string>{"status=away#1"}));

  StorageUserUnsubReq unsub;
  unsub.set_userid("bob");
  const Header answer = alice_.Call(++seq_, UriStorageUnSubscribeUserMetaData, unsub);
  EXPECT_EQ(answer.errcode(), 0);
  EXPECT_TRUE(answer.message().empty());
  ASSERT_EQ(AsSdkUser(bob, "status", "back", set_own), 0);
  // The get's answer comes after any event the change raised for alice.
  EXPECT_EQ(Summary(GetUser("bob").items()), (std::vector<std::string>{"status=back#2"}));
  // Other events may be queued; only storage user events are ruled out.
  for (const Header& h : alice_.events()) EXPECT_NE(h.uri(), static_cast<int32_t>(UriStorageUserEvent));
}

TEST_F(StorageEndToEndTest, MemberThatSubscribedWithMetadataReceivesChannelEvents) {
  MessageSubReq sub;
  sub.set_channel("room");
  // The metadata flag on a message subscribe is what brings "room"'s storage events to alice; she
  // makes no storage subscription.
  sub.set_metadata(true);
  ASSERT_EQ(alice_.Call(++seq_, UriMessageSubscribe, sub).errcode(), 0);
  SdkUser bob("bob");
  ASSERT_TRUE(bob.LoggedIn());

  ASSERT_EQ(AsSdkUser(bob, "topic", "news",
                      [&bob](const zyn::IMetadata* data, uint64_t& id) {
                        // bob sets "room"'s metadata under the message channel type, as alice
                        // subscribed.
                        return bob.client()->getStorage()->setChannelMetadata("room", zyn::ZYN_CHANNEL_TYPE_MESSAGE,
                                                                              data, zyn::MetadataOptions(), "", id);
                      }),
            0);
  const Header event = alice_.TakeEvent(UriStorageChannelEvent);
  EXPECT_EQ(event.seqid(), 0);
  const StorageChannelEvent changed = Parsed<StorageChannelEvent>(event);
  EXPECT_EQ(changed.channel(), "room");
  EXPECT_EQ(changed.channeltype(), zyn::ZYN_CHANNEL_TYPE_MESSAGE);
  EXPECT_EQ(changed.majorrev(), 1);
  EXPECT_EQ(Summary(changed.items()), (std::vector<std::string>{"topic=news#1"}));
}

TEST_F(StorageEndToEndTest, ChangeWithAKeylessItemIsRefusedAndLeavesTheStoreAsItWas) {
  ASSERT_EQ(ChangeChannel(ChannelChange(SET, {Item("k1", "v1")})), 0);
  ASSERT_EQ(ChangeUser(UserChange("alice", SET, {Item("k1", "v1")})), 0);
  const std::vector<std::string> stored = {"k1=v1#1"};
  // Each op is tried on the channel and on alice's user store, and both are read back after each
  // refusal.
  for (MetadataOpType op : {SET, UPDATE, REMOVE}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(ChangeChannel(ChannelChange(op, {Item("", "v2")})), kRefusedByBridgeCode);
    const StorageChannelGetResp channel = GetChannel();
    // The major revision stays at 1, so a refused change isn't counted.
    EXPECT_EQ(channel.majorrev(), 1);
    EXPECT_EQ(Summary(channel.items()), stored);

    EXPECT_EQ(ChangeUser(UserChange("alice", op, {Item("", "v2")})), kRefusedByBridgeCode);
    const StorageUserGetResp user = GetUser("alice");
    EXPECT_EQ(user.majorrev(), 1);
    EXPECT_EQ(Summary(user.items()), stored);
  }
}

TEST_F(StorageEndToEndTest, GetTooLargeForOneFrameIsAnswered999AndTheConnectionServesOn) {
  // Three sets of about 3 MB each fit a frame; the get of all of them does not.
  for (int set = 0; set < 3; ++set) {
    std::vector<MetadataItem> items;
    // Keys k0 to k149 are distinct across the sets, so each SET adds 50 values of 60,000 bytes,
    // 3,000,000 bytes, and the store ends with 9,000,000.
    for (int i = 0; i < 50; ++i) items.push_back(Item("k" + std::to_string(set * 50 + i), std::string(60000, 'v')));
    ASSERT_EQ(ChangeChannel(ChannelChange(SET, std::move(items))), 0);
  }
  StorageChannelGetReq get;
  get.set_channel("room");
  get.set_channeltype(zyn::ZYN_CHANNEL_TYPE_MESSAGE);
  const Header answer = alice_.Call(++seq_, UriStorageGetChannelMetaData, get);
  // A 3-byte length prefix as EncodeVarLength writes it holds at most 8,388,607, less than the
  // 9,000,000 bytes of values the answer would carry.
  EXPECT_EQ(answer.errcode(), kRefusedByBridgeCode);
  EXPECT_TRUE(answer.message().empty());

  // The next request on the same connection is answered normally.
  EXPECT_EQ(GetUser("alice").userid(), "alice");
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
