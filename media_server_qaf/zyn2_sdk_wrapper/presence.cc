// The bridge object's presence: who is in a channel, where a user is, the
// caller's state in a channel, their results and the presence events.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {

namespace {

namespace zyn = ::orvex::zyn;

// Label passed to hasInterface with zyn_presence_ in every request handler below.
constexpr char kPresence[] = "presence";

// Casts the wire value straight to the SDK enum; the number passes through unchanged.
zyn::ZYN_CHANNEL_TYPE SdkChannelType(int32_t type) { return static_cast<zyn::ZYN_CHANNEL_TYPE>(type); }

// One wire user state per SDK entry, in order; a null list adds nothing.
void AppendUserStates(const zyn::UserState* users, size_t count,
                      google::protobuf::RepeatedPtrField<UserState>* out) {
  if (users == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    UserState* user = out->Add();
    // sdkText copies the SDK's user id into the wire string; the items are copied by
    // UserStateItemTransform.
    user->set_userid(OrvexZyn::sdkText(users[i].userId));
    OrvexZyn::UserStateItemTransform(users[i], user->mutable_items());
  }
}

}  // namespace

// Every handler here follows the same steps. Parse the body, and refuse with kRefusedByBridge if
// that fails or the presence interface is missing. Then call the SDK and, only when it returns 0,
// store the Header under the SDK's request id so the result can be matched to it. A nonzero SDK
// code is returned as it is, with nothing stored.
int OrvexZyn::whereNow(Header header) {
  PresenceWhereNowReq req;
  if (!parseRequest(header, req, "fail to parse where now request")) return kRefusedByBridge;
  if (!hasInterface(zyn_presence_, kPresence)) return kRefusedByBridge;
  uint64_t request_id = 0;
  const int ret = zyn_presence_->whereNow(req.userid().c_str(), request_id);
  // The stored Header is what the result callback answers, with its seqid.
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::whoNow(Header header) {
  PresenceWhoNowReq req;
  if (!parseRequest(header, req, "fail to parse who now request")) return kRefusedByBridge;
  if (!hasInterface(zyn_presence_, kPresence)) return kRefusedByBridge;
  // Both flags come from the request: one it leaves out is false, whatever
  // the SDK's default.
  zyn::PresenceOptions options;
  options.withUserId = req.withuserid();
  options.withState = req.withstate();
  // page points into req's string, which stays alive until whoNow returns.
  options.page = req.page().c_str();
  uint64_t request_id = 0;
  const int ret =
      zyn_presence_->whoNow(req.channel().c_str(), SdkChannelType(req.channeltype()), options, request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::setState(Header header) {
  PresenceSetStateReq req;
  if (!parseRequest(header, req, "fail to parse set state request")) return kRefusedByBridge;
  if (!hasInterface(zyn_presence_, kPresence)) return kRefusedByBridge;
  // The items point into the request, which outlives the call.
  std::vector<zyn::StateItem> items(static_cast<size_t>(req.items_size()));
  for (size_t i = 0; i < items.size(); ++i) {
    const UserStateItem& item = req.items(static_cast<int>(i));
    items[i].key = item.key().c_str();
    items[i].value = item.value().c_str();
  }
  uint64_t request_id = 0;
  const int ret = zyn_presence_->setState(req.channel().c_str(), SdkChannelType(req.channeltype()), items.data(),
                                          items.size(), request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::getState(Header header) {
  PresenceGetStateReq req;
  if (!parseRequest(header, req, "fail to parse get state request")) return kRefusedByBridge;
  if (!hasInterface(zyn_presence_, kPresence)) return kRefusedByBridge;
  uint64_t request_id = 0;
  const int ret = zyn_presence_->getState(req.channel().c_str(), SdkChannelType(req.channeltype()),
                                          req.userid().c_str(), request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::removeState(Header header) {
  PresenceRemoveStateReq req;
  if (!parseRequest(header, req, "fail to parse remove state request")) return kRefusedByBridge;
  if (!hasInterface(zyn_presence_, kPresence)) return kRefusedByBridge;
  // The request's keys are NUL-terminated and outlive the call: no copies.
  std::vector<const char*> keys;
  // One pointer per key, in request order; reserve avoids regrowth for a known count.
  keys.reserve(static_cast<size_t>(req.keys_size()));
  for (const std::string& key : req.keys()) keys.push_back(key.c_str());
  uint64_t request_id = 0;
  const int ret = zyn_presence_->removeState(req.channel().c_str(), SdkChannelType(req.channeltype()), keys.data(),
                                             keys.size(), request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

void OrvexZyn::onWhoNowResult(const uint64_t requestId, const zyn::UserState* userStateList, const size_t count,
                              const char* nextPage, zyn::OPERATION_ERROR_CODE errorCode) {
  // Builds the answer from the SDK result alone and leaves channel and type unset here. typedResp
  // hands it on under the request id.
  PresenceWhoNowResp resp;
  AppendUserStates(userStateList, count, resp.mutable_users());
  // The SDK's count even when it gave no list.
  resp.set_count(static_cast<int32_t>(count));
  // The next-page marker goes through sdkText like every other SDK text.
  resp.set_nextpage(sdkText(nextPage));
  typedResp(errorCode, requestId, UriPresenceWhoNow, resp);
}

void OrvexZyn::onWhereNowResult(const uint64_t requestId, const zyn::ChannelInfo* channels, const size_t count,
                                zyn::OPERATION_ERROR_CODE errorCode) {
  // Logs 1 when the list is null, then the count.
  LOG2(Debug, "on where now result %d %d", channels == nullptr ? 1 : 0, static_cast<int>(count));
  PresenceWhereNowResp resp;
  // The null check sits in the loop condition, so a count with a null list gives an answer with no
  // channels. The user is not set here.
  for (size_t i = 0; channels != nullptr && i < count; ++i) {
    const std::string name = sdkText(channels[i].channelName);
    LOG2(Debug, "on where now result %d %s", channels[i].channelName == nullptr ? 1 : 0, name.c_str());
    ChannelInfo* info = resp.add_channels();
    info->set_channel(name);
    info->set_channeltype(channels[i].channelType);
  }
  typedResp(errorCode, requestId, UriPresenceWhereNow, resp);
}

void OrvexZyn::onPresenceSetStateResult(const uint64_t requestId, zyn::OPERATION_ERROR_CODE errorCode) {
  // Set-state results carry no data back, so commonResp answers with the error alone.
  commonResp(errorCode, static_cast<int64_t>(requestId), UriPresenceSetState);
}

void OrvexZyn::onPresenceRemoveStateResult(const uint64_t requestId, zyn::OPERATION_ERROR_CODE errorCode) {
  // Same as set state: the error alone is answered.
  commonResp(errorCode, static_cast<int64_t>(requestId), UriPresenceRemoveState);
}

void OrvexZyn::onPresenceGetStateResult(const uint64_t requestId, const zyn::UserState& state,
                                        zyn::OPERATION_ERROR_CODE errorCode) {
  PresenceGetStateResp resp;
  // The userid comes from the SDK's state. Channel and type are not set here.
  resp.set_userid(sdkText(state.userId));
  UserStateItemTransform(state, resp.mutable_items());
  typedResp(errorCode, requestId, UriPresenceGetState, resp);
}

// Maps an SDK presence event to the wire event and queues it, unsolicited, as UriPresenceEvent
// through pushEvent.
void OrvexZyn::onPresenceEvent(const PresenceEvent& event) {
  zyn_wrapper::PresenceEvent msg;
  msg.set_channel(sdkText(event.channelName));
  msg.set_channeltype(event.channelType);
  msg.set_eventtype(event.type);
  msg.set_publisher(sdkText(event.publisher));
  // The publisher's items arrive as a bare array. Wrapping them in a UserState lets
  // UserStateItemTransform, which reads states and statesCount, convert them.
  zyn::UserState publisher_state;
  publisher_state.states = event.stateItems;
  publisher_state.statesCount = event.stateItemCount;
  UserStateItemTransform(publisher_state, msg.mutable_items());
  // The joined, left and timed-out lists each go through UserListTransform; a null users array
  // adds nothing.
  UserListTransform(event.interval.joinUserList, msg.mutable_joined());
  UserListTransform(event.interval.leaveUserList, msg.mutable_left());
  UserListTransform(event.interval.timeoutUserList, msg.mutable_timeout());
  // The interval's per-user states are not forwarded: the wire event has no
  // place for them.
  AppendUserStates(event.snapshot.userStateList, event.snapshot.userCount, msg.mutable_snapshot());
  pushEvent(UriPresenceEvent, msg);
}

void OrvexZyn::UserStateItemTransform(const zyn::UserState& user_state,
                                      google::protobuf::RepeatedPtrField<UserStateItem>* state) {
  // A null states pointer adds nothing, even when statesCount is nonzero.
  if (user_state.states == nullptr) return;
  for (size_t i = 0; i < user_state.statesCount; ++i) {
    UserStateItem* item = state->Add();
    item->set_key(sdkText(user_state.states[i].key));
    item->set_value(sdkText(user_state.states[i].value));
  }
}

void OrvexZyn::UserListTransform(const zyn::UserList& user_list,
                                 google::protobuf::RepeatedPtrField<std::string>* list) {
  if (user_list.users == nullptr) return;
  // Each user id is copied with sdkText into a new entry, in SDK order.
  for (size_t i = 0; i < user_list.userCount; ++i) *list->Add() = sdkText(user_list.users[i]);
}

}  // namespace zyn_wrapper
}  // namespace orvex
