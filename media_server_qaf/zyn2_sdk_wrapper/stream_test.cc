// Stream channels and topics of the bridge object against the SDK double: the
// channel table as join and leave drive it, the SDK arguments of every
// request, the answers, and the results and topic events the SDK delivers.
#include <cstdint>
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
using zyn_test::OnTopic;

// The smallest join request: only the channel is set, so the token and every flag are left unset.
StreamJoinReq JoinOf(const std::string& channel) {
  StreamJoinReq req;
  req.set_channel(channel);
  return req;
}

StreamLeaveReq LeaveOf(const std::string& channel) {
  StreamLeaveReq req;
  req.set_channel(channel);
  return req;
}

// Fixture over the bridge and the SDK client double; every channel the client creates is channel_
// unless a test sets up another.
class StreamTest : public zyn_test::BridgeTest {
 protected:
  // Only a default: tests that care how often objects are created add their own expectation on
  // createStreamChannel.
  void SetUp() override { ON_CALL(client(), createStreamChannel(_)).WillByDefault(Return(&channel_)); }

  // Serializes req into a request header with the given seqId and uri and returns the bridge's
  // immediate return code.
  int Send(int64_t seq_id, int32_t uri, const google::protobuf::Message& req) {
    return bridge().ReceivePacket(Request(seq_id, uri, req.SerializeAsString()));
  }

  // A join of `name` that the SDK accepts under `request_id`.
  void Join(const std::string& name, int64_t seq_id, uint64_t request_id) {
    // Retires after its one call, so a saturated expectation from an earlier Join never claims a
    // later join call and fails it as over-called.
    EXPECT_CALL(channel_, join(_, _))
        .WillOnce(DoAll(SetArgReferee<1>(request_id), Return(0)))
        .RetiresOnSaturation();
    // A fatal assertion here leaves only this helper; the calling test keeps running.
    ASSERT_EQ(Send(seq_id, UriStreamJoin, JoinOf(name)), 0);
  }

  // Strict, so any call on the channel that no test expects fails the test; this is how the tests
  // prove that an SDK call did not happen.
  StrictMock<MockStreamChannel> channel_;
};

// Each case uses a fresh name, so each join creates its own object and records a new entry with
// its own seqId.
TEST_F(StreamTest, JoinTakesTokenOnlyWhenGivenAndEveryFlagFromTheRequest) {
  struct Case {
    const char* name;
    std::string token;
    bool metadata, presence, lock;
  };
  const std::vector<Case> cases = {
      {"nothing set: null token, all flags false", "", false, false, false},
      {"everything set", "tok-1", true, true, true},
      {"presence only", "", false, true, false},
  };
  // The request id, the seqId and the name suffix all come from id, so the first case is ch10 with
  // request id 10, the next ch11 with 11.
  uint64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string channel = "ch" + std::to_string(id);
    StreamJoinReq req = JoinOf(channel);
    req.set_token(c.token);
    req.set_metadata(c.metadata);
    req.set_presence(c.presence);
    req.set_lock(c.lock);
    EXPECT_CALL(client(), createStreamChannel(StrEq(channel)));
    EXPECT_CALL(channel_, join(_, _)).WillOnce(Invoke([&](const zyn::JoinChannelOptions& o, uint64_t& request_id) {
      if (c.token.empty()) {
        EXPECT_EQ(o.token, nullptr);
      } else {
        EXPECT_STREQ(o.token, c.token.c_str());
      }
      EXPECT_EQ(o.withMetadata, c.metadata);
      EXPECT_EQ(o.withPresence, c.presence);
      EXPECT_EQ(o.withLock, c.lock);
      request_id = id;
      return 0;
    }));
    const Header request = Request(static_cast<int64_t>(id), UriStreamJoin, req.SerializeAsString());
    EXPECT_EQ(bridge().ReceivePacket(request), 0);
    // The pending store holds the whole request header under the SDK's id, byte for byte.
    ASSERT_NE(Peer::PendingRequest(bridge(), id), nullptr);
    EXPECT_EQ(Peer::PendingRequest(bridge(), id)->SerializeAsString(), request.SerializeAsString());
    EXPECT_EQ(Peer::Channel(bridge(), channel), ChannelPair(static_cast<int64_t>(id), &channel_));
    EXPECT_TRUE(HasLine(capture_, kDebug, "join stream channel " + channel));
    ::testing::Mock::VerifyAndClearExpectations(&channel_);
    ++id;
  }
  // Across all the cases, the token never appears in the debug log.
  EXPECT_FALSE(capture_.Contains(kDebug, "tok-1"));
}

