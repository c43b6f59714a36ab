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

enum class Change { kSet, kUpdate, kRemove };

// An item to fill; a revision of 0 or below skips the store's check.
struct Item {
  const char* key;
  const char* value;
  int64_t revision;
};

class StorageTest : public SdkTest {
 protected:
  // Changes channel metadata of "room" and returns the result's code.
  static int64_t ChangeChannel(User& user, Change change, std::vector<Item> items,
                               int64_t majorRevision = 0, const char* lockName = "",
                               MetadataOptions options = MetadataOptions()) {
    IZynStorage* storage = user.client->getStorage();
    IMetadata* data = Fill(storage, items, majorRevision);
    uint64_t id = 0;
    int accepted = -1;
    switch (change) {
      case Change::kSet:
        accepted = storage->setChannelMetadata("room", ZYN_CHANNEL_TYPE_MESSAGE, data, options,
                                               lockName, id);
        break;
      case Change::kUpdate:
        accepted = storage->updateChannelMetadata("room", ZYN_CHANNEL_TYPE_MESSAGE, data, options,
                                                  lockName, id);
        break;
      case Change::kRemove:
        accepted = storage->removeChannelMetadata("room", ZYN_CHANNEL_TYPE_MESSAGE, data, options,
                                                  lockName, id);
        break;
    }
    // Released right after the call, since the store reads the container during the call.
    data->release();
    // A refused call leaves id at 0, so the wait below fails as well.
    EXPECT_EQ(0, accepted);
    EXPECT_TRUE(user.handler.WaitForId(id));
    return user.handler.ById(id).code;
  }

  static IMetadata* Fill(IZynStorage* storage, const std::vector<Item>& items,
                         int64_t majorRevision) {
    IMetadata* data = storage->createMetadata();
    // Set even when 0, which replaces the container's default of -1; both values skip the major
    // revision check.
    data->setMajorRevision(majorRevision);
    for (const Item& item : items) {
      MetadataItem entry;
      entry.key = item.key;
      entry.value = item.value;
      entry.revision = item.revision;
      EXPECT_EQ(0, data->setMetadataItem(entry));
    }
    return data;
  }

  // The get result of a channel store: its major revision and items.
  static Record GetChannel(User& user, const char* channel = "room",
                           ZYN_CHANNEL_TYPE type = ZYN_CHANNEL_TYPE_MESSAGE) {
    uint64_t id = 0;
    EXPECT_EQ(0, user.client->getStorage()->getChannelMetadata(channel, type, id));
    EXPECT_TRUE(user.handler.WaitForId(id));
    return user.handler.ById(id);
  }
};

TEST_F(StorageTest, RevisionsGrowWithEveryAcceptedChange) {
  User& alice = LoggedIn("alice");
  // Setting a and b gives major revision 1 and revision 1 for each item.
  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kSet, {{"a", "1", 0}, {"b", "2", 0}}));
  Record stored = GetChannel(alice);
  EXPECT_EQ("1", stored.text);
  EXPECT_THAT(stored.list, ElementsAre("a=1#1", "b=2#1"));

  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kSet, {{"a", "3", 0}}));
  // Setting a makes it revision 2 and major 2. The update names exactly those revisions, so it
  // passes and makes a revision 3 and major 3.
  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kUpdate, {{"a", "4", 2}}, 2));
  stored = GetChannel(alice);
  EXPECT_EQ("3", stored.text);
  EXPECT_THAT(stored.list, ElementsAre("a=4#3", "b=2#1"));

  // Removing b makes major 4. The empty remove then clears the store and makes it 5.
  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kRemove, {{"b", "", 0}}));
  EXPECT_THAT(GetChannel(alice).list, ElementsAre("a=4#3"));
  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kRemove, {}));
  stored = GetChannel(alice);
  EXPECT_EQ("5", stored.text);
  EXPECT_THAT(stored.list, IsEmpty());
}

struct FailureCase {
  const char* name;
  Change change;
  Item item;
  int64_t majorRevision;
  OPERATION_ERROR_CODE expected;
};

class StorageRevisionTest : public StorageTest, public ::testing::WithParamInterface<FailureCase> {};

