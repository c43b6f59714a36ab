// The bridge object's metadata storage: set, update, remove and get channel
// and user metadata, user-metadata subscriptions, their results and the
// storage events.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "IOrvexZynStorage.h"
#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {

namespace {

namespace zyn = ::orvex::zyn;

// The name passed to hasInterface when zyn_storage_ is checked.
constexpr const char* kStorage = "storage";

// A container from createMetadata is the bridge's until it calls release().
struct MetadataRelease {
  // Used as the deleter of OwnedMetadata, so each container from createMetadata is released once
  // when its owner goes out of scope.
  void operator()(zyn::IMetadata* data) const { data->release(); }
};
using OwnedMetadata = std::unique_ptr<zyn::IMetadata, MetadataRelease>;

// The SDK's call for a set, update or remove; null for any other type.
template <typename Call>
Call ByOpType(int op_type, Call set, Call update, Call remove) {
  // Any op type other than SET, UPDATE or REMOVE gives null, which the callers pass on as
  // known_type false.
  switch (op_type) {
    case SET:
      return set;
    case UPDATE:
      return update;
    case REMOVE:
      return remove;
    default:
      return nullptr;
  }
}

// Every field comes from the wire item, so the SDK's defaults (a revision of
// -1 among them) never reach it. False after an ERROR line when the container
// refuses an item (one without a key): the request must not go on without it,
// since a remove of no items removes every item.
template <typename Req>
bool FillMetadata(const Req& req, zyn::IMetadata& data) {
  data.setMajorRevision(req.majorrev());
  for (int i = 0; i < req.items_size(); ++i) {
    const zyn_wrapper::MetadataItem& wire = req.items(i);
    zyn::MetadataItem item;
    // These pointers borrow req's strings, so the item is only good while req lives.
    item.key = wire.key().c_str();
    item.value = wire.value().c_str();
    item.authorUserId = wire.author().c_str();
    item.revision = wire.rev();
    item.updateTs = wire.updatets();
    // A non-zero return stops the fill at item i; the items before it are already in the
    // container.
    if (const int refused = data.setMetadataItem(item)) {
      LOG2(Error, "zyn storage refuses meta data item %d : %d, reject request", i, refused);
      return false;
    }
  }
  return true;
}

template <typename Req>
zyn::MetadataOptions OptionsOf(const Req& req) {
  zyn::MetadataOptions options;
  options.recordTs = req.recordts();
  options.recordUserId = req.recorduid();
  return options;
}

// One set, update or remove: a new container filled from `req` goes to
// `send` when the type is known and the container took every item, and is
// released on every path.
template <typename Req, typename Send>
int ChangeMetadata(zyn::IZynStorage& storage, const Req& req, bool known_type, Send send) {
  // Freed through MetadataRelease on each return below.
  OwnedMetadata data(storage.createMetadata());
  if (data == nullptr) {
    LOG2(Error, "zyn storage gives no meta data container, reject request");
    return kRefusedByBridge;
  }
  // Filling comes before the type check. A request with both an unknown op type and a refused item
  // logs the item error, not the type error.
  if (!FillMetadata(req, *data)) return kRefusedByBridge;
  if (!known_type) {
    LOG2(Error, "unknown type : %d", req.optype());
    return kRefusedByBridge;
  }
  // The SDK's return code is passed straight back; the callers store the pending request only when
  // it is 0.
  return send(data.get(), OptionsOf(req));
}

// A container the SDK hands over may be null: the message then keeps
// majorRev 0 and no items.
template <typename Msg>
void CopyContainer(const zyn::IMetadata* data, Msg& msg) {
  if (data == nullptr) return;
  msg.set_majorrev(data->getMajorRevision());
  OrvexZyn::IMetaToMeta(*data, msg.mutable_items());
}

}  // namespace

