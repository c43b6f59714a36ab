#ifndef ORVEX_ZYN_BASE_H_
#define ORVEX_ZYN_BASE_H_

#include <cstddef>
#include <cstdint>

// Enums and plain records shared by the SDK's interfaces. Every enum has a
// fixed underlying type, so any number of that type may be passed through it.
// Texts and arrays in records are borrowed: the SDK copies what it keeps from
// the caller's records, and what it hands to a callback is valid only during
// that callback.
namespace orvex {
namespace zyn {

// Codes by which a call is refused: it returns one of them instead of 0, has
// no effect and is followed by no callback. A request-id out-parameter is left
// untouched. Test controls (setParameters "sim.refuse") may return any other
// code the caller asks for.
enum ZYN_REFUSAL_CODE : int32_t {
  // The client was never initialized, or its last initialize was refused.
  ZYN_REFUSAL_NOT_INITIALIZED = -1,
  // The call needs a successful login, and there was none since the last
  // initialize or logout.
  ZYN_REFUSAL_NOT_LOGGED_IN = -2,
  // The stream-channel operation needs the channel to be joined.
  ZYN_REFUSAL_NOT_JOINED = -3,
  // The topic operation needs the topic to be joined.
  ZYN_REFUSAL_TOPIC_NOT_JOINED = -4,
  // An empty or null name (channel, topic, user, lock, owner), a null pointer
  // where data is required, or an unknown channel type.
  ZYN_REFUSAL_INVALID_ARGUMENT = -5,
  // setParameters text that is not a JSON object, or a malformed test control.
  ZYN_REFUSAL_INVALID_PARAMETERS = -6,
  // IZynClient::release called from one of that client's own callbacks.
  ZYN_REFUSAL_IN_CALLBACK = -7,
};

enum ZYN_CHANNEL_TYPE : int32_t {
  ZYN_CHANNEL_TYPE_MESSAGE = 0,
  ZYN_CHANNEL_TYPE_STREAM = 1,
};

enum ZYN_MESSAGE_TYPE : int32_t {
  ZYN_MESSAGE_TYPE_BINARY = 0,
  ZYN_MESSAGE_TYPE_STRING = 1,
};

// Result of the message-channel, stream-channel and topic operations.
enum ZYN_CHANNEL_ERROR_CODE : int32_t {
  ZYN_CHANNEL_ERROR_OK = 0,
  ZYN_CHANNEL_ERROR_EXCEED_LIMITATION = 1,
  ZYN_CHANNEL_ERROR_USER_NOT_EXIST = 2,
  ZYN_CHANNEL_ERROR_PUBLISH_MESSAGE_FAILED = 3,
  ZYN_CHANNEL_ERROR_PUBLISH_MESSAGE_TIMEOUT = 4,
  ZYN_CHANNEL_ERROR_SUBSCRIBE_FAILED = 5,
  ZYN_CHANNEL_ERROR_SUBSCRIBE_TIMEOUT = 6,
  ZYN_CHANNEL_ERROR_STREAM_CHANNEL_NOT_AVAILABLE = 7,
};

enum ZYN_LOGIN_ERROR_CODE : int32_t {
  ZYN_LOGIN_ERROR_OK = 0,
  ZYN_LOGIN_ERROR_REJECTED = 1,
  ZYN_LOGIN_ERROR_INVALID_APP_ID = 2,
  ZYN_LOGIN_ERROR_INVALID_TOKEN = 3,
  ZYN_LOGIN_ERROR_TOKEN_EXPIRED = 4,
  ZYN_LOGIN_ERROR_NOT_AUTHORIZED = 5,
  ZYN_LOGIN_ERROR_TIMEOUT = 6,
  ZYN_LOGIN_ERROR_NO_SERVER_RESOURCES = 7,
};

enum ZYN_CONNECTION_STATE : int32_t {
  ZYN_CONNECTION_STATE_DISCONNECTED = 1,
  ZYN_CONNECTION_STATE_CONNECTING = 2,
  ZYN_CONNECTION_STATE_CONNECTED = 3,
  ZYN_CONNECTION_STATE_RECONNECTING = 4,
  ZYN_CONNECTION_STATE_FAILED = 5,
};

enum ZYN_CONNECTION_CHANGE_REASON : int32_t {
  ZYN_CONNECTION_CHANGED_CONNECTING = 0,
  ZYN_CONNECTION_CHANGED_JOIN_SUCCESS = 1,
  ZYN_CONNECTION_CHANGED_INTERRUPTED = 2,
  ZYN_CONNECTION_CHANGED_BANNED_BY_SERVER = 3,
  ZYN_CONNECTION_CHANGED_JOIN_FAILED = 4,
  ZYN_CONNECTION_CHANGED_LEAVE_CHANNEL = 5,
  ZYN_CONNECTION_CHANGED_INVALID_APP_ID = 6,
  ZYN_CONNECTION_CHANGED_INVALID_CHANNEL_NAME = 7,
  ZYN_CONNECTION_CHANGED_INVALID_TOKEN = 8,
  ZYN_CONNECTION_CHANGED_TOKEN_EXPIRED = 9,
  ZYN_CONNECTION_CHANGED_REJECTED_BY_SERVER = 10,
  ZYN_CONNECTION_CHANGED_SETTING_PROXY_SERVER = 11,
  ZYN_CONNECTION_CHANGED_RENEW_TOKEN = 12,
  ZYN_CONNECTION_CHANGED_CLIENT_IP_ADDRESS_CHANGED = 13,
  ZYN_CONNECTION_CHANGED_KEEP_ALIVE_TIMEOUT = 14,
  ZYN_CONNECTION_CHANGED_REJOIN_SUCCESS = 15,
  ZYN_CONNECTION_CHANGED_LOST = 16,
  ZYN_CONNECTION_CHANGED_ECHO_TEST = 17,
  ZYN_CONNECTION_CHANGED_CLIENT_IP_ADDRESS_CHANGED_BY_USER = 18,
  ZYN_CONNECTION_CHANGED_SAME_UID_LOGIN = 19,
  ZYN_CONNECTION_CHANGED_TOO_MANY_BROADCASTERS = 20,
  ZYN_CONNECTION_CHANGED_STREAM_CHANNEL_NOT_AVAILABLE = 22,
  ZYN_CONNECTION_CHANGED_LOGIN_SUCCESS = 10001,
};

enum ZYN_ENCRYPTION_MODE : int32_t {
  ZYN_ENCRYPTION_MODE_NONE = 0,
  ZYN_ENCRYPTION_MODE_AES_128_GCM = 1,
  ZYN_ENCRYPTION_MODE_AES_256_GCM = 2,
};

enum ZYN_PROXY_TYPE : int32_t {
  ZYN_PROXY_TYPE_NONE = 0,
};

enum ZYN_MESSAGE_QOS : int32_t {
  ZYN_MESSAGE_QOS_UNORDERED = 0,
  ZYN_MESSAGE_QOS_ORDERED = 1,
};

enum ZYN_MESSAGE_PRIORITY : int32_t {
  ZYN_MESSAGE_PRIORITY_HIGHEST = 0,
  ZYN_MESSAGE_PRIORITY_HIGH = 1,
  ZYN_MESSAGE_PRIORITY_NORMAL = 4,
  ZYN_MESSAGE_PRIORITY_LOW = 8,
};

enum ZYN_TOPIC_EVENT_TYPE : int32_t {
  ZYN_TOPIC_EVENT_TYPE_SNAPSHOT = 0,
  ZYN_TOPIC_EVENT_TYPE_REMOTE_JOIN_TOPIC = 1,
  ZYN_TOPIC_EVENT_TYPE_REMOTE_LEAVE_TOPIC = 2,
};

enum ZYN_STORAGE_TYPE : uint32_t {
  ZYN_STORAGE_TYPE_USER = 0,
  ZYN_STORAGE_TYPE_CHANNEL = 1,
};

// Result of the storage, presence and lock operations.
enum OPERATION_ERROR_CODE : uint32_t {
  OPERATION_ERROR_OK = 0,
  OPERATION_ERROR_FAILURE = 1,
  OPERATION_ERROR_INVALID_ARGUMENT = 2,
  OPERATION_ERROR_TIMEOUT = 3,
  OPERATION_ERROR_OUTDATED_REVISION = 4,
  OPERATION_ERROR_USER_NOT_EXIST = 5,
  OPERATION_ERROR_EXCEED_LIMITATION = 6,
  OPERATION_ERROR_SET_LOCK_ALREADY_EXIST = 7,
  OPERATION_ERROR_ACQUIRE_NOT_EXIST_LOCK = 8,
  OPERATION_ERROR_ACQUIRE_LOCK_FAILED = 9,
};

enum ZYN_PRESENCE_EVENT_TYPE : int32_t {
  ZYN_PRESENCE_EVENT_TYPE_SNAPSHOT = 0,
  ZYN_PRESENCE_EVENT_TYPE_INTERVAL = 1,
  ZYN_PRESENCE_EVENT_TYPE_REMOTE_JOIN_CHANNEL = 2,
  ZYN_PRESENCE_EVENT_TYPE_REMOTE_LEAVE_CHANNEL = 3,
  ZYN_PRESENCE_EVENT_TYPE_REMOTE_CONNECTION_TIMEOUT = 4,
  ZYN_PRESENCE_EVENT_TYPE_REMOTE_STATE_CHANGED = 5,
  ZYN_PRESENCE_EVENT_TYPE_ERROR_OUT_OF_SERVICE = 6,
};

enum ZYN_LOCK_EVENT_TYPE : uint32_t {
  ZYN_LOCK_EVENT_TYPE_SNAPSHOT = 0,
  ZYN_LOCK_EVENT_TYPE_LOCK_SET = 1,
  ZYN_LOCK_EVENT_TYPE_LOCK_REMOVED = 2,
  ZYN_LOCK_EVENT_TYPE_LOCK_ACQUIRED = 3,
  ZYN_LOCK_EVENT_TYPE_LOCK_RELEASED = 4,
  ZYN_LOCK_EVENT_TYPE_LOCK_EXPIRED = 5,
};

// Proxy through which the client connects. The password is never logged.
struct ZynProxyConfig {
  ZYN_PROXY_TYPE proxyType;
  const char* server;
  uint16_t port;
  const char* account;
  const char* password;