// Two joins on one name: the object is created once, and both requests wait for their own results.
TEST_F(StreamTest, SecondJoinCallsTheSdkOnTheSameObjectAndKeepsTheFirstSeqId) {
  EXPECT_CALL(client(), createStreamChannel(StrEq("news"))).Times(1);
  Join("news", 1, 10);
  Join("news", 2, 11);
  EXPECT_EQ(Peer::Channel(bridge(), "news"), ChannelPair(1, &channel_));
  EXPECT_EQ(Peer::ChannelCount(bridge()), 1u);
  EXPECT_EQ(Peer::PendingCount(bridge()), 2u);

  // The results arrive in reverse order; each is answered with the seqId stored under its id, so
  // 11 goes to seq 2 and 10 to seq 1, and the null texts in the second result change nothing.
  FromSdkThread([this] {
    bridge().onJoinResult(11, "news", "me", zyn::ZYN_CHANNEL_ERROR_OK);
    bridge().onJoinResult(10, nullptr, nullptr, zyn::ZYN_CHANNEL_ERROR_OK);
  });
  ASSERT_EQ(responses().size(), 2u);
  EXPECT_EQ(responses()[0].header.seqid(), 2);
  EXPECT_EQ(responses()[1].header.seqid(), 1);
  // Successful results leave the entry and its first seqId in place.
  EXPECT_EQ(Peer::Channel(bridge(), "news"), ChannelPair(1, &channel_));
}