// The store holds a=1 at revision 1, major revision 1.
TEST_P(StorageRevisionTest, ChecksRevisionsAndKeysBeforeChanging) {
  const FailureCase& change = GetParam();
  User& alice = LoggedIn("alice");
  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kSet, {{"a", "1", 0}}));
  // A failing case must leave the store exactly as it was set, while an OK case raises the major
  // revision to 2.
  EXPECT_EQ(change.expected,
            ChangeChannel(alice, change.change, {change.item}, change.majorRevision));
  const Record stored = GetChannel(alice);
  if (change.expected == OPERATION_ERROR_OK) {
    EXPECT_EQ("2", stored.text);
  } else {
    EXPECT_EQ("1", stored.text);
    EXPECT_THAT(stored.list, ElementsAre("a=1#1"));
  }
}

// Against a=1 at revision 1, major 1: 5 differs from 1, and item revision 7 differs from 1. A new
// key counts as revision 0, not 1, and remove checks revisions too. Update cannot create z,
// matching 1 and 1 pass, and -1 skips both checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageRevisionTest,
    ::testing::Values(
        FailureCase{"StaleMajorRevision", Change::kSet, {"a", "2", 0}, 5,
                    OPERATION_ERROR_OUTDATED_REVISION},
        FailureCase{"StaleItemRevision", Change::kSet, {"a", "2", 7}, 0,
                    OPERATION_ERROR_OUTDATED_REVISION},
        FailureCase{"RevisionOfANewKey", Change::kSet, {"z", "2", 1}, 0,
                    OPERATION_ERROR_OUTDATED_REVISION},
        FailureCase{"StaleRevisionOnRemove", Change::kRemove, {"a", "", 3}, 0,
                    OPERATION_ERROR_OUTDATED_REVISION},
        FailureCase{"UpdateOfAMissingKey", Change::kUpdate, {"z", "2", 0}, 0,
                    OPERATION_ERROR_INVALID_ARGUMENT},
        FailureCase{"MatchingRevisions", Change::kUpdate, {"a", "2", 1}, 1, OPERATION_ERROR_OK},
        FailureCase{"NegativeRevisionsSkipTheCheck", Change::kSet, {"a", "2", -1}, -1,
                    OPERATION_ERROR_OK}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(StorageTest, RecordsTimeAndAuthorOnlyWhenAsked) {
  User& alice = LoggedIn("alice");
  MetadataOptions recorded;
  recorded.recordTs = true;
  recorded.recordUserId = true;
  ASSERT_EQ(OPERATION_ERROR_OK,
            ChangeChannel(alice, Change::kSet, {{"a", "1", 0}}, 0, "", recorded));
  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kSet, {{"b", "2", 0}}));
  // a was written with both options and b with neither, so only a shows author and time.
  EXPECT_THAT(GetChannel(alice).extra, ElementsAre("alice+ts", ""));
}

TEST_F(StorageTest, LockNameNeedsTheCallerToHoldTheLock) {
  User& alice = LoggedIn("alice");
  // The channel has no lock table yet.
  EXPECT_EQ(OPERATION_ERROR_FAILURE, ChangeChannel(alice, Change::kSet, {{"a", "1", 0}}, 0, "guard"));
  uint64_t id = 0;
  ASSERT_EQ(0, alice.client->getLock()->setLock("room", ZYN_CHANNEL_TYPE_MESSAGE, "guard", 10, id));
  // The lock now exists, but nobody holds it.
  EXPECT_EQ(OPERATION_ERROR_FAILURE, ChangeChannel(alice, Change::kSet, {{"a", "1", 0}}, 0, "guard"));
  ASSERT_EQ(0, alice.client->getLock()->acquireLock("room", ZYN_CHANNEL_TYPE_MESSAGE, "guard", false, id));
  // This change follows acquireLock without waiting for its callback and still expects OK, so the
  // lock must be held once acquireLock returns.
  EXPECT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kSet, {{"a", "1", 0}}, 0, "guard"));
}

TEST_F(StorageTest, UnknownStoresAreEmptyAndChannelTypesAreSeparate) {
  User& alice = LoggedIn("alice");
  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kSet, {{"a", "1", 0}}));
  // The message-type store of room is not visible under the stream type. An unknown store still
  // answers OK, with major revision 0 and no items.
  const Record stream = GetChannel(alice, "room", ZYN_CHANNEL_TYPE_STREAM);
  EXPECT_EQ(OPERATION_ERROR_OK, stream.code);
  EXPECT_EQ("0", stream.text);
  EXPECT_THAT(stream.list, IsEmpty());
  EXPECT_EQ("room", stream.channel);
  EXPECT_EQ(ZYN_CHANNEL_TYPE_STREAM, stream.detail);
}