int OrvexZyn::channelMetadata(Header header) {
  StorageChannelReq req;
  if (!parseRequest(header, req, "fail to parse (set, update, remove) channel meta data request") ||
      !hasInterface(zyn_storage_, kStorage)) {
    return kRefusedByBridge;
  }
  // A pointer to member function picked by op type. Null makes ChangeMetadata refuse the request
  // before the lambda would call it.
  const auto call = ByOpType(req.optype(), &zyn::IZynStorage::setChannelMetadata,
                             &zyn::IZynStorage::updateChannelMetadata, &zyn::IZynStorage::removeChannelMetadata);
  uint64_t request_id = 0;
  const int ret = ChangeMetadata(
      *zyn_storage_, req, call != nullptr, [&](const zyn::IMetadata* data, const zyn::MetadataOptions& options) {
        // The lambda captures request_id by reference, so the id the SDK writes is the one stored
        // below.
        return (zyn_storage_->*call)(req.channel().c_str(), static_cast<zyn::ZYN_CHANNEL_TYPE>(req.channeltype()), data,
                                     options, req.lock().c_str(), request_id);
      });
  // storePendingRequest keeps the header under the SDK's id. The result callbacks below answer by
  // that same id.
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::getChannelMetadata(Header header) {
  StorageChannelGetReq req;
  if (!parseRequest(header, req, "fail to parse get channel meta data request") ||
      !hasInterface(zyn_storage_, kStorage)) {
    return kRefusedByBridge;
  }
  uint64_t request_id = 0;
  const int ret = zyn_storage_->getChannelMetadata(req.channel().c_str(),
                                                   static_cast<zyn::ZYN_CHANNEL_TYPE>(req.channeltype()), request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::userMetadata(Header header) {
  StorageUserReq req;
  if (!parseRequest(header, req, "fail to parse (set, update, remove) user meta data request") ||
      !hasInterface(zyn_storage_, kStorage)) {
    return kRefusedByBridge;
  }
  const auto call = ByOpType(req.optype(), &zyn::IZynStorage::setUserMetadata, &zyn::IZynStorage::updateUserMetadata,
                             &zyn::IZynStorage::removeUserMetadata);
  uint64_t request_id = 0;
  const int ret = ChangeMetadata(*zyn_storage_, req, call != nullptr,
                                 [&](const zyn::IMetadata* data, const zyn::MetadataOptions& options) {
                                   return (zyn_storage_->*call)(req.userid().c_str(), data, options, request_id);
                                 });
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::getUserMetadata(Header header) {
  StorageUserGetReq req;
  if (!parseRequest(header, req, "fail to parse get user meta data request") || !hasInterface(zyn_storage_, kStorage)) {
    return kRefusedByBridge;
  }
  uint64_t request_id = 0;
  const int ret = zyn_storage_->getUserMetadata(req.userid().c_str(), request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::subscribeUserMetadata(Header header) {
  StorageUserSubReq req;
  if (!parseRequest(header, req, "fail to parse sub user meta data request") || !hasInterface(zyn_storage_, kStorage)) {
    return kRefusedByBridge;
  }
  uint64_t request_id = 0;
  const int ret = zyn_storage_->subscribeUserMetadata(req.userid().c_str(), request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::unsubscribeUserMetadata(Header header) {
  StorageUserUnsubReq req;
  if (!parseRequest(header, req, "fail to parse unsub user meta data request") ||
      !hasInterface(zyn_storage_, kStorage)) {
    return kRefusedByBridge;
  }
  const int ret = zyn_storage_->unsubscribeUserMetadata(req.userid().c_str());
  // This SDK call gives no request id, so the answer is queued at once instead of waiting for a
  // result callback.
  if (ret == 0) queueImmediateAnswer(header);
  return ret;
}

// The name and type are unused. The answer is found by request id and sent as a common response
// with the error code cast to int32.
void OrvexZyn::onSetChannelMetadataResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_TYPE,
                                          zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriStorageOpChannelMetaData);
}

void OrvexZyn::onUpdateChannelMetadataResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_TYPE,
                                             zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriStorageOpChannelMetaData);
}

void OrvexZyn::onRemoveChannelMetadataResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_TYPE,
                                             zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriStorageOpChannelMetaData);
}

void OrvexZyn::onGetChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                          zyn::ZYN_CHANNEL_TYPE channelType, const zyn::IMetadata& data,
                                          zyn::OPERATION_ERROR_CODE errorCode) {
  // Unlike the set, update and remove results, the get results carry a body: the target and the
  // container's revision and items.
  StorageChannelGetResp resp;
  resp.set_channel(sdkText(channelName));
  resp.set_channeltype(channelType);
  CopyContainer(&data, resp);
  typedResp(static_cast<int32_t>(errorCode), requestId, UriStorageGetChannelMetaData, resp);
}

void OrvexZyn::onSetUserMetadataResult(const uint64_t requestId, const char*, zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriStorageOpUserMetaData);
}