  ZynProxyConfig()
      : proxyType(ZYN_PROXY_TYPE_NONE), server(nullptr), port(0), account(nullptr), password(nullptr) {}
};

// Payload encryption. Key and salt are never logged.
struct ZynEncryptionConfig {
  ZYN_ENCRYPTION_MODE encryptionMode;
  const char* encryptionKey;
  uint8_t encryptionSalt[32];

  ZynEncryptionConfig()
      : encryptionMode(ZYN_ENCRYPTION_MODE_NONE), encryptionKey(nullptr), encryptionSalt() {}
};

// What a message-channel subscription delivers.
struct SubscribeOptions {
  bool withMessage;
  bool withMetadata;
  bool withPresence;
  bool withLock;

  SubscribeOptions() : withMessage(true), withMetadata(false), withPresence(true), withLock(false) {}
};

struct PublishOptions {
  ZYN_MESSAGE_TYPE type;
  uint64_t sendTs;

  PublishOptions() : type(ZYN_MESSAGE_TYPE_BINARY), sendTs(0) {}
};

// What a stream-channel join delivers; a null token keeps the client's token.
struct JoinChannelOptions {
  const char* token;
  bool withMetadata;
  bool withPresence;
  bool withLock;

  JoinChannelOptions() : token(nullptr), withMetadata(false), withPresence(true), withLock(false) {}
};

struct JoinTopicOptions {
  ZYN_MESSAGE_QOS qos;
  ZYN_MESSAGE_PRIORITY priority;
  const char* meta;
  bool syncWithMedia;

