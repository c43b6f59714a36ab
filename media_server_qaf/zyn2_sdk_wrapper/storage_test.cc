// Metadata storage of the bridge object against the SDK double: what the
// handlers hand the SDK, the life of the metadata container, the answers of
// the nine results and the storage events.
#include <cstdint>
#include <functional>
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

// What the bridge put into a container it created.
struct Filled {
  // Starts at a value that no request in these tests sends, so a bridge that never calls
  // setMajorRevision fails the revision check instead of passing by chance.
  int64_t major_rev = -100;
  // Filled in the order setMetadataItem is called, so comparing by index also checks that the
  // bridge keeps the request's item order.
  std::vector<MetadataItem> items;  // the SDK items, as wire items
  // Set by the container's own release() just before it deletes itself, so after a change this
  // flag is the only thing left to read.
  bool released = false;
};

// Builds a wire item with all five fields set. It serves both as the expected value and as the
// record of what a container received, so the two sides are compared as serialized strings.
MetadataItem Wire(const std::string& key, const std::string& value, const std::string& author, int64_t rev,
                  int64_t update_ts) {
  MetadataItem item;
  item.set_key(key);
  item.set_value(value);
  item.set_author(author);
  item.set_rev(rev);
  item.set_updatets(update_ts);
  return item;
}

// A container as createMetadata hands it out: on the heap and deleted by its
// one release(), so a missed release leaks and a second one is a use after
// free, both caught under AddressSanitizer.
MockMetadata* NewContainer(Filled* filled) {
  // A NiceMock, so calls that no expectation or default covers pass silently and only the calls
  // checked below matter.
  auto* data = new NiceMock<MockMetadata>;
  // Keeps the last major revision the bridge set, so it can be compared with the request's
  // majorRev.
  ON_CALL(*data, setMajorRevision(_)).WillByDefault([filled](int64_t rev) { filled->major_rev = rev; });
  // Turns each SDK item back into a wire item and appends it, giving a record that can be compared
  // field by field with the request.
  ON_CALL(*data, setMetadataItem(_)).WillByDefault([filled](const zyn::MetadataItem& item) {
    // Requires non-null texts even when the wire field is empty. The "nothing given" case sends
    // empty strings and still expects real pointers.
    EXPECT_TRUE(item.key != nullptr && item.value != nullptr && item.authorUserId != nullptr);
    filled->items.push_back(Wire(OrvexZyn::sdkText(item.key), OrvexZyn::sdkText(item.value),
                                 OrvexZyn::sdkText(item.authorUserId), item.revision, item.updateTs));
    // Accepts every item by default. The refusal test replaces this default with one that rejects
    // empty keys.
    return 0;
  });
  // A freshly created container must be filled directly and never cleared.
  EXPECT_CALL(*data, clearMetadata()).Times(0);
  // Exactly one release is allowed. It deletes the container, so any use after this point touches
  // freed memory.
  EXPECT_CALL(*data, release()).WillOnce([data, filled] {
    filled->released = true;
    delete data;
  });
  return data;
}

// A container the SDK hands to a callback: a major revision and items.
class SdkContainer {
 public:
  // Keeps the caller's array pointer, not a copy of it, so the items array must outlive this
  // object and every callback that reads it.
  SdkContainer(int64_t major_rev, const zyn::MetadataItem* items, size_t count) {
    ON_CALL(data_, getMajorRevision()).WillByDefault(Return(major_rev));
    // Answers through the two out parameters, the way the SDK hands back a borrowed array together
    // with its count. A null array with a nonzero count is passed through unchanged.
    ON_CALL(data_, getMetadataItems(_, _)).WillByDefault([items, count](const zyn::MetadataItem** out, size_t* size) {
      *out = items;
      *size = count;
    });
  }
  // Exposed as the SDK's const interface, so it can be used wherever the SDK gives a container to
  // a callback or an event.
  const zyn::IMetadata& get() const { return data_; }

 private:
  // A NiceMock, so that any reads besides the revision and the item list go unchecked.
  NiceMock<MockMetadata> data_;
};

// The texts are borrowed pointers and may be nullptr, which the null-text cases rely on. The
// caller keeps them alive.
zyn::MetadataItem SdkItem(const char* key, const char* value, const char* author, int64_t rev, int64_t ts) {
  zyn::MetadataItem item;
  item.key = key;
  item.value = value;
  item.authorUserId = author;
  item.revision = rev;
  item.updateTs = ts;
  return item;
}

class StorageTest : public zyn_test::BridgeTest {
 protected:
  // Installs storage_ as the bridge's storage interface, so every storage handler in these tests
  // calls the double instead of a real one.
  void SetUp() override { Peer::SetStorage(bridge(), &storage_); }

