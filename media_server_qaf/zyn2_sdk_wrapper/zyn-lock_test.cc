// Channel locks of the bridge object against the SDK double: the arguments of
// the six calls, their answers, the lock list and the lock events.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_library/logging/log_capture.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-support.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"
#include "media_server_qaf/zyn2_sdk_wrapper/zyn_sdk_mock.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

using namespace zyn_test::names;

// Bridge fixture with a strict lock double installed. Any lock call that a case did not expect
// fails the test.
class LockTest : public zyn_test::BridgeTest {
 protected:
  // Installs the double as the bridge's lock interface before each test.
  void SetUp() override { Peer::SetLock(bridge(), &lock_); }

  StrictMock<MockZynLock> lock_;
};

// One handler: its request and the one SDK call it must make, which fills in
// `id` and returns `ret`.
struct HandlerCase {
  const char* name;
  int32_t uri;
  std::string message;
  std::function<void(MockZynLock&, uint64_t id, int ret)> expect;
};

// Every field gets a value, so misplaced arguments show up. The expectations map channel type 1 to
// the stream type and 0 to the message type.
std::vector<HandlerCase> FilledRequests() {
  LockAcquireReq acquire;
  acquire.set_channel("room");
  acquire.set_channeltype(1);
  acquire.set_lock("door");
  acquire.set_retry(true);
  LockGetReq get;
  get.set_channel("room");
  get.set_channeltype(0);
  LockReleaseReq release;
  release.set_channel("room");
  release.set_channeltype(1);
  release.set_lock("door");
  LockRemoveReq remove;
  remove.set_channel("hall");
  remove.set_channeltype(7);  // passed on unchecked
  remove.set_lock("gate");
  LockRevokeReq revoke;
  revoke.set_channel("room");
  revoke.set_channeltype(1);
  revoke.set_lock("door");
  revoke.set_owner("bob");
  LockSetReq set;
  set.set_channel("room");
  set.set_channeltype(1);
  set.set_lock("door");
  set.set_ttl(30);
  const auto stream = zyn::ZYN_CHANNEL_TYPE_STREAM;
  return {
      {"acquire", UriLockAcquire, acquire.SerializeAsString(),
       [=](MockZynLock& l, uint64_t id, int ret) {
         // SetArgReferee writes the case's id into the out parameter as the SDK would, and Return
         // supplies the call's result code.
         EXPECT_CALL(l, acquireLock(StrEq("room"), stream, StrEq("door"), true, _))
             .WillOnce(DoAll(SetArgReferee<4>(id), Return(ret)));
       }},
      {"get", UriLockGet, get.SerializeAsString(),
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, getLocks(StrEq("room"), zyn::ZYN_CHANNEL_TYPE_MESSAGE, _))
             .WillOnce(DoAll(SetArgReferee<2>(id), Return(ret)));
       }},
      {"release", UriLockRelease, release.SerializeAsString(),
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, releaseLock(StrEq("room"), stream, StrEq("door"), _))
             .WillOnce(DoAll(SetArgReferee<3>(id), Return(ret)));
       }},
      {"remove", UriLockRemove, remove.SerializeAsString(),
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, removeLock(StrEq("hall"), static_cast<zyn::ZYN_CHANNEL_TYPE>(7), StrEq("gate"), _))
             .WillOnce(DoAll(SetArgReferee<3>(id), Return(ret)));
       }},
      {"revoke", UriLockRevoke, revoke.SerializeAsString(),
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, revokeLock(StrEq("room"), stream, StrEq("door"), StrEq("bob"), _))
             .WillOnce(DoAll(SetArgReferee<4>(id), Return(ret)));
       }},
      {"set", UriLockSet, set.SerializeAsString(),
       [=](MockZynLock& l, uint64_t id, int ret) {
         // The signed wire ttl 30 must arrive as unsigned 30.
         EXPECT_CALL(l, setLock(StrEq("room"), stream, StrEq("door"), 30u, _))
             .WillOnce(DoAll(SetArgReferee<4>(id), Return(ret)));
       }},
  };
}

