// Test doubles of the messaging SDK's interfaces, for tests of the bridge
// object: each records its calls through GoogleMock and answers what the test
// sets up. They make no callbacks of their own; a test plays the SDK's
// threads by calling the bridge object's IZynEventHandler methods itself.
// Thread contract: as GoogleMock's mocks (calls from any thread; expectations
// set up before the calls).
#pragma once

#include <gmock/gmock.h>

#include "IOrvexZynClient.h"

namespace orvex {
namespace zyn_wrapper {
namespace zyn_test {

namespace zyn = ::orvex::zyn;

// Stands in for the SDK client. Each MOCK_METHOD defines an override whose calls are matched
// against the test's EXPECT_CALL and ON_CALL setups. A call with no action set up returns the
// type's default value, so every int-returning method here reports 0 unless the test chooses
// another result.
class MockZynClient : public zyn::IZynClient {
 public:
  // When a mock is destroyed, GoogleMock verifies its remaining expectations, so an expected call
  // that never happened fails the test here.
  ~MockZynClient() override = default;
  MOCK_METHOD(int, initialize, (const zyn::ZynConfig& config), (override));
  MOCK_METHOD(int, release, (), (override));
  MOCK_METHOD(int, login, (const char* token), (override));
  MOCK_METHOD(int, logout, (), (override));
  // The three accessors return nullptr by default. A test that lets the bridge object reach
  // storage, locks or presence must make them return one of the mocks below, for example with
  // ON_CALL(...).WillByDefault(Return(&mock)).
  MOCK_METHOD(zyn::IZynStorage*, getStorage, (), (override));
  MOCK_METHOD(zyn::IZynLock*, getLock, (), (override));
  MOCK_METHOD(zyn::IZynPresence*, getPresence, (), (override));
  MOCK_METHOD(int, renewToken, (const char* token), (override));
  // requestId is an out-parameter that the default action leaves untouched. A test that needs a
  // known id sets it with SetArgReferee<4>(id): channelName is 0 and option is 3.
  MOCK_METHOD(int, publish,
              (const char* channelName, const char* message, const size_t length, const zyn::PublishOptions& option,
               uint64_t& requestId),
              (override));
  // Here requestId is argument 2 for SetArgReferee.
  MOCK_METHOD(int, subscribe, (const char* channelName, const zyn::SubscribeOptions& options, uint64_t& requestId),
              (override));
  MOCK_METHOD(int, unsubscribe, (const char* channelName), (override));
  // Returns nullptr unless set up. When a MockStreamChannel is returned, the channel's own calls
  // can then be expected on that object.
  MOCK_METHOD(zyn::IStreamChannel*, createStreamChannel, (const char* channelName), (override));
  MOCK_METHOD(int, setParameters, (const char* parameters), (override));
};

// Stream channel double. Calls through the IStreamChannel pointer reach these overrides, so
// expectations are set on the concrete mock.
class MockStreamChannel : public zyn::IStreamChannel {
 public:
  ~MockStreamChannel() override = default;
  MOCK_METHOD(int, join, (const zyn::JoinChannelOptions& options, uint64_t& requestId), (override));
  MOCK_METHOD(int, renewToken, (const char* token), (override));
  // leave has only the out-parameter, so its id is SetArgReferee<0>.
  MOCK_METHOD(int, leave, (uint64_t & requestId), (override));
  MOCK_METHOD(const char*, getChannelName, (), (override));
  MOCK_METHOD(int, joinTopic, (const char* topic, const zyn::JoinTopicOptions& options, uint64_t& requestId),
              (override));
  MOCK_METHOD(int, publishTopicMessage,
              (const char* topic, const char* message, size_t length, const zyn::PublishOptions& option),
              (override));
  MOCK_METHOD(int, leaveTopic, (const char* topic, uint64_t& requestId), (override));
  MOCK_METHOD(int, subscribeTopic, (const char* topic, const zyn::TopicOptions& options, uint64_t& requestId),
              (override));
  MOCK_METHOD(int, unsubscribeTopic, (const char* topic, const zyn::TopicOptions& options), (override));
  // users is written only by an action such as SetArgPointee<1>(list). By default the caller's
  // UserList stays as it was passed.
  MOCK_METHOD(int, getSubscribedUserList, (const char* topic, zyn::UserList* users), (override));
  // Only records the call. It does not delete the mock, so the test keeps ownership and the mock's
  // lifetime.
  MOCK_METHOD(int, release, (), (override));
};

// Metadata double, suited to being returned from MockZynStorage::createMetadata.
class MockMetadata : public zyn::IMetadata {
 public:
  ~MockMetadata() override = default;
  MOCK_METHOD(void, setMajorRevision, (const int64_t revision), (override));
  // The const qualifier in the last argument list must match the interface, or override fails to
  // compile. The default result is 0.
  MOCK_METHOD(int64_t, getMajorRevision, (), (const, override));
  MOCK_METHOD(int, setMetadataItem, (const zyn::MetadataItem& item), (override));
  // Both out-pointers are written only by actions the test adds, such as SetArgPointee<0> and
  // SetArgPointee<1>. Otherwise the caller's items and size are left unchanged.
  MOCK_METHOD(void, getMetadataItems, (const zyn::MetadataItem** items, size_t* size), (const, override));
  MOCK_METHOD(void, clearMetadata, (), (override));
  MOCK_METHOD(void, release, (), (override));
};

class MockZynStorage : public zyn::IZynStorage {
 public:
  ~MockZynStorage() override = default;
  // Returns nullptr unless the test supplies a MockMetadata.
  MOCK_METHOD(zyn::IMetadata*, createMetadata, (), (override));
  // set, update and remove of channel metadata take the same six arguments, so requestId is
  // argument 5 in each.
  MOCK_METHOD(int, setChannelMetadata,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const zyn::IMetadata* data,
               const zyn::MetadataOptions& options, const char* lockName, uint64_t& requestId),
              (override));
  MOCK_METHOD(int, updateChannelMetadata,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const zyn::IMetadata* data,
               const zyn::MetadataOptions& options, const char* lockName, uint64_t& requestId),
              (override));
  MOCK_METHOD(int, removeChannelMetadata,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const zyn::IMetadata* data,
               const zyn::MetadataOptions& options, const char* lockName, uint64_t& requestId),
              (override));
  // Here requestId is argument 2.
  MOCK_METHOD(int, getChannelMetadata,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, uint64_t& requestId), (override));
  // In the three user-metadata writes requestId is argument 3. getUserMetadata and
  // subscribeUserMetadata have it at argument 1.
  MOCK_METHOD(int, setUserMetadata,
              (const char* userId, const zyn::IMetadata* data, const zyn::MetadataOptions& options,
               uint64_t& requestId),
              (override));
  MOCK_METHOD(int, updateUserMetadata,
              (const char* userId, const zyn::IMetadata* data, const zyn::MetadataOptions& options,
               uint64_t& requestId),
              (override));
  MOCK_METHOD(int, removeUserMetadata,
              (const char* userId, const zyn::IMetadata* data, const zyn::MetadataOptions& options,
               uint64_t& requestId),
              (override));
  MOCK_METHOD(int, getUserMetadata, (const char* userId, uint64_t& requestId), (override));
  MOCK_METHOD(int, subscribeUserMetadata, (const char* userId, uint64_t& requestId), (override));
  MOCK_METHOD(int, unsubscribeUserMetadata, (const char* userId), (override));
};