  // Forbids all six change methods. Tests call it first, and a later, more specific EXPECT_CALL
  // takes precedence for that one method, because gMock tries the newest matching expectation
  // first.
  void ExpectNoChangeCall() {
    EXPECT_CALL(storage_, setChannelMetadata(_, _, _, _, _, _)).Times(0);
    EXPECT_CALL(storage_, updateChannelMetadata(_, _, _, _, _, _)).Times(0);
    EXPECT_CALL(storage_, removeChannelMetadata(_, _, _, _, _, _)).Times(0);
    EXPECT_CALL(storage_, setUserMetadata(_, _, _, _)).Times(0);
    EXPECT_CALL(storage_, updateUserMetadata(_, _, _, _)).Times(0);
    EXPECT_CALL(storage_, removeUserMetadata(_, _, _, _)).Times(0);
  }

  // A NiceMock, so get, subscribe and createMetadata calls that a test does not constrain are
  // allowed.
  NiceMock<MockZynStorage> storage_;
};

// The fields a set, update or remove request shares between both families.
struct Change {
  // Copied in order into the request's repeated items field. An empty vector sends a request with
  // no items.
  std::vector<MetadataItem> items;
  int64_t major_rev = 0;
  bool record_ts = false;
  bool record_uid = false;
  // Only ChannelReq sends it. User requests have no lock field, so it is ignored for them.
  std::string lock;
};

// Always targets channel "room" with channel type 1, which the tests expect to reach the SDK as
// ZYN_CHANNEL_TYPE_STREAM. The op type is cast without a range check, so values such as 3, 7 and
// -1 can be sent.
StorageChannelReq ChannelReq(const Change& c, int op_type) {
  StorageChannelReq req;
  req.set_channel("room");
  req.set_channeltype(1);
  req.set_optype(static_cast<MetadataOpType>(op_type));
  for (const auto& item : c.items) *req.add_items() = item;
  req.set_majorrev(c.major_rev);
  req.set_lock(c.lock);
  req.set_recordts(c.record_ts);
  req.set_recorduid(c.record_uid);
  return req;
}

// Always targets user "alice" and carries the same item, revision and option fields as a channel
// request, but no lock.
StorageUserReq UserReq(const Change& c, int op_type) {
  StorageUserReq req;
  req.set_userid("alice");
  req.set_optype(static_cast<MetadataOpType>(op_type));
  for (const auto& item : c.items) *req.add_items() = item;
  req.set_majorrev(c.major_rev);
  req.set_recordts(c.record_ts);
  req.set_recorduid(c.record_uid);
  return req;
}

// Each change is sent once as a channel set and once as a user set. The test checks that the
// container, the options and the lock all come from the request.
TEST_F(StorageTest, EveryItemFieldAndOptionComesFromTheRequest) {
  struct Case {
    const char* name;
    Change change;
  };
  // The -1 revision and the empty-item case check that edge values pass through unchanged, with no
  // defaulting by the bridge.
  const std::vector<Case> cases = {
      {"nothing given: an absent rev is 0, both options false, no lock", {{MetadataItem()}, 0, false, false, ""}},
      {"every field given", {{Wire("k", "v", "bob", 7, 1700)}, 12, true, true, "lk"}},
      {"recordUid alone becomes recordUserId", {{Wire("k", "", "", 0, 0)}, -1, false, true, ""}},
      {"recordTs alone", {{Wire("k", "v", "", 3, 0)}, 5, true, false, "lk"}},
      {"several items keep their order",
       {{Wire("b", "2", "", 1, 1), Wire("a", "1", "x", -1, -5)}, 3, false, false, ""}},
      {"no items", {{}, 4, false, false, ""}},
  };
  for (const auto& c : cases) {
    for (bool user : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (user ? " (user)" : " (channel)"));
      Filled filled;
      // Each iteration needs a fresh container, because the previous one deleted itself on
      // release.
      MockMetadata* data = NewContainer(&filled);
      EXPECT_CALL(storage_, createMetadata()).WillOnce(Return(data));
      zyn::MetadataOptions seen;
      // Starts as a value that no case sends, so a channel call that left the lock untouched would
      // show up. The user path never reads it.
      std::string lock = "unset";
      if (user) {
        // The container passed to the SDK must be the very one createMetadata returned.
        EXPECT_CALL(storage_, setUserMetadata(StrEq("alice"), data, _, _))
            .WillOnce(Invoke([&](const char*, const zyn::IMetadata*, const zyn::MetadataOptions& o, uint64_t& id) {
              seen = o;
              // Assigns a request id so the bridge can file the request as pending. The test does
              // not look at that entry here.
              id = 1;
              return 0;
            }));
        ASSERT_EQ(
            bridge().ReceivePacket(Request(1, UriStorageOpUserMetaData, UserReq(c.change, SET).SerializeAsString())),
            0);
      } else {
        // Channel type 1 from the request must reach the SDK as ZYN_CHANNEL_TYPE_STREAM.
        EXPECT_CALL(storage_, setChannelMetadata(StrEq("room"), zyn::ZYN_CHANNEL_TYPE_STREAM, data, _, _, _))
            .WillOnce(Invoke([&](const char*, zyn::ZYN_CHANNEL_TYPE, const zyn::IMetadata*,
                                 const zyn::MetadataOptions& o, const char* lock_name, uint64_t& id) {
              seen = o;
              lock = lock_name;
              id = 1;
              return 0;
            }));
        ASSERT_EQ(bridge().ReceivePacket(
                      Request(1, UriStorageOpChannelMetaData, ChannelReq(c.change, SET).SerializeAsString())),
                  0);
        // An empty lock in the request arrives as an empty string, not as null, because the
        // assignment from lock_name would not accept null.
        EXPECT_EQ(lock, c.change.lock);
      }
      // The container must already be released when ReceivePacket returns, that is, after the SDK
      // call has taken it.
      EXPECT_TRUE(filled.released);
      EXPECT_EQ(filled.major_rev, c.change.major_rev);
      // Checked with ASSERT before indexing, so a short list cannot make the loop below read past
      // its end.
      ASSERT_EQ(filled.items.size(), c.change.items.size());
      for (size_t i = 0; i < c.change.items.size(); ++i) {
        EXPECT_EQ(filled.items[i].SerializeAsString(), c.change.items[i].SerializeAsString()) << "item " << i;
      }
      // recordTs and recordUid map one to one onto the SDK options, with no coupling between them.
      EXPECT_EQ(seen.recordTs, c.change.record_ts);
      EXPECT_EQ(seen.recordUserId, c.change.record_uid);
      ::testing::Mock::VerifyAndClearExpectations(&storage_);
    }
  }
}