// Every field left out: empty texts (never null), type 0, no retry, ttl 0.
std::vector<HandlerCase> EmptyRequests() {
  // An unset channel type is 0, which the SDK receives as the message type.
  const auto message = zyn::ZYN_CHANNEL_TYPE_MESSAGE;
  return {
      {"acquire", UriLockAcquire, "",
       [=](MockZynLock& l, uint64_t id, int ret) {
         // An unset retry reaches the SDK as false.
         EXPECT_CALL(l, acquireLock(StrEq(""), message, StrEq(""), false, _))
             .WillOnce(DoAll(SetArgReferee<4>(id), Return(ret)));
       }},
      {"get", UriLockGet, "",
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, getLocks(StrEq(""), message, _)).WillOnce(DoAll(SetArgReferee<2>(id), Return(ret)));
       }},
      {"release", UriLockRelease, "",
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, releaseLock(StrEq(""), message, StrEq(""), _))
             .WillOnce(DoAll(SetArgReferee<3>(id), Return(ret)));
       }},
      {"remove", UriLockRemove, "",
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, removeLock(StrEq(""), message, StrEq(""), _))
             .WillOnce(DoAll(SetArgReferee<3>(id), Return(ret)));
       }},
      {"revoke", UriLockRevoke, "",
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, revokeLock(StrEq(""), message, StrEq(""), StrEq(""), _))
             .WillOnce(DoAll(SetArgReferee<4>(id), Return(ret)));
       }},
      {"set", UriLockSet, "",
       [=](MockZynLock& l, uint64_t id, int ret) {
         EXPECT_CALL(l, setLock(StrEq(""), message, StrEq(""), 0u, _))
             .WillOnce(DoAll(SetArgReferee<4>(id), Return(ret)));
       }},
  };
}

TEST_F(LockTest, AcceptedCallsGetTheRequestFieldsInOrderAndWaitForTheirResult) {
  // SDK ids start at 500 and seqIds run 400 lower, starting at 100. This keeps a stored header
  // distinct from the id it is stored under.
  uint64_t id = 500;
  for (const auto& cases : {FilledRequests(), EmptyRequests()}) {
    for (const HandlerCase& c : cases) {
      SCOPED_TRACE(c.name);
      const Header request = Request(static_cast<int64_t>(id) - 400, c.uri, c.message);
      c.expect(lock_, id, 0);
      EXPECT_EQ(bridge().ReceivePacket(request), 0);
      const Header* pending = Peer::PendingRequest(bridge(), id);
      ASSERT_NE(pending, nullptr);
      // Byte equality shows the pending entry is the exact request header, body included.
      EXPECT_EQ(pending->SerializeAsString(), request.SerializeAsString());
      ::testing::Mock::VerifyAndClearExpectations(&lock_);
      // Each case gets a fresh id, so no stored entry is overwritten.
      ++id;
    }
  }
  h_.Drain();
  // Accepted calls must wait for their SDK result, so nothing is answered yet.
  EXPECT_TRUE(responses().empty());
}

TEST_F(LockTest, LockSetHandsTheTtlOverWithTheSame32Bits) {
  struct Case {
    int32_t ttl;
    uint32_t expected;
  };
  // These pairs show a bit-preserving cast rather than clamping. -1 gives 4294967295, INT32_MIN
  // gives 2147483648, and INT32_MAX and 60 are unchanged.
  for (const Case& c : {Case{-1, 4294967295u}, Case{std::numeric_limits<int32_t>::min(), 2147483648u},
                        Case{std::numeric_limits<int32_t>::max(), 2147483647u}, Case{60, 60u}}) {
    SCOPED_TRACE(c.ttl);
    LockSetReq req;
    req.set_lock("door");
    req.set_ttl(c.ttl);
    // Only the lock name and ttl are checked; the other arguments are left free.
    EXPECT_CALL(lock_, setLock(_, _, StrEq("door"), c.expected, _)).WillOnce(Return(0));
    EXPECT_EQ(bridge().ReceivePacket(Request(1, UriLockSet, req.SerializeAsString())), 0);
    ::testing::Mock::VerifyAndClearExpectations(&lock_);
  }
}