// A refused join on a name without an entry releases the freshly created object, stores no request
// and answers nothing; the SDK's code comes back unchanged.
TEST_F(StreamTest, RefusedJoinOfANewNameLeavesNoEntryAndReleasesItsObject) {
  EXPECT_CALL(channel_, join(_, _)).WillOnce(Return(-7));
  EXPECT_CALL(channel_, release()).WillOnce(Return(0));
  EXPECT_EQ(Send(3, UriStreamJoin, JoinOf("news")), -7);
  EXPECT_EQ(Peer::ChannelCount(bridge()), 0u);
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

TEST_F(StreamTest, RefusedJoinOfARecordedNameKeepsItsEntryAndObject) {
  // A client may number its requests -1, the value a lookup gives a fresh object.
  Join("news", -1, 10);
  // Whether the name has an entry decides the release, not the seqId, so a seqId of -1 must not
  // make the recorded object look fresh.
  EXPECT_CALL(channel_, release()).Times(0);
  EXPECT_CALL(channel_, join(_, _)).WillOnce(Return(-7));
  EXPECT_EQ(Send(4, UriStreamJoin, JoinOf("news")), -7);
  EXPECT_EQ(Peer::Channel(bridge(), "news"), ChannelPair(-1, &channel_));
  EXPECT_EQ(Peer::ChannelCount(bridge()), 1u);
  // Only the first join is pending; the refused one stored nothing.
  EXPECT_EQ(Peer::PendingCount(bridge()), 1u);
}

// A null object from the client refuses the join before any SDK call, with the bridge's code -999.
TEST_F(StreamTest, JoinWithoutAChannelObjectIsRefusedByTheBridge) {
  EXPECT_CALL(client(), createStreamChannel(StrEq(""))).WillOnce(Return(nullptr));
  EXPECT_EQ(Send(5, UriStreamJoin, JoinOf("")), -999);
  EXPECT_TRUE(HasLine(capture_, kError, "fail to get available channel"));
  EXPECT_EQ(Peer::ChannelCount(bridge()), 0u);
}

// A failed join result is answered with the SDK's code but leaves the entry, so a later leave
// still reaches the SDK.
TEST_F(StreamTest, FailedJoinResultKeepsTheEntryForLaterRequests) {
  Join("news", 1, 10);
  FromSdkThread(
      [this] { bridge().onJoinResult(10, "news", "me", zyn::ZYN_CHANNEL_ERROR_STREAM_CHANNEL_NOT_AVAILABLE); });
  const Header& answer = OnlyAnswer(UriStreamJoin, 1);
  EXPECT_EQ(answer.errcode(), static_cast<int32_t>(zyn::ZYN_CHANNEL_ERROR_STREAM_CHANNEL_NOT_AVAILABLE));
  EXPECT_TRUE(answer.message().empty());
  EXPECT_TRUE(Peer::HasChannel(bridge(), "news"));

  EXPECT_CALL(channel_, leave(_)).WillOnce(DoAll(SetArgReferee<0>(20), Return(0)));
  EXPECT_EQ(Send(2, UriStreamLeave, LeaveOf("news")), 0);
}

TEST_F(StreamTest, ChannelStaysUntilItsLeaveResultIsAnswered) {
  Join("news", 1, 10);
  EXPECT_CALL(channel_, leave(_)).WillOnce(DoAll(SetArgReferee<0>(20), Return(0)));
  // The leave is stored under the id the SDK returned, 20, exactly as it was sent.
  const Header leave = Request(2, UriStreamLeave, LeaveOf("news").SerializeAsString());
  EXPECT_EQ(bridge().ReceivePacket(leave), 0);
  ASSERT_NE(Peer::PendingRequest(bridge(), 20), nullptr);
  EXPECT_EQ(Peer::PendingRequest(bridge(), 20)->SerializeAsString(), leave.SerializeAsString());

  // Accepted but not yet answered: the channel is still there for every request.
  EXPECT_CALL(channel_, leaveTopic(StrEq("t"), _)).WillOnce(DoAll(SetArgReferee<1>(21), Return(0)));
  EXPECT_EQ(Send(3, UriStreamLeaveTopic, OnTopic<StreamLeaveTopicReq>("news", "t")), 0);
  EXPECT_TRUE(Peer::HasChannel(bridge(), "news"));

  // The release happens only when the leave result is handled, after the leave topic result has
  // been answered.
  EXPECT_CALL(channel_, release()).WillOnce(Return(0));
  FromSdkThread([this] {
    bridge().onLeaveTopicResult(21, "news", "me", "t", nullptr, zyn::ZYN_CHANNEL_ERROR_OK);
    bridge().onLeaveResult(20, "news", "me", zyn::ZYN_CHANNEL_ERROR_OK);
  });
  ASSERT_EQ(responses().size(), 2u);
  EXPECT_EQ(responses()[0].header.uri(), static_cast<int32_t>(UriStreamLeaveTopic));
  EXPECT_EQ(responses()[0].header.seqid(), 3);
  EXPECT_EQ(responses()[1].header.uri(), static_cast<int32_t>(UriStreamLeave));
  EXPECT_EQ(responses()[1].header.seqid(), 2);
  EXPECT_EQ(responses()[1].header.errcode(), 0);
  EXPECT_FALSE(Peer::HasChannel(bridge(), "news"));

  // Once the leave is answered the name has no entry, so requests on it are refused with -998.
  EXPECT_EQ(Send(4, UriStreamJoinTopic, OnTopic<StreamJoinTopicReq>("news", "t")), -998);
  EXPECT_TRUE(HasLine(capture_, kError, "channel not found when join topic"));
}

// A join accepted after a pending leave keeps the object alive when that leave's result arrives.
TEST_F(StreamTest, LeaveResultKeepsTheChannelWhenAJoinWasAcceptedAfterTheLeave) {
  Join("news", 1, 10);
  EXPECT_CALL(channel_, leave(_)).WillOnce(DoAll(SetArgReferee<0>(20), Return(0)));
  EXPECT_EQ(Send(2, UriStreamLeave, LeaveOf("news")), 0);
  Join("news", 3, 21);

  // The rejoin came after the leave: its user is in the channel again.
  EXPECT_CALL(channel_, release()).Times(0);
  FromSdkThread([this] {
    bridge().onLeaveResult(20, "news", "me", zyn::ZYN_CHANNEL_ERROR_OK);
    bridge().onJoinResult(21, "news", "me", zyn::ZYN_CHANNEL_ERROR_OK);
  });
  ASSERT_EQ(responses().size(), 2u);
  EXPECT_EQ(responses()[0].header.seqid(), 2);
  EXPECT_EQ(responses()[0].header.errcode(), 0);
  EXPECT_EQ(responses()[1].header.seqid(), 3);
  // The rejoin reuses the entry, so its seqId stays 1, not 3.
  EXPECT_EQ(Peer::Channel(bridge(), "news"), ChannelPair(1, &channel_));
  ::testing::Mock::VerifyAndClearExpectations(&channel_);

  // A leave after every join frees it.
  EXPECT_CALL(channel_, leave(_)).WillOnce(DoAll(SetArgReferee<0>(30), Return(0)));
  EXPECT_EQ(Send(4, UriStreamLeave, LeaveOf("news")), 0);
  EXPECT_CALL(channel_, release()).WillOnce(Return(0));
  FromSdkThread([this] { bridge().onLeaveResult(30, "news", "me", zyn::ZYN_CHANNEL_ERROR_OK); });
  EXPECT_FALSE(Peer::HasChannel(bridge(), "news"));
}

// Release depends on when the joins were accepted, not on whether their results have arrived.
TEST_F(StreamTest, LeaveResultFreesTheChannelWhenEveryJoinCameBeforeTheLeave) {
  // The second join's result is still pending when the leave is accepted.
  Join("news", 1, 10);
  Join("news", 2, 11);
  EXPECT_CALL(channel_, leave(_)).WillOnce(DoAll(SetArgReferee<0>(20), Return(0)));
  EXPECT_EQ(Send(3, UriStreamLeave, LeaveOf("news")), 0);
  EXPECT_CALL(channel_, release()).WillOnce(Return(0));
  FromSdkThread([this] { bridge().onLeaveResult(20, "news", "me", zyn::ZYN_CHANNEL_ERROR_OK); });
  EXPECT_FALSE(Peer::HasChannel(bridge(), "news"));
}

// The SDK's refusal code is returned, and the only pending request is still the join's.
TEST_F(StreamTest, RefusedLeaveStoresNothingAndKeepsTheChannel) {
  Join("news", 1, 10);
  EXPECT_CALL(channel_, leave(_)).WillOnce(Return(-2));
  EXPECT_EQ(Send(2, UriStreamLeave, LeaveOf("news")), -2);
  EXPECT_EQ(Peer::PendingCount(bridge()), 1u);
  EXPECT_TRUE(Peer::HasChannel(bridge(), "news"));
}

TEST_F(StreamTest, AcceptedLogoutReleasesEveryChannelOnceAndALaterLeaveResultFindsNone) {
  // sports gets its own strict double so that each channel's release can be counted on its own.
  StrictMock<MockStreamChannel> sports;
  ON_CALL(client(), createStreamChannel(StrEq("sports"))).WillByDefault(Return(&sports));
  EXPECT_CALL(sports, join(_, _)).WillOnce(DoAll(SetArgReferee<1>(11), Return(0)));
  Join("news", 1, 10);
  ASSERT_EQ(Send(2, UriStreamJoin, JoinOf("sports")), 0);
  EXPECT_CALL(channel_, leave(_)).WillOnce(DoAll(SetArgReferee<0>(20), Return(0)));
  // The news leave is still pending when the logout comes.
  ASSERT_EQ(Send(3, UriStreamLeave, LeaveOf("news")), 0);

  EXPECT_CALL(client(), logout()).WillOnce(Return(0));
  EXPECT_CALL(channel_, release()).WillOnce(Return(0));
  EXPECT_CALL(sports, release()).WillOnce(Return(0));
  // An accepted logout releases both objects once each and empties the table.
  ASSERT_EQ(bridge().ReceivePacket(Request(4, UriLogout)), 0);
  ::testing::Mock::VerifyAndClearExpectations(&client());
  EXPECT_EQ(Peer::ChannelCount(bridge()), 0u);

  // The pending leave is answered as usual; its object is not released twice.
  FromSdkThread([this] { bridge().onLeaveResult(20, "news", "me", zyn::ZYN_CHANNEL_ERROR_OK); });
  // The second answer is the pending leave's, with its seqId 3 and code 0.
  ASSERT_EQ(responses().size(), 2u);
  EXPECT_EQ(responses().at(1).header.seqid(), 3);
  EXPECT_EQ(responses().at(1).header.errcode(), 0);

  // After a new login the table starts empty: old names are refused until joined again, and news
  // gets a fresh entry with seqId 8.
  EXPECT_CALL(client(), login(_)).WillOnce(Return(0));
  ASSERT_EQ(bridge().ReceivePacket(Request(5, UriLogin)), 0);
  EXPECT_EQ(Send(6, UriStreamLeave, LeaveOf("news")), -998);
  EXPECT_EQ(Send(7, UriStreamJoinTopic, OnTopic<StreamJoinTopicReq>("sports", "t")), -998);
  Join("news", 8, 30);
  EXPECT_EQ(Peer::Channel(bridge(), "news"), ChannelPair(8, &channel_));
}

// A login request initializes the SDK client again, which ends its session
// whatever the initialize or the login call answers: the channels go as by a
// logout. A login that never reaches the SDK keeps them.
TEST_F(StreamTest, ALoginRequestThatInitializesAgainReleasesEveryChannelOnce) {
  // released says whether the channel goes: true for each case that reaches the SDK, false for
  // each case that stops before it.
  struct Case {
    const char* name;
    std::string message;
    int initialize, login;
    bool released;
  };
  // The appended byte makes the login message fail to parse.
  const std::string bad_login = LoginReq().SerializeAsString() + "\xff";
  LoginReq zero_byte;
  // A four-byte user id with a zero byte inside; its case expects the login to stop before the
  // SDK.
  zero_byte.set_userid(std::string("me\0x", 4));
  const std::vector<Case> cases = {
      {"both accepted", "", 0, 0, true},
      {"initialize refused", "", -1, -1, true},
      {"login call refused", "", 0, -3, true},
      {"message that does not parse", bad_login, 0, 0, false},
      {"text with a zero byte", zero_byte.SerializeAsString(), 0, 0, false},
  };
  // Each round uses its own block of ten ids: id for the join, id + 1 for the leave.
  uint64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    responses().clear();
    Join("news", 1, id);
    EXPECT_CALL(channel_, leave(_)).WillOnce(DoAll(SetArgReferee<0>(id + 1), Return(0)));
    ASSERT_EQ(Send(2, UriStreamLeave, LeaveOf("news")), 0);

    // A fresh capture per case, so the release line is checked for this login only.
    logging::ScopedLogCapture capture;
    if (c.released) {
      EXPECT_CALL(client(), initialize(_)).WillOnce(Return(c.initialize));
      EXPECT_CALL(client(), login(_)).WillOnce(Return(c.login));
      EXPECT_CALL(channel_, release()).WillOnce(Return(0));
    } else {
      // Where the request stops before the SDK, initialize must not be called at all.
      EXPECT_CALL(client(), initialize(_)).Times(0);
    }
    Header login = Request(3, UriLogin);
    login.set_message(c.message);
    // The return value is not checked; the cases differ only in what the SDK answers.
    bridge().ReceivePacket(login);
    ::testing::Mock::VerifyAndClearExpectations(&client());
    ::testing::Mock::VerifyAndClearExpectations(&channel_);
    EXPECT_EQ(Peer::HasChannel(bridge(), "news"), !c.released);
    EXPECT_EQ(HasLine(capture, kDebug, "log in, release channel news"), c.released);

    // The leave still pending is answered; where the login released the
    // channel, it finds no entry and releases nothing a second time.
    if (!c.released) EXPECT_CALL(channel_, release()).WillOnce(Return(0));
    FromSdkThread([this, id] { bridge().onLeaveResult(id + 1, "news", "me", zyn::ZYN_CHANNEL_ERROR_OK); });
    ::testing::Mock::VerifyAndClearExpectations(&channel_);
    ASSERT_EQ(responses().size(), 1u);
    EXPECT_EQ(responses().at(0).header.seqid(), 2);
    // In every case the table ends empty, either through the login or through the leave result.
    EXPECT_EQ(Peer::ChannelCount(bridge()), 0u);
    EXPECT_EQ(Send(4, UriStreamJoinTopic, OnTopic<StreamJoinTopicReq>("news", "t")), -998);
    id += 10;
  }
}