void OrvexZyn::onUpdateUserMetadataResult(const uint64_t requestId, const char*, zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriStorageOpUserMetaData);
}

void OrvexZyn::onRemoveUserMetadataResult(const uint64_t requestId, const char*, zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriStorageOpUserMetaData);
}

void OrvexZyn::onGetUserMetadataResult(const uint64_t requestId, const char* userId, const zyn::IMetadata& data,
                                       zyn::OPERATION_ERROR_CODE errorCode) {
  StorageUserGetResp resp;
  resp.set_userid(sdkText(userId));
  CopyContainer(&data, resp);
  typedResp(static_cast<int32_t>(errorCode), requestId, UriStorageGetUserMetaData, resp);
}

void OrvexZyn::onSubscribeUserMetadataResult(const uint64_t requestId, const char*,
                                             zyn::OPERATION_ERROR_CODE errorCode) {
  commonResp(static_cast<int32_t>(errorCode), static_cast<int64_t>(requestId), UriStorageSubscribeUserMetaData);
}

// Storage events arrive without a request id and are pushed as events. The event type picks the
// message and the uri.
void OrvexZyn::onStorageEvent(const StorageEvent& event) {
  switch (event.eventType) {
    case zyn::ZYN_STORAGE_TYPE_CHANNEL: {
      StorageChannelEvent msg;
      msg.set_channel(sdkText(event.target));
      msg.set_channeltype(event.channelType);
      CopyContainer(event.data, msg);
      pushEvent(UriStorageChannelEvent, msg);
      break;
    }
    case zyn::ZYN_STORAGE_TYPE_USER: {
      StorageUserEvent msg;
      msg.set_userid(sdkText(event.target));
      CopyContainer(event.data, msg);
      pushEvent(UriStorageUserEvent, msg);
      break;
    }
    default:
      // No uri carries it, and a guess would mislead the client.
      LOG2(Warn, "unknown storage event type %u, drop it", static_cast<unsigned>(event.eventType));
      break;
  }
}

// Appends to meta rather than replacing it. Each item's texts go through sdkText, and the revision
// and update time are copied as given.
void OrvexZyn::IMetaToMeta(const zyn::IMetadata& data,
                           google::protobuf::RepeatedPtrField<zyn_wrapper::MetadataItem>* meta) {
  const zyn::MetadataItem* items = nullptr;
  size_t count = 0;
  data.getMetadataItems(&items, &count);
  // No item array means nothing is appended, whatever count says.
  if (items == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    zyn_wrapper::MetadataItem* wire = meta->Add();
    wire->set_key(sdkText(items[i].key));
    wire->set_value(sdkText(items[i].value));
    wire->set_author(sdkText(items[i].authorUserId));
    wire->set_rev(items[i].revision);
    wire->set_updatets(items[i].updateTs);
  }
}

}  // namespace zyn_wrapper
}  // namespace orvex
