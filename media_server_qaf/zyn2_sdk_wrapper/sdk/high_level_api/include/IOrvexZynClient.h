#ifndef I_ORVEX_ZYN_CLIENT_H_
#define I_ORVEX_ZYN_CLIENT_H_

#include <cstddef>
#include <cstdint>

#include "IOrvexZynLock.h"
#include "IOrvexZynPresence.h"
#include "IOrvexZynStorage.h"
#include "IOrvexZynStreamChannel.h"
#include "OrvexLogConfig.h"
#include "OrvexZynBase.h"

namespace orvex {
namespace zyn {

// What the SDK reports. Every callback runs on the client's own callback
// thread, in the order in which its causes happened, never inside the call
// that caused it and never while the SDK holds a lock. Texts, arrays and
// records passed in are valid only during the callback. A text with no
// channel (a connection state of the client itself) is null.
class IZynEventHandler {
 public:
  virtual ~IZynEventHandler() {}

  // A message of a channel the client subscribed to (MESSAGE; channelTopic is
  // empty), or of a topic publisher it follows (STREAM).
  struct MessageEvent {
    ZYN_CHANNEL_TYPE channelType;
    ZYN_MESSAGE_TYPE messageType;
    const char* channelName;
    const char* channelTopic;
    const char* message;  // messageLength bytes, not NUL-terminated
    size_t messageLength;
    const char* publisher;

    MessageEvent()
        : channelType(ZYN_CHANNEL_TYPE_MESSAGE), messageType(ZYN_MESSAGE_TYPE_BINARY),
          channelName(nullptr), channelTopic(nullptr), message(nullptr), messageLength(0),
          publisher(nullptr) {}
  };

  // Changes during an interval.
  struct IntervalInfo {
    UserList joinUserList;
    UserList leaveUserList;
    UserList timeoutUserList;
    const UserState* userStateList;
    size_t userStateCount;

    IntervalInfo() : userStateList(nullptr), userStateCount(0) {}
  };

  // Every present user with its state.
  struct SnapshotInfo {
    const UserState* userStateList;
    size_t userCount;

    SnapshotInfo() : userStateList(nullptr), userCount(0) {}
  };

  struct PresenceEvent {
    ZYN_PRESENCE_EVENT_TYPE type;
    ZYN_CHANNEL_TYPE channelType;
    const char* channelName;
    const char* publisher;
    const StateItem* stateItems;
    size_t stateItemCount;
    IntervalInfo interval;
    SnapshotInfo snapshot;

    PresenceEvent()
        : type(ZYN_PRESENCE_EVENT_TYPE_SNAPSHOT), channelType(ZYN_CHANNEL_TYPE_MESSAGE),
          channelName(nullptr), publisher(nullptr), stateItems(nullptr), stateItemCount(0) {}
  };

  struct TopicEvent {
    ZYN_TOPIC_EVENT_TYPE type;
    const char* channelName;
    const char* userId;
    const TopicInfo* topicInfos;
    size_t topicInfoCount;

    TopicEvent()
        : type(ZYN_TOPIC_EVENT_TYPE_SNAPSHOT), channelName(nullptr), userId(nullptr),
          topicInfos(nullptr), topicInfoCount(0) {}
  };

  struct LockEvent {
    ZYN_CHANNEL_TYPE channelType;
    ZYN_LOCK_EVENT_TYPE eventType;
    const char* channelName;
    const LockDetail* lockDetailList;
    size_t count;

    LockEvent()
        : channelType(ZYN_CHANNEL_TYPE_MESSAGE), eventType(ZYN_LOCK_EVENT_TYPE_SNAPSHOT),
          channelName(nullptr), lockDetailList(nullptr), count(0) {}
  };

  // target: the channel name of a channel event, the user id of a user event;
  // data: the whole store after the change.
  struct StorageEvent {
    ZYN_CHANNEL_TYPE channelType;
    ZYN_STORAGE_TYPE eventType;
    const char* target;
    const IMetadata* data;

    StorageEvent()
        : channelType(ZYN_CHANNEL_TYPE_MESSAGE), eventType(ZYN_STORAGE_TYPE_USER), target(nullptr),
          data(nullptr) {}
  };