// A refused logout returns the SDK's code and leaves every entry and object as it was.
TEST_F(StreamTest, RefusedLogoutKeepsEveryChannel) {
  Join("news", 1, 10);
  EXPECT_CALL(client(), logout()).WillOnce(Return(-2));
  EXPECT_CALL(channel_, release()).Times(0);
  EXPECT_EQ(bridge().ReceivePacket(Request(2, UriLogout)), -2);
  ::testing::Mock::VerifyAndClearExpectations(&client());
  EXPECT_EQ(Peer::Channel(bridge(), "news"), ChannelPair(1, &channel_));
  EXPECT_CALL(channel_, leave(_)).WillOnce(DoAll(SetArgReferee<0>(20), Return(0)));
  EXPECT_EQ(Send(3, UriStreamLeave, LeaveOf("news")), 0);
}

TEST_F(StreamTest, EveryRequestOnAChannelNotJoinedIsRefusedWithoutAnSdkCall) {
  struct Case {
    int32_t uri;
    const char* parse_failure;
    const char* not_found;
  };
  const std::vector<Case> cases = {
      {UriStreamLeave, "fail to parse stream channel leave request", "channel not found when leave channel"},
      {UriStreamJoinTopic, "fail to parse stream channel join topic request", "channel not found when join topic"},
      {UriStreamLeaveTopic, "fail to parse stream channel leave topic request", "channel not found when leave topic"},
      {UriStreamPublish, "fail to parse stream channel publish topic message request",
       "channel not found when publish topic"},
      {UriStreamSubTopic, "fail to parse stream channel subscribe topic request",
       "channel not found when subscribe topic"},
      {UriStreamUnsubTopic, "fail to parse stream channel unsubscribe topic request",
       "channel not found when unsubscribe topic"},
      {UriStreamGetSubscribeUserList, "fail to parse sub list request",
       "channel not found when get subscribe user list"},
  };
  EXPECT_CALL(client(), createStreamChannel(_)).Times(0);
  // The entry is inserted directly, so the only refusals come from names missing from the table or
  // from bad bytes.
  Peer::AddChannel(bridge(), "joined", 1, &channel_);
  // Every request message here has the channel as field 1 and the topic as field 2.
  const std::string other = OnTopic<StreamSubListReq>("other", "t").SerializeAsString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.not_found);
    logging::ScopedLogCapture capture;
    // Each uri is tried twice: on a name without an entry (-998), then with bytes that do not
    // parse (-999).
    EXPECT_EQ(bridge().ReceivePacket(Request(7, c.uri, other)), -998);
    EXPECT_TRUE(HasLine(capture, kError, c.not_found));
    EXPECT_EQ(bridge().ReceivePacket(Request(7, c.uri, "\xff\xff")), -999);
    EXPECT_TRUE(HasLine(capture, kError, c.parse_failure));
  }
  {
    logging::ScopedLogCapture capture;
    // Join parses first as well; it has no not-found path because join creates the object.
    EXPECT_EQ(bridge().ReceivePacket(Request(7, UriStreamJoin, "\xff\xff")), -999);
    EXPECT_TRUE(HasLine(capture, kError, "fail to parse stream channel join request"));
  }
  h_.Drain();
  EXPECT_TRUE(responses().empty());
  // No refusal answers or stores anything.
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
}

