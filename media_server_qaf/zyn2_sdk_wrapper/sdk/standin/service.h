#ifndef ORVEX_ZYN_STANDIN_SERVICE_H_
#define ORVEX_ZYN_STANDIN_SERVICE_H_

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "OrvexZynBase.h"

namespace orvex {
namespace zyn {
namespace standin {

class ZynClient;

// A channel of either type. Message and stream channels of one name are
// distinct, and so are their presence, metadata and locks.
struct ChannelKey {
  ZYN_CHANNEL_TYPE type;
  std::string name;

  bool operator<(const ChannelKey& other) const {
    return type != other.type ? type < other.type : name < other.name;
  }
};

// What a subscribing or joining client asked to be told.
struct MemberOptions {
  bool withMessage = true;
  bool withMetadata = false;
  bool withPresence = true;
  bool withLock = false;
};

using StateMap = std::map<std::string, std::string>;

struct TopicState {
  std::map<ZynClient*, std::string> publishers;          // publisher -> its meta
  std::map<ZynClient*, std::set<std::string>> followed;  // subscriber -> publisher user ids
};

struct ChannelState {
  std::map<ZynClient*, MemberOptions> members;
  std::map<std::string, StateMap> states;  // presence state per user id
  std::map<std::string, TopicState> topics;
};

struct StoredItem {
  std::string value;
  std::string author;
  int64_t revision = 0;
  int64_t updateTs = 0;
};

struct MetadataStore {
  int64_t majorRevision = 0;
  std::map<std::string, StoredItem> items;
};

struct LockWaiter {
  ZynClient* client;
  uint64_t requestId;
};

struct LockState {
  uint32_t ttl = 0;
  ZynClient* holder = nullptr;  // null while free
  std::string owner;            // the holder's user id
  std::deque<LockWaiter> waiters;
};

using LockTable = std::map<std::string, LockState>;

// Everything the in-memory service knows. Every client of the process sees
// the same state, keyed by user id, channel and name.
struct ServiceState {
  std::map<ChannelKey, ChannelState> channels;
  std::map<ChannelKey, MetadataStore> channelStores;
  std::map<std::string, MetadataStore> userStores;
  std::map<std::string, std::set<ZynClient*>> userStoreSubscribers;
  std::map<ChannelKey, LockTable> locks;
};

// The one service of the process. Every call of every client takes its mutex
// for the whole call, state change and posting of callbacks included, so that
// callbacks keep the order of their causes across clients. No callback runs
// under it.
class Service {
 public:
  // Any thread; the service lives as long as the process.
  static Service& Instance();

  // Any thread.
  std::mutex& mutex() { return mutex_; }
  // Service mutex held.
  ServiceState& state() { return state_; }
  // Service mutex held: forgets every channel, store, subscription and lock.
  void Reset() { state_ = ServiceState(); }

 private:
  Service() = default;

  std::mutex mutex_;
  ServiceState state_;
};

// True for the channel types the service knows.
inline bool IsChannelType(ZYN_CHANNEL_TYPE type) {
  return type == ZYN_CHANNEL_TYPE_MESSAGE || type == ZYN_CHANNEL_TYPE_STREAM;
}

// True for a non-null, non-empty text.
inline bool HasText(const char* text) { return text != nullptr && *text != '\0'; }

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_SERVICE_H_