class MockZynPresence : public zyn::IZynPresence {
 public:
  ~MockZynPresence() override = default;
  // requestId is argument 3 here and argument 1 in whereNow.
  MOCK_METHOD(int, whoNow,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const zyn::PresenceOptions& options,
               uint64_t& requestId),
              (override));
  MOCK_METHOD(int, whereNow, (const char* userId, uint64_t& requestId), (override));
  // items is a raw array of count entries, so a matcher that reads it must use count as its
  // length. requestId is argument 4.
  MOCK_METHOD(int, setState,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const zyn::StateItem* items, size_t count,
               uint64_t& requestId),
              (override));
  // keys, like items above, is an array of count entries. requestId is argument 4.
  MOCK_METHOD(int, removeState,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const char** keys, size_t count,
               uint64_t& requestId),
              (override));
  MOCK_METHOD(int, getState,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const char* userId, uint64_t& requestId),
              (override));
};

// Lock double. requestId is argument 4 in setLock, acquireLock and revokeLock, argument 3 in
// removeLock and releaseLock, and argument 2 in getLocks.
class MockZynLock : public zyn::IZynLock {
 public:
  ~MockZynLock() override = default;
  MOCK_METHOD(int, setLock,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName, uint32_t ttl,
               uint64_t& requestId),
              (override));
  MOCK_METHOD(int, getLocks, (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, uint64_t& requestId),
              (override));
  MOCK_METHOD(int, removeLock,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName, uint64_t& requestId),
              (override));
  MOCK_METHOD(int, acquireLock,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName, bool retry,
               uint64_t& requestId),
              (override));
  MOCK_METHOD(int, releaseLock,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName, uint64_t& requestId),
              (override));
  MOCK_METHOD(int, revokeLock,
              (const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName, const char* owner,
               uint64_t& requestId),
              (override));
};

}  // namespace zyn_test
}  // namespace zyn_wrapper
}  // namespace orvex