TEST_F(StreamTest, JoinTopicPassesNumbersUnchangedAndMetaNeverNull) {
  struct Case {
    const char* name;
    int32_t qos, priority;
    bool sync;
    std::string meta;
  };
  const std::vector<Case> cases = {
      {"nothing set: priority 0, not the SDK's 4", 0, 0, false, ""},
      {"everything set", 1, 8, true, "m"},
      {"out of range", 77, -3, false, ""},
  };
  // The entry is inserted directly, since joinTopic only looks the name up.
  Peer::AddChannel(bridge(), "news", 1, &channel_);
  uint64_t id = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamJoinTopicReq req = OnTopic<StreamJoinTopicReq>("news", "t");
    req.set_qos(c.qos);
    req.set_priority(c.priority);
    req.set_syncmedia(c.sync);
    req.set_meta(c.meta);
    // The options are checked inside the SDK call, while the pointers into req are still valid.
    EXPECT_CALL(channel_, joinTopic(StrEq("t"), _, _))
        .WillOnce(Invoke([&](const char*, const zyn::JoinTopicOptions& o, uint64_t& request_id) {
          EXPECT_EQ(static_cast<int32_t>(o.qos), c.qos);
          EXPECT_EQ(static_cast<int32_t>(o.priority), c.priority);
          EXPECT_EQ(o.syncWithMedia, c.sync);
          EXPECT_NE(o.meta, nullptr);
          EXPECT_STREQ(o.meta, c.meta.c_str());
          request_id = id;
          return 0;
        }));
    EXPECT_EQ(Send(static_cast<int64_t>(id), UriStreamJoinTopic, req), 0);
    EXPECT_NE(Peer::PendingRequest(bridge(), id), nullptr);
    ::testing::Mock::VerifyAndClearExpectations(&channel_);
    ++id;
  }
  // Result 31 belongs to the second case, whose seqId was also 31, so the error answer goes there
  // with an empty message.
  FromSdkThread([this] {
    bridge().onJoinTopicResult(31, "news", "me", "t", "m", zyn::ZYN_CHANNEL_ERROR_STREAM_CHANNEL_NOT_AVAILABLE);
  });
  const Header& answer = OnlyAnswer(UriStreamJoinTopic, 31);
  EXPECT_EQ(answer.errcode(), static_cast<int32_t>(zyn::ZYN_CHANNEL_ERROR_STREAM_CHANNEL_NOT_AVAILABLE));
  EXPECT_TRUE(answer.message().empty());
}

