#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/storage.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/metadata.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/request_id.h"

namespace orvex {
namespace zyn {
namespace standin {
namespace {

using Change = ZynStorage::Change;

// Names the call of a channel change, used both to admit it and to look up its sim.result rule.
// The trailing return only covers a value outside the enum.
const char* ChannelMethod(Change change) {
  switch (change) {
    case Change::kSet:
      return call::kSetChannelMetadata;
    case Change::kUpdate:
      return call::kUpdateChannelMetadata;
    case Change::kRemove:
      return call::kRemoveChannelMetadata;
  }
  return "";
}

// The same mapping for user metadata changes.
const char* UserMethod(Change change) {
  switch (change) {
    case Change::kSet:
      return call::kSetUserMetadata;
    case Change::kUpdate:
      return call::kUpdateUserMetadata;
    case Change::kRemove:
      return call::kRemoveUserMetadata;
  }
  return "";
}

// Wall-clock milliseconds since the epoch, stamped into updateTs when options.recordTs is set.
int64_t NowInMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Applies the change to the store, or leaves it as it was and tells why not.
OPERATION_ERROR_CODE Apply(Change change, const IMetadata& data, const MetadataOptions& options,
                           const std::string& author, MetadataStore* store) {
  // A major revision of 0 or below skips the check; a container from createMetadata starts at -1.
  // Example: the store is at 1 and the data carries 5, so the change is outdated.
  const int64_t majorRevision = data.getMajorRevision();
  if (majorRevision > 0 && majorRevision != store->majorRevision) {
    return OPERATION_ERROR_OUTDATED_REVISION;
  }
  // Every item is checked before any item is written, so a refused change never leaves the store
  // half changed.
  const std::vector<Metadata::Item> items = Metadata::ItemsOf(data);
  for (const Metadata::Item& item : items) {
    auto stored = store->items.find(item.key);
    // A key not yet stored counts as revision 0. So an item naming revision 1 for a new key is
    // outdated, while revision 0 or below skips the check.
    const int64_t storedRevision = stored == store->items.end() ? 0 : stored->second.revision;
    if (item.revision > 0 && item.revision != storedRevision) return OPERATION_ERROR_OUTDATED_REVISION;
    // Update only changes keys that already exist. Set creates keys, and remove ignores absent
    // keys whose revision passes the check.
    if (change == Change::kUpdate && stored == store->items.end()) {
      return OPERATION_ERROR_INVALID_ARGUMENT;
    }
  }
  if (change == Change::kRemove) {
    // An empty item list removes everything; a non-empty list removes just its keys.
    if (items.empty()) store->items.clear();
    for (const Metadata::Item& item : items) store->items.erase(item.key);
  } else {
    const int64_t now = NowInMilliseconds();
    for (const Metadata::Item& item : items) {
      // operator[] creates a missing item with its defaults, so a new item's revision goes from 0
      // to 1. Time and author keep their earlier values when the options do not ask for them.
      StoredItem& stored = store->items[item.key];
      stored.value = item.value;
      stored.revision += 1;
      if (options.recordTs) stored.updateTs = now;
      if (options.recordUserId) stored.author = author;
    }
  }
  // Raised once per accepted change, whatever the item count, and an empty remove counts too.
  // Example: set a,b, then set a, update a, remove b and remove all, which leaves major revision
  // 5.
  store->majorRevision += 1;
  return OPERATION_ERROR_OK;
}

// A container over a copy of the store, for one callback.
std::unique_ptr<Metadata> ContainerOf(const MetadataStore& store) {
  // Items are copied out of the store. The caller's unique_ptr frees the container, so anything
  // handed to the handler from it is only valid during that callback.
  std::vector<Metadata::Item> items;
  for (const auto& item : store.items) {
    items.push_back(Metadata::Item{item.first, item.second.value, item.second.author,
                                   item.second.revision, item.second.updateTs});
  }
  return std::unique_ptr<Metadata>(new Metadata(store.majorRevision, std::move(items)));
}

void PostEvent(ZynClient* to, ZYN_STORAGE_TYPE type, ZYN_CHANNEL_TYPE channelType,
               const std::string& target, const MetadataStore& store) {
  // The store is captured by value and turned into a container only when the callback runs.
  // event.target and event.data point into the lambda's own copies and are valid only during
  // onStorageEvent.
  to->Post([type, channelType, target, store](IZynEventHandler& handler) {
    std::unique_ptr<Metadata> data = ContainerOf(store);
    IZynEventHandler::StorageEvent event;
    event.channelType = channelType;
    event.eventType = type;
    event.target = target.c_str();
    event.data = data.get();
    handler.onStorageEvent(event);
  });
}

void PostChannelStatus(ZynClient* to, Change change, uint64_t requestId, const ChannelKey& key,
                       OPERATION_ERROR_CODE code) {
  // The key is captured by value, so the channel name passed as c_str stays valid for the whole
  // result callback.
  to->Post([change, requestId, key, code](IZynEventHandler& handler) {
    switch (change) {
      case Change::kSet:
        handler.onSetChannelMetadataResult(requestId, key.name.c_str(), key.type, code);
        break;
      case Change::kUpdate:
        handler.onUpdateChannelMetadataResult(requestId, key.name.c_str(), key.type, code);
        break;
      case Change::kRemove:
        handler.onRemoveChannelMetadataResult(requestId, key.name.c_str(), key.type, code);
        break;
    }
  });
}

void PostUserStatus(ZynClient* to, Change change, uint64_t requestId, const std::string& userId,
                    OPERATION_ERROR_CODE code) {
  // userId is copied into the lambda because the caller's pointer may not outlive the call.
  to->Post([change, requestId, userId, code](IZynEventHandler& handler) {
    switch (change) {
      case Change::kSet:
        handler.onSetUserMetadataResult(requestId, userId.c_str(), code);
        break;
      case Change::kUpdate:
        handler.onUpdateUserMetadataResult(requestId, userId.c_str(), code);
        break;
      case Change::kRemove:
        handler.onRemoveUserMetadataResult(requestId, userId.c_str(), code);
        break;
    }
  });
}

// True when the caller may write under the lock name: none, or one it holds.
bool MayWrite(const ServiceState& state, const ChannelKey& key, const char* lockName,
              const std::string& userId) {
  // No lock name means the write needs no lock.
  if (!HasText(lockName)) return true;
  auto table = state.locks.find(key);
  // A channel with no lock table refuses any named lock.
  if (table == state.locks.end()) return false;
  auto lock = table->second.find(lockName);
  // A lock that exists but has no holder, or whose owner is another user, refuses the write.
  return lock != table->second.end() && lock->second.holder != nullptr &&
         lock->second.owner == userId;
}

}  // namespace

// Needs only initialization, not login. A refused client gets nullptr with no code; otherwise the
// caller frees the container with release().
IMetadata* ZynStorage::createMetadata() {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (client_->Admit(call::kCreateMetadata, ZynClient::Needs::kInitialized) != 0) return nullptr;
  return new Metadata();
}

int ZynStorage::setChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                                   const IMetadata* data, const MetadataOptions& options,
                                   const char* lockName, uint64_t& requestId) {
  return ChangeChannel(Change::kSet, channelName, channelType, data, options, lockName, requestId);
}

int ZynStorage::updateChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                                      const IMetadata* data, const MetadataOptions& options,
                                      const char* lockName, uint64_t& requestId) {
  return ChangeChannel(Change::kUpdate, channelName, channelType, data, options, lockName,
                       requestId);
}

int ZynStorage::removeChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                                      const IMetadata* data, const MetadataOptions& options,
                                      const char* lockName, uint64_t& requestId) {
  return ChangeChannel(Change::kRemove, channelName, channelType, data, options, lockName,
                       requestId);
}

