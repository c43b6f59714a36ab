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

constexpr ZYN_CHANNEL_TYPE kMessage = ZYN_CHANNEL_TYPE_MESSAGE;

class LockTest : public SdkTest {
 protected:
  // Waits for the record of one request id; a timeout is reported as a failed expectation, and the
  // test goes on with whatever ById returns for that id.
  static Record Await(User& user, uint64_t id) {
    EXPECT_TRUE(user.handler.WaitForId(id));
    return user.handler.ById(id);
  }
  // ttl defaults to 30, which the listings below show as in "door/alice/30".
  static int64_t Set(User& user, const char* lock, uint32_t ttl = 30) {
    uint64_t id = 0;
    EXPECT_EQ(0, user.client->getLock()->setLock("room", kMessage, lock, ttl, id));
    return Await(user, id).code;
  }
  static int64_t Acquire(User& user, const char* lock) {
    uint64_t id = 0;
    EXPECT_EQ(0, user.client->getLock()->acquireLock("room", kMessage, lock, false, id));
    return Await(user, id).code;
  }
  static int64_t Release(User& user, const char* lock) {
    uint64_t id = 0;
    EXPECT_EQ(0, user.client->getLock()->releaseLock("room", kMessage, lock, id));
    return Await(user, id).code;
  }
  static int64_t Remove(User& user, const char* lock) {
    uint64_t id = 0;
    EXPECT_EQ(0, user.client->getLock()->removeLock("room", kMessage, lock, id));
    return Await(user, id).code;
  }
  static int64_t Revoke(User& user, const char* lock, const char* owner) {
    uint64_t id = 0;
    EXPECT_EQ(0, user.client->getLock()->revokeLock("room", kMessage, lock, owner, id));
    return Await(user, id).code;
  }
  // Every lock of "room" as "name/owner/ttl".
  static std::vector<std::string> Locks(User& user) {
    uint64_t id = 0;
    EXPECT_EQ(0, user.client->getLock()->getLocks("room", kMessage, id));
    return Await(user, id).list;
  }
  // A retrying acquisition; its result comes when the lock is free.
  static uint64_t AcquireWithRetry(User& user, const char* lock) {
    uint64_t id = 0;
    // Same call as Acquire but with the retry flag set to true, so a held lock yields no immediate
    // result.
    EXPECT_EQ(0, user.client->getLock()->acquireLock("room", kMessage, lock, true, id));
    return id;
  }
  // Each lock event as "type lock/owner/ttl ...".
  static std::vector<std::string> LockEvents(const User& user) {
    std::vector<std::string> events;
    for (const Record& record : user.handler.Named("onLockEvent")) {
      // The record's code leads the line, followed by each lock entry it carries.
      std::string text = std::to_string(record.code);
      for (const std::string& lock : record.list) text += " " + lock;
      events.push_back(text);
    }
    return events;
  }
};

TEST_F(LockTest, SetGetAndRemove) {
  User& alice = LoggedIn("alice");
  EXPECT_EQ(OPERATION_ERROR_OK, Set(alice, "door", 30));
  // Setting an existing name again is refused even with a different ttl, and the first ttl of 30
  // stays.
  EXPECT_EQ(OPERATION_ERROR_SET_LOCK_ALREADY_EXIST, Set(alice, "door", 5));
  // The largest uint32 ttl, 4294967295, is stored and listed unchanged.
  EXPECT_EQ(OPERATION_ERROR_OK, Set(alice, "gate", 4294967295u));
  EXPECT_THAT(Locks(alice), ElementsAre("door//30", "gate//4294967295"));
  EXPECT_EQ(OPERATION_ERROR_ACQUIRE_NOT_EXIST_LOCK, Acquire(alice, "window"));
  // Releasing a lock nobody holds fails rather than being a no-op.
  EXPECT_EQ(OPERATION_ERROR_FAILURE, Release(alice, "door"));
  EXPECT_EQ(OPERATION_ERROR_OK, Remove(alice, "door"));
  EXPECT_EQ(OPERATION_ERROR_FAILURE, Remove(alice, "door"));
  EXPECT_THAT(Locks(alice), ElementsAre("gate//4294967295"));
}

TEST_F(LockTest, HeldLockIsRefusedToAnotherUserAndGrantedOnReleaseWithRetry) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  ASSERT_EQ(OPERATION_ERROR_OK, Set(alice, "door"));
  ASSERT_EQ(OPERATION_ERROR_OK, Acquire(alice, "door"));
  // The holder acquiring again succeeds, while another user's plain acquire is refused.
  EXPECT_EQ(OPERATION_ERROR_OK, Acquire(alice, "door"));
  EXPECT_EQ(OPERATION_ERROR_ACQUIRE_LOCK_FAILED, Acquire(bob, "door"));
  const uint64_t waiting = AcquireWithRetry(bob, "door");
  // A non-holder's release fails, and the pending retry still has no record, which ById shows by
  // the name "missing".
  EXPECT_EQ(OPERATION_ERROR_FAILURE, Release(bob, "door"));
  EXPECT_EQ("missing", bob.handler.ById(waiting).name);
  EXPECT_THAT(Locks(bob), ElementsAre("door/alice/30"));

  EXPECT_EQ(OPERATION_ERROR_OK, Release(alice, "door"));
  // Alice's release hands the lock to the waiting request: it completes as onAcquireLockResult for
  // "door", and bob becomes the owner with the original ttl.
  const Record granted = Await(bob, waiting);
  EXPECT_EQ("onAcquireLockResult", granted.name);
  EXPECT_EQ(OPERATION_ERROR_OK, granted.code);
  EXPECT_EQ("door", granted.text);
  EXPECT_THAT(Locks(alice), ElementsAre("door/bob/30"));
}

