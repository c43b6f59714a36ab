// Channel locks end to end: a wire client and a second user of the SDK's
// in-process service contend for one lock of a message channel.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

namespace zyn = ::orvex::zyn;

// Uri numbers as a client knows them.
constexpr int32_t kSubscribe = 0;
constexpr int32_t kLockAcquire = 105;
constexpr int32_t kLockGet = 106;
constexpr int32_t kLockRelease = 107;
constexpr int32_t kLockRemove = 108;
constexpr int32_t kLockRevoke = 109;
constexpr int32_t kLockSet = 110;
constexpr int32_t kLockEvent = 111;

// Lock event types as the client reads them.
constexpr int32_t kSnapshot = 0;
constexpr int32_t kSet = 1;
constexpr int32_t kRemoved = 2;
constexpr int32_t kAcquired = 3;
constexpr int32_t kReleased = 4;

constexpr int32_t kAcquireLockFailed = 9;

class LockEndToEndTest : public WireClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WireClientTest::SetUp());
    MessageSubReq sub;
    sub.set_channel("room");
    sub.set_lock(true);
    ASSERT_EQ(alice_.Call(2, kSubscribe, sub).errcode(), 0);
    // After the server started: starting forgets the service's users.
    bob_ = std::make_unique<SdkUser>("bob");
    ASSERT_TRUE(bob_->LoggedIn());
  }

  template <typename Req>
  Req Named(const std::string& lock) {
    Req req;
    req.set_channel("room");
    req.set_channeltype(0);
    req.set_lock(lock);
    return req;
  }
  LockGetReq LockGet() {
    LockGetReq req;
    req.set_channel("room");
    return req;
  }
  LockAcquireReq Acquire(const std::string& lock, bool retry) {
    LockAcquireReq req = Named<LockAcquireReq>(lock);
    req.set_retry(retry);
    return req;
  }

  // Bob's SDK result for a call he made, once it has arrived.
  zyn::sdk_test::Record BobResult(uint64_t request_id) {
    EXPECT_TRUE(bob_->handler().WaitForId(request_id));
    return bob_->handler().ById(request_id);
  }

  // The next lock event on the wire: its type, and each lock as lock/owner/ttl.
  struct Seen {
    int32_t type;
    std::vector<std::string> locks;
  };
  Seen NextLockEvent() {
    LockEvent event;
    EXPECT_TRUE(event.ParseFromString(alice_.TakeEvent(kLockEvent).message()));
    EXPECT_EQ(event.channel(), "room");
    EXPECT_EQ(event.channeltype(), 0);
    Seen seen{event.eventtype(), {}};
    for (const LockDetail& d : event.locks()) {
      seen.locks.push_back(d.lock() + "/" + d.owner() + "/" + std::to_string(d.ttl()));
    }
    return seen;
  }
  void ExpectLockEvent(int32_t type, const std::vector<std::string>& locks) {
    const Seen seen = NextLockEvent();
    EXPECT_EQ(seen.type, type);
    EXPECT_EQ(seen.locks, locks);
  }

  std::unique_ptr<SdkUser> bob_;
};

TEST_F(LockEndToEndTest, ContendedLockIsRefusedThenGrantedAfterReleaseWhenRetrying) {
  LockSetReq set = Named<LockSetReq>("door");
  set.set_ttl(30);
  ASSERT_EQ(alice_.Call(3, kLockSet, set).errcode(), 0);

  uint64_t bob_acquire = 0;
  ASSERT_EQ(bob_->client()->getLock()->acquireLock("room", zyn::ZYN_CHANNEL_TYPE_MESSAGE, "door", false, bob_acquire),
            0);
  ASSERT_EQ(BobResult(bob_acquire).code, zyn::OPERATION_ERROR_OK);

  const Header refused = alice_.Call(4, kLockAcquire, Acquire("door", false));
  EXPECT_EQ(refused.errcode(), kAcquireLockFailed);
  EXPECT_TRUE(refused.message().empty());

  // The answer to a retrying acquire waits for the lock; the lock list is
  // answered first, which shows the acquire reached the SDK while Bob held it.
  ASSERT_TRUE(alice_.client().SendRequest(5, kLockAcquire, Acquire("door", true).SerializeAsString()));
  const Header listed = alice_.Call(6, kLockGet, LockGet());
  ASSERT_EQ(listed.errcode(), 0);
  LockGetResp held;
  ASSERT_TRUE(held.ParseFromString(listed.message()));
  EXPECT_EQ(held.channel(), "room");
  ASSERT_EQ(held.locks_size(), 1);
  EXPECT_EQ(held.locks(0).owner(), "bob");

  uint64_t bob_release = 0;
  ASSERT_EQ(bob_->client()->getLock()->releaseLock("room", zyn::ZYN_CHANNEL_TYPE_MESSAGE, "door", bob_release), 0);
  EXPECT_EQ(BobResult(bob_release).code, zyn::OPERATION_ERROR_OK);
  const Header granted = alice_.AnswerTo(5, kLockAcquire);
  EXPECT_EQ(granted.errcode(), 0);

  ASSERT_EQ(alice_.Call(7, kLockRelease, Named<LockReleaseReq>("door")).errcode(), 0);
  ASSERT_EQ(alice_.Call(8, kLockRemove, Named<LockRemoveReq>("door")).errcode(), 0);

  ExpectLockEvent(kSnapshot, {});
  ExpectLockEvent(kSet, {"door//30"});
  ExpectLockEvent(kAcquired, {"door/bob/30"});
  ExpectLockEvent(kReleased, {"door/bob/30"});
  ExpectLockEvent(kAcquired, {"door/alice/30"});
  ExpectLockEvent(kReleased, {"door/alice/30"});
  ExpectLockEvent(kRemoved, {"door//30"});
}

TEST_F(LockEndToEndTest, RevokeFreesAnotherUsersLockAndTtlKeepsItsBitsBothWays) {
  LockSetReq set = Named<LockSetReq>("forever");
  set.set_ttl(-1);
  ASSERT_EQ(alice_.Call(3, kLockSet, set).errcode(), 0);
  uint64_t bob_acquire = 0;
  ASSERT_EQ(
      bob_->client()->getLock()->acquireLock("room", zyn::ZYN_CHANNEL_TYPE_MESSAGE, "forever", false, bob_acquire),
      0);
  ASSERT_EQ(BobResult(bob_acquire).code, zyn::OPERATION_ERROR_OK);

  LockRevokeReq revoke = Named<LockRevokeReq>("forever");
  revoke.set_owner("bob");
  ASSERT_EQ(alice_.Call(4, kLockRevoke, revoke).errcode(), 0);

  const Header listed = alice_.Call(5, kLockGet, LockGet());
  ASSERT_EQ(listed.errcode(), 0);
  LockGetResp locks;
  ASSERT_TRUE(locks.ParseFromString(listed.message()));
  ASSERT_EQ(locks.locks_size(), 1);
  EXPECT_EQ(locks.locks(0).lock(), "forever");
  EXPECT_EQ(locks.locks(0).owner(), "");
  EXPECT_EQ(locks.locks(0).ttl(), -1);

  ExpectLockEvent(kSnapshot, {});
  ExpectLockEvent(kSet, {"forever//-1"});
  ExpectLockEvent(kAcquired, {"forever/bob/-1"});
  ExpectLockEvent(kReleased, {"forever/bob/-1"});
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
