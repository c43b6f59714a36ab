/*
 * Tests the bridge object that turns requests into calls on a mocked SDK client and turns SDK
 * results and events back into responses sent on an event loop. Each fixture test gets a harness,
 * h_, that owns the loop, the mocked client, a recording callback and the bridge. Peer reaches
 * into bridge state to set the login flag, store pending requests, add stream channels or queue
 * immediate answers. Results and events are pushed onto the bridge's queue and reach the callback
 * only when h_.Drain() runs the loop, so every check on responses() comes after a Drain.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

#include <event2/event.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_library/logging/log_capture.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-support.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

using namespace zyn_test::names;

// Builds an unsolicited event Header with only uri and message set, so its seqid stays zero; the
// queue-order test checks that zero on the delivered event.
Header Event(int32_t uri, const std::string& message = std::string()) {
  Header h;
  h.set_uri(uri);
  h.set_message(message);
  return h;
}

// Passing false to BridgeTest starts the bridge logged out, so tests that need request handlers
// first set the login flag through Peer.
class OrvexZynTest : public zyn_test::BridgeTest {
 protected:
  // Logged out, as a new bridge object is.
  OrvexZynTest() : BridgeTest(false) {}

  // Plays an SDK callback: queues the Header and lets the loop deliver it.
  void Deliver(Header header) {
    bridge().pushEventQueue(std::move(header));
    // Without this Drain the Header would still sit in the queue and responses() would be empty.
    h_.Drain();
  }
};

// While logged out, every uri in the list is refused before any uri lookup. The log names the
// login gate and never says "unknown uri", and no client call, response, pending entry or inner
// error may follow.
TEST_F(OrvexZynTest, GateRefusesEveryRequestButLoginWhileLoggedOut) {
  EXPECT_CALL(h_.client(), publish).Times(0);
  EXPECT_CALL(h_.client(), subscribe).Times(0);
  EXPECT_CALL(h_.client(), unsubscribe).Times(0);
  EXPECT_CALL(h_.client(), renewToken).Times(0);
  EXPECT_CALL(h_.client(), setParameters).Times(0);
  for (int32_t uri : {0, 1, 2, 3, 4, 101, 103, 104, 4094, -1, 50}) {
    SCOPED_TRACE(uri);
    logging::ScopedLogCapture capture;
    // -999 is the value these tests expect whenever the bridge turns a request away without
    // calling the SDK.
    EXPECT_EQ(bridge().ReceivePacket(Request(9, uri, "body")), -999);
    EXPECT_TRUE(HasLine(capture, kError, "should log in first"));
    EXPECT_FALSE(capture.Contains(kError, "unknown uri"));
  }
  // Draining proves the refusals queued nothing for later delivery.
  h_.Drain();
  EXPECT_TRUE(responses().empty());
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  EXPECT_TRUE(h_.callback().inner_errors.empty());
}

// Login is let through in both states. The mocked login returns -42, so getting -42 back proves
// the handler ran and passed the SDK's code back unchanged.
TEST_F(OrvexZynTest, LoginPassesTheGateLoggedOutOrIn) {
  for (bool logged_in : {false, true}) {
    SCOPED_TRACE(logged_in);
    // Peer sets the flag directly, so the same login request is tried once logged out and once
    // logged in.
    Peer::SetLoggedIn(bridge(), logged_in);
    logging::ScopedLogCapture capture;
    // The SDK's own code comes back: the request reached its handler.
    EXPECT_CALL(h_.client(), login(::testing::_)).WillOnce(Return(-42));
    EXPECT_EQ(bridge().ReceivePacket(Request(1, UriLogin)), -42);
    ::testing::Mock::VerifyAndClearExpectations(&h_.client());
    EXPECT_FALSE(capture.Contains(kError, "should log in first"));
  }
}

// Once logged in, the gate passes, and a uri with no handler is refused with -999 and logged with
// its own value. Nothing is answered.
TEST_F(OrvexZynTest, UrisWithoutHandlerAreRefusedWhileLoggedIn) {
  Peer::SetLoggedIn(bridge(), true);
  for (int32_t uri : {3, 9, 10, 14, 30, 41, 50, 102, 111, 112, 113, 4094, 4095, -1}) {
    SCOPED_TRACE(uri);
    logging::ScopedLogCapture capture;
    EXPECT_EQ(bridge().ReceivePacket(Request(9, uri)), -999);
    EXPECT_TRUE(HasLine(capture, kError, "unknown uri : " + std::to_string(uri)));
  }
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

// A text the SDK would read only up to its zero byte: the tail never
// reaches the SDK or the log.
const std::string kCut("cut\0tail", 8);

// Each request type that has a text field is sent with that field set to kCut. The bridge must
// refuse the whole request with -999, log the uri and the field's path, keep the tail out of every
// log line, and leave login, pending, channel and response state as they were.
TEST_F(OrvexZynTest, RequestWithAZeroByteInATextIsRefusedWholeWithoutAnSdkCall) {
  Peer::SetLoggedIn(bridge(), true);
  // StrictMock makes any call a failure, so these interfaces need no Times(0) lines.
  StrictMock<MockZynStorage> storage;
  StrictMock<MockZynPresence> presence;
  StrictMock<MockZynLock> lock;
  // Installing the mocks lets the storage, presence and lock handlers pass their interface check
  // and reach the text check.
  Peer::SetStorage(bridge(), &storage);
  Peer::SetPresence(bridge(), &presence);
  Peer::SetLock(bridge(), &lock);
  EXPECT_CALL(h_.client(), initialize).Times(0);
  EXPECT_CALL(h_.client(), login).Times(0);
  EXPECT_CALL(h_.client(), setParameters).Times(0);
  EXPECT_CALL(h_.client(), renewToken).Times(0);
  EXPECT_CALL(h_.client(), subscribe).Times(0);
  EXPECT_CALL(h_.client(), publish).Times(0);
  EXPECT_CALL(h_.client(), createStreamChannel).Times(0);

  LoginReq login;
  login.set_userid("u");
  login.set_token(kCut);
  SetParamsReq params;
  params.set_params(kCut);
  MessageSubReq subscribe;
  subscribe.set_channel(kCut);
  MessagePublishReq publish;
  publish.set_channel(kCut);
  // The message also starts with a zero byte, but this case expects the log to name channel.
  publish.set_message(std::string("\0payload", 8));
  StreamJoinReq join;
  join.set_channel(kCut);
  StreamSubTopicReq topic;
  topic.set_channel("s");
  topic.add_userids("u1");
  // Only the second user id is cut, so the field path must carry its index, userIds[1].
  topic.add_userids(kCut);
  StorageChannelReq channel_meta;
  channel_meta.set_channel("room");
  channel_meta.add_items()->set_key(kCut);
  StorageUserReq user_meta;
  user_meta.set_userid("u");
  MetadataItem* item = user_meta.add_items();
  item->set_key("k");
  item->set_value(kCut);
  PresenceSetStateReq state;
  state.set_channel("room");
  UserStateItem* state_item = state.add_items();
  state_item->set_key("k");
  state_item->set_value(kCut);
  LockSetReq lock_set;
  lock_set.set_channel("room");
  lock_set.set_lock(kCut);

  struct Case {
    int32_t uri;
    // Held by reference; the requests built above outlive the vector.
    const google::protobuf::Message& req;
    std::string field;
  };
  const std::vector<Case> cases = {
      {UriLogin, login, "token"},
      {UriSetParam, params, "params"},
      {UriMessageSubscribe, subscribe, "channel"},
      {UriMessagePublish, publish, "channel"},
      {UriStreamJoin, join, "channel"},
      {UriStreamSubTopic, topic, "userIds[1]"},
      {UriStorageOpChannelMetaData, channel_meta, "items[0].key"},
      {UriStorageOpUserMetaData, user_meta, "items[0].value"},
      {UriPresenceSetState, state, "items[0].value"},
      {UriLockSet, lock_set, "lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    logging::ScopedLogCapture capture;
    // Request's first argument is the seqid and its last is the body, here the serialized request.
    EXPECT_EQ(bridge().ReceivePacket(Request(7, c.uri, c.req.SerializeAsString())), -999);
    EXPECT_TRUE(HasLine(capture, kError,
                        "uri " + std::to_string(c.uri) + ": text field " + c.field +
                            " holds a zero byte, reject request"));
    // No captured line may contain the tail of kCut.
    for (const auto& line : capture.Lines()) EXPECT_EQ(line.text.find("tail"), std::string::npos) << line.text;
  }
  // Refusing the login case must not clear the flag set above or move the login index.
  EXPECT_TRUE(Peer::LoggedIn(bridge()));
  EXPECT_EQ(Peer::LoginIndex(bridge()), 0);
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  EXPECT_EQ(Peer::ChannelCount(bridge()), 0u);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

// With a null last constructor argument, Init logs that no client was created. Even with the flag
// forced on, every request is refused and no stream channel is made. Destroy and the final release
// then raise no inner error.
TEST(OrvexZynNoClientTest, RefusesEveryRequestAndTearsDownQuietly) {
  base::EventLoop loop;
  RecordingRequestCallback callback;
  InnerErrorRelay relay(loop.GetEventBase(), &callback);
  logging::ScopedLogCapture capture;
  auto bridge = std::make_shared<OrvexZyn>(&loop, &callback, 1, &relay, nullptr);
  bridge->Init();
  // Checked before the flag is forced, since it comes from Init alone.
  EXPECT_TRUE(capture.Contains(kError, "fail to create zyn client"));
  Peer::SetLoggedIn(*bridge, true);
  for (int32_t uri : {100, 101, 2, 4}) {
    EXPECT_EQ(bridge->ReceivePacket(Request(1, uri)), -999) << uri;
  }
  EXPECT_EQ(bridge->getStreamChannel("c", true).second, nullptr);
  bridge->Destroy();
  bridge.reset();
  EXPECT_TRUE(callback.inner_errors.empty());
}

// InSequence requires logout before release. The WillOnce limits fail the test if the second
// Destroy or the bridge's destruction calls either one again.
TEST_F(OrvexZynTest, DestroyLogsOutThenReleasesOnlyOnce) {
  {
    InSequence seq;
    EXPECT_CALL(h_.client(), logout()).WillOnce(Return(0));
    EXPECT_CALL(h_.client(), release()).WillOnce(Return(0));
  }
  bridge().Destroy();
  bridge().Destroy();
  // Dropping the harness's pointer destroys the bridge.
  h_.bridge_ptr().reset();
}

TEST_F(OrvexZynTest, CallbacksDuringTeardownFindTheQueueAndAreDropped) {
  // The SDK may still report while it logs out; the queue must be there.
  OrvexZyn* dying = &bridge();
  // The mocked logout plays an SDK callback that arrives during teardown. pushEventQueue must
  // still find its queue, and the Header is dropped, not answered.
  EXPECT_CALL(h_.client(), logout()).WillOnce(Invoke([dying] {
    dying->pushEventQueue(Event(UriConnectStateChange));
    return 0;
  }));
  // Releasing the last pointer runs teardown, which calls logout.
  h_.bridge_ptr().reset();
  h_.Drain();
  EXPECT_TRUE(responses().empty());
  EXPECT_TRUE(h_.callback().inner_errors.empty());
}

// A result for SDK request id 7 is matched to the Header stored under 7. The answer carries that
// request's seqid 42 and uri, the SDK's error 3 and ack set, but neither the request's connindex
// 77 nor its body.
TEST_F(OrvexZynTest, ResultAnswersItsStoredRequest) {
  Header request = Request(42, UriMessagePublish, "payload");
  request.set_connindex(77);
  Peer::StorePendingRequest(bridge(), 7, request);

  // commonResp only queues the result. Drain delivers it on this thread, which r.thread checks.
  bridge().commonResp(3, 7, UriMessagePublish);
  h_.Drain();

  ASSERT_EQ(responses().size(), 1u);
  const auto& r = responses()[0];
  EXPECT_EQ(r.term, BridgeHarness::kTerm);
  EXPECT_EQ(r.thread, std::this_thread::get_id());
  EXPECT_EQ(r.header.seqid(), 42);
  EXPECT_EQ(r.header.uri(), static_cast<int32_t>(UriMessagePublish));
  EXPECT_EQ(r.header.errcode(), 3);
  EXPECT_TRUE(r.header.ack());
  EXPECT_EQ(r.header.connindex(), 0u);
  EXPECT_TRUE(r.header.message().empty());
  // Answering removes the pending entry.
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  EXPECT_TRUE(HasLine(capture_, kDebug, "on response err : 3 requestId : 7 uri : 2"));
  EXPECT_TRUE(HasLine(capture_, kDebug, "request id : 7 -> seq id : 42"));
}

// Storing a second request under id 7 while 7 is pending keeps the first one ("first").
TEST_F(OrvexZynTest, SecondRequestUnderAPendingIdIsNotStored) {
  Peer::StorePendingRequest(bridge(), 7, Request(1, UriMessageSubscribe, "first"));
  Peer::StorePendingRequest(bridge(), 7, Request(2, UriMessagePublish, "second"));
  ASSERT_NE(Peer::PendingRequest(bridge(), 7), nullptr);
  EXPECT_EQ(Peer::PendingRequest(bridge(), 7)->message(), "first");

  bridge().commonResp(0, 7, UriMessageSubscribe);
  // The first result has already used up entry 7, so this one finds nothing: no second response,
  // and an error is logged.
  bridge().commonResp(0, 7, UriMessagePublish);
  h_.Drain();

  ASSERT_EQ(responses().size(), 1u);
  EXPECT_EQ(responses()[0].header.seqid(), 1);
  EXPECT_TRUE(HasLine(capture_, kError, "cannot found id in id map -7"));
}

// An unmatched id is dropped, and other pending entries, here id 6, stay in place.
TEST_F(OrvexZynTest, ResultForAnUnknownIdIsDropped) {
  Peer::StorePendingRequest(bridge(), 6, Request(1, UriMessagePublish));
  // genHeader(err, id, uri) builds the same result Header that an SDK callback would queue.
  Deliver(OrvexZyn::genHeader(0, 5, UriMessagePublish));
  EXPECT_TRUE(responses().empty());
  EXPECT_TRUE(HasLine(capture_, kError, "cannot found id in id map -5"));
  EXPECT_NE(Peer::PendingRequest(bridge(), 6), nullptr);
}

// A matched result, a login result, an event and an immediate answer reach the callback in the
// order queued, and each has ack set.
TEST_F(OrvexZynTest, LoginResultEventsAndImmediateAnswersPassInQueueOrder) {
  Peer::StorePendingRequest(bridge(), 30, Request(8, UriMessageSubscribe));
  Header immediate_request = Request(-5, UriMessageUnsubscribe, "request body");
  immediate_request.set_connindex(99);

  bridge().commonResp(0, 30, UriMessageSubscribe);
  // Login results skip the id lookup: seqid 12 passes through as given, and no "cannot found id"
  // error is logged.
  bridge().commonResp(2, 12, UriLogin);  // seqId is already the client's
  bridge().pushEventQueue(Event(UriMessageEvent, "event body"));
  // An immediate answer reuses the request's seqid -5 and uri. It has error 0 and connindex 0, and
  // the request body is dropped.
  Peer::QueueImmediateAnswer(bridge(), immediate_request);
  h_.Drain();

  ASSERT_EQ(responses().size(), 4u);
  for (const auto& r : responses()) EXPECT_TRUE(r.header.ack());
  EXPECT_EQ(responses()[0].header.seqid(), 8);

  EXPECT_EQ(responses()[1].header.uri(), static_cast<int32_t>(UriLogin));
  EXPECT_EQ(responses()[1].header.seqid(), 12);
  EXPECT_EQ(responses()[1].header.errcode(), 2);

  EXPECT_EQ(responses()[2].header.uri(), static_cast<int32_t>(UriMessageEvent));
  EXPECT_EQ(responses()[2].header.seqid(), 0);
  EXPECT_EQ(responses()[2].header.message(), "event body");

  const Header& answer = responses()[3].header;
  EXPECT_EQ(answer.uri(), static_cast<int32_t>(UriMessageUnsubscribe));
  EXPECT_EQ(answer.seqid(), -5);
  EXPECT_EQ(answer.errcode(), 0);
  EXPECT_EQ(answer.connindex(), 0u);
  EXPECT_TRUE(answer.message().empty());
  EXPECT_FALSE(capture_.Contains(kError, "cannot found id"));
}

// When an immediate answer is given a response message, it carries that message serialized in the
// message field.
TEST_F(OrvexZynTest, ImmediateAnswerMayCarryAResponse) {
  StreamSubListResp list;
  list.set_channel("room");
  Peer::QueueImmediateAnswer(bridge(), Request(4, UriStreamGetSubscribeUserList), &list);
  h_.Drain();
  ASSERT_EQ(responses().size(), 1u);
  StreamSubListResp got;
  ASSERT_TRUE(got.ParseFromString(responses()[0].header.message()));
  EXPECT_EQ(got.channel(), "room");
}

// A result of `uri` for the stored request `req_msg`, carrying `resp_msg`.
class CompletionTest : public OrvexZynTest {
 protected:
  // Stores the request under SDK id 50 with seqid 77, then delivers a result for id 50 with the
  // given error and bytes. It checks that this is the only answer so far, with seqid 77 and that
  // error, and returns it. Use it once per test.
  const Header& Complete(int32_t uri, const google::protobuf::Message& req_msg, int32_t err,
                         const std::string& resp_bytes) {
    Peer::StorePendingRequest(bridge(), 50, Request(77, uri, req_msg.SerializeAsString()));
    Header result = OrvexZyn::genHeader(err, 50, uri);
    result.set_message(resp_bytes);
    Deliver(std::move(result));
    EXPECT_EQ(responses().size(), 1u);
    EXPECT_EQ(responses().back().header.seqid(), 77);
    EXPECT_EQ(responses().back().header.errcode(), err);
    return responses().back().header;
  }
};

// The SDK result has no channel or type, so the answer takes them from the stored request. Count
// and users come from the SDK.
TEST_F(CompletionTest, WhoNowTakesChannelAndTypeFromTheRequest) {
  PresenceWhoNowReq req;
  req.set_channel("room");
  req.set_channeltype(1);
  PresenceWhoNowResp sdk;
  sdk.set_count(2);
  sdk.add_users()->set_userid("u1");
  PresenceWhoNowResp got;
  ASSERT_TRUE(got.ParseFromString(Complete(UriPresenceWhoNow, req, 0, sdk.SerializeAsString()).message()));
  EXPECT_EQ(got.channel(), "room");
  EXPECT_EQ(got.channeltype(), 1);
  EXPECT_EQ(got.count(), 2);
  ASSERT_EQ(got.users_size(), 1);
  EXPECT_EQ(got.users(0).userid(), "u1");
}

// With an empty result and error 5, the answer holds only the request's channel and type.
// Comparing serialized bytes shows that no other field is set.
TEST_F(CompletionTest, WhoNowWithAnEmptyResultAndAnErrorStillNamesTheChannel) {
  PresenceWhoNowReq req;
  req.set_channel("room");
  req.set_channeltype(1);
  PresenceWhoNowResp got;
  ASSERT_TRUE(got.ParseFromString(Complete(UriPresenceWhoNow, req, 5, "").message()));
  PresenceWhoNowResp expected;
  expected.set_channel("room");
  expected.set_channeltype(1);
  EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString());
}

// Channel and type come from the request, but userid comes from the SDK result ("reported"), not
// the request's "asked".
TEST_F(CompletionTest, GetStateTakesChannelAndTypeFromTheRequest) {
  PresenceGetStateReq req;
  req.set_channel("room");
  req.set_channeltype(1);
  req.set_userid("asked");
  PresenceGetStateResp sdk;
  sdk.set_userid("reported");
  PresenceGetStateResp got;
  ASSERT_TRUE(got.ParseFromString(Complete(UriPresenceGetState, req, 0, sdk.SerializeAsString()).message()));
  EXPECT_EQ(got.channel(), "room");
  EXPECT_EQ(got.channeltype(), 1);
  EXPECT_EQ(got.userid(), "reported");
}

// The user comes from the request and the channels come from the SDK result.
TEST_F(CompletionTest, WhereNowTakesTheUserFromTheRequest) {
  PresenceWhereNowReq req;
  req.set_userid("alice");
  PresenceWhereNowResp sdk;
  sdk.add_channels()->set_channel("room");
  PresenceWhereNowResp got;
  ASSERT_TRUE(got.ParseFromString(Complete(UriPresenceWhereNow, req, 0, sdk.SerializeAsString()).message()));
  EXPECT_EQ(got.userid(), "alice");
  ASSERT_EQ(got.channels_size(), 1);
  EXPECT_EQ(got.channels(0).channel(), "room");
}

// Both the stored request body and the result bytes fail to parse. The answer still goes out, with
// an empty message.
TEST_F(CompletionTest, UnparsableMessagesCountAsEmpty) {
  Peer::StorePendingRequest(bridge(), 50, Request(77, UriPresenceWhereNow, "\xff\xff"));
  Header result = OrvexZyn::genHeader(0, 50, UriPresenceWhereNow);
  result.set_message("\xff\xff");
  Deliver(std::move(result));
  ASSERT_EQ(responses().size(), 1u);
  EXPECT_TRUE(responses()[0].header.message().empty());
}

// For this uri the SDK's bytes go out unchanged.
TEST_F(CompletionTest, OtherUrisKeepTheResultAsItIs) {
  PresenceSetStateReq req;
  req.set_channel("room");
  EXPECT_EQ(Complete(UriPresenceSetState, req, 0, "opaque").message(), "opaque");
}

class StreamLeaveTest : public CompletionTest {
 protected:
  StreamLeaveReq LeaveOf(const std::string& channel) {
    StreamLeaveReq req;
    req.set_channel(channel);
    return req;
  }
  // StrictMock, so release() may be called only where a test expects it.
  StrictMock<MockStreamChannel> channel_;
};

// A successful leave releases the table entry named by the stored request's channel. The join's
// seqid, 1000, plays no part in finding it.
TEST_F(StreamLeaveTest, SuccessfulLeaveReleasesTheChannelWhateverItsJoinSeqId) {
  // The join's seqId and the SDK's request id come from different counters.
  Peer::AddChannel(bridge(), "s1", 1000, &channel_);
  EXPECT_CALL(channel_, release()).WillOnce(Return(0));
  Complete(UriStreamLeave, LeaveOf("s1"), 0, "");
  EXPECT_FALSE(Peer::HasChannel(bridge(), "s1"));
  EXPECT_TRUE(HasLine(capture_, kDebug, "current uri is stream leave, try to release channel s1"));
  EXPECT_TRUE(HasLine(capture_, kDebug, "current uri is stream leave, release channel s1"));
}

// An error result keeps the channel and logs no release attempt. The StrictMock fails the test on
// any release.
TEST_F(StreamLeaveTest, FailedLeaveKeepsTheChannel) {
  Peer::AddChannel(bridge(), "s1", 3, &channel_);
  Complete(UriStreamLeave, LeaveOf("s1"), 7, "");
  EXPECT_TRUE(Peer::HasChannel(bridge(), "s1"));
  EXPECT_FALSE(capture_.Contains(kDebug, "current uri is stream leave"));
}

// A leave naming a channel that is not in the table is still answered. It logs the attempt but no
// release, and leaves s1 in place.
TEST_F(StreamLeaveTest, LeaveOfAChannelNotInTheTableIsAnswered) {
  Peer::AddChannel(bridge(), "s1", 3, &channel_);
  Complete(UriStreamLeave, LeaveOf("other"), 0, "");
  EXPECT_TRUE(Peer::HasChannel(bridge(), "s1"));
  EXPECT_TRUE(HasLine(capture_, kDebug, "current uri is stream leave, try to release channel other"));
  EXPECT_FALSE(capture_.Contains(kDebug, "current uri is stream leave, release channel"));
}

// With no request stored for id 50 there is no channel name to act on, so nothing is answered or
// released.
TEST_F(StreamLeaveTest, LeaveResultWithoutStoredRequestTouchesNothing) {
  Peer::AddChannel(bridge(), "s1", 3, &channel_);
  Deliver(OrvexZyn::genHeader(0, 50, UriStreamLeave));
  EXPECT_TRUE(responses().empty());
  EXPECT_TRUE(Peer::HasChannel(bridge(), "s1"));
  EXPECT_TRUE(HasLine(capture_, kError, "cannot found id in id map -50"));
}

// A joined channel comes back with its stored index 4 whatever the create flag. An unknown one is
// created only when asked, comes back with index -1 and is not added to the table. A failed create
// gives (-1, null).
TEST_F(OrvexZynTest, GetStreamChannelLooksUpAndCreatesWithoutEntering) {
  StrictMock<MockStreamChannel> joined;
  StrictMock<MockStreamChannel> fresh;
  Peer::AddChannel(bridge(), "joined", 4, &joined);

  for (bool create : {false, true}) {
    ChannelPair pair = bridge().getStreamChannel("joined", create);
    EXPECT_EQ(pair.first, 4);
    EXPECT_EQ(pair.second, &joined);
  }
  EXPECT_CALL(h_.client(), createStreamChannel).Times(0);
  // Without create, the client is never called.
  EXPECT_EQ(bridge().getStreamChannel("new", false), ChannelPair(-1, nullptr));
  ::testing::Mock::VerifyAndClearExpectations(&h_.client());

  EXPECT_CALL(h_.client(), createStreamChannel(::testing::StrEq("new"))).WillOnce(Return(&fresh));
  EXPECT_EQ(bridge().getStreamChannel("new", true), ChannelPair(-1, &fresh));
  EXPECT_FALSE(Peer::HasChannel(bridge(), "new"));

  EXPECT_CALL(h_.client(), createStreamChannel(::testing::StrEq("none"))).WillOnce(Return(nullptr));
  EXPECT_EQ(bridge().getStreamChannel("none", true), ChannelPair(-1, nullptr));
}

// An SDK thread pushes one Header more than MAX_QUEUE_SIZE. The overflow is reported once, as
// inner error -1 on the loop thread, after the pusher has returned. The first MAX_QUEUE_SIZE
// Headers are still answered.
TEST_F(OrvexZynTest, FullQueueReportsOneInnerErrorOnTheLoopAfterThePusherReturned) {
  std::atomic<bool> pusher_returned{false};
  bool returned_when_reported = false;
  // Records whether the push loop had finished when the report ran.
  h_.callback().on_inner_error = [&] { returned_when_reported = pusher_returned.load(); };

  std::thread sdk_thread([&] {
    for (size_t i = 0; i < MAX_QUEUE_SIZE + 1; ++i) bridge().pushEventQueue(Event(UriMessageEvent));
    pusher_returned = true;
  });
  sdk_thread.join();
  // Nothing reaches the callback until the loop runs.
  EXPECT_TRUE(h_.callback().inner_errors.empty());
  h_.Drain();

  ASSERT_EQ(h_.callback().inner_errors.size(), 1u);
  const auto& e = h_.callback().inner_errors[0];
  EXPECT_EQ(e.term, BridgeHarness::kTerm);
  EXPECT_EQ(e.err, -1);
  EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_TRUE(returned_when_reported);
  EXPECT_EQ(responses().size(), MAX_QUEUE_SIZE);

  // Once drained, the queue takes Headers again.
  Deliver(Event(UriMessageEvent));
  // After draining, the queue accepts Headers again, and no second report is raised.
  EXPECT_EQ(responses().size(), MAX_QUEUE_SIZE + 1);
  EXPECT_EQ(h_.callback().inner_errors.size(), 1u);
}

TEST_F(OrvexZynTest, RefusalOnTheLoopThreadIsReportedAfterTheStepAndAfterTheBridgeIsGone) {
  // A step on the loop thread overfills the queue and drops the bridge object
  // before the loop comes back: the report still arrives, once, afterwards.
  struct Step {
    BridgeHarness* h;
    size_t reports_inside = 0;
  } step{&h_};
  // event_base_once runs the step once as a timeout on the loop, so the pushes happen on the loop
  // thread.
  event_base_once(
      h_.loop().GetEventBase(), -1, EV_TIMEOUT,
      [](evutil_socket_t, short, void* arg) {
        auto* s = static_cast<Step*>(arg);
        for (size_t i = 0; i < MAX_QUEUE_SIZE + 1; ++i) s->h->bridge().pushEventQueue(Event(UriMessageEvent));
        // Counts the reports seen inside the step; the test expects none there.
        s->reports_inside = s->h->callback().inner_errors.size();
        // Drops the bridge before the step returns, so the queued Headers are never answered.
        s->h->bridge_ptr().reset();
      },
      &step, nullptr);
  h_.Drain();
  EXPECT_EQ(step.reports_inside, 0u);
  ASSERT_EQ(h_.callback().inner_errors.size(), 1u);
  EXPECT_EQ(h_.callback().inner_errors[0].err, -1);
  EXPECT_EQ(h_.callback().inner_errors[0].term, BridgeHarness::kTerm);
  EXPECT_TRUE(responses().empty());
}

// The callback drops the bridge on its first response. The two other queued events are dropped,
// and teardown calls logout once.
TEST_F(OrvexZynTest, ReleasingTheBridgeWhileItDeliversDropsTheRest) {
  EXPECT_CALL(h_.client(), logout()).Times(1);
  h_.callback().on_response = [this] { h_.bridge_ptr().reset(); };
  for (int i = 0; i < 3; ++i) bridge().pushEventQueue(Event(UriMessageEvent));
  h_.Drain();
  EXPECT_EQ(responses().size(), 1u);
  ::testing::Mock::VerifyAndClearExpectations(&h_.client());
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