TEST_F(LockTest, RevokeFreesTheLockFromItsNamedOwner) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  ASSERT_EQ(OPERATION_ERROR_OK, Set(alice, "door"));
  ASSERT_EQ(OPERATION_ERROR_OK, Acquire(alice, "door"));
  // Revoking under a name that does not hold the lock fails. Naming the real holder succeeds even
  // from another user and leaves the lock unowned, so a repeat fails.
  EXPECT_EQ(OPERATION_ERROR_FAILURE, Revoke(bob, "door", "carol"));
  EXPECT_EQ(OPERATION_ERROR_OK, Revoke(bob, "door", "alice"));
  EXPECT_THAT(Locks(bob), ElementsAre("door//30"));
  EXPECT_EQ(OPERATION_ERROR_FAILURE, Revoke(bob, "door", "alice"));
}

TEST_F(LockTest, MembersThatAskedForLocksSeeEveryChange) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  User& carol = LoggedIn("carol");
  SubscribeOptions withLock;
  withLock.withLock = true;
  Subscribe(carol, "room", withLock);
  Subscribe(bob, "room");
  ASSERT_EQ(OPERATION_ERROR_OK, Set(alice, "door", 10));
  ASSERT_EQ(OPERATION_ERROR_OK, Acquire(alice, "door"));
  ASSERT_EQ(OPERATION_ERROR_OK, Release(alice, "door"));
  ASSERT_EQ(OPERATION_ERROR_OK, Acquire(alice, "door"));
  ASSERT_EQ(0, alice.client->logout());
  ASSERT_EQ(OPERATION_ERROR_OK, Remove(bob, "door"));
  User& dave = LoggedIn("dave");
  ASSERT_EQ(OPERATION_ERROR_OK, Set(bob, "gate", 3));
  Subscribe(dave, "room", withLock);
  Sync(carol);
  Sync(bob);
  Sync(dave);
  // Carol asked for locks, so she gets an empty snapshot and then one event per lock change in
  // call order, alice's logout included with her still as owner. Bob subscribed without locks and
  // gets none. Dave subscribed last and gets only a snapshot of the gate lock as it stands.
  EXPECT_THAT(LockEvents(carol), ElementsAre("0", "1 door//10", "3 door/alice/10",
                                             "4 door/alice/10", "3 door/alice/10",
                                             "5 door/alice/10", "2 door//10", "1 gate//3"));
  EXPECT_THAT(LockEvents(bob), IsEmpty());
  EXPECT_THAT(LockEvents(dave), ElementsAre("0 gate//3"));
}

TEST_F(LockTest, LogoutOfTheHolderPassesTheLockToTheWaiter) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  ASSERT_EQ(OPERATION_ERROR_OK, Set(alice, "door"));
  ASSERT_EQ(OPERATION_ERROR_OK, Acquire(alice, "door"));
  const uint64_t waiting = AcquireWithRetry(bob, "door");
  ASSERT_EQ(0, alice.client->logout());
  // Alice's logout frees her lock, and bob's waiting request is granted it.
  EXPECT_EQ(OPERATION_ERROR_OK, Await(bob, waiting).code);
  EXPECT_THAT(Locks(bob), ElementsAre("door/bob/30"));
}

TEST_F(LockTest, WaitingAcquisitionFailsWhenTheLockGoesOrTheWaiterLogsOut) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  ASSERT_EQ(OPERATION_ERROR_OK, Set(alice, "door"));
  ASSERT_EQ(OPERATION_ERROR_OK, Acquire(alice, "door"));
  uint64_t waiting = AcquireWithRetry(bob, "door");
  ASSERT_EQ(OPERATION_ERROR_OK, Remove(alice, "door"));
  // Removing the lock ends the wait with ACQUIRE_NOT_EXIST_LOCK.
  EXPECT_EQ(OPERATION_ERROR_ACQUIRE_NOT_EXIST_LOCK, Await(bob, waiting).code);

  ASSERT_EQ(OPERATION_ERROR_OK, Set(alice, "door"));
  ASSERT_EQ(OPERATION_ERROR_OK, Acquire(alice, "door"));
  waiting = AcquireWithRetry(bob, "door");
  ASSERT_EQ(0, bob.client->logout());
  // When the waiter logs out, its request fails with ACQUIRE_LOCK_FAILED, and the later release
  // leaves the lock unowned instead of granting it to bob.
  EXPECT_EQ(OPERATION_ERROR_ACQUIRE_LOCK_FAILED, Await(bob, waiting).code);
  EXPECT_EQ(OPERATION_ERROR_OK, Release(alice, "door"));
  EXPECT_THAT(Locks(alice), ElementsAre("door//30"));
}

}  // namespace
}  // namespace sdk_test
}  // namespace zyn
}  // namespace orvex
