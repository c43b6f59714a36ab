// Texts with a zero byte end to end: the SDK would read each only up to the
// zero byte, so the server refuses the whole request with 999 and the
// stand-in's state shows that nothing of it arrived.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-messages.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

namespace zyn = ::orvex::zyn;
using zyn_test::Parsed;

// Builds a text with a zero byte inside it; Cut("ab", "cd") gives the five bytes a, b, zero, c, d.
// The zero is appended as a char, because a string made from a literal stops at its first zero
// byte.
std::string Cut(const char* head, const char* tail) { return std::string(head) + '\0' + tail; }

class RequestTextEndToEndTest : public WireClientTest {
 protected:
  // Pre-increments `seq_`, so every request on the connection gets a fresh sequence id, starting
  // at 2.
  Header Call(int32_t uri, const google::protobuf::Message& req) { return alice_.Call(++seq_, uri, req); }

  // The users who-now lists in `channel` of `type`.
  int WhoNowCount(const std::string& channel, int32_t type) {
    // Counts the users who-now lists in the channel; it expects success even when the channel is
    // empty, so a count of 0 means nobody is there.
    PresenceWhoNowReq req;
    req.set_channel(channel);
    req.set_channeltype(type);
    req.set_withuserid(true);
    const Header answer = Call(UriPresenceWhoNow, req);
    EXPECT_EQ(answer.errcode(), 0);
    return Parsed<PresenceWhoNowResp>(answer).users_size();
  }

  int64_t seq_ = 1;
};

TEST_F(RequestTextEndToEndTest, TextWithAZeroByteIsRefusedWith999AndChangesNothing) {
  MessageSubReq room;
  room.set_channel("room");
  room.set_presence(true);
  // Alice joins "room" with presence first, so the state and lock cases have a channel she is in,
  // and the last check has a known count of one.
  ASSERT_EQ(Call(UriMessageSubscribe, room).errcode(), 0);

  StorageUserReq user_meta;
  user_meta.set_userid("alice");
  user_meta.set_optype(SET);
  MetadataItem* user_item = user_meta.add_items();
  user_item->set_key("k");
  user_item->set_value(Cut("ab", "cd"));
  StorageChannelReq channel_meta;
  channel_meta.set_channel("room");
  channel_meta.set_optype(SET);
  channel_meta.add_items()->set_key(Cut("k", "a"));
  MessageSubReq subscribe;
  subscribe.set_channel(Cut("n1", "A"));
  // No field follows the text: its zero byte is the encoding's last byte.
  MessageSubReq subscribe_last;
  // The length-taking constructor keeps the trailing zero byte, which the literal alone would
  // drop.
  subscribe_last.set_channel(std::string("news\0", 5));
  ASSERT_EQ(subscribe_last.SerializeAsString().back(), '\0');
  StreamJoinReq join;
  join.set_channel(Cut("x", "tail"));
  PresenceSetStateReq state;
  state.set_channel("room");
  UserStateItem* state_item = state.add_items();
  state_item->set_key("mood");
  state_item->set_value(Cut("ok", "no"));
  LockSetReq lock;
  lock.set_channel("room");
  lock.set_lock(Cut("l", "x"));

  // `req` is a reference; the requests it names are locals of this test and outlive `cases`.
  struct Case {
    const char* name;
    int32_t uri;
    const google::protobuf::Message& req;
    // Looks at the stand-in's state that the request would have changed.
    std::function<void()> unchanged;
  };
  const std::vector<Case> cases = {
      {"user metadata value", UriStorageOpUserMetaData, user_meta,
       [this] {
         StorageUserGetReq get;
         get.set_userid("alice");
         const StorageUserGetResp resp = Parsed<StorageUserGetResp>(Call(UriStorageGetUserMetaData, get));
         EXPECT_EQ(resp.majorrev(), 0);
         EXPECT_EQ(resp.items_size(), 0);
       }},
      {"channel metadata key", UriStorageOpChannelMetaData, channel_meta,
       [this] {
         StorageChannelGetReq get;
         get.set_channel("room");
         const StorageChannelGetResp resp = Parsed<StorageChannelGetResp>(Call(UriStorageGetChannelMetaData, get));
         EXPECT_EQ(resp.majorrev(), 0);
         EXPECT_EQ(resp.items_size(), 0);
       }},
      {"message channel", UriMessageSubscribe, subscribe,
       [this] { EXPECT_EQ(WhoNowCount("n1", zyn::ZYN_CHANNEL_TYPE_MESSAGE), 0); }},
      {"message channel ending in the zero byte", UriMessageSubscribe, subscribe_last,
       [this] { EXPECT_EQ(WhoNowCount("news", zyn::ZYN_CHANNEL_TYPE_MESSAGE), 0); }},
      {"stream channel", UriStreamJoin, join,
       [this] { EXPECT_EQ(WhoNowCount("x", zyn::ZYN_CHANNEL_TYPE_STREAM), 0); }},
      {"state value", UriPresenceSetState, state,
       [this] {
         PresenceGetStateReq get;
         get.set_channel("room");
         get.set_userid("alice");
         // Get-state must succeed, since alice is in "room"; only the absence of items shows the
         // refused set-state left nothing behind.
         const Header answer = Call(UriPresenceGetState, get);
         EXPECT_EQ(answer.errcode(), 0);
         EXPECT_EQ(Parsed<PresenceGetStateResp>(answer).items_size(), 0);
       }},
      {"lock name", UriLockSet, lock,
       [this] {
         LockGetReq get;
         get.set_channel("room");
         const Header answer = Call(UriLockGet, get);
         EXPECT_EQ(answer.errcode(), 0);
         EXPECT_EQ(Parsed<LockGetResp>(answer).locks_size(), 0);
       }},
  };
  // The cases run in order on one connection, and each check follows its own request, so any
  // change it made shows before the next case runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Header answer = Call(c.uri, c.req);
    // 999 with an empty message is the refusal for a text holding a zero byte, whichever uri
    // carried it.
    EXPECT_EQ(answer.errcode(), 999);
    EXPECT_TRUE(answer.message().empty());
    c.unchanged();
  }
  // Alice is still the only user in "room", so none of the refused requests, not even those naming
  // "room", changed her membership.
  EXPECT_EQ(WhoNowCount("room", zyn::ZYN_CHANNEL_TYPE_MESSAGE), 1);
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