TEST_F(LockTest, RefusedCallsReturnTheSdkCodeAndLeaveNothingPending) {
  // The codes -1 to -6 differ per handler, which proves each return is the SDK's own code and not
  // a fixed refusal value.
  int code = -1;
  for (const HandlerCase& c : FilledRequests()) {
    SCOPED_TRACE(c.name);
    c.expect(lock_, 77, code);
    EXPECT_EQ(bridge().ReceivePacket(Request(9, c.uri, c.message)), code);
    ::testing::Mock::VerifyAndClearExpectations(&lock_);
    --code;
  }
  // No refused call may leave a pending entry or send a response.
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

TEST_F(LockTest, UnparsableRequestsAreRefusedWithTheirOwnLine) {
  struct Case {
    int32_t uri;
    const char* line;
  };
  for (const Case& c : {Case{UriLockAcquire, "fail to parse lock acquire request"},
                        Case{UriLockGet, "fail to parse lock get request"},
                        Case{UriLockRelease, "fail to parse lock release request"},
                        Case{UriLockRemove, "fail to parse lock remove request"},
                        Case{UriLockRevoke, "fail to parse lock revoke request"},
                        Case{UriLockSet, "fail to parse lock set request"}}) {
    SCOPED_TRACE(c.line);
    logging::ScopedLogCapture capture;
    // The body fails to parse. Each handler then returns -999 before any SDK call, and the strict
    // double would fail on any call.
    EXPECT_EQ(bridge().ReceivePacket(Request(5, c.uri, "\xff\xff")), -999);
    EXPECT_TRUE(HasLine(capture, kError, c.line));
  }
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
}

// This test runs without the fixture. It makes a real login through the harness where getLock()
// yields null. Each lock request must then return -999 with the interface error line and store
// nothing.
TEST(LockWithoutInterfaceTest, ALoginThatGaveNoLockInterfaceRefusesEveryLockRequest) {
  logging::ScopedLogCapture capture;
  BridgeHarness h;
  EXPECT_CALL(h.client(), login(_)).WillOnce(Return(0));
  EXPECT_CALL(h.client(), getLock()).WillOnce(Return(nullptr));
  ASSERT_EQ(h.bridge().ReceivePacket(Request(1, UriLogin)), 0);
  ASSERT_TRUE(Peer::LoggedIn(h.bridge()));
  for (const HandlerCase& c : FilledRequests()) {
    SCOPED_TRACE(c.name);
    logging::ScopedLogCapture per_request;
    EXPECT_EQ(h.bridge().ReceivePacket(Request(2, c.uri, c.message)), -999);
    EXPECT_TRUE(HasLine(per_request, kError, "no lock interface from the zyn client, reject request"));
  }
  EXPECT_EQ(Peer::PendingCount(h.bridge()), 0u);
}

// Five requests are stored by hand under ids 11 to 15 with seqIds 1 to 5. Each status callback,
// run on the SDK thread, must answer its own header with the SDK code, an empty message and ack
// set, and must clear its entry.
TEST_F(LockTest, StatusResultsAnswerTheirRequestsWithTheSdkCode) {
  struct Case {
    int32_t uri;
    uint64_t id;
    int64_t seq_id;
    zyn::OPERATION_ERROR_CODE code;
  };
  const std::vector<Case> cases = {
      {UriLockSet, 11, 1, zyn::OPERATION_ERROR_SET_LOCK_ALREADY_EXIST},
      {UriLockRemove, 12, 2, zyn::OPERATION_ERROR_OK},
      {UriLockRelease, 13, 3, zyn::OPERATION_ERROR_FAILURE},
      {UriLockAcquire, 14, 4, zyn::OPERATION_ERROR_ACQUIRE_LOCK_FAILED},
      {UriLockRevoke, 15, 5, zyn::OPERATION_ERROR_TIMEOUT},
  };
  for (const Case& c : cases) Peer::StorePendingRequest(bridge(), c.id, Request(c.seq_id, c.uri, "asked"));

  FromSdkThread([&] {
    const auto type = zyn::ZYN_CHANNEL_TYPE_STREAM;
    bridge().onSetLockResult(11, "room", type, "door", cases[0].code);
    // Null channel and lock names are passed here, which the status results never read.
    bridge().onRemoveLockResult(12, nullptr, type, nullptr, cases[1].code);
    bridge().onReleaseLockResult(13, "room", type, "door", cases[2].code);
    // This detail text must not reach any log line, which is checked at the end.
    bridge().onAcquireLockResult(14, "room", type, "door", cases[3].code, "held by bob-secret-detail");
    bridge().onRevokeLockResult(15, "room", type, "door", cases[4].code);
  });

  // Responses arrive in callback order, so response i belongs to case i.
  ASSERT_EQ(responses().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].uri);
    const Header& h = responses()[i].header;
    EXPECT_EQ(h.uri(), cases[i].uri);
    EXPECT_EQ(h.seqid(), cases[i].seq_id);
    EXPECT_EQ(h.errcode(), static_cast<int32_t>(cases[i].code));
    EXPECT_TRUE(h.ack());
    EXPECT_TRUE(h.message().empty());
  }
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  EXPECT_TRUE(HasLine(capture_, kDebug, "on response err : 9 requestId : 14 uri : 105"));
  for (const auto& line : capture_.Lines()) EXPECT_EQ(line.text.find("secret-detail"), std::string::npos);
}

// Builds an SDK lock entry whose name pointers borrow the given literals, or are null.
zyn::LockDetail Detail(const char* lock, const char* owner, uint32_t ttl) {
  zyn::LockDetail d;
  d.lockName = lock;
  d.owner = owner;
  d.ttl = ttl;
  return d;
}

LockDetail WireDetail(const std::string& lock, const std::string& owner, int32_t ttl) {
  LockDetail d;
  d.set_lock(lock);
  d.set_owner(owner);
  d.set_ttl(ttl);
  return d;
}