  JoinTopicOptions()
      : qos(ZYN_MESSAGE_QOS_UNORDERED), priority(ZYN_MESSAGE_PRIORITY_NORMAL), meta(nullptr),
        syncWithMedia(false) {}
};

// The publishers (user ids) a topic subscription names.
struct TopicOptions {
  const char** users;
  size_t userCount;

  TopicOptions() : users(nullptr), userCount(0) {}
};

// A list of user ids.
struct UserList {
  const char** users;
  size_t userCount;

  UserList() : users(nullptr), userCount(0) {}
};

// Who-now query; page is ignored by an SDK that answers in one page.
struct PresenceOptions {
  bool withUserId;
  bool withState;
  const char* page;

  PresenceOptions() : withUserId(true), withState(false), page(nullptr) {}
};

struct StateItem {
  const char* key;
  const char* value;

  StateItem() : key(nullptr), value(nullptr) {}
};

// A user's presence state: statesCount items at states.
struct UserState {
  const char* userId;
  const StateItem* states;
  size_t statesCount;

  UserState() : userId(nullptr), states(nullptr), statesCount(0) {}
};

struct ChannelInfo {
  const char* channelName;
  ZYN_CHANNEL_TYPE channelType;
};

// A lock of a channel; owner is empty while the lock is free.
struct LockDetail {
  const char* lockName;
  const char* owner;
  uint32_t ttl;
};

struct PublisherInfo {
  const char* publisherUserId;
  const char* publisherMeta;
};

// A topic with its publisherCount publishers.
struct TopicInfo {
  const char* topic;
  const PublisherInfo* publishers;
  size_t publisherCount;
};

}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_BASE_H_