TEST_F(StorageTest, EachOperationTypeCallsItsSdkMethodAndIsAnsweredByItsResult) {
  using Result = std::function<void(OrvexZyn&, uint64_t, zyn::OPERATION_ERROR_CODE)>;
  struct Case {
    const char* name;
    bool user;
    int op_type;
    Result result;
  };
  // Some results carry a null target or a channel type other than the request's, yet an answer is
  // still expected. The result is therefore matched to its request by id alone.
  const std::vector<Case> cases = {
      {"channel set", false, SET,
       [](OrvexZyn& z, uint64_t id, zyn::OPERATION_ERROR_CODE e) {
         z.onSetChannelMetadataResult(id, nullptr, zyn::ZYN_CHANNEL_TYPE_STREAM, e);
       }},
      {"channel update", false, UPDATE,
       [](OrvexZyn& z, uint64_t id, zyn::OPERATION_ERROR_CODE e) {
         z.onUpdateChannelMetadataResult(id, "room", zyn::ZYN_CHANNEL_TYPE_MESSAGE, e);
       }},
      {"channel remove", false, REMOVE,
       [](OrvexZyn& z, uint64_t id, zyn::OPERATION_ERROR_CODE e) {
         z.onRemoveChannelMetadataResult(id, "room", zyn::ZYN_CHANNEL_TYPE_STREAM, e);
       }},
      {"user set", true, SET,
       [](OrvexZyn& z, uint64_t id, zyn::OPERATION_ERROR_CODE e) { z.onSetUserMetadataResult(id, nullptr, e); }},
      {"user update", true, UPDATE,
       [](OrvexZyn& z, uint64_t id, zyn::OPERATION_ERROR_CODE e) { z.onUpdateUserMetadataResult(id, "alice", e); }},
      {"user remove", true, REMOVE,
       [](OrvexZyn& z, uint64_t id, zyn::OPERATION_ERROR_CODE e) { z.onRemoveUserMetadataResult(id, "alice", e); }},
  };
  // Returns the expectation by reference so the caller can chain WillOnce onto it. Op type SET
  // picks set, UPDATE picks update, and anything else picks remove.
  const auto channel_call = [&](int op_type) -> auto& {
    return op_type == SET      ? EXPECT_CALL(storage_, setChannelMetadata(_, _, _, _, _, _))
           : op_type == UPDATE ? EXPECT_CALL(storage_, updateChannelMetadata(_, _, _, _, _, _))
                               : EXPECT_CALL(storage_, removeChannelMetadata(_, _, _, _, _, _));
  };
  const auto user_call = [&](int op_type) -> auto& {
    return op_type == SET      ? EXPECT_CALL(storage_, setUserMetadata(_, _, _, _))
           : op_type == UPDATE ? EXPECT_CALL(storage_, updateUserMetadata(_, _, _, _))
                               : EXPECT_CALL(storage_, removeUserMetadata(_, _, _, _));
  };
  // Both id and seq advance in every case, so each request is filed under a new id and each answer
  // can be tied to its own seq.
  uint64_t id = 500;
  int64_t seq = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The blanket ban comes first, so only the one method chosen below is allowed, and only once.
    ExpectNoChangeCall();
    Filled filled;
    MockMetadata* data = NewContainer(&filled);
    EXPECT_CALL(storage_, createMetadata()).WillOnce(Return(data));
    Header request;
    if (c.user) {
      user_call(c.op_type).WillOnce(
          Invoke([&](const char*, const zyn::IMetadata* d, const zyn::MetadataOptions&, uint64_t& request_id) {
            EXPECT_EQ(d, data);
            // The SDK must see a live container. Releasing it before the call would fail here.
            EXPECT_FALSE(filled.released);
            // The id is written through the reference, the same way the SDK reports the request id
            // it assigned.
            request_id = id;
            return 0;
          }));
      request = Request(seq, UriStorageOpUserMetaData, UserReq(Change(), c.op_type).SerializeAsString());
    } else {
      channel_call(c.op_type).WillOnce(Invoke([&](const char*, zyn::ZYN_CHANNEL_TYPE, const zyn::IMetadata* d,
                                                  const zyn::MetadataOptions&, const char*, uint64_t& request_id) {
        EXPECT_EQ(d, data);
        EXPECT_FALSE(filled.released);
        request_id = id;
        return 0;
      }));
      request = Request(seq, UriStorageOpChannelMetaData, ChannelReq(Change(), c.op_type).SerializeAsString());
    }
    ASSERT_EQ(bridge().ReceivePacket(request), 0);
    EXPECT_TRUE(filled.released);
    // The pending entry is filed under the SDK's id and holds the whole request header, which the
    // answer is later built from.
    ASSERT_NE(Peer::PendingRequest(bridge(), id), nullptr);
    EXPECT_EQ(Peer::PendingRequest(bridge(), id)->SerializeAsString(), request.SerializeAsString());

    // Clears earlier output so that exactly one response, the answer to this request, can be
    // counted.
    responses().clear();
    // Each result is delivered with OPERATION_ERROR_OUTDATED_REVISION, and the answer below is
    // expected to carry errcode 4.
    FromSdkThread([&] { c.result(bridge(), id, zyn::OPERATION_ERROR_OUTDATED_REVISION); });
    ASSERT_EQ(responses().size(), 1u);
    const Header& answer = responses()[0].header;
    // The answer reuses the request's URI and seq, so the client can match it, and sends no
    // message text.
    EXPECT_EQ(answer.uri(), request.uri());
    EXPECT_EQ(answer.seqid(), seq);
    EXPECT_EQ(answer.errcode(), 4);
    EXPECT_TRUE(answer.ack());
    EXPECT_TRUE(answer.message().empty());
    // Answering removes the pending entry, so by the end of each case nothing is left waiting.
    EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
    ::testing::Mock::VerifyAndClearExpectations(&storage_);
    ++id;
    ++seq;
  }
}