// The lock list is copied whatever the result code. A null list yields no entries even when the
// count is nonzero.
TEST_F(LockTest, LockListIsCopiedWholeWhateverTheResultCode) {
  struct Case {
    const char* name;
    std::vector<zyn::LockDetail> sdk;  // empty: the SDK hands over a null list
    size_t count;
    zyn::OPERATION_ERROR_CODE code;
    std::vector<LockDetail> expected;
  };
  const std::vector<Case> cases = {
      {"two locks, ttl keeps its bits, null texts empty",
       {Detail("door", "alice", 30), Detail(nullptr, nullptr, 4294967295u)},
       2,
       zyn::OPERATION_ERROR_OK,
       {WireDetail("door", "alice", 30), WireDetail("", "", -1)}},
      {"failed result still carries what the SDK gave", {Detail("gate", "", 0)}, 1, zyn::OPERATION_ERROR_TIMEOUT,
       {WireDetail("gate", "", 0)}},
      {"count 0", {}, 0, zyn::OPERATION_ERROR_OK, {}},
      {"null list with a count is not read through", {}, 3, zyn::OPERATION_ERROR_OK, {}},
  };
  uint64_t id = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    responses().clear();
    Peer::StorePendingRequest(bridge(), id, Request(8, UriLockGet));
    FromSdkThread([&] {
      // An empty vector is passed as a null pointer, so the null-list guard is reached with counts
      // of 0 and 3.
      bridge().onGetLocksResult(id, "room", zyn::ZYN_CHANNEL_TYPE_STREAM, c.sdk.empty() ? nullptr : c.sdk.data(),
                                c.count, c.code);
    });
    ASSERT_EQ(responses().size(), 1u);
    const Header& h = responses()[0].header;
    EXPECT_EQ(h.uri(), static_cast<int32_t>(UriLockGet));
    EXPECT_EQ(h.seqid(), 8);
    EXPECT_EQ(h.errcode(), static_cast<int32_t>(c.code));
    LockGetResp expected;
    expected.set_channel("room");
    // The SDK's stream type is expected to arrive as 1.
    expected.set_channeltype(1);
    for (const LockDetail& d : c.expected) *expected.add_locks() = d;
    LockGetResp got;
    ASSERT_TRUE(got.ParseFromString(h.message()));
    // Comparing serialized bytes requires the same channel, the same type and every lock entry in
    // order.
    EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString());
    ++id;
  }
}

TEST_F(LockTest, LockEventReachesTheClientWithItsTypeUnchecked) {
  // The gate entry has a null owner, which must arrive as an empty text.
  const std::vector<zyn::LockDetail> details = {Detail("door", "alice", 10), Detail("gate", nullptr, 0)};
  FromSdkThread([&] {
    zyn::IZynEventHandler::LockEvent expired;
    expired.channelType = zyn::ZYN_CHANNEL_TYPE_STREAM;
    expired.eventType = zyn::ZYN_LOCK_EVENT_TYPE_LOCK_EXPIRED;
    expired.channelName = "room";
    expired.lockDetailList = details.data();
    expired.count = details.size();
    bridge().onLockEvent(expired);
    zyn::IZynEventHandler::LockEvent bare;
    bare.eventType = static_cast<zyn::ZYN_LOCK_EVENT_TYPE>(42);
    // The bare event has a count but no list, and an event type outside the named values.
    bare.count = 4;  // with a null list there is nothing to read
    bridge().onLockEvent(bare);
  });

  ASSERT_EQ(responses().size(), 2u);
  for (const auto& r : responses()) {
    EXPECT_EQ(r.header.uri(), static_cast<int32_t>(UriLockEvent));
    // Events are unsolicited, so they carry seqId 0 and errcode 0 yet still have ack set.
    EXPECT_EQ(r.header.seqid(), 0);
    EXPECT_EQ(r.header.errcode(), 0);
    EXPECT_TRUE(r.header.ack());
  }
  LockEvent expected;
  expected.set_channel("room");
  expected.set_channeltype(1);
  expected.set_eventtype(5);
  *expected.add_locks() = WireDetail("door", "alice", 10);
  *expected.add_locks() = WireDetail("gate", "", 0);
  LockEvent got;
  ASSERT_TRUE(got.ParseFromString(responses()[0].header.message()));
  EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString());
  LockEvent bare;
  ASSERT_TRUE(bare.ParseFromString(responses()[1].header.message()));
  // The unknown type 42 is forwarded unchanged, and the null channel becomes an empty text.
  EXPECT_EQ(bare.eventtype(), 42);
  EXPECT_EQ(bare.channel(), "");
  EXPECT_EQ(bare.locks_size(), 0);
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
