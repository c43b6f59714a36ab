// The bridge object's channel locks: set, get, acquire, release, remove and
// revoke, their results, and the lock events the SDK raises.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include <google/protobuf/repeated_field.h>

#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {

namespace {

namespace zyn = ::orvex::zyn;

// The wire integer is cast straight through with no range check. A type such as 7 reaches the SDK
// unchanged.
zyn::ZYN_CHANNEL_TYPE SdkChannelType(int32_t channel_type) { return static_cast<zyn::ZYN_CHANNEL_TYPE>(channel_type); }

// A null list is never read through, whatever its count says. The ttl keeps
// its 32 bits across the signedness change.
void LockDetailsTransform(const zyn::LockDetail* list, size_t count,
                          google::protobuf::RepeatedPtrField<orvex::zyn_wrapper::LockDetail>* locks) {
  if (list == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    orvex::zyn_wrapper::LockDetail* detail = locks->Add();
    // A null lock or owner name from the SDK becomes an empty text, as the lock list tests expect.
    detail->set_lock(OrvexZyn::sdkText(list[i].lockName));
    detail->set_owner(OrvexZyn::sdkText(list[i].owner));
    // For example, an SDK ttl of 4294967295 arrives on the wire as -1.
    detail->set_ttl(static_cast<int32_t>(list[i].ttl));
  }
}

}  // namespace

// This is the shared path of the six lock handlers. It parses the body into Req, and the tests
// expect `failure` as an error line when that fails. It then requires a lock interface and lets
// `call` make the one SDK call, which writes the SDK's request id. A zero return stores the header
// under that id so the matching result callback can answer it. A nonzero SDK code goes back to the
// caller with nothing stored.
template <typename Req, typename Call>
int OrvexZyn::lockRequest(Header header, const char* failure, Call call) {
  Req req;
  if (!parseRequest(header, req, failure)) return kRefusedByBridge;
  // A login can leave the bridge without a lock interface. Every lock request is then refused
  // before any SDK call.
  if (!hasInterface(zyn_lock_, "lock")) return kRefusedByBridge;
  uint64_t request_id = 0;
  const int ret = call(*zyn_lock_, req, request_id);
  // The header is stored only on success, so a refused call leaves no pending entry for a result
  // to match.
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::lockAcquire(Header header) {
  return lockRequest<LockAcquireReq>(
      std::move(header), "fail to parse lock acquire request",
      [](zyn::IZynLock& lock, const LockAcquireReq& req, uint64_t& request_id) {
        // Each text comes from c_str() of a proto field, so an unset field reaches the SDK as an
        // empty string, never null.
        return lock.acquireLock(req.channel().c_str(), SdkChannelType(req.channeltype()), req.lock().c_str(),
                                req.retry(), request_id);
      });
}

int OrvexZyn::lockGet(Header header) {
  return lockRequest<LockGetReq>(std::move(header), "fail to parse lock get request",
                                 [](zyn::IZynLock& lock, const LockGetReq& req, uint64_t& request_id) {
                                   return lock.getLocks(req.channel().c_str(), SdkChannelType(req.channeltype()),
                                                        request_id);
                                 });
}

int OrvexZyn::lockRelease(Header header) {
  return lockRequest<LockReleaseReq>(
      std::move(header), "fail to parse lock release request",
      [](zyn::IZynLock& lock, const LockReleaseReq& req, uint64_t& request_id) {
        return lock.releaseLock(req.channel().c_str(), SdkChannelType(req.channeltype()), req.lock().c_str(),
                                request_id);
      });
}

int OrvexZyn::lockRemove(Header header) {
  return lockRequest<LockRemoveReq>(
      std::move(header), "fail to parse lock remove request",
      [](zyn::IZynLock& lock, const LockRemoveReq& req, uint64_t& request_id) {
        return lock.removeLock(req.channel().c_str(), SdkChannelType(req.channeltype()), req.lock().c_str(),
                               request_id);
      });
}

int OrvexZyn::lockRevoke(Header header) {
  return lockRequest<LockRevokeReq>(
      std::move(header), "fail to parse lock revoke request",
      [](zyn::IZynLock& lock, const LockRevokeReq& req, uint64_t& request_id) {
        return lock.revokeLock(req.channel().c_str(), SdkChannelType(req.channeltype()), req.lock().c_str(),
                               req.owner().c_str(), request_id);
      });
}

int OrvexZyn::lockSet(Header header) {
  return lockRequest<LockSetReq>(
      std::move(header), "fail to parse lock set request",
      [](zyn::IZynLock& lock, const LockSetReq& req, uint64_t& request_id) {
        return lock.setLock(req.channel().c_str(), SdkChannelType(req.channeltype()), req.lock().c_str(),
                            static_cast<uint32_t>(req.ttl()), request_id);
      });
}

void OrvexZyn::onSetLockResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_TYPE, const char*,
                               zyn::OPERATION_ERROR_CODE errorCode) {
  // The tests show the answer carries the seqId of the header stored under requestId, and the
  // pending entry is gone afterwards. Channel and lock names are dropped.
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriLockSet);
}

void OrvexZyn::onRemoveLockResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_TYPE, const char*,
                                  zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriLockRemove);
}

void OrvexZyn::onReleaseLockResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_TYPE, const char*,
                                   zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriLockRelease);
}

// errorDetails reaches neither the client nor the log.
void OrvexZyn::onAcquireLockResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_TYPE, const char*,
                                   zyn::OPERATION_ERROR_CODE errorCode, const char*) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriLockAcquire);
}

void OrvexZyn::onRevokeLockResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_TYPE, const char*,
                                  zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriLockRevoke);
}

// Filled whatever errorCode says: the client gets what the SDK handed over.
void OrvexZyn::onGetLocksResult(const uint64_t requestId, const char* channelName, zyn::ZYN_CHANNEL_TYPE channelType,
                                const zyn::LockDetail* lockDetailList, const size_t count,
                                zyn::OPERATION_ERROR_CODE errorCode) {
  LockGetResp resp;
  resp.set_channel(sdkText(channelName));
  // The SDK channel type goes to the wire as its integer value.
  resp.set_channeltype(channelType);
  LockDetailsTransform(lockDetailList, count, resp.mutable_locks());
  // This answers the pending request like the status results do, but with resp serialized into the
  // header's message.
  typedResp(static_cast<int32_t>(errorCode), requestId, UriLockGet, resp);
}

// Lock events answer no request. They are pushed with seqId 0, and the event type is forwarded
// unchecked, so 42 reaches the client as 42.
void OrvexZyn::onLockEvent(const LockEvent& event) {
  orvex::zyn_wrapper::LockEvent msg;
  msg.set_channel(sdkText(event.channelName));
  msg.set_channeltype(event.channelType);
  msg.set_eventtype(static_cast<int32_t>(event.eventType));
  LockDetailsTransform(event.lockDetailList, event.count, msg.mutable_locks());
  pushEvent(UriLockEvent, msg);
}

}  // namespace zyn_wrapper
}  // namespace orvex