TEST_F(StreamTest, PublishTopicMessagePassesEveryByteAndIsAnsweredOnceAtOnce) {
  Peer::AddChannel(bridge(), "news", 1, &channel_);
  StreamMessageReq req = OnTopic<StreamMessageReq>("news", "t");
  const std::string payload("a\0\0b\0", 5);
  req.set_message(payload);
  req.set_type(1);
  // -1 exercises the cast to unsigned.
  req.set_sendts(-1);
  EXPECT_CALL(channel_, publishTopicMessage(StrEq("t"), _, _, _))
      .WillOnce(Invoke([&](const char*, const char* message, size_t length, const zyn::PublishOptions& o) {
        EXPECT_EQ(std::string(message, length), payload);
        EXPECT_EQ(o.type, zyn::ZYN_MESSAGE_TYPE_STRING);
        EXPECT_EQ(o.sendTs, UINT64_MAX);
        return 0;
      }))
      .WillOnce(Return(-4));
  Header request = Request(-6, UriStreamPublish, req.SerializeAsString());
  // The connIndex set here does not carry into the answer, which shows 0.
  request.set_connindex(9);
  EXPECT_EQ(bridge().ReceivePacket(request), 0);
  // Nothing is stored, because publish has no SDK result to wait for.
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  const Header& answer = OnlyAnswer(UriStreamPublish, -6);
  EXPECT_EQ(answer.errcode(), 0);
  EXPECT_EQ(answer.connindex(), 0u);
  EXPECT_TRUE(answer.message().empty());

  // A refused publish returns the SDK's code and adds no second answer.
  EXPECT_EQ(bridge().ReceivePacket(request), -4);
  h_.Drain();
  EXPECT_EQ(responses().size(), 1u);
}