TEST_F(StorageTest, ChannelChangesReachMembersThatAskedForMetadata) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  User& carol = LoggedIn("carol");
  SubscribeOptions withMetadata;
  withMetadata.withMetadata = true;
  Subscribe(bob, "room", withMetadata);
  Subscribe(carol, "room");
  ASSERT_EQ(OPERATION_ERROR_OK, ChangeChannel(alice, Change::kSet, {{"a", "1", 0}}));
  Sync(bob);
  Sync(carol);
  // carol subscribed without withMetadata and alice is not a member, so only bob gets the event.
  EXPECT_THAT(carol.handler.Named("onStorageEvent"), IsEmpty());
  ASSERT_EQ(1u, bob.handler.Named("onStorageEvent").size());
  const Record event = bob.handler.Named("onStorageEvent")[0];
  EXPECT_EQ(ZYN_STORAGE_TYPE_CHANNEL, event.code);
  EXPECT_EQ("room", event.user);
  EXPECT_EQ(1, event.detail);
  EXPECT_THAT(event.list, ElementsAre("a=1#1"));
}

TEST_F(StorageTest, UserMetadataChangesReachItsSubscribers) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  uint64_t id = 0;
  ASSERT_EQ(0, bob.client->getStorage()->subscribeUserMetadata("alice", id));
  ASSERT_TRUE(bob.handler.WaitForId(id));
  EXPECT_EQ(OPERATION_ERROR_OK, bob.handler.ById(id).code);

  IZynStorage* storage = alice.client->getStorage();
  IMetadata* data = Fill(storage, {{"mood", "calm", 0}}, 0);
  ASSERT_EQ(0, storage->setUserMetadata("alice", data, MetadataOptions(), id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  EXPECT_EQ("onSetUserMetadataResult", alice.handler.ById(id).name);
  ASSERT_EQ(0, storage->getUserMetadata("alice", id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  EXPECT_THAT(alice.handler.ById(id).list, ElementsAre("mood=calm#1"));

  // Unsubscribing takes effect at once, so the update below reaches no subscriber.
  ASSERT_EQ(0, bob.client->getStorage()->unsubscribeUserMetadata("alice"));
  ASSERT_EQ(0, storage->updateUserMetadata("alice", data, MetadataOptions(), id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  data->release();
  Sync(bob);
  // Bob's single event is the one from the set, not from the later update.
  ASSERT_EQ(1u, bob.handler.Named("onStorageEvent").size());
  const Record event = bob.handler.Named("onStorageEvent")[0];
  EXPECT_EQ(ZYN_STORAGE_TYPE_USER, event.code);
  EXPECT_EQ("alice", event.user);
  EXPECT_THAT(event.list, ElementsAre("mood=calm#1"));
}

TEST_F(StorageTest, ContainerKeepsOneItemPerKey) {
  User& fresh = Fresh("fresh");
  // A client that is not initialized gets no container.
  EXPECT_EQ(nullptr, fresh.client->getStorage()->createMetadata());
  User& alice = Initialized("alice");
  IMetadata* data = alice.client->getStorage()->createMetadata();
  ASSERT_NE(nullptr, data);
  // -1 marks an unset major revision, which the store's check skips.
  EXPECT_EQ(-1, data->getMajorRevision());
  MetadataItem item;
  // An item without a key is refused.
  EXPECT_EQ(ZYN_REFUSAL_INVALID_ARGUMENT, data->setMetadataItem(item));
  item.key = "k";
  item.value = "one";
  ASSERT_EQ(0, data->setMetadataItem(item));
  item.value = "two";
  // A second item with the same key replaces the first, so the size stays 1.
  ASSERT_EQ(0, data->setMetadataItem(item));
  const MetadataItem* items = nullptr;
  size_t size = 0;
  data->getMetadataItems(&items, &size);
  ASSERT_EQ(1u, size);
  EXPECT_STREQ("two", items[0].value);
  data->clearMetadata();
  data->getMetadataItems(&items, &size);
  EXPECT_EQ(0u, size);
  data->release();
}

}  // namespace
}  // namespace sdk_test
}  // namespace zyn
}  // namespace orvex