  virtual void onMessageEvent(const MessageEvent& /*event*/) {}
  virtual void onPresenceEvent(const PresenceEvent& /*event*/) {}
  virtual void onTopicEvent(const TopicEvent& /*event*/) {}
  virtual void onLockEvent(const LockEvent& /*event*/) {}
  virtual void onStorageEvent(const StorageEvent& /*event*/) {}
  virtual void onJoinResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                            const char* /*userId*/, ZYN_CHANNEL_ERROR_CODE /*errorCode*/) {}
  virtual void onLeaveResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                             const char* /*userId*/, ZYN_CHANNEL_ERROR_CODE /*errorCode*/) {}
  virtual void onJoinTopicResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                 const char* /*userId*/, const char* /*topic*/,
                                 const char* /*meta*/, ZYN_CHANNEL_ERROR_CODE /*errorCode*/) {}
  virtual void onLeaveTopicResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                  const char* /*userId*/, const char* /*topic*/,
                                  const char* /*meta*/, ZYN_CHANNEL_ERROR_CODE /*errorCode*/) {}
  virtual void onSubscribeTopicResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                      const char* /*userId*/, const char* /*topic*/,
                                      UserList /*succeedUsers*/, UserList /*failedUsers*/,
                                      ZYN_CHANNEL_ERROR_CODE /*errorCode*/) {}
  virtual void onConnectionStateChange(const char* /*channelName*/, ZYN_CONNECTION_STATE /*state*/,
                                       ZYN_CONNECTION_CHANGE_REASON /*reason*/) {}
  virtual void onTokenPrivilegeWillExpire(const char* /*channelName*/) {}
  virtual void onSubscribeResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                 ZYN_CHANNEL_ERROR_CODE /*errorCode*/) {}
  virtual void onPublishResult(const uint64_t /*requestId*/, ZYN_CHANNEL_ERROR_CODE /*errorCode*/) {}
  virtual void onLoginResult(ZYN_LOGIN_ERROR_CODE /*errorCode*/) {}
  virtual void onSetChannelMetadataResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                          ZYN_CHANNEL_TYPE /*channelType*/,
                                          OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onUpdateChannelMetadataResult(const uint64_t /*requestId*/,
                                             const char* /*channelName*/,
                                             ZYN_CHANNEL_TYPE /*channelType*/,
                                             OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onRemoveChannelMetadataResult(const uint64_t /*requestId*/,
                                             const char* /*channelName*/,
                                             ZYN_CHANNEL_TYPE /*channelType*/,
                                             OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onGetChannelMetadataResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                          ZYN_CHANNEL_TYPE /*channelType*/,
                                          const IMetadata& /*data*/,
                                          OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onSetUserMetadataResult(const uint64_t /*requestId*/, const char* /*userId*/,
                                       OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onUpdateUserMetadataResult(const uint64_t /*requestId*/, const char* /*userId*/,
                                          OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onRemoveUserMetadataResult(const uint64_t /*requestId*/, const char* /*userId*/,
                                          OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onGetUserMetadataResult(const uint64_t /*requestId*/, const char* /*userId*/,
                                       const IMetadata& /*data*/,
                                       OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onSubscribeUserMetadataResult(const uint64_t /*requestId*/, const char* /*userId*/,
                                             OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onSetLockResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                               ZYN_CHANNEL_TYPE /*channelType*/, const char* /*lockName*/,
                               OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onRemoveLockResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                  ZYN_CHANNEL_TYPE /*channelType*/, const char* /*lockName*/,
                                  OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onReleaseLockResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                   ZYN_CHANNEL_TYPE /*channelType*/, const char* /*lockName*/,
                                   OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onAcquireLockResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                   ZYN_CHANNEL_TYPE /*channelType*/, const char* /*lockName*/,
                                   OPERATION_ERROR_CODE /*errorCode*/,
                                   const char* /*errorDetails*/) {}
  virtual void onRevokeLockResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                  ZYN_CHANNEL_TYPE /*channelType*/, const char* /*lockName*/,
                                  OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onGetLocksResult(const uint64_t /*requestId*/, const char* /*channelName*/,
                                ZYN_CHANNEL_TYPE /*channelType*/,
                                const LockDetail* /*lockDetailList*/, const size_t /*count*/,
                                OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onWhoNowResult(const uint64_t /*requestId*/, const UserState* /*userStateList*/,
                              const size_t /*count*/, const char* /*nextPage*/,
                              OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onWhereNowResult(const uint64_t /*requestId*/, const ChannelInfo* /*channels*/,
                                const size_t /*count*/, OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onPresenceSetStateResult(const uint64_t /*requestId*/,
                                        OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onPresenceRemoveStateResult(const uint64_t /*requestId*/,
                                           OPERATION_ERROR_CODE /*errorCode*/) {}
  virtual void onPresenceGetStateResult(const uint64_t /*requestId*/, const UserState& /*state*/,
                                        OPERATION_ERROR_CODE /*errorCode*/) {}
};

// A client's configuration. Borrowed for initialize(), which copies what it
// keeps; eventHandler is required and must outlive the client's release().
struct ZynConfig {
  const char* appId;
  const char* userId;
  uint32_t areaCode;
  uint32_t presenceTimeout;
  void* context;
  bool useStringUserId;
  IZynEventHandler* eventHandler;
  commons::LogConfig logConfig;
  ZynProxyConfig proxyConfig;
  ZynEncryptionConfig encryptionConfig;

  ZynConfig()
      : appId(nullptr), userId(nullptr), areaCode(0xFFFFFFFFu), presenceTimeout(300),
        context(nullptr), useStringUserId(true), eventHandler(nullptr) {}
};

// One messaging client, from createOrvexZynClient(), given back with
// release(). Any thread, one call at a time. Calls return 0 when accepted or
// a refusal (ZYN_REFUSAL_CODE). Calls with a request id set it before
// returning 0 and report their result through the matching callback of the
// event handler, with that id. Every call but initialize, release, logout,
// setParameters, createStreamChannel and the three getters needs a
// successful login (ZYN_REFUSAL_NOT_LOGGED_IN); every call needs a prior
// initialize (ZYN_REFUSAL_NOT_INITIALIZED).
class IZynClient {
 public:
  // Configures the client; a logged-in client is logged out first. Needs
  // the event handler and a non-empty user id (ZYN_REFUSAL_INVALID_ARGUMENT).
  // A refused initialize leaves the client uninitialized, logged out and
  // without its earlier user, until an initialize is accepted.
  virtual int initialize(const ZynConfig& config) = 0;
  // Logs out, stops the callback thread and frees the client with its stream
  // channels. No callback follows once it returns. Must not be called from
  // one of the client's own callbacks (ZYN_REFUSAL_IN_CALLBACK).
  virtual int release() = 0;
  // Reports the connection states and onLoginResult.
  virtual int login(const char* token) = 0;
  // Leaves every channel, frees the user's locks, reports DISCONNECTED.
  // Accepted on an initialized client, logged in or not.
  virtual int logout() = 0;
  virtual IZynStorage* getStorage() = 0;
  virtual IZynLock* getLock() = 0;
  virtual IZynPresence* getPresence() = 0;
  // No result callback.
  virtual int renewToken(const char* token) = 0;
  // length bytes at message, which may hold zero bytes.
  virtual int publish(const char* channelName, const char* message, const size_t length,
                      const PublishOptions& option, uint64_t& requestId) = 0;
  virtual int subscribe(const char* channelName, const SubscribeOptions& options,
                        uint64_t& requestId) = 0;
  // No result callback.
  virtual int unsubscribe(const char* channelName) = 0;
  // A new stream-channel object, or null for an empty name or an
  // uninitialized client.
  virtual IStreamChannel* createStreamChannel(const char* channelName) = 0;
  // A JSON object of parameters; no result callback.
  virtual int setParameters(const char* parameters) = 0;

 protected:
  virtual ~IZynClient() {}
};

}  // namespace zyn
}  // namespace orvex

// The SDK's one function: a new client, never initialized.
extern "C" __attribute__((visibility("default"))) orvex::zyn::IZynClient* createOrvexZynClient();

#endif  // I_ORVEX_ZYN_CLIENT_H_