TEST_F(StreamTest, TopicSubscriptionsPassCopiesOfTheUserIdsWhateverTheSdkReturns) {
  struct Case {
    const char* name;
    std::vector<std::string> users;
    int sdk_result;
  };
  const std::vector<Case> cases = {
      {"no users", {}, 0},
      {"users in request order", {"bob", "", "carol"}, 0},
      {"refused: the copies go too", {"bob", "dave"}, -5},
  };
  Peer::AddChannel(bridge(), "news", 1, &channel_);
  int64_t seq = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT inside the lambda leaves only the lambda, so a null array skips just the per-id
    // checks.
    auto check = [&](const zyn::TopicOptions& o) {
      ASSERT_NE(o.users, nullptr);
      ASSERT_EQ(o.userCount, c.users.size());
      // The copies match the request in order, empty ids included.
      for (size_t i = 0; i < o.userCount; ++i) EXPECT_STREQ(o.users[i], c.users[i].c_str());
    };
    StreamSubTopicReq sub = OnTopic<StreamSubTopicReq>("news", "t");
    StreamUnsubTopicReq unsub = OnTopic<StreamUnsubTopicReq>("news", "t");
    for (const std::string& user : c.users) {
      sub.add_userids(user);
      unsub.add_userids(user);
    }
    EXPECT_CALL(channel_, subscribeTopic(StrEq("t"), _, _))
        .WillOnce(Invoke([&](const char*, const zyn::TopicOptions& o, uint64_t& request_id) {
          check(o);
          request_id = static_cast<uint64_t>(seq);
          // Subscribe and unsubscribe return the same result, so a refusal is seen from both
          // alike.
          return c.sdk_result;
        }));
    EXPECT_CALL(channel_, unsubscribeTopic(StrEq("t"), _))
        .WillOnce(Invoke([&](const char*, const zyn::TopicOptions& o) {
          check(o);
          return c.sdk_result;
        }));
    EXPECT_EQ(Send(seq, UriStreamSubTopic, sub), c.sdk_result);
    // Subscribe waits for an SDK result only when the SDK accepted it.
    EXPECT_EQ(Peer::PendingRequest(bridge(), static_cast<uint64_t>(seq)) != nullptr, c.sdk_result == 0);
    EXPECT_EQ(Send(seq + 1, UriStreamUnsubTopic, unsub), c.sdk_result);
    h_.Drain();
    // Only unsubscribe is answered at once; the subscribe answer would come with its SDK result.
    if (c.sdk_result == 0) {
      ASSERT_EQ(responses().size(), 1u);
      EXPECT_EQ(responses()[0].header.uri(), static_cast<int32_t>(UriStreamUnsubTopic));
      EXPECT_EQ(responses()[0].header.seqid(), seq + 1);
      EXPECT_EQ(responses()[0].header.errcode(), 0);
    } else {
      EXPECT_TRUE(responses().empty());
    }
    responses().clear();
    ::testing::Mock::VerifyAndClearExpectations(&channel_);
    // Two seqIds per case, one for each request.
    seq += 2;
  }
}

// An SDK user list over texts that outlive it.
zyn::UserList ListOf(std::vector<const char*>& users) {
  zyn::UserList list;
  list.users = users.data();
  list.userCount = users.size();
  return list;
}

TEST_F(StreamTest, SubscribeResultCarriesBothListsWithNullsAsEmpty) {
  std::vector<const char*> succeeded = {"bob", nullptr, "carol"};
  std::vector<const char*> failed = {"dave"};
  zyn::UserList null_array;
  null_array.userCount = 3;  // nothing behind it to read
  struct Case {
    const char* name;
    uint64_t request_id;
    const char* channel;
    const char* topic;
    zyn::UserList succeed, fail;
    StreamSubTopicResp expected;
  };
  StreamSubTopicResp full;
  full.set_channel("news");
  full.set_topic("t");
  // The null entry in succeeded is expected as an empty id.
  for (const char* user : {"bob", "", "carol"}) full.add_succeed(user);
  full.add_failed("dave");
  StreamSubTopicResp names_only;
  names_only.set_channel("news");
  names_only.set_topic("t");
  const std::vector<Case> cases = {
      {"both lists", 50, "news", "t", ListOf(succeeded), ListOf(failed), full},
      {"both lists empty", 51, "news", "t", zyn::UserList(), zyn::UserList(), names_only},
      {"null arrays and texts", 52, nullptr, nullptr, null_array, null_array, StreamSubTopicResp()},
  };
  Peer::AddChannel(bridge(), "news", 1, &channel_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_CALL(channel_, subscribeTopic(_, _, _)).WillOnce(DoAll(SetArgReferee<2>(c.request_id), Return(0)));
    // seqIds 150 to 152 differ from request ids 50 to 52, so the answer shows that the SDK's id
    // leads to the stored header.
    const int64_t seq_id = static_cast<int64_t>(c.request_id) + 100;
    ASSERT_EQ(Send(seq_id, UriStreamSubTopic, OnTopic<StreamSubTopicReq>("news", "t")), 0);
    // The result carries a failure code, yet both lists still go into the reply.
    FromSdkThread([&] {
      bridge().onSubscribeTopicResult(c.request_id, c.channel, "me", c.topic, c.succeed, c.fail,
                                      zyn::ZYN_CHANNEL_ERROR_SUBSCRIBE_FAILED);
    });
    const Header& answer = OnlyAnswer(UriStreamSubTopic, seq_id);
    EXPECT_EQ(answer.errcode(), static_cast<int32_t>(zyn::ZYN_CHANNEL_ERROR_SUBSCRIBE_FAILED));
    EXPECT_EQ(Parsed<StreamSubTopicResp>(answer).SerializeAsString(), c.expected.SerializeAsString());
    responses().clear();
  }
  // The debug line counts the SDK's userCount values, 3 and 1, with the null entry included.
  EXPECT_TRUE(HasLine(capture_, kDebug, "on subscribe topic result 50, news, 5, success : 3, fail : 1"));
}

