/*
 * Simulates a lock service shared by all clients. Each ZynLock call takes the service mutex,
 * checks login and arguments, and assigns a request id. It then either posts a simulated error
 * code from SimResult or updates the shared lock table in ServiceState. Results reach the caller
 * only through callbacks handed to its client's Post, while lock events go to every channel member
 * that asked for locks. A held lock records both its holder client and that holder's user id, and
 * ownership checks compare the user id. Freeing a lock announces the event, then hands the lock to
 * the first queued waiter.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/lock.h"

#include <string>
#include <utility>
#include <vector>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/request_id.h"

namespace orvex {
namespace zyn {
namespace standin {
namespace {

// Value copy of one lock's reported fields, so a posted event keeps its own strings after the
// shared state changes.
struct OwnedLock {
  std::string name;
  std::string owner;
  uint32_t ttl;
};

// Picks which of the four result callbacks PostStatus calls, since they share one signature.
enum class Status { kSet, kRemove, kRelease, kRevoke };

// The LockDetail entries point into the strings of locks, so they stay valid only while locks
// lives and is not modified.
std::vector<LockDetail> DetailsOf(const std::vector<OwnedLock>& locks) {
  std::vector<LockDetail> details;
  for (const OwnedLock& lock : locks) {
    details.push_back(LockDetail{lock.name.c_str(), lock.owner.c_str(), lock.ttl});
  }
  return details;
}

void PostEvent(ZynClient* to, ZYN_LOCK_EVENT_TYPE type, const ChannelKey& key,
               std::vector<OwnedLock> locks) {
  // The lambda owns its copy of locks and key, and details is built inside it, so every pointer in
  // the event stays valid for the whole onLockEvent call.
  to->Post([type, key, locks = std::move(locks)](IZynEventHandler& handler) {
    std::vector<LockDetail> details = DetailsOf(locks);
    IZynEventHandler::LockEvent event;
    event.channelType = key.type;
    event.eventType = type;
    event.channelName = key.name.c_str();
    // An empty list is reported as a null pointer with count 0.
    event.lockDetailList = details.empty() ? nullptr : details.data();
    event.count = details.size();
    handler.onLockEvent(event);
  });
}

// An event about one lock to every member of the channel that asked for locks.
void NotifyLock(const ServiceState& state, const ChannelKey& key, ZYN_LOCK_EVENT_TYPE type,
                const std::string& name, const LockState& lock) {
  auto channel = state.channels.find(key);
  if (channel == state.channels.end()) return;
  for (const auto& member : channel->second.members) {
    // The owner is copied here, before any caller clears it, so a released or expired event still
    // names the previous owner.
    if (member.second.withLock) PostEvent(member.first, type, key, {{name, lock.owner, lock.ttl}});
  }
}

void PostStatus(ZynClient* to, Status status, uint64_t requestId, const ChannelKey& key,
                const std::string& name, OPERATION_ERROR_CODE code) {
  to->Post([status, requestId, key, name, code](IZynEventHandler& handler) {
    switch (status) {
      case Status::kSet:
        handler.onSetLockResult(requestId, key.name.c_str(), key.type, name.c_str(), code);
        break;
      case Status::kRemove:
        handler.onRemoveLockResult(requestId, key.name.c_str(), key.type, name.c_str(), code);
        break;
      case Status::kRelease:
        handler.onReleaseLockResult(requestId, key.name.c_str(), key.type, name.c_str(), code);
        break;
      case Status::kRevoke:
        handler.onRevokeLockResult(requestId, key.name.c_str(), key.type, name.c_str(), code);
        break;
    }
  });
}

void PostAcquired(ZynClient* to, uint64_t requestId, const ChannelKey& key,
                  const std::string& name, OPERATION_ERROR_CODE code, std::string details) {
  // details is moved into the lambda so its c_str stays valid when the callback runs.
  to->Post([requestId, key, name, code, details = std::move(details)](IZynEventHandler& handler) {
    handler.onAcquireLockResult(requestId, key.name.c_str(), key.type, name.c_str(), code,
                                details.c_str());
  });
}

// Returns null if either the channel's table or the named lock is missing. The pointer dies when
// that entry is erased from the map.
LockState* FindLock(ServiceState& state, const ChannelKey& key, const std::string& name) {
  auto table = state.locks.find(key);
  if (table == state.locks.end()) return nullptr;
  auto lock = table->second.find(name);
  return lock == table->second.end() ? nullptr : &lock->second;
}

// A freed lock goes to its first waiter, if any.
void GrantNext(ServiceState& state, const ChannelKey& key, const std::string& name,
               LockState& lock) {
  // Does nothing while the lock is still held or nobody waits.
  if (lock.holder != nullptr || lock.waiters.empty()) return;
  // Copied before pop_front, which destroys the front element.
  const LockWaiter next = lock.waiters.front();
  lock.waiters.pop_front();
  lock.holder = next.client;
  lock.owner = next.client->userId();
  // The waiter gets its result under the request id it received from acquireLock, possibly long
  // after that call returned.
  PostAcquired(next.client, next.requestId, key, name, OPERATION_ERROR_OK, "");
  NotifyLock(state, key, ZYN_LOCK_EVENT_TYPE_LOCK_ACQUIRED, name, lock);
}

// Frees a held lock: members see the event, then the next waiter gets it.
void Free(ServiceState& state, const ChannelKey& key, const std::string& name, LockState& lock,
          ZYN_LOCK_EVENT_TYPE type) {
  // Notifies before clearing, so members see the outgoing owner.
  NotifyLock(state, key, type, name, lock);
  lock.holder = nullptr;
  lock.owner.clear();
  GrantNext(state, key, name, lock);
}

}  // namespace

void PostLockSnapshot(const ServiceState& state, const ChannelKey& key, ZynClient* to) {
  std::vector<OwnedLock> locks;
  auto table = state.locks.find(key);
  if (table != state.locks.end()) {
    for (const auto& lock : table->second) {
      // Unheld locks are included with an empty owner. A channel with no locks yields a snapshot
      // with a null list and count 0.
      locks.push_back(OwnedLock{lock.first, lock.second.owner, lock.second.ttl});
    }
  }
  PostEvent(to, ZYN_LOCK_EVENT_TYPE_SNAPSHOT, key, std::move(locks));
}

void DropLockWaits(ServiceState& state, ZynClient* client) {
  for (auto& table : state.locks) {
    for (auto& lock : table.second) {
      auto& waiters = lock.second.waiters;
      // erase returns the next iterator, so the loop advances without skipping entries. One client
      // may wait on several locks, and each wait fails under its own request id.
      for (auto it = waiters.begin(); it != waiters.end();) {
        if (it->client != client) {
          ++it;
          continue;
        }
        PostAcquired(client, it->requestId, table.first, lock.first,
                     OPERATION_ERROR_ACQUIRE_LOCK_FAILED, "logged out while waiting");
        it = waiters.erase(it);
      }
    }
  }
}

void ExpireLocksOf(ServiceState& state, ZynClient* client) {
  for (auto& table : state.locks) {
    for (auto& lock : table.second) {
      if (lock.second.holder == client) {
        // Free may grant the lock to a waiting client, which becomes the new holder.
        Free(state, table.first, lock.first, lock.second, ZYN_LOCK_EVENT_TYPE_LOCK_EXPIRED);
      }
    }
  }
}

int ZynLock::Admit(const char* method, const char* channelName, ZYN_CHANNEL_TYPE channelType,
                   const char* lockName) const {
  // Login is checked before the arguments. A refusal returns at once, with no request id and no
  // callback.
  if (int refusal = client_->Admit(method, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(channelName) || !IsChannelType(channelType) || !HasText(lockName)) {
    return ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  return 0;
}

int ZynLock::setLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
                     uint32_t ttl, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kSetLock, channelName, channelType, lockName)) return refusal;
  // Assigned only after admission, so a refused call leaves the caller's requestId untouched.
  requestId = NextRequestId();
  const ChannelKey key{channelType, channelName};
  // A nonzero simulated code is reported as the operation's result, while the call itself still
  // returns 0.
  if (int code = client_->SimResult(call::kSetLock)) {
    PostStatus(client_, Status::kSet, requestId, key, lockName, static_cast<OPERATION_ERROR_CODE>(code));
    return 0;
  }
  ServiceState& state = Service::Instance().state();
  if (FindLock(state, key, lockName) != nullptr) {
    PostStatus(client_, Status::kSet, requestId, key, lockName, OPERATION_ERROR_SET_LOCK_ALREADY_EXIST);
    return 0;
  }
  // operator[] creates the channel table if needed and a default, unheld LockState. ttl is only
  // stored and reported.
  LockState& lock = state.locks[key][lockName];
  lock.ttl = ttl;
  PostStatus(client_, Status::kSet, requestId, key, lockName, OPERATION_ERROR_OK);
  NotifyLock(state, key, ZYN_LOCK_EVENT_TYPE_LOCK_SET, lockName, lock);
  return 0;
}

int ZynLock::getLocks(const char* channelName, ZYN_CHANNEL_TYPE channelType, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kGetLocks, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(channelName) || !IsChannelType(channelType)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  // Copied because requestId is a reference to the caller's variable, which may change before the
  // callback runs.
  const uint64_t id = requestId;
  const ChannelKey key{channelType, channelName};
  // On a simulated error the callback carries that code and an empty list.
  const auto code = static_cast<OPERATION_ERROR_CODE>(client_->SimResult(call::kGetLocks));
  std::vector<OwnedLock> locks;
  // The locks are copied while the mutex is held. The callback then works from its own copy.
  auto table = Service::Instance().state().locks.find(key);
  if (code == OPERATION_ERROR_OK && table != Service::Instance().state().locks.end()) {
    for (const auto& lock : table->second) {
      locks.push_back(OwnedLock{lock.first, lock.second.owner, lock.second.ttl});
    }
  }
  client_->Post([id, key, locks = std::move(locks), code](IZynEventHandler& handler) {
    std::vector<LockDetail> details = DetailsOf(locks);
    handler.onGetLocksResult(id, key.name.c_str(), key.type, details.empty() ? nullptr : details.data(),
                             details.size(), code);
  });
  return 0;
}

int ZynLock::removeLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
                        uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kRemoveLock, channelName, channelType, lockName)) return refusal;
  requestId = NextRequestId();
  const ChannelKey key{channelType, channelName};
  if (int code = client_->SimResult(call::kRemoveLock)) {
    PostStatus(client_, Status::kRemove, requestId, key, lockName, static_cast<OPERATION_ERROR_CODE>(code));
    return 0;
  }
  ServiceState& state = Service::Instance().state();
  // Any logged-in client may remove a lock, held or not. The holder learns of it only through the
  // LOCK_REMOVED event, and only as a member that asked for locks.
  LockState* lock = FindLock(state, key, lockName);
  if (lock == nullptr) {
    PostStatus(client_, Status::kRemove, requestId, key, lockName, OPERATION_ERROR_FAILURE);
    return 0;
  }
  PostStatus(client_, Status::kRemove, requestId, key, lockName, OPERATION_ERROR_OK);
  // Sent before the erase below, because the event reads the owner from *lock.
  NotifyLock(state, key, ZYN_LOCK_EVENT_TYPE_LOCK_REMOVED, lockName, *lock);
  // Every queued acquisition fails with ACQUIRE_NOT_EXIST_LOCK under its own request id.
  for (const LockWaiter& waiter : lock->waiters) {
    PostAcquired(waiter.client, waiter.requestId, key, lockName,
                 OPERATION_ERROR_ACQUIRE_NOT_EXIST_LOCK, "lock removed while waiting");
  }
  auto table = state.locks.find(key);
  // Erasing leaves lock dangling, so nothing may touch it after this line.
  table->second.erase(lockName);
  // Empty tables are dropped, so FindLock and snapshots never see a channel with no locks.
  if (table->second.empty()) state.locks.erase(table);
  return 0;
}

int ZynLock::acquireLock(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                         const char* lockName, bool retry, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kAcquireLock, channelName, channelType, lockName)) return refusal;
  requestId = NextRequestId();
  const ChannelKey key{channelType, channelName};
  if (int code = client_->SimResult(call::kAcquireLock)) {
    PostAcquired(client_, requestId, key, lockName, static_cast<OPERATION_ERROR_CODE>(code), "");
    return 0;
  }
  ServiceState& state = Service::Instance().state();
  LockState* lock = FindLock(state, key, lockName);
  if (lock == nullptr) {
    PostAcquired(client_, requestId, key, lockName, OPERATION_ERROR_ACQUIRE_NOT_EXIST_LOCK,
                 "no such lock");
    return 0;
  }
  // Free lock: the caller takes it, and members get LOCK_ACQUIRED.
  if (lock->holder == nullptr) {
    lock->holder = client_;
    lock->owner = client_->userId();
    PostAcquired(client_, requestId, key, lockName, OPERATION_ERROR_OK, "");
    NotifyLock(state, key, ZYN_LOCK_EVENT_TYPE_LOCK_ACQUIRED, lockName, *lock);
  } else if (lock->owner == client_->userId()) {
    PostAcquired(client_, requestId, key, lockName, OPERATION_ERROR_OK, "");
  } else if (retry) {
    // No result now. It comes later from GrantNext on success, or as a failure from DropLockWaits
    // or removeLock. For example, when user A holds the lock and B retries, B is queued until A
    // releases.
    lock->waiters.push_back(LockWaiter{client_, requestId});
  } else {
    PostAcquired(client_, requestId, key, lockName, OPERATION_ERROR_ACQUIRE_LOCK_FAILED,
                 "held by another user");
  }
  return 0;
}

int ZynLock::releaseLock(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                         const char* lockName, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kReleaseLock, channelName, channelType, lockName)) return refusal;
  requestId = NextRequestId();
  const ChannelKey key{channelType, channelName};
  if (int code = client_->SimResult(call::kReleaseLock)) {
    PostStatus(client_, Status::kRelease, requestId, key, lockName, static_cast<OPERATION_ERROR_CODE>(code));
    return 0;
  }
  ServiceState& state = Service::Instance().state();
  LockState* lock = FindLock(state, key, lockName);
  // Fails if the lock is missing or unheld. It also fails if the caller's user id differs from the
  // owner, even when another client of the same user took it.
  if (lock == nullptr || lock->holder == nullptr || lock->owner != client_->userId()) {
    PostStatus(client_, Status::kRelease, requestId, key, lockName, OPERATION_ERROR_FAILURE);
    return 0;
  }
  PostStatus(client_, Status::kRelease, requestId, key, lockName, OPERATION_ERROR_OK);
  Free(state, key, lockName, *lock, ZYN_LOCK_EVENT_TYPE_LOCK_RELEASED);
  return 0;
}

int ZynLock::revokeLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
                        const char* owner, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kRevokeLock, channelName, channelType, lockName)) return refusal;
  // The owner string is checked after Admit, so a missing login is reported before a missing
  // owner.
  if (!HasText(owner)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  const ChannelKey key{channelType, channelName};
  if (int code = client_->SimResult(call::kRevokeLock)) {
    PostStatus(client_, Status::kRevoke, requestId, key, lockName, static_cast<OPERATION_ERROR_CODE>(code));
    return 0;
  }
  ServiceState& state = Service::Instance().state();
  LockState* lock = FindLock(state, key, lockName);
  // The caller need not be the owner; only the given owner string must match the current one.
  if (lock == nullptr || lock->holder == nullptr || lock->owner != owner) {
    PostStatus(client_, Status::kRevoke, requestId, key, lockName, OPERATION_ERROR_FAILURE);
    return 0;
  }
  PostStatus(client_, Status::kRevoke, requestId, key, lockName, OPERATION_ERROR_OK);
  // Members see a revoke as a RELEASED event. The lock then passes to the next waiter.
  Free(state, key, lockName, *lock, ZYN_LOCK_EVENT_TYPE_LOCK_RELEASED);
  return 0;
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