// Shared body of the three channel change calls. A nonzero return is a refusal and leaves
// requestId unchanged; 0 means the outcome arrives in the result callback for requestId.
int ZynStorage::ChangeChannel(Change change, const char* channelName, ZYN_CHANNEL_TYPE channelType,
                              const IMetadata* data, const MetadataOptions& options,
                              const char* lockName, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  const char* method = ChannelMethod(change);
  // A nonzero admission code is returned as the call's own result.
  if (int refusal = client_->Admit(method, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(channelName) || !IsChannelType(channelType) || data == nullptr) {
    return ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  // The id is taken only after admission and argument checks, so refused calls take none.
  requestId = NextRequestId();
  const ChannelKey key{channelType, channelName};
  // A sim.result rule reports its code and skips the lock check and the change itself.
  if (int code = client_->SimResult(method)) {
    PostChannelStatus(client_, change, requestId, key, static_cast<OPERATION_ERROR_CODE>(code));
    return 0;
  }
  ServiceState& state = Service::Instance().state();
  // Not holding the named lock is reported as OPERATION_ERROR_FAILURE through the callback, not as
  // a refusal.
  if (!MayWrite(state, key, lockName, client_->userId())) {
    PostChannelStatus(client_, change, requestId, key, OPERATION_ERROR_FAILURE);
    return 0;
  }
  auto stored = state.channelStores.find(key);
  // Apply works on this copy; only a successful copy replaces the stored store.
  MetadataStore store = stored == state.channelStores.end() ? MetadataStore() : stored->second;
  const OPERATION_ERROR_CODE code = Apply(change, *data, options, client_->userId(), &store);
  // The caller's result is posted before any storage event, whether or not the change succeeded.
  PostChannelStatus(client_, change, requestId, key, code);
  if (code != OPERATION_ERROR_OK) return 0;
  state.channelStores[key] = store;
  auto channel = state.channels.find(key);
  // The store is saved even when the channel has no entry in state.channels; only the events are
  // skipped.
  if (channel == state.channels.end()) return 0;
  for (const auto& member : channel->second.members) {
    // Only members that subscribed with withMetadata get the event, and that includes the caller
    // if it is such a member.
    if (member.second.withMetadata) {
      PostEvent(member.first, ZYN_STORAGE_TYPE_CHANNEL, channelType, key.name, store);
    }
  }
  return 0;
}

int ZynStorage::getChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                                   uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kGetChannelMetadata, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(channelName) || !IsChannelType(channelType)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const ChannelKey key{channelType, channelName};
  // A sim.result code makes the reply carry that code and an empty store.
  const auto code = static_cast<OPERATION_ERROR_CODE>(client_->SimResult(call::kGetChannelMetadata));
  const ServiceState& state = Service::Instance().state();
  auto stored = state.channelStores.find(key);
  MetadataStore store;
  // An unknown store answers OK with no items and major revision 0, the defaults of MetadataStore.
  if (code == OPERATION_ERROR_OK && stored != state.channelStores.end()) store = stored->second;
  client_->Post([id, key, store, code](IZynEventHandler& handler) {
    std::unique_ptr<Metadata> data = ContainerOf(store);
    handler.onGetChannelMetadataResult(id, key.name.c_str(), key.type, *data, code);
  });
  return 0;
}

int ZynStorage::setUserMetadata(const char* userId, const IMetadata* data,
                                const MetadataOptions& options, uint64_t& requestId) {
  return ChangeUser(Change::kSet, userId, data, options, requestId);
}

int ZynStorage::updateUserMetadata(const char* userId, const IMetadata* data,
                                   const MetadataOptions& options, uint64_t& requestId) {
  return ChangeUser(Change::kUpdate, userId, data, options, requestId);
}

int ZynStorage::removeUserMetadata(const char* userId, const IMetadata* data,
                                   const MetadataOptions& options, uint64_t& requestId) {
  return ChangeUser(Change::kRemove, userId, data, options, requestId);
}

// Works like ChangeChannel but has no lock check. The userId argument picks the store, while the
// recorded author is the caller's own user id.
int ZynStorage::ChangeUser(Change change, const char* userId, const IMetadata* data,
                           const MetadataOptions& options, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  const char* method = UserMethod(change);
  if (int refusal = client_->Admit(method, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(userId) || data == nullptr) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  if (int code = client_->SimResult(method)) {
    PostUserStatus(client_, change, requestId, userId, static_cast<OPERATION_ERROR_CODE>(code));
    return 0;
  }
  ServiceState& state = Service::Instance().state();
  auto stored = state.userStores.find(userId);
  MetadataStore store = stored == state.userStores.end() ? MetadataStore() : stored->second;
  const OPERATION_ERROR_CODE code = Apply(change, *data, options, client_->userId(), &store);
  PostUserStatus(client_, change, requestId, userId, code);
  if (code != OPERATION_ERROR_OK) return 0;
  state.userStores[userId] = store;
  auto subscribers = state.userStoreSubscribers.find(userId);
  if (subscribers == state.userStoreSubscribers.end()) return 0;
  for (ZynClient* subscriber : subscribers->second) {
    // User store events carry ZYN_CHANNEL_TYPE_MESSAGE, with the user id as target.
    PostEvent(subscriber, ZYN_STORAGE_TYPE_USER, ZYN_CHANNEL_TYPE_MESSAGE, userId, store);
  }
  return 0;
}

int ZynStorage::getUserMetadata(const char* userId, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kGetUserMetadata, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(userId)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<OPERATION_ERROR_CODE>(client_->SimResult(call::kGetUserMetadata));
  const ServiceState& state = Service::Instance().state();
  auto stored = state.userStores.find(userId);
  MetadataStore store;
  if (code == OPERATION_ERROR_OK && stored != state.userStores.end()) store = stored->second;
  // The lambda owns a copy of userId, so the name stays valid for the callback.
  client_->Post([id, user = std::string(userId), store, code](IZynEventHandler& handler) {
    std::unique_ptr<Metadata> data = ContainerOf(store);
    handler.onGetUserMetadataResult(id, user.c_str(), *data, code);
  });
  return 0;
}

int ZynStorage::subscribeUserMetadata(const char* userId, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kSubscribeUserMetadata, ZynClient::Needs::kLogin)) {
    return refusal;
  }
  if (!HasText(userId)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<OPERATION_ERROR_CODE>(client_->SimResult(call::kSubscribeUserMetadata));
  // Only an OK result subscribes; a sim.result code is reported without subscribing. No event for
  // the current store is sent on subscribe.
  if (code == OPERATION_ERROR_OK) Service::Instance().state().userStoreSubscribers[userId].insert(client_);
  client_->Post([id, user = std::string(userId), code](IZynEventHandler& handler) {
    handler.onSubscribeUserMetadataResult(id, user.c_str(), code);
  });
  return 0;
}

// Answers at once, with no request id and no callback. An unknown user or a client that was not
// subscribed still returns 0.
int ZynStorage::unsubscribeUserMetadata(const char* userId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kUnsubscribeUserMetadata, ZynClient::Needs::kLogin)) {
    return refusal;
  }
  if (!HasText(userId)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  ServiceState& state = Service::Instance().state();
  auto subscribers = state.userStoreSubscribers.find(userId);
  if (subscribers == state.userStoreSubscribers.end()) return 0;
  subscribers->second.erase(client_);
  // Empty entries are dropped, so a missing entry is what means no subscribers.
  if (subscribers->second.empty()) state.userStoreSubscribers.erase(subscribers);
  return 0;
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