TEST_F(StreamTest, SubscribedUserListIsAnsweredAtOnceWithTheListTheSdkFilled) {
  std::vector<const char*> users = {"bob", nullptr, "carol"};
  struct Case {
    const char* name;
    const char** array;
    size_t count;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"users in order, null as empty", users.data(), users.size(), {"bob", "", "carol"}},
      {"no users", nullptr, 0, {}},
      {"null array whatever its count", nullptr, 4, {}},
  };
  Peer::AddChannel(bridge(), "news", 1, &channel_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The double fills in the caller's list as the SDK would, with memory the test keeps.
    EXPECT_CALL(channel_, getSubscribedUserList(StrEq("t"), _)).WillOnce(Invoke([&](const char*, zyn::UserList* list) {
      list->users = c.array;
      list->userCount = c.count;
      return 0;
    }));
    ASSERT_EQ(Send(60, UriStreamGetSubscribeUserList, OnTopic<StreamSubListReq>("news", "t")), 0);
    StreamSubListResp expected = OnTopic<StreamSubListResp>("news", "t");
    for (const std::string& user : c.expected) expected.add_userids(user);
    const Header& answer = OnlyAnswer(UriStreamGetSubscribeUserList, 60);
    EXPECT_EQ(answer.errcode(), 0);
    EXPECT_EQ(Parsed<StreamSubListResp>(answer).SerializeAsString(), expected.SerializeAsString());
    responses().clear();
  }
  // Each case was answered at once; nothing waits in the pending store.
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);

  // A failed call returns its code and answers nothing.
  EXPECT_CALL(channel_, getSubscribedUserList(_, _)).WillOnce(Return(-3));
  EXPECT_EQ(Send(61, UriStreamGetSubscribeUserList, OnTopic<StreamSubListReq>("news", "t")), -3);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

TEST_F(StreamTest, TopicEventCarriesEveryTopicAndPublisherWithNullsAsEmpty) {
  // The second publisher has null texts and is expected as an empty publisher entry.
  const zyn::PublisherInfo publishers[] = {{"bob", "m1"}, {nullptr, nullptr}};
  const zyn::TopicInfo infos[] = {
      {"t1", publishers, 2},
      {"t2", nullptr, 0},
      {nullptr, nullptr, 5},  // a null array whatever its count
  };
  zyn::IZynEventHandler::TopicEvent full;
  full.type = zyn::ZYN_TOPIC_EVENT_TYPE_REMOTE_JOIN_TOPIC;
  full.channelName = "news";
  full.userId = "bob";
  full.topicInfos = infos;
  full.topicInfoCount = 3;
  zyn::IZynEventHandler::TopicEvent empty;
  empty.type = zyn::ZYN_TOPIC_EVENT_TYPE_REMOTE_LEAVE_TOPIC;
  empty.topicInfoCount = 2;  // with a null array there is nothing to read
  FromSdkThread([&] {
    bridge().onTopicEvent(full);
    bridge().onTopicEvent(empty);
  });

  // Expected from full: three topics in order, t2 with no publishers, and the third with neither
  // topic nor publishers.
  StreamTopicEvent expected;
  expected.set_type(1);
  expected.set_channel("news");
  expected.set_userid("bob");
  TopicInfo* t1 = expected.add_infos();
  t1->set_topic("t1");
  Publish* p = t1->add_publishers();
  p->set_userid("bob");
  p->set_meta("m1");
  t1->add_publishers();
  expected.add_infos()->set_topic("t2");
  expected.add_infos();
  ASSERT_EQ(responses().size(), 2u);
  // Events answer no request: seqId 0, code 0, ack set.
  for (const auto& response : responses()) {
    EXPECT_EQ(response.header.uri(), static_cast<int32_t>(UriStreamTopicEvent));
    EXPECT_EQ(response.header.seqid(), 0);
    EXPECT_EQ(response.header.errcode(), 0);
    EXPECT_TRUE(response.header.ack());
  }
  EXPECT_EQ(Parsed<StreamTopicEvent>(responses()[0].header).SerializeAsString(), expected.SerializeAsString());
  StreamTopicEvent only_type;
  only_type.set_type(2);
  EXPECT_EQ(Parsed<StreamTopicEvent>(responses()[1].header).SerializeAsString(), only_type.SerializeAsString());
  EXPECT_TRUE(HasLine(capture_, kDebug, "on topic event 1 news bob 3"));
  // The null channel and user texts print as empty, leaving only spaces between the type and the
  // count.
  EXPECT_TRUE(HasLine(capture_, kDebug, "on topic event 2   2"));
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