// An unknown op type is only detected after the container has been created, so the container must
// still be released exactly once.
TEST_F(StorageTest, UnknownOperationTypeReleasesTheContainerWithoutAChange) {
  // Set once, outside the loops, so it covers all six requests.
  ExpectNoChangeCall();
  for (int op_type : {3, 7, -1}) {
    for (bool user : {false, true}) {
      SCOPED_TRACE(testing::Message() << "opType " << op_type << (user ? " user" : " channel"));
      // Each iteration gets a fresh capture, so the log check only sees that request's lines.
      logging::ScopedLogCapture capture;
      Filled filled;
      EXPECT_CALL(storage_, createMetadata()).WillOnce(Return(NewContainer(&filled)));
      const Header request =
          user ? Request(3, UriStorageOpUserMetaData, UserReq(Change(), op_type).SerializeAsString())
               : Request(3, UriStorageOpChannelMetaData, ChannelReq(Change(), op_type).SerializeAsString());
      // The refusal shows up as ReceivePacket's return value. No SDK change call is made and no
      // answer is sent.
      EXPECT_EQ(bridge().ReceivePacket(request), -999);
      EXPECT_TRUE(filled.released);
      EXPECT_TRUE(HasLine(capture, kError, "unknown type : " + std::to_string(op_type)));
    }
  }
  // Neither a pending entry nor a queued answer may remain. The harness is drained first so that
  // nothing queued is missed.
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

TEST_F(StorageTest, ItemTheContainerRefusesRefusesTheWholeChangeWithoutAnSdkCall) {
  ExpectNoChangeCall();
  // A keyless item is never dropped alone: a remove of no items removes all.
  const std::vector<MetadataItem> items = {Wire("k", "v", "", 1, 0), Wire("", "v", "", 1, 0)};
  for (int op_type : {SET, UPDATE, REMOVE}) {
    for (bool user : {false, true}) {
      SCOPED_TRACE(testing::Message() << "opType " << op_type << (user ? " user" : " channel"));
      logging::ScopedLogCapture capture;
      Filled filled;
      MockMetadata* data = NewContainer(&filled);
      // As the SDK documents it: an empty key is an invalid argument.
      ON_CALL(*data, setMetadataItem(_)).WillByDefault([](const zyn::MetadataItem& item) {
        // Dereferences the key without a null check. This relies on the bridge never passing a
        // null key, which the first test checks.
        return *item.key == '\0' ? static_cast<int>(zyn::ZYN_REFUSAL_INVALID_ARGUMENT) : 0;
      });
      EXPECT_CALL(storage_, createMetadata()).WillOnce(Return(data));
      Change change;
      change.items = items;
      const Header request =
          user ? Request(3, UriStorageOpUserMetaData, UserReq(change, op_type).SerializeAsString())
               : Request(3, UriStorageOpChannelMetaData, ChannelReq(change, op_type).SerializeAsString());
      // One refused item rejects the whole request for all three op types, and the container is
      // still released.
      EXPECT_EQ(bridge().ReceivePacket(request), -999);
      EXPECT_TRUE(filled.released);
      // Item 1 is the index of the keyless item in items.
      EXPECT_TRUE(HasLine(capture, kError, "zyn storage refuses meta data item 1 : -5, reject request"));
    }
  }
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

TEST_F(StorageTest, RevisionsPast32BitsAndMinusOnePassUnchangedBothWays) {
  // 2^33 + 5 = 8589934597, a value that would be cut short by any narrowing to 32 bits on either
  // path.
  constexpr int64_t kBig = (int64_t{1} << 33) + 5;
  const std::vector<MetadataItem> wire = {Wire("big", "v", "a", kBig, kBig), Wire("none", "v", "a", -1, -1)};
  for (int64_t major : {kBig, int64_t{-1}}) {
    SCOPED_TRACE(major);
    // Wire to SDK.
    Filled filled;
    EXPECT_CALL(storage_, createMetadata()).WillOnce(Return(NewContainer(&filled)));
    // The update is refused, so no pending entry is left behind. Only the container's contents are
    // checked, and the return value of ReceivePacket is ignored.
    EXPECT_CALL(storage_, updateChannelMetadata(_, _, _, _, _, _)).WillOnce(Return(-1));
    Change change;
    change.items = wire;
    change.major_rev = major;
    bridge().ReceivePacket(Request(1, UriStorageOpChannelMetaData, ChannelReq(change, UPDATE).SerializeAsString()));
    EXPECT_EQ(filled.major_rev, major);
    ASSERT_EQ(filled.items.size(), 2u);
    EXPECT_EQ(filled.items[0].SerializeAsString(), wire[0].SerializeAsString());
    EXPECT_EQ(filled.items[1].SerializeAsString(), wire[1].SerializeAsString());

    // SDK to wire.
    const zyn::MetadataItem items[] = {SdkItem("big", "v", "a", kBig, kBig), SdkItem("none", "v", "a", -1, -1)};
    // The container outlives the event below, so the bridge reads items that are still alive.
    const SdkContainer data(major, items, 2);
    responses().clear();
    FromSdkThread([&] {
      zyn::IZynEventHandler::StorageEvent e;
      e.eventType = zyn::ZYN_STORAGE_TYPE_USER;
      e.target = "alice";
      e.data = &data.get();
      // The user event is expected to copy the same revisions back to the wire unchanged,
      // including -1.
      bridge().onStorageEvent(e);
    });
    ASSERT_EQ(responses().size(), 1u);
    const StorageUserEvent event = Parsed<StorageUserEvent>(responses()[0].header);
    EXPECT_EQ(event.majorrev(), major);
    ASSERT_EQ(event.items_size(), 2);
    EXPECT_EQ(event.items(0).SerializeAsString(), wire[0].SerializeAsString());
    EXPECT_EQ(event.items(1).SerializeAsString(), wire[1].SerializeAsString());
    ::testing::Mock::VerifyAndClearExpectations(&storage_);
  }
}

// A refused change call makes ReceivePacket return the SDK's own code, -7 and -3 here. The
// containers are handed out in request order, channel first.
TEST_F(StorageTest, RefusedChangeReleasesTheContainerAndStoresNothing) {
  Filled channel_filled;
  Filled user_filled;
  EXPECT_CALL(storage_, createMetadata())
      .WillOnce(Return(NewContainer(&channel_filled)))
      .WillOnce(Return(NewContainer(&user_filled)));
  EXPECT_CALL(storage_, updateChannelMetadata(_, _, _, _, _, _)).WillOnce(Return(-7));
  EXPECT_CALL(storage_, removeUserMetadata(_, _, _, _)).WillOnce(Return(-3));
  EXPECT_EQ(
      bridge().ReceivePacket(Request(1, UriStorageOpChannelMetaData, ChannelReq(Change(), UPDATE).SerializeAsString())),
      -7);
  EXPECT_EQ(bridge().ReceivePacket(Request(2, UriStorageOpUserMetaData, UserReq(Change(), REMOVE).SerializeAsString())),
            -3);
  EXPECT_TRUE(channel_filled.released);
  EXPECT_TRUE(user_filled.released);
  // A refused call leaves nothing pending, because the SDK never assigned it an id.
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
}

TEST_F(StorageTest, NoContainerFromTheSdkRefusesTheChange) {
  ExpectNoChangeCall();
  // A null container stops both requests before any change call and gives the fixed refusal value.
  EXPECT_CALL(storage_, createMetadata()).Times(2).WillRepeatedly(Return(nullptr));
  EXPECT_EQ(
      bridge().ReceivePacket(Request(1, UriStorageOpChannelMetaData, ChannelReq(Change(), SET).SerializeAsString())),
      -999);
  EXPECT_EQ(bridge().ReceivePacket(Request(2, UriStorageOpUserMetaData, UserReq(Change(), SET).SerializeAsString())),
            -999);
  EXPECT_TRUE(HasLine(capture_, kError, "zyn storage gives no meta data container, reject request"));
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
}

TEST_F(StorageTest, GetAndSubscribeAreAnsweredWhenTheirResultsArrive) {
  StorageChannelGetReq channel_get;
  channel_get.set_channel("room");
  channel_get.set_channeltype(1);
  StorageUserGetReq user_get;
  user_get.set_userid("alice");
  StorageUserSubReq sub;
  sub.set_userid("bob");
  // The SDK reports request id 71 through the reference argument. The matching result must use the
  // same id to be answered.
  EXPECT_CALL(storage_, getChannelMetadata(StrEq("room"), zyn::ZYN_CHANNEL_TYPE_STREAM, _))
      .WillOnce(DoAll(SetArgReferee<2>(71), Return(0)));
  EXPECT_CALL(storage_, getUserMetadata(StrEq("alice"), _)).WillOnce(DoAll(SetArgReferee<1>(72), Return(0)));
  EXPECT_CALL(storage_, subscribeUserMetadata(StrEq("bob"), _)).WillOnce(DoAll(SetArgReferee<1>(73), Return(0)));
  ASSERT_EQ(bridge().ReceivePacket(Request(1, UriStorageGetChannelMetaData, channel_get.SerializeAsString())), 0);
  ASSERT_EQ(bridge().ReceivePacket(Request(2, UriStorageGetUserMetaData, user_get.SerializeAsString())), 0);
  ASSERT_EQ(bridge().ReceivePacket(Request(3, UriStorageSubscribeUserMetaData, sub.SerializeAsString())), 0);
  // All three requests wait for their results, each filed under the id the SDK reported.
  EXPECT_EQ(Peer::PendingCount(bridge()), 3u);

  const zyn::MetadataItem items[] = {SdkItem("k1", "v1", "carol", 2, 1000), SdkItem("k2", "v2", "", 1, 0)};
  const SdkContainer with_items(9, items, 2);
  // A null array with a count of zero, so the get answer carries no items.
  const SdkContainer empty(0, nullptr, 0);
  FromSdkThread([&] {
    // Filled whatever the code says.
    bridge().onGetChannelMetadataResult(71, "room", zyn::ZYN_CHANNEL_TYPE_STREAM, with_items.get(),
                                        zyn::OPERATION_ERROR_TIMEOUT);
    bridge().onGetUserMetadataResult(72, "alice", empty.get(), zyn::OPERATION_ERROR_OK);
    bridge().onSubscribeUserMetadataResult(73, "bob", zyn::OPERATION_ERROR_USER_NOT_EXIST);
  });

  ASSERT_EQ(responses().size(), 3u);
  const Header& channel = responses()[0].header;
  EXPECT_EQ(channel.uri(), static_cast<int32_t>(UriStorageGetChannelMetaData));
  EXPECT_EQ(channel.seqid(), 1);
  EXPECT_EQ(channel.errcode(), 3);
  EXPECT_TRUE(channel.ack());
  StorageChannelGetResp channel_expected;
  channel_expected.set_channel("room");
  channel_expected.set_channeltype(1);
  *channel_expected.add_items() = Wire("k1", "v1", "carol", 2, 1000);
  *channel_expected.add_items() = Wire("k2", "v2", "", 1, 0);
  channel_expected.set_majorrev(9);
  EXPECT_EQ(Parsed<StorageChannelGetResp>(channel).SerializeAsString(), channel_expected.SerializeAsString());

  const Header& user = responses()[1].header;
  EXPECT_EQ(user.uri(), static_cast<int32_t>(UriStorageGetUserMetaData));
  EXPECT_EQ(user.seqid(), 2);
  // With an empty container the answer holds only the user id, with no items and a zero revision.
  EXPECT_EQ(user.errcode(), 0);
  StorageUserGetResp user_expected;
  user_expected.set_userid("alice");
  EXPECT_EQ(Parsed<StorageUserGetResp>(user).SerializeAsString(), user_expected.SerializeAsString());

  const Header& subscribed = responses()[2].header;
  EXPECT_EQ(subscribed.uri(), static_cast<int32_t>(UriStorageSubscribeUserMetaData));
  EXPECT_EQ(subscribed.seqid(), 3);
  // The subscribe result has no container, so the answer is just errcode 5 with no message.
  EXPECT_EQ(subscribed.errcode(), 5);
  EXPECT_TRUE(subscribed.message().empty());
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
}

TEST_F(StorageTest, AcceptedUnsubscribeIsAnsweredAtOnceAndARefusedOneNot) {
  StorageUserUnsubReq req;
  req.set_userid("bob");
  // The seq is negative and connindex is set, to check what the immediate answer copies from the
  // request and what it drops.
  Header request = Request(-4, UriStorageUnSubscribeUserMetaData, req.SerializeAsString());
  request.set_connindex(6);
  // The same request is sent twice. The first call is accepted and the second is refused.
  EXPECT_CALL(storage_, unsubscribeUserMetadata(StrEq("bob"))).WillOnce(Return(0)).WillOnce(Return(-2));
  EXPECT_EQ(bridge().ReceivePacket(request), 0);
  // A refused unsubscribe returns the SDK's code and sends no answer.
  EXPECT_EQ(bridge().ReceivePacket(request), -2);
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  // The answer is queued through the harness, so it only appears in responses after draining.
  h_.Drain();
  ASSERT_EQ(responses().size(), 1u);
  const Header& answer = responses()[0].header;
  EXPECT_EQ(answer.uri(), static_cast<int32_t>(UriStorageUnSubscribeUserMetaData));
  EXPECT_EQ(answer.seqid(), -4);
  EXPECT_EQ(answer.errcode(), 0);
  // The answer's connindex is 0, not the request's 6.
  EXPECT_EQ(answer.connindex(), 0u);
  EXPECT_TRUE(answer.ack());
  EXPECT_TRUE(answer.message().empty());
}

TEST_F(StorageTest, RefusedGetAndSubscribeStoreNothing) {
  EXPECT_CALL(storage_, getChannelMetadata(_, _, _)).WillOnce(Return(-5));
  EXPECT_CALL(storage_, getUserMetadata(_, _)).WillOnce(Return(-6));
  EXPECT_CALL(storage_, subscribeUserMetadata(_, _)).WillOnce(Return(-7));
  // The request bodies are empty, which parses as a valid message, so each request reaches the SDK
  // and gets its refusal code back.
  EXPECT_EQ(bridge().ReceivePacket(Request(1, UriStorageGetChannelMetaData)), -5);
  EXPECT_EQ(bridge().ReceivePacket(Request(2, UriStorageGetUserMetaData)), -6);
  EXPECT_EQ(bridge().ReceivePacket(Request(3, UriStorageSubscribeUserMetaData)), -7);
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

// Each URI has its own parse-failure log line, and every failure returns the same refusal value.
TEST_F(StorageTest, UnparsableRequestsAreRefusedWithTheirOwnLine) {
  struct Case {
    int32_t uri;
    const char* line;
  };
  // A body that cannot be parsed must stop the request before any SDK call.
  EXPECT_CALL(storage_, createMetadata()).Times(0);
  EXPECT_CALL(storage_, getChannelMetadata(_, _, _)).Times(0);
  EXPECT_CALL(storage_, getUserMetadata(_, _)).Times(0);
  EXPECT_CALL(storage_, subscribeUserMetadata(_, _)).Times(0);
  EXPECT_CALL(storage_, unsubscribeUserMetadata(_)).Times(0);
  for (const Case& c :
       {Case{UriStorageOpChannelMetaData, "fail to parse (set, update, remove) channel meta data request"},
        Case{UriStorageGetChannelMetaData, "fail to parse get channel meta data request"},
        Case{UriStorageOpUserMetaData, "fail to parse (set, update, remove) user meta data request"},
        Case{UriStorageGetUserMetaData, "fail to parse get user meta data request"},
        Case{UriStorageSubscribeUserMetaData, "fail to parse sub user meta data request"},
        Case{UriStorageUnSubscribeUserMetaData, "fail to parse unsub user meta data request"}}) {
    SCOPED_TRACE(c.line);
    logging::ScopedLogCapture capture;
    // The same unparsable body is sent to each URI.
    EXPECT_EQ(bridge().ReceivePacket(Request(5, c.uri, "\xff\xff")), -999);
    EXPECT_TRUE(HasLine(capture, kError, c.line));
  }
}

// Uses its own harness, because the fixture installs a storage interface while this test needs a
// login that yields none.
TEST(StorageWithoutInterfaceTest, RequestsAfterALoginThatGaveNoStorageAreRefused) {
  logging::ScopedLogCapture capture;
  BridgeHarness h;
  EXPECT_CALL(h.client(), login(_)).WillOnce(Return(0));
  // The login still succeeds, but the bridge is left without a storage interface.
  EXPECT_CALL(h.client(), getStorage()).WillOnce(Return(nullptr));
  LoginReq login;
  login.set_userid("alice");
  ASSERT_EQ(h.bridge().ReceivePacket(Request(1, UriLogin, login.SerializeAsString())), 0);
  ASSERT_TRUE(Peer::LoggedIn(h.bridge()));
  for (int32_t uri : {UriStorageOpChannelMetaData, UriStorageGetChannelMetaData, UriStorageOpUserMetaData,
                      UriStorageGetUserMetaData, UriStorageSubscribeUserMetaData, UriStorageUnSubscribeUserMetaData}) {
    SCOPED_TRACE(uri);
    // The bodies are empty and parse. The refusal comes from the missing storage interface, whose
    // log line is checked once for all six requests.
    EXPECT_EQ(h.bridge().ReceivePacket(Request(2, uri)), -999);
  }
  EXPECT_TRUE(HasLine(capture, kError, "no storage interface from the zyn client, reject request"));
  EXPECT_EQ(Peer::PendingCount(h.bridge()), 0u);
}

// IMetaToMeta appends items to the output field and leaves any items already there in place.
TEST(MetaToMetaTest, CopiesEveryItemAndReadsNullsAsNothing) {
  // The second item has null texts, to show that nulls become empty strings while the revision and
  // the time are copied unchanged.
  const zyn::MetadataItem items[] = {SdkItem("k", "v", "a", 3, 44), SdkItem(nullptr, nullptr, nullptr, -1, 0)};
  struct Case {
    const char* name;
    const zyn::MetadataItem* items;
    size_t count;
    std::vector<MetadataItem> expected;
  };
  const std::vector<Case> cases = {
      {"no items", nullptr, 0, {}},
      {"null array whatever its count", nullptr, 3, {}},
      {"null texts read empty, revision and time as they are",
       items,
       2,
       {Wire("k", "v", "a", 3, 44), Wire("", "", "", -1, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SdkContainer data(1, c.items, c.count);
    google::protobuf::RepeatedPtrField<MetadataItem> out;
    *out.Add() = Wire("kept", "", "", 0, 0);
    OrvexZyn::IMetaToMeta(data.get(), &out);
    // One more than expected, accounting for the kept item.
    ASSERT_EQ(static_cast<size_t>(out.size()), c.expected.size() + 1);
    EXPECT_EQ(out[0].key(), "kept");
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(out[static_cast<int>(i) + 1].SerializeAsString(), c.expected[i].SerializeAsString());
    }
  }
}

// Both events share one container. Each must carry its own target plus the container's items and
// major revision.
TEST_F(StorageTest, StorageEventsCarryTheirTargetAndWhatTheContainerHolds) {
  const zyn::MetadataItem items[] = {SdkItem("k", "v", "bob", 5, 77)};
  const SdkContainer data(8, items, 1);
  FromSdkThread([&] {
    zyn::IZynEventHandler::StorageEvent e;
    e.eventType = zyn::ZYN_STORAGE_TYPE_CHANNEL;
    // Set once. The user event that follows ignores it.
    e.channelType = zyn::ZYN_CHANNEL_TYPE_STREAM;
    e.target = "room";
    e.data = &data.get();
    bridge().onStorageEvent(e);
    e.eventType = zyn::ZYN_STORAGE_TYPE_USER;
    e.target = "alice";
    bridge().onStorageEvent(e);
  });
  ASSERT_EQ(responses().size(), 2u);
  for (const auto& r : responses()) {
    // Events are unsolicited, so they carry seq 0 and errcode 0.
    EXPECT_EQ(r.header.seqid(), 0);
    EXPECT_EQ(r.header.errcode(), 0);
    EXPECT_TRUE(r.header.ack());
  }
  EXPECT_EQ(responses()[0].header.uri(), static_cast<int32_t>(UriStorageChannelEvent));
  StorageChannelEvent channel;
  channel.set_channel("room");
  channel.set_channeltype(1);
  *channel.add_items() = Wire("k", "v", "bob", 5, 77);
  channel.set_majorrev(8);
  EXPECT_EQ(Parsed<StorageChannelEvent>(responses()[0].header).SerializeAsString(), channel.SerializeAsString());
  EXPECT_EQ(responses()[1].header.uri(), static_cast<int32_t>(UriStorageUserEvent));
  StorageUserEvent user;
  user.set_userid("alice");
  *user.add_items() = Wire("k", "v", "bob", 5, 77);
  user.set_majorrev(8);
  EXPECT_EQ(Parsed<StorageUserEvent>(responses()[1].header).SerializeAsString(), user.SerializeAsString());
}

// No container is set on either event, so each answer holds at most its target.
TEST_F(StorageTest, StorageEventWithoutDataCarriesOnlyItsTarget) {
  FromSdkThread([&] {
    zyn::IZynEventHandler::StorageEvent e;
    e.eventType = zyn::ZYN_STORAGE_TYPE_CHANNEL;
    e.channelType = zyn::ZYN_CHANNEL_TYPE_STREAM;
    e.target = "room";
    bridge().onStorageEvent(e);
    e.eventType = zyn::ZYN_STORAGE_TYPE_USER;
    // With a null target and no container, the user event serializes to an empty string: no user
    // id, no items and no revision.
    e.target = nullptr;
    bridge().onStorageEvent(e);
  });
  ASSERT_EQ(responses().size(), 2u);
  StorageChannelEvent channel;
  channel.set_channel("room");
  channel.set_channeltype(1);
  EXPECT_EQ(Parsed<StorageChannelEvent>(responses()[0].header).SerializeAsString(), channel.SerializeAsString());
  EXPECT_EQ(responses()[1].header.uri(), static_cast<int32_t>(UriStorageUserEvent));
  EXPECT_EQ(Parsed<StorageUserEvent>(responses()[1].header).SerializeAsString(), "");
}

TEST_F(StorageTest, StorageEventOfAnUnknownTypeIsLoggedAndDropped) {
  FromSdkThread([&] {
    zyn::IZynEventHandler::StorageEvent e;
    // A type value that is neither the channel type nor the user type.
    e.eventType = static_cast<zyn::ZYN_STORAGE_TYPE>(2);
    e.target = "room";
    bridge().onStorageEvent(e);
  });
  // The unknown event is dropped without sending anything to the client. Only a warning is logged.
  EXPECT_TRUE(responses().empty());
  EXPECT_TRUE(HasLine(capture_, kWarning, "unknown storage event type 2, drop it"));
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
